// What lies over the page: the toast, the dialogs, and the focus kept across repaints.

import { cerrarMenu } from "./menu.js";
import { $, marcado } from "./textos.js";

const DURACION_AVISO = 6000;

let relojAviso = null;
// The title and the text are sentences as marcado() takes them.
function aviso(titulo, textoAviso, tipo) {
  $("toast")?.remove();
  clearTimeout(relojAviso);
  const el = document.createElement("div");
  el.id = "toast";
  el.className = "toast" + (tipo === "bien" || tipo === "mal" ? " " + tipo : "");
  const cuerpo = marcado(textoAviso);
  el.innerHTML = "<b>" + marcado(titulo) + "</b>" + (cuerpo ? "<span>" + cuerpo + "</span>" : "");
  // Put into a live region that is always there, so screen readers announce it.
  $("anuncios").append(el);
  relojAviso = setTimeout(() => el.remove(), DURACION_AVISO);
}

// Every dialog opened or closed counts as a change. An answer that comes
// after a change other than its own request leaves the dialogs alone.
let cambiosDeDialogo = 0;
function vigilarDialogo() {
  const mio = ++cambiosDeDialogo;
  return () => mio === cambiosDeDialogo;
}

// How to find again a control (the one that opened a dialog, the one that
// had the focus) after a repaint may have replaced it by its twin. A row's
// install button that is gone leaves its row's menu button; a row that left
// the list leaves the same control of the rows after it, else of those
// before it; anything else of the main view that is gone leaves the list.
function localizador(el) {
  if (!(el instanceof HTMLElement) || el === document.body) return () => null;
  const d = el.dataset;
  const claves = el.id ? ["#" + CSS.escape(el.id)] : [];
  for (const k of ["menu", "instalar", "cancelar", "vista", "seg", "accion", "abrir"]) {
    if (d[k] !== undefined) claves.push("[data-" + k + '="' + CSS.escape(d[k]) + '"]');
  }
  // A cancelled download gives its row back its install button.
  if (d.cancelar !== undefined) claves.push('[data-instalar="' + CSS.escape(d.cancelar) + '"]');
  const fila = d.instalar ?? d.cancelar;
  if (fila !== undefined) claves.push('[data-menu="' + CSS.escape(fila) + '"]');
  const vecinas = filasVecinas(el);
  const enPrincipal = el.closest("#principal") !== null;
  const control = fila !== undefined ? "[data-instalar]" : "[data-menu]";
  return () => {
    if (el.isConnected && !el.closest(".oculto")) return el;
    for (const c of claves) {
      const otro = document.querySelector(c);
      if (otro && !otro.closest(".oculto")) return otro;
    }
    for (const sku of vecinas) {
      const fila = $("lista").querySelector('.fila[data-sku="' + CSS.escape(sku) + '"]');
      const otro = fila?.querySelector(control) ?? fila?.querySelector("[data-menu]");
      // A block far from the screen holds its rows hidden.
      if (otro && !otro.closest(".pendiente")) return otro;
    }
    return enPrincipal ? $("lista") : null;
  };
}

// The skus of the rows after el's row, nearest first, then of those before
// it: a few each way, found by walking from the row (a repaint on every
// progress event asks for them, and the list may hold thousands).
const VECINAS = 12;
function filasVecinas(el) {
  const fila = el.closest(".fila");
  if (!fila || !$("lista").contains(fila)) return [];
  const skus = [];
  for (const paso of [1, -1]) {
    let f = fila;
    for (let n = 0; n < VECINAS && (f = filaVecina(f, paso)); n++) skus.push(f.dataset.sku);
  }
  return skus;
}

// The row next to f in the list (paso 1) or before it (paso -1), across blocks.
function filaVecina(f, paso) {
  const hermana = paso > 0 ? f.nextElementSibling : f.previousElementSibling;
  if (hermana) return hermana;
  for (let b = f.parentElement; (b = paso > 0 ? b.nextElementSibling : b.previousElementSibling); ) {
    const x = paso > 0 ? b.firstElementChild : b.lastElementChild;
    if (b.classList.contains("bloque") && x) return x;
  }
  return null;
}

// A repaint that replaces (or hides) the focused control gives the focus to
// its twin or successor, so that keyboard users keep their place.
function conservarFoco(repintar) {
  const antes = document.activeElement;
  const volver = localizador(antes);
  repintar();
  const ahora = document.activeElement;
  const perdido = !ahora || ahora === document.body || !ahora.isConnected || ahora.closest(".oculto") !== null;
  if (perdido) volver()?.focus({ preventScroll: true });
}

// What Tab reaches inside a box, in order; of a group of radio buttons only
// the checked one (or the first), as the browser does.
function enfocables(caja) {
  const todos = [...caja.querySelectorAll("button, [href], input, select, textarea, video[controls], [tabindex]")].filter(
    (el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
  return todos.filter((el) => {
    if (el.type !== "radio" || el.checked || !el.name) return true;
    const grupo = todos.filter((r) => r.type === "radio" && r.name === el.name);
    return !grupo.some((r) => r.checked) && grupo[0] === el;
  });
}

let dialogo = null; // {caja, volver}: the open dialog and where the focus goes back to

// The open dialog's box, or null.
const dialogoAbierto = () => dialogo?.caja ?? null;

// Focus goes into the dialog: its first field, else its main button, else its first control.
function enfocarDialogo(caja) {
  if (dialogo?.caja !== caja || caja.contains(document.activeElement)) return;
  const todos = enfocables(caja);
  const destino =
    todos.find((el) => el.matches("input, select, textarea")) ?? todos.find((el) => el.matches(".btn.ambar")) ?? todos[0];
  destino?.focus();
}

// opciones.ancho widens the box (pixels); opciones.alto caps its height at that
// share of the window and lets the content scroll.
function modal(html, opciones = {}) {
  const boton = cerrarMenu();
  const volver = dialogo ? dialogo.volver : localizador(boton ?? document.activeElement);
  cambiosDeDialogo++;
  const capa = $("capa");
  capa.innerHTML = '<div class="fondo" data-fondo><div class="modal" role="dialog" aria-modal="true">' + html + "</div></div>";
  const caja = capa.querySelector(".modal");
  const titulo = caja.querySelector("h3");
  if (titulo) {
    titulo.id = "tituloDialogo";
    caja.setAttribute("aria-labelledby", titulo.id);
  }
  if (opciones.ancho) caja.style.width = opciones.ancho + "px";
  if (opciones.alto) {
    caja.style.maxHeight = opciones.alto + "vh";
    caja.style.overflowY = "auto";
  }
  // The page behind takes neither focus nor clicks while a dialog is open.
  document.querySelector(".app").inert = true;
  dialogo = { caja, volver };
  // After the caller has filled it in (checked its radio, focused a field).
  queueMicrotask(() => enfocarDialogo(caja));
  return caja;
}

function cerrarModal() {
  cambiosDeDialogo++;
  const cerrado = dialogo;
  dialogo = null;
  $("capa").innerHTML = "";
  document.querySelector(".app").inert = false;
  const foco = document.activeElement;
  if (cerrado && (!foco || foco === document.body || !foco.isConnected)) cerrado.volver()?.focus();
}

export { aviso, cerrarModal, conservarFoco, dialogoAbierto, enfocables, modal, vigilarDialogo };
