// The page's start: its event handlers, the first load and the samples for
// the first frame.

import "./fuentes.js";
import { eligiendoCarpeta, modalAjustes } from "./ajustes.js";
import { aviso, cerrarModal, dialogoAbierto, enfocables } from "./capas.js";
import { cargar, esperarSesion } from "./carga.js";
import { actualizables, descarga, instaladorDeLaApp, porSku, refrescarLocal } from "./catalogo.js";
import { S, VISTAS } from "./estado.js";
import { estadoHtml, filaHtml } from "./fila.js";
import { despuesDelCuadro, pintarLista } from "./lista.js";
import { abrirMenu, cerrarMenu, menuAbierto } from "./menu.js";
import { SITIO, nativo, puente } from "./puente.js";
import { leerSesionGuardada, modalCuenta } from "./sesion.js";
import { $, ajeno, texto } from "./textos.js";
import { actualizarTodo, alProgreso, cancelar, instalar, modalNovedades } from "./trabajos.js";
import { pintar, pintarNav } from "./vista.js";

const CADA_MEDIA_HORA = 1800000;

// Buttons marked data-accion run the action of that name.
const acciones = {
  descargarApp: () => {
    const archivo = instaladorDeLaApp();
    if (archivo) abrirDireccion(descarga(archivo), "No se pudo abrir la descarga de Velmorand Center");
  },
  verNovedades: () => modalNovedades(actualizables()),
  actualizarTodo,
  // As the sidebar's view buttons do, with the segment that shows the view.
  banner: () => {
    const accion = texto(S.catalogo?.banner?.accion);
    irAVista(Object.hasOwn(VISTAS, accion) ? accion : "nuevo");
  },
  cuenta: modalCuenta,
  ajustes: () => modalAjustes(),
};

// Hands an address to the desktop; when that fails the toast says why and
// where else to look.
function abrirDireccion(direccion, titulo = "No se pudo abrir el enlace") {
  Promise.resolve(nativo.abrir(direccion)).then(
    (r) => {
      if (!r || r.ok !== true) aviso(titulo, [ajeno(r?.error || "El escritorio no respondió."), " También está en " + SITIO + "."], "mal");
    },
    () => aviso(titulo, ["El escritorio no respondió. También está en " + SITIO + "."], "mal"),
  );
}

function irAVista(vista) {
  S.vista = vista;
  S.seg = vista === "mios" ? "mios" : "todos";
  $("lista").scrollTop = 0;
  pintar();
}

const ejecutar = (nombre) => {
  if (Object.hasOwn(acciones, nombre)) acciones[nombre]();
};

// A press that began inside the dialog (selecting text in a field) and ends
// on the backdrop is no click on the backdrop. Any other click on it is,
// also one that came without a press (a script's or an assistive tool's).
let pulsadoEnCaja = false;
document.addEventListener("mousedown", (e) => {
  pulsadoEnCaja = e.target instanceof Element && e.target.closest(".modal") !== null;
});

document.addEventListener("click", (e) => {
  const enCaja = pulsadoEnCaja;
  pulsadoEnCaja = false;
  if (eligiendoCarpeta()) return;
  if (e.target instanceof Element && e.target.hasAttribute("data-fondo")) {
    if (!enCaja) cerrarModal();
    return;
  }
  const b = e.target instanceof Element ? e.target.closest("button") : null;
  // Any click closes the menu; a click on one of its entries also runs it.
  const menu = menuAbierto();
  cerrarMenu(true);
  if (!b) return;
  if (menu && menu.el.contains(b)) {
    const entrada = menu.entradas[Number(b.dataset.entrada)];
    if (entrada && !entrada.motivo) entrada.accion();
    return;
  }
  const d = b.dataset;
  if ("cerrar" in d) cerrarModal();
  else if (d.vista && Object.hasOwn(VISTAS, d.vista)) irAVista(d.vista);
  else if (d.seg) {
    S.seg = d.seg;
    pintar();
  } else if (d.abrir) abrirDireccion(d.abrir);
  else if (d.instalar !== undefined) {
    const p = porSku(d.instalar);
    if (p) instalar(p);
  } else if (d.cancelar !== undefined) {
    const p = porSku(d.cancelar);
    if (p) cancelar(p);
  } else if (d.menu !== undefined) {
    const p = porSku(d.menu);
    if (p && menu?.sku !== texto(p.sku)) abrirMenu(b, p);
  } else if (d.accion) ejecutar(d.accion);
  else if (b.id === "ajustes") ejecutar("ajustes");
  else if (b.id === "cuenta") ejecutar("cuenta");
  else if (b.id === "refrescar") cargar(false);
  else if (b.id === "actualizarTodo") actualizarTodo();
  else if (b.id === "carpeta") {
    Promise.resolve(nativo.abrirCarpeta()).then((r) => {
      if (!r || r.ok !== true) aviso("No se pudo abrir la carpeta", ajeno(r?.error), "mal");
    });
  }
});

$("lista").addEventListener(
  "scroll",
  (e) => {
    // A floating menu would stay behind while its row moves away. A scroll
    // that ended just as the menu opened has not moved the row.
    const menu = menuAbierto();
    if (menu && Math.abs(e.target.scrollTop - menu.arriba) > 2) cerrarMenu();
  },
  { passive: true },
);
window.addEventListener("resize", cerrarMenu);

// The disk looked at again: back in the window (another copy of the program,
// the command line or the file manager may have changed it), and when the
// native side says another copy ended a job. Only a change is painted: the
// click that brought the window back must find its target where it pressed it.
async function releerDisco() {
  if (!S.catalogo) return;
  const foto = () => JSON.stringify([[...S.instalados], [...S.ubicaciones], S.carpeta]);
  const antes = foto();
  await refrescarLocal();
  if (foto() !== antes) pintar();
}
window.addEventListener("focus", releerDisco);

// Whether there is text selected: in the page, or in the focused field.
function haySeleccion() {
  const a = document.activeElement;
  if (a instanceof HTMLInputElement || a instanceof HTMLTextAreaElement) {
    try {
      if (a.selectionStart !== a.selectionEnd) return true;
    } catch {
      // A field without a text selection (a check box) has none.
    }
  }
  const s = window.getSelection();
  return s !== null && !s.isCollapsed && s.toString() !== "";
}

// The page's zoom, in steps, kept for the next start.
const ZOOMS = [0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];
const TECLAS_DE_ZOOM = { "+": 1, "=": 1, "-": -1, _: -1, 0: 0 };
function ponerZoom(paso) {
  const ahora = ZOOMS.indexOf(Number(document.documentElement.style.zoom || 1));
  const n = paso === 0 ? ZOOMS.indexOf(1) : Math.min(ZOOMS.length - 1, Math.max(0, (ahora < 0 ? ZOOMS.indexOf(1) : ahora) + paso));
  aplicarZoom(ZOOMS[n]);
  try {
    localStorage.setItem("zoom", String(ZOOMS[n]));
  } catch {
    // Unsaved, it lasts this run.
  }
}
function aplicarZoom(z) {
  cerrarMenu();
  document.documentElement.style.zoom = z === 1 ? "" : String(z);
}
try {
  const guardado = Number(localStorage.getItem("zoom"));
  if (ZOOMS.includes(guardado)) aplicarZoom(guardado);
} catch {
  // No storage: the normal size.
}

// Escape closes the menu if one is open, else the dialog. Tab and Shift+Tab
// go round inside an open dialog and never reach the page behind it.
document.addEventListener("keydown", (e) => {
  // While the desktop's folder dialog is open the page waits for it.
  if (eligiendoCarpeta()) {
    e.preventDefault();
    e.stopPropagation();
    return;
  }
  const mando = (e.ctrlKey || e.metaKey) && !e.altKey;
  // Ctrl+C with nothing selected copies nothing: the clipboard keeps what it had.
  if (mando && e.key.toLowerCase() === "c" && !haySeleccion()) {
    e.preventDefault();
    return;
  }
  // Ctrl+plus, Ctrl+minus and Ctrl+0 enlarge, shrink and reset the page.
  if (mando && Object.hasOwn(TECLAS_DE_ZOOM, e.key)) {
    e.preventDefault();
    ponerZoom(TECLAS_DE_ZOOM[e.key]);
    return;
  }
  // Ctrl+F (Cmd+F) puts the cursor in the search box, as in any program with one.
  if (mando && e.key.toLowerCase() === "f") {
    e.preventDefault();
    if (dialogoAbierto()) return;
    cerrarMenu();
    $("buscar").focus();
    $("buscar").select();
    return;
  }
  if (e.key === "Escape") {
    if (menuAbierto()) cerrarMenu(true);
    else if (dialogoAbierto()) cerrarModal();
    return;
  }
  const caja = dialogoAbierto();
  if (e.key !== "Tab" || !caja) return;
  // The browser's own Tab moves the focus inside the dialog (so that it
  // counts as keyboard focus in every engine); the page steps in only to go
  // round at its ends and to bring back a focus that is outside it.
  const todos = enfocables(caja);
  const n = todos.indexOf(document.activeElement);
  // A video is one stop (its keys play and seek): the engine's stops among
  // its own controls, which hide while it plays, can lose the way out.
  if (n >= 0 && document.activeElement instanceof HTMLVideoElement) {
    e.preventDefault();
    todos[(n + (e.shiftKey ? todos.length - 1 : 1)) % todos.length].focus();
    return;
  }
  const alBorde = e.shiftKey ? n <= 0 : n < 0 || n === todos.length - 1;
  if (!alBorde && caja.contains(document.activeElement)) return;
  e.preventDefault();
  if (todos.length === 0) return;
  todos[e.shiftKey ? todos.length - 1 : 0].focus();
});

// Keyboard use is marked on the page, and the focus ring follows the mark
// as well as the engine's own idea of it: an engine may not count as
// keyboard focus the focus a script moves after a click.
const TECLAS_DE_FOCO = new Set(["Tab", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown", "Enter", " ", "Escape"]);
document.addEventListener(
  "keydown",
  (e) => {
    if (TECLAS_DE_FOCO.has(e.key)) document.documentElement.classList.add("teclado");
  },
  true,
);
document.addEventListener("pointerdown", () => document.documentElement.classList.remove("teclado"), true);

$("categoria").addEventListener("change", (e) => {
  S.categoria = e.target.value;
  pintarLista(false);
});
$("buscar").addEventListener("input", (e) => {
  S.texto = e.target.value;
  pintarLista(false);
});

// The brand name keeps to the sidebar's width in whatever font the system
// lends it (the web font may be missing or arrive later): it is set smaller
// when its text would run past the sidebar.
function ajustarMarca() {
  const nombre = document.querySelector("#marca b");
  if (!nombre) return;
  nombre.style.fontSize = "";
  const sitio = nombre.parentElement.clientWidth;
  const ancho = nombre.getBoundingClientRect().width;
  if (sitio > 0 && ancho > sitio) {
    const tamano = parseFloat(getComputedStyle(nombre).fontSize);
    nombre.style.fontSize = Math.floor((tamano * sitio * 10) / ancho) / 10 + "px";
  }
}

puente.escuchar("progreso", alProgreso);
puente.escuchar("disco", releerDisco);

// The saved session is read while the catalogue is on its way: the load waits
// for it only where the account is asked for.
esperarSesion(leerSesionGuardada());
cargar(false);

// While the catalogue is on its way the engine looks up the fonts and styles
// of what it brings (a row, the sidebar's views) on hidden samples, the row
// taken away after its first layout and the views replaced by the first
// paint: the first frame with the catalogue then has little else to look up.
// Only what every start shows is sampled: each sample costs every start its
// layout, and the notice and toast of updates or the other row states would
// cost it for a frame that seldom shows them.
{
  const muestra = { sku: "", nombre: "Muestra", descripcion: "Muestra", nuevo: true, version: "1.0", tamano: 1048576 };
  const estado = { instalado: false };
  const el = document.createElement("div");
  el.className = "lista muestra";
  el.setAttribute("aria-hidden", "true");
  el.inert = true;
  el.innerHTML =
    '<div class="cat">MUESTRA</div>' + filaHtml(muestra, estado, estadoHtml(muestra, estado));
  for (const x of el.querySelectorAll("[id]")) x.removeAttribute("id");
  document.body.append(el);
  despuesDelCuadro(() => el.remove());
  pintarNav();
  $("nav").classList.add("esperando");
}

// Measuring the brand lays the page out: the catalogue is asked for first.
ajustarMarca();
document.fonts?.addEventListener?.("loadingdone", ajustarMarca);

setInterval(() => cargar(true), CADA_MEDIA_HORA);

