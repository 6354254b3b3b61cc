// The per-row menu.

import { info } from "./catalogo.js";
import { S } from "./estado.js";
import { SIN_SERVICIO } from "./fila.js";
import { SITIO, WEB, nativo } from "./puente.js";
import { $, esc, texto } from "./textos.js";
import { dejarDeMantener, mantenerVersion } from "./retencion.js";
import { cambiarVersion, desinstalar, instalar, modalNovedades, ocupado } from "./trabajos.js";

const TITULO_BOTON = "Más opciones";

let abierto = null; // {el, boton, sku, entradas, arriba}

// The open menu, or null.
const menuAbierto = () => abierto;

// Removes the menu and returns the button that opened it (or null). With
// devolverFoco, the focus goes back to that button when it was in the menu.
function cerrarMenu(devolverFoco = false) {
  const cerrado = abierto;
  if (!cerrado) return null;
  abierto = null;
  const teniaFoco = cerrado.el.contains(document.activeElement);
  cerrado.el.remove();
  // A repaint meanwhile may have put a twin in the button's place.
  const boton = cerrado.boton.isConnected ? cerrado.boton : document.querySelector('[data-menu="' + CSS.escape(cerrado.sku) + '"]');
  boton?.setAttribute("aria-expanded", "false");
  boton?.setAttribute("title", TITULO_BOTON);
  if (devolverFoco && teniaFoco) boton?.focus({ preventScroll: true });
  return boton;
}

// The version store's entries of an installed plug-in: going back to the
// newest kept version other than the installed one, and turning it off.
// Neither downloads, so both work without the service.
function entradasDeVersion(p, i) {
  const entradas = [];
  const anterior = (S.guardadas.get(texto(p.bundle)) ?? []).find((v) => v !== texto(i.versionInstalada));
  if (anterior) entradas.push({ texto: "Volver a la versión " + anterior, accion: () => cambiarVersion(p, "revertir", anterior) });
  entradas.push({ texto: "Desactivar", accion: () => cambiarVersion(p, "desactivar") });
  return entradas;
}

function abrirMenu(boton, p) {
  const i = info(p);
  // A withdrawn plug-in has no page, no notes and no package: it can only go.
  if (p.retirado === true) {
    const motivo = ocupado(p) ? "Se está desinstalando." : "";
    return abrirEntradas(boton, p, [{ texto: "Desinstalar", rojo: true, accion: () => desinstalar(p), motivo }]);
  }
  const entradas = [{ texto: "Ver en " + SITIO, accion: () => nativo.abrir(texto(p.web) || WEB + "/tienda/") }];
  if (texto(p.novedades) || texto(p.video)) {
    entradas.push({ texto: "Novedades de la versión " + texto(p.version), accion: () => modalNovedades([p]) });
  }
  // A row with a job under way offers no other job until it ends.
  if (i.instalado && !ocupado(p)) {
    // It downloads: without the service it says why it cannot.
    entradas.push({ texto: "Reinstalar", accion: () => instalar(p), motivo: S.sinRed ? SIN_SERVICIO : "" });
    entradas.push(
      i.retenida === undefined
        ? { texto: "Mantener esta versión", accion: () => mantenerVersion(p) }
        : { texto: "Dejar de mantener esta versión", accion: () => dejarDeMantener(p) },
    );
    entradas.push(...entradasDeVersion(p, i));
    entradas.push({ separador: true });
    entradas.push({ texto: "Desinstalar", rojo: true, accion: () => desinstalar(p) });
  }
  if (!i.instalado && !ocupado(p) && S.desactivados.has(texto(p.bundle))) {
    entradas.push({ texto: "Activar", accion: () => cambiarVersion(p, "activar") });
  }
  abrirEntradas(boton, p, entradas);
}

function abrirEntradas(boton, p, entradas) {
  const el = document.createElement("div");
  el.className = "menu";
  el.setAttribute("role", "menu");
  el.setAttribute("aria-label", "Opciones de " + texto(p.nombre));
  el.innerHTML = entradas
    .map((e, n) =>
      e.separador
        ? '<div class="sep" role="separator"></div>'
        : '<button type="button" role="menuitem" tabindex="-1" data-entrada="' + n + '"' + (e.rojo ? ' class="rojo"' : "") +
            // Still reached by the arrows, so its reason can be read.
            (e.motivo ? ' aria-disabled="true" title="' + esc(e.motivo) + '"' : "") + ">" + esc(e.texto) + "</button>",
    )
    .join("");
  el.style.position = "fixed";
  // Inside the main landmark, next to the list it belongs to.
  $("principal").append(el);
  const r = boton.getBoundingClientRect();
  const caja = el.getBoundingClientRect();
  // Under the page's zoom the window's pixels are that many of the menu's own
  // (its whole width in pixels is rounded: so is the zoom's step).
  const escala = el.offsetWidth > 0 ? Math.round((caja.width / el.offsetWidth) * 100) / 100 || 1 : 1;
  const izquierda = Math.min(r.right - 220 * escala, window.innerWidth - caja.width - 10);
  const arriba = Math.min(r.bottom + 4, window.innerHeight - caja.height - 10);
  el.style.left = Math.max(0, izquierda) / escala + "px";
  el.style.top = Math.max(0, arriba) / escala + "px";
  abierto = { el, boton, sku: texto(p.sku), entradas, arriba: $("lista").scrollTop };
  boton.setAttribute("aria-expanded", "true");
  // Its tooltip would show over the menu it opened.
  boton.removeAttribute("title");
  // The menu takes the focus (opened with the keyboard, it is used with it).
  el.querySelector("button")?.focus({ preventScroll: true });
  el.addEventListener("keydown", teclaEnMenu);
}

// Arrows, Home and End move between the entries; Escape and Tab close the
// menu and give the focus back to its button. Nothing here scrolls the list.
function teclaEnMenu(e) {
  const botones = [...e.currentTarget.querySelectorAll("button")];
  const n = botones.indexOf(document.activeElement);
  const ir = (k) => botones[(k + botones.length) % botones.length]?.focus({ preventScroll: true });
  if (e.key === "ArrowDown") ir(n + 1);
  else if (e.key === "ArrowUp") ir(n < 0 ? -1 : n - 1);
  else if (e.key === "Home") ir(0);
  else if (e.key === "End") ir(-1);
  else if (e.key === "Escape" || e.key === "Tab") cerrarMenu(true);
  else return;
  e.preventDefault();
  e.stopPropagation();
}

export { abrirMenu, cerrarMenu, menuAbierto };
