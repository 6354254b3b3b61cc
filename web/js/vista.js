// The view around the list: sidebar, title, notices, banner and toolbar.

import { conservarFoco } from "./capas.js";
import { actualizables, categorias, esMio, info, instaladorDeLaApp, medio, plugins } from "./catalogo.js";
import { S, VISTAS } from "./estado.js";
import { SIN_SERVICIO, sinServicio } from "./fila.js";
import { ICONOS } from "./iconos.js";
import { pintarLista } from "./lista.js";
import { EQUIPO, SITIO, VERSION, WEB } from "./puente.js";
import { pintarCuenta } from "./sesion.js";
import { $, ajeno, cuantasActualizaciones, esObjeto, esc, lista, marcado, nombresYVersiones, texto } from "./textos.js";
import { compararVersiones } from "./versiones.js";

// The whole page repainted, the focus kept where it was.
function pintar() {
  conservarFoco(pintarTodo);
}

function pintarTodo() {
  pintarNav();
  $("version").textContent = "Velmorand Center " + VERSION + (S.plataforma ? " · " + S.plataforma : "");
  pintarCuenta();
  pintarAvisos();
  pintarBanner();
  $("titulo").textContent = VISTAS[S.vista];
  $("subtitulo").textContent = plugins().length + " plugins" + (S.sesion ? " · " + EQUIPO : "");
  // A category that a refresh took away leaves the filter at all of them.
  if (S.categoria !== "" && !categorias().includes(S.categoria)) S.categoria = "";
  $("categoria").innerHTML =
    '<option value="">Categoría: todas</option>' +
    categorias()
      .map((c) => {
        const marcada = c === S.categoria ? " selected" : "";
        return '<option value="' + esc(c) + '"' + marcada + ">" + esc(c.charAt(0) + c.slice(1).toLowerCase()) + "</option>";
      })
      .join("");
  $("categoria").value = S.categoria;
  for (const b of $("seg").querySelectorAll("[data-seg]")) {
    b.classList.toggle("on", b.dataset.seg === S.seg);
    b.setAttribute("aria-pressed", String(b.dataset.seg === S.seg));
  }
  const n = actualizables().length;
  const todo = $("actualizarTodo");
  todo.classList.toggle("oculto", n === 0);
  todo.disabled = S.sinRed;
  todo.title = S.sinRed ? SIN_SERVICIO : "";
  todo.innerHTML = n === 0 ? "" : ICONOS.act + "<span>" + esc("Actualizar todo (" + n + ")") + "</span>";
  pintarLista();
}

function pintarNav() {
  $("nav").classList.remove("esperando");
  const ps = plugins();
  const cuentas = { todos: ps.length, mios: S.retirados.length, act: 0, nuevo: 0, inst: 0 };
  for (const p of ps) {
    const i = info(p);
    if (esMio(p, i)) cuentas.mios++;
    if (i.pendiente) cuentas.act++;
    if (p.nuevo === true) cuentas.nuevo++;
    if (p.instrumento === true) cuentas.inst++;
  }
  const etiquetas = {
    todos: "Todos los plugins",
    mios: "Mis plugins",
    act: "Actualizaciones",
    nuevo: "Novedades",
    inst: "Instrumentos",
  };
  const vistas = Object.keys(etiquetas)
    .map((v) => {
      const n = cuentas[v];
      const cuenta = v === "act" && n > 0 ? '<span class="pill">' + n + "</span>" : '<span class="num">' + n + "</span>";
      const on = v === S.vista ? ' class="on" aria-current="page"' : "";
      return '<button type="button" data-vista="' + v + '"' + on + ">" + ICONOS[v] + "<span>" + etiquetas[v] + "</span> " + cuenta + "</button>";
    })
    .join("");
  const enlace = (icono, direccion, etiqueta) =>
    '<button type="button" data-abrir="' + esc(direccion) + '">' + ICONOS[icono] + "<span>" + esc(etiqueta) + "</span></button>";
  $("nav").innerHTML =
    vistas +
    "<h6>PREFERENCIAS</h6>" +
    '<button type="button" data-accion="ajustes">' + ICONOS.cfg + "<span>Configuración</span></button>" +
    "<h6>AYUDA</h6>" +
    enlace("man", WEB + "/manuales/", "Manuales") +
    enlace("sop", WEB + "/soporte/", "Soporte") +
    enlace("web", WEB, SITIO);
}

function pintarAvisos() {
  const partes = [];
  if (S.sinRed) {
    partes.push(
      '<div class="aviso-red">Sin conexión con Velmorand: se muestra lo que tienes instalado. Revisa tu internet y toca «Buscar actualizaciones».</div>',
    );
  }
  const center = S.catalogo?.center;
  if (esObjeto(center) && compararVersiones(center.version, VERSION) > 0) {
    // Without an installer for this platform the notice says so and the
    // button leads to the maker's site instead.
    const hay = instaladorDeLaApp() !== "";
    const falta = hay ? "" : " El catálogo no trae su instalador para " + (S.plataforma || "este sistema") + ": búscalo en " + SITIO + ".";
    const boton = hay
      ? '<button type="button" class="btn ambar chico" data-accion="descargarApp"' + sinServicio() + ">Descargar</button>"
      : '<button type="button" class="btn ambar chico" data-abrir="' + esc(WEB) + '">Ir a ' + esc(SITIO) + "</button>";
    partes.push(
      '<div class="aviso-act">' + ICONOS.act +
        '<div class="texto"><b>' + marcado(["Velmorand Center ", ajeno(center.version)]) + "</b> — hay una versión nueva de esta app." + esc(falta) + "</div>" +
        '<div class="acciones">' + boton + "</div></div>",
    );
  }
  const nuevas = actualizables();
  if (nuevas.length > 0) partes.push(avisoDeActualizaciones(nuevas));
  $("avisos").innerHTML = partes.join("");
}

function avisoDeActualizaciones(ps) {
  return (
    '<div class="aviso-act">' + ICONOS.act +
    '<div class="texto"><b>' + esc(cuantasActualizaciones(ps.length)) + "</b> — " + marcado(nombresYVersiones(ps)) + "</div>" +
    '<div class="acciones"><button type="button" class="btn borde chico" data-accion="verNovedades">Ver novedades</button>' +
    '<button type="button" class="btn ambar chico" data-accion="actualizarTodo"' + sinServicio() + ">Actualizar todo</button></div></div>"
  );
}

function pintarBanner() {
  const b = S.catalogo?.banner;
  const el = $("banner");
  if (!esObjeto(b) || S.vista !== "todos") {
    el.classList.add("oculto");
    el.innerHTML = "";
    return;
  }
  const imagenes = lista(b.imagenes)
    .map(texto)
    .map((i) => '<img src="' + esc(i.startsWith("img/banner") ? i : medio(i)) + '" alt="">')
    .join("");
  el.innerHTML =
    '<div class="texto">' +
    '<div class="kicker">' + esc(b.kicker) + "</div>" +
    "<h2>" + esc(b.titulo) + "</h2>" +
    "<p>" + esc(b.texto) + "</p>" +
    '<button type="button" class="btn cian" data-accion="banner">' + esc(b.boton) + "</button>" +
    "</div>" +
    '<div class="imagenes">' + imagenes + "</div>";
  el.classList.remove("oculto");
  ponerFotosQueCaben();
  vigilarBanner();
}

// The banner's text keeps at least this width; the pictures that do not fit
// beside it are hidden from the first that does not on. The room is taken
// when the banner's size changes, after its layout, so a repaint reads none.
const TEXTO_LEGIBLE = 320;
let fotosQueCaben = Infinity;
let vigiaBanner = null;
function vigilarBanner() {
  if (vigiaBanner || typeof ResizeObserver === "undefined") return;
  vigiaBanner = new ResizeObserver(([e]) => {
    const foto = $("banner").querySelector(".imagenes img");
    if (!foto || e.contentRect.width === 0) return;
    const hueco = parseFloat(getComputedStyle($("banner")).columnGap) || 0;
    const entre = parseFloat(getComputedStyle(foto.parentElement).columnGap) || 0;
    const ancho = parseFloat(getComputedStyle(foto).width) || 1;
    const n = Math.max(0, Math.floor((e.contentRect.width - TEXTO_LEGIBLE - hueco + entre) / (ancho + entre)));
    if (n === fotosQueCaben) return;
    fotosQueCaben = n;
    ponerFotosQueCaben();
  });
  vigiaBanner.observe($("banner"));
}

function ponerFotosQueCaben() {
  $("banner").querySelectorAll(".imagenes img").forEach((f, n) => f.classList.toggle("no-cabe", n >= fotosQueCaben));
}

export { pintar, pintarNav };
