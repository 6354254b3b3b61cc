// Velmorand Center: the page. One module, one state record, whole or per-row repaints.

// The three font families come from a public web-font service. Added from
// here, the style sheet never holds back the page: without network the
// fallbacks of each stack apply at once.
{
  const fuentes = document.createElement("link");
  fuentes.rel = "stylesheet";
  fuentes.href =
    "https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600&family=JetBrains+Mono:wght@400;600&family=Rajdhani:wght@500;600;700&display=swap";
  document.head.append(fuentes);
}

// ---------------------------------------------------------------------------
// Native side. Inside the program the framework's bridge object exists before
// any script runs; outside it (a plain browser, the page tests) the stand-in
// module answers instead. It must be decided before "juce.js" is loaded,
// because that module puts a placeholder bridge object in place.
// ---------------------------------------------------------------------------

const puente = await (async () => {
  if (typeof window.__JUCE__ === "undefined") return import("./mock.js");
  const juce = await import("./juce.js");
  return {
    init: window.__JUCE__.initialisationData ?? {},
    nativo: (nombre) => juce.getNativeFunction(nombre),
    escuchar: (evento, fn) => window.__JUCE__.backend.addEventListener(evento, fn),
  };
})();

const NATIVAS = [
  "estado", "instalar", "desinstalar", "mover", "ajustes", "guardarAjustes", "elegirCarpeta",
  "sesion", "guardarSesion", "cerrarSesion", "abrir", "abrirCarpeta", "avisar",
];
const nativo = Object.fromEntries(NATIVAS.map((n) => [n, puente.nativo(n)]));

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

// Outside values shown as text: a text as it is, a number or a truth value
// written out, anything else (an object, a list, nothing) as no text at all.
function texto(v) {
  if (typeof v === "string") return v;
  return typeof v === "number" || typeof v === "boolean" || typeof v === "bigint" ? String(v) : "";
}

const uno = (v) => (Array.isArray(v) ? v[0] : v);
const textoInicial = (clave) => texto(uno(puente.init?.[clave]));

// The maker's site and the build's default service address come from the
// native side; these literals only stand in where it passes none (a plain
// browser, the page tests).
const WEB = (textoInicial("sitio") || "https://velmorand.com").replace(/\/+$/, "");
const SITIO = (() => {
  try {
    return new URL(WEB).hostname || WEB;
  } catch {
    return WEB.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
  }
})();
const API_POR_DEFECTO = textoInicial("apiPorDefecto") || "http://127.0.0.1:8787";
const API = (textoInicial("api") || API_POR_DEFECTO).replace(/\/+$/, "");
const VERSION = textoInicial("version") || "1.0.0";
const EQUIPO = textoInicial("equipo") || "Esta computadora";

// The platform word for texts ("Linux", "Windows") and the platform's rule for
// telling whether two paths name the same folder both come from the native side.
const PLATAFORMAS = { linux: "Linux", windows: "Windows", macos: "macOS" };
const plataformaInicial = textoInicial("__juce__platform");

const SIN_CONEXION = "Sin conexión con Velmorand. Revisa tu internet.";
// A job that failed without saying why (or not in words) still says it failed.
const SIN_DETALLE = "No se pudo terminar.";
const ESPERA_MAXIMA = 20000;
const CADA_MEDIA_HORA = 1800000;
const DURACION_AVISO = 6000;

const VISTAS = {
  todos: "Plugins",
  mios: "Mis plugins",
  act: "Actualizaciones",
  nuevo: "Novedades",
  inst: "Instrumentos",
};

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

const S = {
  catalogo: null,
  instalados: new Map(), // bundle name → installed version text
  ubicaciones: new Map(), // bundle name → list of folder paths
  carpeta: textoInicial("carpeta"),
  plataforma: Object.hasOwn(PLATAFORMAS, plataformaInicial.toLowerCase())
    ? PLATAFORMAS[plataformaInicial.toLowerCase()]
    : plataformaInicial,
  sesion: null,
  yo: null,
  vista: "todos",
  seg: "todos",
  categoria: "",
  texto: "",
  progreso: new Map(), // sku → {fase, avance, tarea?}
  errores: new Map(), // sku → message
  sinRed: false,
  moviendo: new Set(),
  movidos: 0,
  actualizando: new Set(), // skus of the update batch under way
  actualizados: 0,
  fallosActualizar: [],
  fallosMover: [],
  desinstalando: new Set(), // skus whose uninstall has not answered yet
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);

const ENTIDADES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
function esc(v) {
  return texto(v).replace(/[&<>"']/g, (c) => ENTIDADES[c]);
}

// Each dot-separated part is read as the native side reads it, so that both
// agree on what is newer: leading blanks, a sign and the leading decimal
// digits (none: 0), held at the ends of the 64-bit range. A missing part, and
// a missing version, count as 0.
const MAYOR_PARTE = 2n ** 63n - 1n;
function parteDeVersion(parte) {
  const m = /^[ \t\n\v\f\r]*([+-]?)([0-9]*)/.exec(parte);
  const cifras = m[2].replace(/^0+/, "");
  let n = cifras.length > 19 ? MAYOR_PARTE : BigInt(cifras || "0");
  if (n > MAYOR_PARTE) n = MAYOR_PARTE;
  return m[1] === "-" ? -n : n;
}
// Parts of plain digits that a double holds exactly compare as numbers, without big integers.
const CIFRAS = /^[0-9]{1,15}$/;
function compararVersiones(a, b) {
  const partes = (v) => (texto(v) === "" ? [] : texto(v).split("."));
  const pa = partes(a), pb = partes(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const s = i < pa.length ? pa[i] : "0";
    const t = i < pb.length ? pb[i] : "0";
    const simples = CIFRAS.test(s) && CIFRAS.test(t);
    const x = simples ? Number(s) : parteDeVersion(s);
    const y = simples ? Number(t) : parteDeVersion(t);
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

function descarga(ruta) {
  const r = texto(ruta);
  if (r.startsWith("http:") || r.startsWith("https:") || r.startsWith("./")) return r;
  return API + "/v1/descargas/" + r.split("/").map(encodeURIComponent).join("/");
}

// Same-folder test: trailing separators never count; letter case counts only
// where the file system tells it apart (everywhere but Windows).
function misma(a, b) {
  const limpia = (r) => {
    const t = String(r ?? "");
    return t.replace(/[\\/]+$/, "") || t.slice(0, 1); // the root keeps its one separator
  };
  const ignorarMayusculas = S.plataforma === "Windows" || S.plataforma === "";
  const x = limpia(a), y = limpia(b);
  return ignorarMayusculas ? x.toLowerCase() === y.toLowerCase() : x === y;
}

// Runs fn once the next frame has been drawn. A hidden page draws no frames,
// so a timer runs it there.
function despuesDelCuadro(fn) {
  let hecho = false;
  const una = () => {
    if (hecho) return;
    hecho = true;
    setTimeout(fn, 0);
  };
  requestAnimationFrame(una);
  setTimeout(una, 100);
}

const lista = (v) => (Array.isArray(v) ? v : []);
const esObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// The catalogue's plug-ins, with a by-sku index rebuilt only when the
// catalogue changes. Every row acts by sku, so only the first entry of a
// sku counts: a later one would make a row act on another plug-in.
let indice = { de: undefined, plugins: [], porSku: new Map() };
function plugins() {
  if (indice.de !== S.catalogo) {
    const porSku = new Map();
    for (const p of lista(S.catalogo?.plugins)) {
      if (esObjeto(p) && !porSku.has(texto(p.sku))) porSku.set(texto(p.sku), p);
    }
    indice = { de: S.catalogo, plugins: [...porSku.values()], porSku };
  }
  return indice.plugins;
}
function porSku(sku) {
  plugins();
  return indice.porSku.get(texto(sku));
}
const anteriores = (p) => lista(p.anteriores).map(texto);
const categorias = () => lista(S.catalogo?.categorias).map(texto);

// A document is a catalogue when it has its two lists; anything else a 2xx
// can bring (a login portal's page, nothing, another shape) is not one.
const esCatalogo = (c) => esObjeto(c) && Array.isArray(c.plugins) && Array.isArray(c.categorias);

// Derived state of one plug-in, from what `estado` found on disk. Kept per
// entry until the installed state (replaced whole by each `estado`) or the
// fields it reads change: the list reads it for every row on every repaint.
const infos = new WeakMap();
function info(p) {
  const guardado = infos.get(p);
  if (guardado?.de === S.instalados && guardado.version === p.version && guardado.bundle === p.bundle && guardado.anteriores === p.anteriores)
    return guardado.i;
  const i = calcularInfo(p);
  infos.set(p, { de: S.instalados, version: p.version, bundle: p.bundle, anteriores: p.anteriores, i });
  return i;
}
function calcularInfo(p) {
  const bundle = texto(p.bundle);
  let viejo = null;
  if (!S.instalados.has(bundle) && Array.isArray(p.anteriores)) {
    for (const a of p.anteriores) {
      const n = texto(a);
      if (S.instalados.has(n)) {
        viejo = n;
        break;
      }
    }
  }
  const versionInstalada = S.instalados.get(viejo ?? bundle);
  const instalado = versionInstalada !== undefined;
  const hayActualizacion = instalado && (compararVersiones(p.version, versionInstalada) > 0 || viejo !== null);
  return { viejo, versionInstalada, instalado, hayActualizacion };
}
const actualizables = () => plugins().filter((p) => info(p).hayActualizacion);
function bundles() {
  const nombres = [];
  for (const p of plugins()) {
    nombres.push(texto(p.bundle));
    if (Array.isArray(p.anteriores)) for (const a of p.anteriores) nombres.push(texto(a));
  }
  return nombres;
}

// A row with a job under way (install, move or uninstall) takes no new job until it ends.
const ocupado = (p) => S.progreso.has(texto(p.sku)) || S.desinstalando.has(texto(p.sku));

const cuantasActualizaciones = (n) => (n === 1 ? "Hay 1 actualización" : "Hay " + n + " actualizaciones");
// The first few by name and version, the rest counted: the notice and the
// toast stay a line long however many there are ("Ver novedades" lists all).
const NOMBRADAS = 3;
const nombresYVersiones = (ps) =>
  ps.slice(0, NOMBRADAS).map((p) => texto(p.nombre) + " " + texto(p.version)).join(" · ") +
  (ps.length > NOMBRADAS ? " y " + (ps.length - NOMBRADAS) + " más" : "");

// ---------------------------------------------------------------------------
// Service client
// ---------------------------------------------------------------------------

function fallo(mensaje, estado) {
  const e = new Error(mensaje);
  e.estado = estado;
  return e;
}

async function api(ruta, cuerpo, conSesion) {
  const cabeceras = { "content-type": "application/json" };
  if (conSesion && S.sesion?.token) cabeceras.authorization = "Bearer " + S.sesion.token;
  const control = new AbortController();
  const reloj = setTimeout(() => control.abort(), ESPERA_MAXIMA);
  try {
    let respuesta, cuerpoTexto;
    try {
      respuesta = await fetch(API + ruta, {
        method: cuerpo === undefined ? "GET" : "POST",
        headers: cabeceras,
        body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
        signal: control.signal,
      });
      cuerpoTexto = await respuesta.text();
    } catch {
      throw fallo(SIN_CONEXION, 0);
    }
    let datos;
    try {
      datos = JSON.parse(cuerpoTexto);
    } catch {
      datos = {};
    }
    if (respuesta.status < 200 || respuesta.status > 299) {
      const mensaje = esObjeto(datos) ? texto(datos.error) : "";
      throw fallo(mensaje || "Error " + respuesta.status, respuesta.status);
    }
    return datos;
  } finally {
    clearTimeout(reloj);
  }
}

// ---------------------------------------------------------------------------
// Local state from the native side
// ---------------------------------------------------------------------------

async function refrescarLocal() {
  let r = null;
  try {
    r = await nativo.estado(plugins().map((p) => texto(p.sku)), bundles());
  } catch {
    r = null;
  }
  const mapa = (o, valor) =>
    new Map(o && typeof o === "object" ? Object.entries(o).map(([k, v]) => [k, valor(v)]) : []);
  S.instalados = mapa(r?.instalados, texto);
  S.ubicaciones = mapa(r?.ubicaciones, (v) => lista(v).map(texto));
  if (r && texto(r.carpeta) !== "") S.carpeta = texto(r.carpeta);
  $("carpeta").title = S.carpeta
    ? "Abrir la carpeta de plugins (" + S.carpeta + ")"
    : "Abrir la carpeta de plugins";
}

// ---------------------------------------------------------------------------
// Toast and dialog layer
// ---------------------------------------------------------------------------

let relojAviso = null;
function aviso(titulo, textoAviso, tipo) {
  $("toast")?.remove();
  clearTimeout(relojAviso);
  const el = document.createElement("div");
  el.id = "toast";
  el.className = "toast" + (tipo === "bien" || tipo === "mal" ? " " + tipo : "");
  el.innerHTML = "<b>" + esc(titulo) + "</b>" + (textoAviso ? "<span>" + esc(textoAviso) + "</span>" : "");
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
// install button that is gone leaves its row's menu button.
function localizador(el) {
  if (!(el instanceof HTMLElement) || el === document.body) return () => null;
  const d = el.dataset;
  const claves = el.id ? ["#" + CSS.escape(el.id)] : [];
  for (const k of ["menu", "instalar", "vista", "seg", "accion", "abrir"]) {
    if (d[k] !== undefined) claves.push("[data-" + k + '="' + CSS.escape(d[k]) + '"]');
  }
  if (d.instalar !== undefined) claves.push('[data-menu="' + CSS.escape(d.instalar) + '"]');
  return () => {
    if (el.isConnected) return el;
    for (const c of claves) {
      const otro = document.querySelector(c);
      if (otro) return otro;
    }
    return null;
  };
}

// A repaint that replaces the focused control gives the focus to its twin,
// so that keyboard users keep their place.
function conservarFoco(repintar) {
  const antes = document.activeElement;
  const volver = localizador(antes);
  repintar();
  const ahora = document.activeElement;
  if (antes !== ahora && (!ahora || ahora === document.body)) volver()?.focus({ preventScroll: true });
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

// ---------------------------------------------------------------------------
// Icons (stroked, 24-unit square)
// ---------------------------------------------------------------------------

const svg = (cuerpo) =>
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">' +
  cuerpo + "</svg>";
const ICONOS = {
  todos: svg('<rect x="4" y="4" width="16" height="5" rx="1.5"/><rect x="4" y="11" width="16" height="5" rx="1.5"/><path d="M4 20h16"/>'),
  mios: svg('<path d="M12 3 5 6v5c0 4.5 3 8 7 10 4-2 7-5.5 7-10V6z"/><path d="m9 12 2 2 4-4"/>'),
  act: svg('<path d="M12 4v11"/><path d="m7 10 5 5 5-5"/><path d="M5 20h14"/>'),
  nuevo: svg('<path d="M12 3v5M12 16v5M3 12h5M16 12h5M5.6 5.6l3 3M15.4 15.4l3 3M18.4 5.6l-3 3M8.6 15.4l-3 3"/>'),
  inst: svg('<rect x="2.5" y="6" width="19" height="12" rx="1.5"/><path d="M7 6v7M12 6v7M17 6v7M7 13v5M12 13v5M17 13v5"/>'),
  man: svg('<path d="M4 5.5A2.5 2.5 0 0 1 6.5 3H20v15H6.5A2.5 2.5 0 0 0 4 20.5z"/><path d="M4 20.5A2.5 2.5 0 0 0 6.5 23H20v-5"/>'),
  sop: svg('<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6"/><path d="M12 17h.01"/>'),
  web: svg('<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/><path d="M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z"/>'),
  cfg: svg('<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0"/><circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>'),
  tick: svg('<path d="m5 12.5 4.5 4.5L19 7.5"/>'),
};

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// One load runs at a time: asked again while one runs, the running one is
// the answer (a manual request makes it a visible one). `otraVez` asks for a
// fresh load after the running one, for when something it read has changed
// (a new session).
let carga = null; // {promesa, silenciosa}
let sesionLeida = null; // the saved session's first reading
function cargar(silencioso, otraVez = false) {
  if (carga) {
    if (!silencioso && carga.silenciosa) {
      carga.silenciosa = false;
      $("refrescar").classList.add("girando");
    }
    return otraVez ? carga.promesa.then(() => cargar(silencioso, true)) : carga.promesa;
  }
  const esta = { silenciosa: silencioso === true };
  carga = esta;
  esta.promesa = cargarUnaVez(esta).finally(() => {
    if (carga === esta) carga = null;
  });
  return esta.promesa;
}

function copiaGuardada() {
  try {
    const copia = JSON.parse(localStorage.getItem("catalogo"));
    return esCatalogo(copia) ? copia : null;
  } catch {
    return null; // an unreadable copy is no copy
  }
}

async function cargarUnaVez(esta) {
  const boton = $("refrescar");
  if (!esta.silenciosa) boton.classList.add("girando");
  S.sinRed = false;
  // A large catalogue takes a while to write: its copy is stored once the
  // list it brought is on screen.
  let guardar = null;
  try {
    const catalogo = await api("/v1/center/catalogo");
    // A 2xx that is no catalogue (a login portal, nothing) is a failed fetch:
    // neither what is shown nor the stored copy is replaced by it.
    if (!esCatalogo(catalogo)) throw fallo(SIN_CONEXION, 0);
    S.catalogo = catalogo;
    guardar = () => {
      try {
        localStorage.setItem("catalogo", JSON.stringify(catalogo));
      } catch {
        // A full or unavailable storage only costs the offline copy.
      }
    };
  } catch {
    S.sinRed = true;
    if (S.catalogo === null) S.catalogo = copiaGuardada();
  }
  // The account first, then the disk: a session the service refused is
  // removed before anything else is asked of the native side.
  await sesionLeida;
  if (S.sesion && !S.sinRed) {
    const pedido = api("/v1/yo", undefined, true);
    try {
      const yo = await pedido;
      if (esObjeto(yo)) S.yo = yo;
    } catch (e) {
      if (e.estado === 401) {
        try {
          await nativo.cerrarSesion();
        } catch {
          // Signed out here all the same.
        }
        S.sesion = null;
        S.yo = null;
        aviso("Tu sesión venció", "Entra de nuevo para ver tus plugins.", "mal");
      }
    }
  }
  // The disk's state is asked for first: while the native side looks, the
  // list's pieces for this catalogue are made.
  const local = refrescarLocal();
  if (S.catalogo) armarBloques();
  await local;
  pintar();
  const nuevas = actualizables();
  if (!esta.silenciosa && nuevas.length > 0) {
    nativo.avisar();
    aviso(cuantasActualizaciones(nuevas.length), nombresYVersiones(nuevas), "");
  }
  if (guardar) {
    await new Promise((r) => despuesDelCuadro(r));
    guardar();
    // And the searched texts made, so that the first keystroke finds them.
    for (const p of plugins()) dondeBuscar(p);
  }
  boton.classList.remove("girando");
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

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
  const cuentas = { todos: ps.length, mios: 0, act: 0, nuevo: 0, inst: 0 };
  for (const p of ps) {
    const i = info(p);
    if (i.instalado) cuentas.mios++;
    if (i.hayActualizacion) cuentas.act++;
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
    partes.push(
      '<div class="aviso-act">' + ICONOS.act +
        '<div class="texto"><b>Velmorand Center ' + esc(center.version) + "</b> — hay una versión nueva de esta app.</div>" +
        '<div class="acciones"><button type="button" class="btn ambar chico" data-accion="descargarApp"' + sinServicio() + '>Descargar</button></div></div>',
    );
  }
  const nuevas = actualizables();
  if (nuevas.length > 0) partes.push(avisoDeActualizaciones(nuevas));
  $("avisos").innerHTML = partes.join("");
}

function avisoDeActualizaciones(ps) {
  return (
    '<div class="aviso-act">' + ICONOS.act +
    '<div class="texto"><b>' + esc(cuantasActualizaciones(ps.length)) + "</b> — " + esc(nombresYVersiones(ps)) + "</div>" +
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
    .map((i) => '<img src="' + esc(i.startsWith("img/banner") ? i : descarga(i)) + '" alt="">')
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
}

// The searched text of an entry, kept while its fields stay.
const buscables = new WeakMap();
function dondeBuscar(p) {
  const g = buscables.get(p);
  if (g && g.nombre === p.nombre && g.descripcion === p.descripcion && g.categoria === p.categoria && g.coleccion === p.coleccion)
    return g.texto;
  const donde = [p.nombre, p.descripcion, p.categoria, p.coleccion].map(texto).join(" ").toLowerCase();
  buscables.set(p, { nombre: p.nombre, descripcion: p.descripcion, categoria: p.categoria, coleccion: p.coleccion, texto: donde });
  return donde;
}

// Run on every keystroke over the whole catalogue: each test is as cheap as
// it can be. The list groups plug-ins under the catalogue's categories; one
// whose category is not listed is not shown. A catalogue with no categories
// at all groups nothing and lists every plug-in.
function visibles() {
  const buscado = S.texto.trim().toLowerCase();
  const cs = categorias();
  const listadas = new Set(cs);
  return plugins().filter((p) => {
    if (cs.length > 0 && !listadas.has(texto(p.categoria))) return false;
    const i = info(p);
    if (S.vista === "mios" && !i.instalado) return false;
    if (S.vista === "act" && !i.hayActualizacion) return false;
    if (S.vista === "nuevo" && p.nuevo !== true) return false;
    if (S.vista === "inst" && p.instrumento !== true) return false;
    if (S.seg === "mios" && !i.instalado) return false;
    if (S.seg === "sin" && i.instalado) return false;
    if (S.categoria !== "" && texto(p.categoria) !== S.categoria) return false;
    if (buscado !== "" && !dondeBuscar(p).includes(buscado)) return false;
    return true;
  });
}

// The list is built once per catalogue and then kept. Each plug-in has one
// row node; a repaint changes only what changed in it (its status cell, or the
// whole row), and the filters take rows out of the list and put them back. So
// a repaint keeps the list's place without reading it. Rows sit in blocks of
// at most PARTE under their category's heading: a change in one row lays out
// only its block, and blocks off screen are neither styled nor laid out
// (estilo.css). The rows of a first build (or of a filter that shows rows
// never shown) are made in parts: those down to the screen at once, the rest
// in later tasks. A newer repaint takes over an older one's remaining parts.
const PRIMERA_PARTE = 24;
// Until the list and a row have been measured.
const FILAS_DE_UNA_PANTALLA = 10;
const PARTE = 40;
// A shorter list is laid out whole, which is quick, and its blocks then
// stand exactly as tall as their rows. In a longer one a block far from the
// screen is brought up to date only when it comes near (pendiente): every
// row costs the engine its boxes, whether or not it is ever seen, so the
// whole list is in place, as tall as its rows, from the first frame, and a
// filter changes only what is near the screen.
const FILAS_PARA_SALTAR = 1000;
const PRESUPUESTO_PARTE = 20; // ms of building per task after the first frame

const L = {
  de: undefined, // the catalogue the blocks were made for
  clave: null, // and its order
  piezas: [], // in display order: headings {el, bloques} and blocks {el, filas, pieza}
  viejas: [], // pieces of an older order, still in the list
  filas: new Map(), // sku → {p, el, fija, estado, repaso}
  repaso: 0, // counts whole repaints: a row left out of one is checked before it shows again
  turno: 0,
  saltar: false, // whether blocks far from the screen skip their layout
  enPantalla: new Set(), // blocks on screen, as the observer last saw them
  pasan: new Set(), // the entries the filters showed at the last repaint
  observador: null,
  medida: null, // the row whose height the blocks far away take
  medidor: null,
  altoFila: 0, // px, as last measured, with the gap below
  altoLista: 0,
};

function observarBloques() {
  if (L.observador || typeof IntersectionObserver === "undefined") return;
  L.observador = new IntersectionObserver(
    (entradas) => {
      let hechos = false;
      for (const e of entradas) {
        const bloque = e.target.bloque;
        if (e.isIntersecting) L.enPantalla.add(bloque);
        else L.enPantalla.delete(bloque);
        // Blocks made ahead of the list they go into are seen once in it.
        if (bloque.el.parentNode === $("lista")) bloque.visto = true;
        if (e.isIntersecting && bloque.pendiente && bloque.el.parentNode === $("lista")) {
          ponerAlDia(bloque, L.pasan);
          hechos = true;
        }
        if (L.saltar) e.target.classList.toggle("lejos", !e.isIntersecting); // changes nothing when it stays
      }
      if (hechos) medirFila($("lista"));
    },
    { root: $("lista"), rootMargin: "100% 0px" },
  );
}

// A block far from the screen stands as tall as its rows: the height of a
// row, with its gap, is taken from a row on screen once it is laid out.
function medirFila(lista) {
  const fila = lista.querySelector(".bloque:not(.lejos) > .fila");
  if (!fila || fila === L.medida) return;
  L.medidor ??= new ResizeObserver((entradas) => {
    for (const e of entradas) if (e.target === lista) L.altoLista = e.contentRect.height;
    const e = entradas.findLast((x) => x.target !== lista);
    if (!e) return;
    const alto = e.borderBoxSize?.[0]?.blockSize ?? e.target.offsetHeight;
    if (!(alto > 0) || !e.target.isConnected) return;
    L.altoFila = alto + parseFloat(getComputedStyle(e.target).marginBottom || "0");
    const valor = L.altoFila + "px";
    if (getComputedStyle(lista).getPropertyValue("--alto-fila").trim() !== valor) lista.style.setProperty("--alto-fila", valor);
  });
  if (L.medida) L.medidor.unobserve(L.medida);
  else L.medidor.observe(lista); // its height, for how many rows a screen shows
  L.medida = fila;
  L.medidor.observe(fila);
}

// The rows a screen of the list shows, and one more part-shown.
function filasDeUnaPantalla() {
  return L.altoLista > 0 && L.altoFila > 0 ? Math.ceil(L.altoLista / L.altoFila) + 1 : FILAS_DE_UNA_PANTALLA;
}

// The headings and blocks for the catalogue's order; kept while that order stays.
function armarBloques() {
  if (L.de === S.catalogo) return;
  const cs = categorias();
  const grupos = [];
  if (cs.length === 0) grupos.push([null, plugins()]);
  else {
    const porCategoria = new Map(cs.map((c) => [c, []]));
    for (const p of plugins()) porCategoria.get(texto(p.categoria))?.push(p);
    for (const [c, ps] of porCategoria) if (ps.length > 0) grupos.push([c, ps]);
  }
  const clave = JSON.stringify(grupos.map(([c, ps]) => [c, ps.map((p) => texto(p.sku))]));
  L.de = S.catalogo;
  if (clave === L.clave) {
    // The same order from a newer catalogue: the rows stay, each checked against its new entry.
    for (const f of L.filas.values()) {
      f.p = porSku(f.p.sku);
      f.repaso = -1;
    }
    return;
  }
  // The old pieces stay on screen until the list is painted from the new ones.
  L.viejas.push(...L.piezas);
  L.observador?.disconnect();
  L.enPantalla.clear();
  L.clave = clave;
  L.piezas = [];
  L.saltar = grupos.reduce((n, [, ps]) => n + ps.length, 0) > FILAS_PARA_SALTAR && typeof IntersectionObserver !== "undefined";
  const vistas = new Set();
  for (const [c, ps] of grupos) {
    let cabeza = null;
    if (c !== null) {
      cabeza = { el: document.createElement("div"), bloques: [] };
      cabeza.el.className = "cat";
      cabeza.el.setAttribute("role", "heading");
      cabeza.el.setAttribute("aria-level", "2");
      cabeza.el.textContent = c;
      L.piezas.push(cabeza);
    }
    // The list's first block is the first part alone: the first frame lays out no more.
    for (let n = 0, tam; n < ps.length; n += tam) {
      tam = L.piezas.some((x) => x.filas) ? PARTE : PRIMERA_PARTE;
      const bloque = { el: document.createElement("div"), filas: [], cabeza, mostradas: -1, pendiente: L.saltar };
      bloque.el.className = L.saltar ? "bloque lejos pendiente" : "bloque";
      bloque.el.bloque = bloque;
      for (const p of ps.slice(n, n + tam)) {
        const sku = texto(p.sku);
        vistas.add(sku);
        let f = L.filas.get(sku);
        if (!f) L.filas.set(sku, (f = { p, el: null, fija: null, estado: null, repaso: -1 }));
        f.p = p;
        f.repaso = -1;
        bloque.filas.push(f);
      }
      cabeza?.bloques.push(bloque);
      L.piezas.push(bloque);
    }
  }
  for (const sku of [...L.filas.keys()]) if (!vistas.has(sku)) L.filas.delete(sku);
  observarBloques();
  for (const pieza of L.piezas) if (pieza.filas) L.observador?.observe(pieza.el);
}

// A row's node brought up to date: the status cell alone when only it changed.
function revisarFila(f) {
  if (f.repaso === L.repaso) return;
  f.repaso = L.repaso;
  const i = info(f.p);
  const fija = filaHtml(f.p, i, "");
  const estado = estadoHtml(f.p, i);
  if (f.el && fija === f.fija) {
    if (estado !== f.estado) {
      f.el.querySelector(".estado").innerHTML = estado;
      f.estado = estado;
    }
    return;
  }
  f.fija = fija;
  f.estado = estado;
  if (!f.el) return;
  const nueva = nodoDeFila(filaHtml(f.p, i, estado));
  f.el.replaceWith(nueva); // a node out of the list stays out
  f.el = nueva;
}

// Parsed in the page's own document: nodes from a template's would be adopted one by one.
const plantilla = document.createElement("div");
function nodoDeFila(html) {
  plantilla.innerHTML = html;
  const el = plantilla.firstElementChild;
  el.remove();
  return el;
}

// Makes the missing nodes of the block's rows that pass, all in one parse.
function hacerFilas(bloque, pasan) {
  const faltan = bloque.filas.filter((f) => !f.el && pasan.has(f.p));
  if (faltan.length === 0) return;
  for (const f of faltan) revisarFila(f);
  plantilla.innerHTML = faltan.map((f) => filaHtml(f.p, info(f.p), f.estado)).join("");
  const nodos = [...plantilla.children];
  faltan.forEach((f, n) => (f.el = nodos[n]));
}

// Puts the block's passing rows in it, in order, and takes the others out,
// moving no row that stays.
function ordenarBloque(bloque, pasan) {
  let siguiente = null;
  let mostradas = 0;
  for (let n = bloque.filas.length - 1; n >= 0; n--) {
    const f = bloque.filas[n];
    if (!f.el) continue;
    if (pasan.has(f.p)) {
      revisarFila(f);
      if (f.el.parentNode !== bloque.el || f.el.nextSibling !== siguiente) bloque.el.insertBefore(f.el, siguiente);
      siguiente = f.el;
      mostradas++;
    } else if (f.el.parentNode === bloque.el) {
      f.el.remove();
    }
  }
  ponerCuenta(bloque, mostradas);
  return mostradas;
}

// How many rows the block stands for: its height while it is far or waits.
function ponerCuenta(bloque, cuenta) {
  if (cuenta === bloque.mostradas) return;
  bloque.mostradas = cuenta;
  bloque.el.style.setProperty("--filas", String(cuenta));
}

// The block made to show what the filters show, and shown.
function ponerAlDia(bloque, pasan) {
  hacerFilas(bloque, pasan);
  const mostradas = ordenarBloque(bloque, pasan);
  if (bloque.pendiente) {
    bloque.pendiente = false;
    bloque.el.classList.remove("pendiente");
  }
  return mostradas;
}

// A block far from the screen keeps what it holds, hidden, until it comes
// near; meanwhile it stands as tall as the rows it will show.
function dejarPendiente(bloque, cuenta) {
  if (!bloque.pendiente) {
    bloque.pendiente = true;
    bloque.el.classList.add("pendiente");
  }
  ponerCuenta(bloque, cuenta);
}

// Puts the piece into the list or takes it out, at its place among the others.
function colocar(lista, n, dentro) {
  const el = L.piezas[n].el;
  if (!dentro) {
    if (el.parentNode === lista) el.remove();
    return;
  }
  if (el.parentNode === lista) return;
  let despues = null;
  for (let k = n + 1; k < L.piezas.length && !despues; k++) if (L.piezas[k].el.parentNode === lista) despues = L.piezas[k].el;
  lista.insertBefore(el, despues);
}

function quitarViejas() {
  for (const pieza of L.viejas) pieza.el.remove();
  L.viejas = [];
}

function mensajeDeLista(lista, texto) {
  quitarViejas();
  for (const pieza of L.piezas) pieza.el.remove();
  lista.innerHTML = '<div class="vacio">' + texto + "</div>";
}

// completa: a whole repaint, which checks every row's content; without it
// (the search box, the category selector) only what the filters show changes.
function pintarLista(completa = true) {
  const turno = ++L.turno;
  const lista = $("lista");
  if (completa) L.repaso++;
  if (!S.catalogo) {
    mensajeDeLista(lista, "No se pudo cargar el catálogo. Revisa tu internet y toca «Buscar actualizaciones».");
    return;
  }
  const pasan = new Set(visibles());
  L.pasan = pasan;
  if (pasan.size === 0) {
    const vacio =
      S.vista === "act"
        ? "Todo al día: no hay actualizaciones."
        : S.texto !== ""
          ? "No hay plugins con ese nombre."
          : "No hay plugins acá todavía.";
    mensajeDeLista(lista, vacio);
    return;
  }
  armarBloques();
  quitarViejas();
  // A message, when there is one, is all the list holds: no need to search the rows for it.
  if (lista.firstElementChild?.classList.contains("vacio")) lista.firstElementChild.remove();
  // Blocks are brought up to date at once for the first part and down to
  // the last block on screen (or a screen's height from it); the others in
  // later tasks.
  // A filter changes what is on screen anyway: only the first part is
  // brought up to date before its frame.
  let ultimaEnPantalla = -1;
  L.piezas.forEach((pieza, n) => {
    if (completa && L.enPantalla.has(pieza) && pieza.el.parentNode === lista) ultimaEnPantalla = n;
  });
  const pendientes = [];
  let hechas = 0;
  let cambiadas = 0;
  // A filter shows other rows anyway: a screen's worth is made before its
  // frame, the others as the observer finds them near.
  const primeras = completa ? PRIMERA_PARTE : filasDeUnaPantalla();
  const cabezas = new Map();
  const vacias = [];
  L.piezas.forEach((pieza, n) => {
    if (!pieza.filas) return;
    // How many of its rows pass, and whether it shows just those already.
    let cuenta = 0;
    let igual = !pieza.pendiente;
    for (const f of pieza.filas) {
      const pasa = pasan.has(f.p);
      if (pasa) cuenta++;
      if (igual && pasa !== (f.el !== null && f.el.parentNode === pieza.el)) igual = false;
    }
    const pasanAqui = cuenta > 0;
    // In a long list the blocks above the screen keep their height while they
    // wait, so the place holds without them. Of those near it, the ones
    // whose rows change are put right now only up to a part's worth: a
    // filter moves them all, and the observer finds those still near.
    const ahora = L.saltar
      ? hechas < primeras || (L.enPantalla.has(pieza) && (igual || cambiadas < primeras))
      : hechas < PRIMERA_PARTE || n <= ultimaEnPantalla;
    if (L.saltar && !ahora) {
      // Its rows are put right when it comes near; one with nothing to show
      // is hidden at once and leaves later.
      if (!igual || completa) dejarPendiente(pieza, cuenta);
      if (pasanAqui) colocar(lista, n, true);
      else if (pieza.el.parentNode === lista) vacias.push(n);
      if (L.enPantalla.has(pieza)) {
        // Seen afresh: the observer says nothing of a block that stays near.
        L.observador.unobserve(pieza.el);
        L.observador.observe(pieza.el);
      }
    } else if (!ahora) {
      // Later, below what the frame shows (taking a block out of the list
      // costs as much as its update). A block that already shows what it
      // should is left alone, but for its rows' content on a whole repaint.
      const dentro = pieza.el.parentNode === lista;
      const igual = dentro ? pieza.filas.every((f) => pasan.has(f.p) === (f.el?.parentNode === pieza.el)) : !pasanAqui;
      if (!igual || (completa && dentro)) pendientes.push(n);
    } else if (!pasanAqui) {
      // A block with nothing to show leaves whole: its rows are put right
      // when it shows again.
      colocar(lista, n, false);
    } else {
      // The first part is on screen before the observer can say so.
      if (hechas < PRIMERA_PARTE && !pieza.visto) pieza.el.classList.toggle("lejos", false);
      const mostradas = ponerAlDia(pieza, pasan);
      hechas += mostradas;
      if (!igual) cambiadas += mostradas;
      colocar(lista, n, true);
    }
    if (pieza.cabeza) cabezas.set(pieza.cabeza, (cabezas.get(pieza.cabeza) ?? false) || pasanAqui);
  });
  L.piezas.forEach((pieza, n) => {
    if (!pieza.filas) colocar(lista, n, cabezas.get(pieza) === true);
  });
  // A far block with nothing to show stays, as tall as nothing, while its
  // heading does: taking blocks out and putting them back costs a filter
  // more than the blocks themselves.
  for (const n of vacias) {
    const cabeza = L.piezas[n].cabeza;
    if (cabeza !== null && cabezas.get(cabeza) !== true) pendientes.push(n);
  }
  medirFila(lista);
  if (pendientes.length === 0) return;
  const seguir = () => {
    if (turno !== L.turno) return;
    const hasta = performance.now() + PRESUPUESTO_PARTE;
    while (pendientes.length > 0 && performance.now() < hasta) {
      const n = pendientes.shift();
      const pieza = L.piezas[n];
      if (!pieza.filas.some((f) => pasan.has(f.p))) {
        colocar(lista, n, false);
        continue;
      }
      colocar(lista, n, ponerAlDia(pieza, pasan) > 0);
    }
    if (pendientes.length > 0) setTimeout(seguir, 0);
  };
  despuesDelCuadro(seguir);
}

// Megabytes with one decimal; what is no size (negative, not a number) shows as 0.
function megas(tamano) {
  const n = Number(tamano);
  return (Number.isFinite(n) && n > 0 ? n / 1048576 : 0).toFixed(1) + " MB";
}

// The row's markup; its status cell holds estado (by default the row's own).
function filaHtml(p, i = info(p), estado = estadoHtml(p, i)) {
  const sku = esc(p.sku);
  const nombre = esc(p.nombre);
  const version = i.instalado ? texto(i.versionInstalada) : texto(p.version);
  const imagen = texto(p.imagen);
  // Without a picture, or while it fails to load, the drawn placeholder behind it shows.
  const miniatura =
    '<div class="miniatura">' + (imagen ? '<img src="' + esc(descarga(imagen)) + '" loading="lazy" alt="">' : "") + "</div>";
  return (
    '<div class="fila" data-sku="' + sku + '">' +
    miniatura +
    '<div class="datos"><div class="nombre" title="' + nombre + '"><span class="texto-nombre">' + nombre + "</span>" +
    (p.nuevo === true ? ' <span class="tag nuevo">NUEVO</span>' : "") +
    '</div><div class="desc" title="' + esc(p.descripcion) + '">' + esc(p.descripcion) + "</div></div>" +
    '<div class="mono version-fila"' + (version ? ' title="v' + esc(version) + '">v' + esc(version) : ' title="Versión desconocida">—') + "</div>" +
    '<div class="mono tamano">' + megas(p.tamano) + "</div>" +
    '<div class="estado" id="estado-' + sku + '">' + estado + "</div>" +
    '<button type="button" class="mas" data-menu="' + sku + '" title="Más opciones" aria-haspopup="menu" aria-expanded="false" aria-label="' +
    esc("Más opciones para " + texto(p.nombre)) + '">⋯</button>' +
    "</div>"
  );
}

// ---------------------------------------------------------------------------
// Status cell and jobs
// ---------------------------------------------------------------------------

const ETIQUETAS_FASE = {
  descargando: "Descargando…",
  verificando: "Verificando…",
  instalando: "Instalando…",
  permiso: "Esperando tu permiso…",
};

function estadoHtml(p, i = info(p)) {
  const sku = texto(p.sku);
  const pr = S.progreso.get(sku);
  if (pr) {
    const mover = pr.tarea === "mover";
    const avance = Number(pr.avance);
    const porcentaje = Math.round((Number.isFinite(avance) ? avance : 0) * 100);
    const etiqueta =
      pr.fase === "cola" ? (mover ? "Moviendo…" : "En espera…") : Object.hasOwn(ETIQUETAS_FASE, pr.fase) ? ETIQUETAS_FASE[pr.fase] : "…";
    const relleno = pr.fase === "descargando" ? porcentaje : pr.fase === "cola" && !mover ? 0 : 100;
    return (
      '<div class="prog"><div class="barra"><i style="width:' + Math.min(100, Math.max(0, relleno)) + '%"></i></div>' +
      "<div class=\"etiquetas\"><span>" + etiqueta + "</span><span>" + (pr.fase === "descargando" ? porcentaje + " %" : "") + "</span></div></div>"
    );
  }
  let html = S.errores.has(sku) ? '<div class="error-fila">' + esc(S.errores.get(sku)) + "</div>" : "";
  // A button names its plug-in for screen readers; during an uninstall it
  // waits, and without the service it says why it cannot download.
  const boton = (accion) =>
    '<button type="button" class="btn ambar" data-instalar="' + esc(sku) + '" aria-label="' + esc(accion + " " + texto(p.nombre)) + '"' +
    (S.desinstalando.has(sku) ? " disabled" : sinServicio()) + ">" + accion + "</button>";
  if (!i.instalado) {
    html += boton("Instalar");
  } else if (i.hayActualizacion) {
    html += '<span class="mono">→ ' + esc(p.version) + "</span>";
    html += boton("Actualizar");
  } else {
    html += '<span class="ok">' + ICONOS.tick + "INSTALADO</span>";
  }
  return html;
}

// What a button that downloads from the service carries while it does not answer.
const SIN_SERVICIO = "Sin conexión con Velmorand: se podrá descargar cuando vuelva la conexión.";
const sinServicio = () => (S.sinRed ? ' disabled title="' + esc(SIN_SERVICIO) + '"' : "");

// The row's node is found whether or not the filters show it now.
function repintarFila(sku) {
  const p = porSku(sku);
  const f = L.filas.get(texto(sku));
  if (!p || !f?.el || f.p !== p) return;
  f.estado = estadoHtml(p);
  const celda = f.el.querySelector(".estado");
  conservarFoco(() => (celda.innerHTML = f.estado));
}

function peticion(p) {
  const archivo = texto(p.archivo);
  return {
    sku: texto(p.sku),
    url: descarga(archivo),
    sha256: texto(p.sha256),
    bundle: texto(p.bundle),
    ruta: texto(p.ruta),
    archivo: archivo.split("/").pop(),
    version: texto(p.version),
    anteriores: anteriores(p),
  };
}

function instalar(p) {
  if (ocupado(p)) return;
  const sku = texto(p.sku);
  S.errores.delete(sku);
  S.progreso.set(sku, { fase: "cola", avance: 0 });
  repintarFila(sku);
  // The row follows the job's events from here on. Only a refusal of the
  // request itself (nothing was queued, so no event will come) is shown here.
  Promise.resolve(nativo.instalar(peticion(p))).then((r) => {
    if (r && r.ok === false && S.progreso.get(sku)?.fase === "cola") {
      alTerminarInstalacion(p, { fase: "error", mensaje: texto(r.error) || "No se pudo empezar la instalación." });
    }
  }, () => {});
}

async function alTerminarInstalacion(p, ev) {
  const sku = texto(p.sku);
  S.progreso.delete(sku);
  await refrescarLocal();
  if (S.actualizando.delete(sku)) return terminarActualizacion(p, ev);
  if (ev.fase === "error") {
    const mensaje = texto(ev.mensaje) || SIN_DETALLE;
    S.errores.set(sku, mensaje);
    aviso("No se pudo instalar " + texto(p.nombre), mensaje, "mal");
  } else {
    aviso(
      texto(p.nombre) + " " + texto(p.version) + " instalado",
      "Ya lo puedes abrir desde tu DAW (si estaba abierto, vuelve a escanear los plugins). ¿No aparece? Cambia la carpeta en Configuración.",
      "bien",
    );
  }
  pintar();
}

async function alProgreso(ev) {
  if (!ev || typeof ev !== "object") return;
  const p = porSku(ev.sku);
  if (!p) return;
  if (ev.tarea === "mover") return progresoMover(p, ev);
  if (ev.fase === "listo" || ev.fase === "error") {
    // A move asked for while this plug-in had an install under way was
    // dropped by the installer: for the batch, it ends here, not moved.
    const cierraMovida = S.moviendo.delete(texto(p.sku)) && S.moviendo.size === 0;
    await alTerminarInstalacion(p, ev);
    if (cierraMovida) await terminarMovida();
    return;
  }
  S.progreso.set(texto(p.sku), { fase: texto(ev.fase), avance: ev.avance });
  repintarFila(p.sku);
}

async function progresoMover(p, ev) {
  const sku = texto(p.sku);
  if (ev.fase !== "listo" && ev.fase !== "error") {
    S.progreso.set(sku, { fase: texto(ev.fase), avance: ev.avance, tarea: "mover" });
    repintarFila(sku);
    return;
  }
  S.progreso.delete(sku);
  S.moviendo.delete(sku);
  if (ev.fase === "error") {
    const mensaje = texto(ev.mensaje) || SIN_DETALLE;
    S.errores.set(sku, mensaje);
    S.fallosMover.push(texto(p.nombre) + ": " + mensaje);
  } else {
    S.movidos += 1;
  }
  if (S.moviendo.size > 0) {
    repintarFila(sku);
    return;
  }
  await terminarMovida();
}

// The batch's last job has ended: one toast for all of it.
async function terminarMovida() {
  await refrescarLocal();
  pintar();
  const n = S.movidos;
  const fallos = S.fallosMover;
  S.movidos = 0;
  S.fallosMover = [];
  if (n === 0 && fallos.length === 0) return; // nothing of it ran
  if (fallos.length === 0) {
    aviso(
      n === 1 ? "Se movió 1 plugin" : "Se movieron " + n + " plugins",
      "Ahora están en " + S.carpeta + ". Si tu DAW estaba abierto, vuelve a escanear los plugins.",
      "bien",
    );
  } else {
    const f = fallos.length;
    aviso(
      f === 1 ? "No se pudo mover 1 plugin" : "No se pudieron mover " + f + " plugins",
      fallos[0] + (n !== 0 ? " (los otros " + n + " sí se movieron)" : ""),
      "mal",
    );
  }
}

async function desinstalar(p) {
  if (ocupado(p)) return;
  const sku = texto(p.sku);
  const bundle = texto(p.bundle);
  let ultima = null;
  S.desinstalando.add(sku);
  repintarFila(sku);
  try {
    for (const nombre of [bundle, ...anteriores(p)]) {
      if (nombre !== bundle && !S.instalados.has(nombre)) continue;
      try {
        ultima = await nativo.desinstalar(nombre);
      } catch {
        ultima = null;
      }
    }
  } finally {
    S.desinstalando.delete(sku);
  }
  await refrescarLocal();
  pintar();
  if (ultima && ultima.ok === true) {
    aviso(texto(p.nombre) + " desinstalado", "Se quitó de tu carpeta de plugins.", "");
  } else {
    aviso("No se pudo desinstalar " + texto(p.nombre), texto(ultima?.error), "mal");
  }
}

// Several updates at once end with one toast that counts them, as a batch
// of moves does; one alone keeps its own.
function actualizarVarios(ps) {
  const libres = ps.filter((p) => !ocupado(p));
  if (libres.length > 1 || S.actualizando.size > 0) {
    for (const p of libres) S.actualizando.add(texto(p.sku));
  }
  for (const p of libres) instalar(p);
}

function actualizarTodo() {
  actualizarVarios(actualizables());
}

async function terminarActualizacion(p, ev) {
  if (ev.fase === "error") {
    const mensaje = texto(ev.mensaje) || SIN_DETALLE;
    S.errores.set(texto(p.sku), mensaje);
    S.fallosActualizar.push(texto(p.nombre) + ": " + mensaje);
  } else {
    S.actualizados += 1;
  }
  pintar();
  if (S.actualizando.size > 0) return;
  const n = S.actualizados;
  const fallos = S.fallosActualizar;
  S.actualizados = 0;
  S.fallosActualizar = [];
  if (fallos.length === 0) {
    aviso(
      n === 1 ? "1 plugin actualizado" : n + " plugins actualizados",
      (n === 1 ? "Ya lo puedes" : "Ya los puedes") + " abrir desde tu DAW (si estaba abierto, vuelve a escanear los plugins).",
      "bien",
    );
  } else {
    const f = fallos.length;
    aviso(
      f === 1 ? "No se pudo actualizar 1 plugin" : "No se pudieron actualizar " + f + " plugins",
      fallos[0] + (n !== 0 ? " (" + (n === 1 ? "el otro sí se actualizó" : "los otros " + n + " sí se actualizaron") + ")" : ""),
      "mal",
    );
  }
}

function modalNovedades(ps) {
  const partes = ps.map((p) => {
    const video = texto(p.video);
    const notas = texto(p.novedades) || "Mejoras y correcciones.";
    return (
      '<h3 style="font-size:20px">' + esc(texto(p.nombre) + " " + texto(p.version)) + "</h3>" +
      (video
        ? '<video src="' + esc(descarga(video)) + '" controls preload="metadata" style="width:100%;border-radius:10px;background:#000"></video>'
        : "") +
      '<div class="novedades">' + esc(notas).replace(/\r?\n/g, "<br>") + "</div>"
    );
  });
  const conActualizacion = ps.filter((p) => info(p).hayActualizacion);
  const caja = modal(
    partes.join("") +
      '<div class="botones"><button type="button" class="btn borde" data-cerrar>Cerrar</button>' +
      (conActualizacion.length > 0 ? '<button type="button" class="btn ambar" data-actualizar>Actualizar</button>' : "") +
      "</div>",
    { ancho: 640, alto: 80 },
  );
  caja.querySelector("[data-actualizar]")?.addEventListener("click", () => {
    actualizarVarios(ps.filter((p) => info(p).hayActualizacion));
    cerrarModal();
  });
}

// ---------------------------------------------------------------------------
// Per-row menu
// ---------------------------------------------------------------------------

let menuAbierto = null; // {el, boton, sku, entradas, arriba}

// Removes the menu and returns the button that opened it (or null). With
// devolverFoco, the focus goes back to that button when it was in the menu.
function cerrarMenu(devolverFoco = false) {
  const abierto = menuAbierto;
  if (!abierto) return null;
  menuAbierto = null;
  const teniaFoco = abierto.el.contains(document.activeElement);
  abierto.el.remove();
  // A repaint meanwhile may have put a twin in the button's place.
  const boton = abierto.boton.isConnected ? abierto.boton : document.querySelector('[data-menu="' + CSS.escape(abierto.sku) + '"]');
  boton?.setAttribute("aria-expanded", "false");
  if (devolverFoco && teniaFoco) boton?.focus({ preventScroll: true });
  return boton;
}

function abrirMenu(boton, p) {
  const i = info(p);
  const entradas = [{ texto: "Ver en " + SITIO, accion: () => nativo.abrir(texto(p.web) || WEB + "/tienda/") }];
  if (texto(p.novedades) || texto(p.video)) {
    entradas.push({ texto: "Novedades de la versión " + texto(p.version), accion: () => modalNovedades([p]) });
  }
  // A row with a job under way offers no other job until it ends.
  if (i.instalado && !ocupado(p)) {
    entradas.push({ texto: "Reinstalar", accion: () => instalar(p) });
    entradas.push({ separador: true });
    entradas.push({ texto: "Desinstalar", rojo: true, accion: () => desinstalar(p) });
  }
  const el = document.createElement("div");
  el.className = "menu";
  el.setAttribute("role", "menu");
  el.setAttribute("aria-label", "Opciones de " + texto(p.nombre));
  el.innerHTML = entradas
    .map((e, n) =>
      e.separador
        ? '<div class="sep" role="separator"></div>'
        : '<button type="button" role="menuitem" tabindex="-1" data-entrada="' + n + '"' + (e.rojo ? ' class="rojo"' : "") + ">" + esc(e.texto) + "</button>",
    )
    .join("");
  el.style.position = "fixed";
  // Inside the main landmark, next to the list it belongs to.
  $("principal").append(el);
  const r = boton.getBoundingClientRect();
  const izquierda = Math.min(r.right - 220, window.innerWidth - el.offsetWidth - 10);
  const arriba = Math.min(r.bottom + 4, window.innerHeight - el.offsetHeight - 10);
  el.style.left = Math.max(0, izquierda) + "px";
  el.style.top = Math.max(0, arriba) + "px";
  menuAbierto = { el, boton, sku: texto(p.sku), entradas, arriba: $("lista").scrollTop };
  boton.setAttribute("aria-expanded", "true");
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

// ---------------------------------------------------------------------------
// Event handlers
// ---------------------------------------------------------------------------

// Buttons marked data-accion run the action of that name; the sign-in, account
// and settings dialogs register theirs here.
const acciones = {
  descargarApp: () => {
    const archivo = S.catalogo?.center?.archivo;
    if (archivo) nativo.abrir(descarga(archivo));
  },
  verNovedades: () => modalNovedades(actualizables()),
  actualizarTodo,
  // As the sidebar's view buttons do, with the segment that shows the view.
  banner: () => {
    const accion = texto(S.catalogo?.banner?.accion);
    irAVista(Object.hasOwn(VISTAS, accion) ? accion : "nuevo");
  },
};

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
  if (eligiendoCarpeta) return;
  if (e.target instanceof Element && e.target.hasAttribute("data-fondo")) {
    if (!enCaja) cerrarModal();
    return;
  }
  const b = e.target instanceof Element ? e.target.closest("button") : null;
  // Any click closes the menu; a click on one of its entries also runs it.
  const menu = menuAbierto;
  cerrarMenu(true);
  if (!b) return;
  if (menu && menu.el.contains(b)) {
    menu.entradas[Number(b.dataset.entrada)]?.accion();
    return;
  }
  const d = b.dataset;
  if ("cerrar" in d) cerrarModal();
  else if (d.vista && Object.hasOwn(VISTAS, d.vista)) irAVista(d.vista);
  else if (d.seg) {
    S.seg = d.seg;
    pintar();
  } else if (d.abrir) nativo.abrir(d.abrir);
  else if (d.instalar !== undefined) {
    const p = porSku(d.instalar);
    if (p) instalar(p);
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
      if (!r || r.ok !== true) aviso("No se pudo abrir la carpeta", texto(r?.error), "mal");
    });
  }
});

$("lista").addEventListener(
  "scroll",
  (e) => {
    // A floating menu would stay behind while its row moves away. A scroll
    // that ended just as the menu opened has not moved the row.
    if (menuAbierto && Math.abs(e.target.scrollTop - menuAbierto.arriba) > 2) cerrarMenu();
  },
  { passive: true },
);
window.addEventListener("resize", cerrarMenu);

// Escape closes the menu if one is open, else the dialog. Tab and Shift+Tab
// go round inside an open dialog and never reach the page behind it.
document.addEventListener("keydown", (e) => {
  // While the desktop's folder dialog is open the page waits for it.
  if (eligiendoCarpeta) {
    e.preventDefault();
    e.stopPropagation();
    return;
  }
  // Ctrl+F (Cmd+F) puts the cursor in the search box, as in any program with one.
  if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "f") {
    e.preventDefault();
    if (dialogo) return;
    cerrarMenu();
    $("buscar").focus();
    $("buscar").select();
    return;
  }
  if (e.key === "Escape") {
    if (menuAbierto) cerrarMenu(true);
    else if (dialogo) cerrarModal();
    return;
  }
  if (e.key !== "Tab" || !dialogo) return;
  const todos = enfocables(dialogo.caja);
  e.preventDefault();
  if (todos.length === 0) return;
  const n = todos.indexOf(document.activeElement);
  const siguiente = e.shiftKey ? (n <= 0 ? todos.length - 1 : n - 1) : n < 0 || n === todos.length - 1 ? 0 : n + 1;
  todos[siguiente].focus();
});

$("categoria").addEventListener("change", (e) => {
  S.categoria = e.target.value;
  pintarLista(false);
});
$("buscar").addEventListener("input", (e) => {
  S.texto = e.target.value;
  pintarLista(false);
});

// ---------------------------------------------------------------------------
// Sign-in and account (modalSesion, modalCuenta, the account button)
// ---------------------------------------------------------------------------

// The webmail domains people use most: a typed domain one edit away from
// exactly one of them is probably a slip of the finger.
const DOMINIOS_COMUNES = [
  "gmail.com", "hotmail.com", "outlook.com", "yahoo.com", "icloud.com", "live.com",
  "aol.com", "mail.com", "hotmail.es", "yahoo.es", "outlook.es",
];

// Domains never questioned, even when they lie one edit away from a common one.
const DOMINIOS_BUENOS = new Set([
  ...DOMINIOS_COMUNES,
  "msn.com", "protonmail.com", "proton.me", "gmx.com", "gmx.net", "gmx.de", "yandex.com",
  "yandex.ru", "mail.ru", "zoho.com", "me.com", "mac.com", "googlemail.com", "yahoo.com.ar",
  "yahoo.com.mx", "hotmail.com.ar", "live.com.mx", "outlook.com.ar", "tutanota.com",
]);

const CORREO_VALIDO = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

// Edit distance in which swapping two neighbouring characters is one edit
// (optimal string alignment: no substring is edited twice).
function distancia(a, b) {
  const x = Array.from(a), y = Array.from(b);
  const d = Array.from({ length: x.length + 1 }, (_, i) => [i, ...new Array(y.length).fill(0)]);
  for (let j = 0; j <= y.length; j++) d[0][j] = j;
  for (let i = 1; i <= x.length; i++) {
    for (let j = 1; j <= y.length; j++) {
      const cambio = x[i - 1] === y[j - 1] ? 0 : 1;
      let v = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cambio);
      if (i > 1 && j > 1 && x[i - 1] === y[j - 2] && x[i - 2] === y[j - 1]) v = Math.min(v, d[i - 2][j - 2] + 1);
      d[i][j] = v;
    }
  }
  return d[x.length][y.length];
}

// The address with its domain corrected, or "" when there is nothing to suggest.
function sugerirCorreo(correo) {
  const arroba = correo.lastIndexOf("@");
  if (arroba < 1) return "";
  const dominio = correo.slice(arroba + 1);
  if (dominio.length < 7 || DOMINIOS_BUENOS.has(dominio)) return "";
  const cerca = DOMINIOS_COMUNES.filter((d) => distancia(dominio, d) === 1);
  return cerca.length === 1 ? correo.slice(0, arroba) + "@" + cerca[0] : "";
}

// The first character of a name, for the round badge: the first code point
// of the trimmed name, upper-cased only where that stays one character
// ("ß" would become "SS").
function inicial(nombre) {
  const primera = Array.from(nombre.trim())[0];
  if (primera === undefined) return "";
  const mayuscula = primera.toUpperCase();
  return Array.from(mayuscula).length === 1 ? mayuscula : primera;
}

function pintarCuenta() {
  const boton = $("cuenta");
  if (S.sesion) {
    const nombre = texto(S.yo?.nombre).trim() || texto(S.sesion.email).trim();
    const letra = inicial(nombre) || "?";
    boton.innerHTML =
      '<span class="avatar" aria-hidden="true">' + esc(letra) + "</span>" +
      '<span class="quien"><b>' + esc(nombre) + "</b><span>Mi cuenta</span></span>";
  } else {
    boton.innerHTML = '<span class="avatar gris" aria-hidden="true">?</span><span class="quien"><b>Iniciar sesión</b></span>';
  }
}

// An answer that brings no session (a login portal's page, another shape) is
// no sign-in, whatever its status.
const SIN_SESION = "No se pudo iniciar sesión: la respuesta no vino de Velmorand. Revisa tu internet y prueba de nuevo.";

// The sign-in dialog in steps: its markup, its state and fields, the
// suggestion line, the mode and e-mail handlers, and the main button.
function htmlSesion() {
  return (
    "<h3>Iniciar sesión</h3>" +
    '<div class="pestanas" role="group" aria-label="Cómo entrar">' +
    '<button type="button" data-modo="contrasena" class="on" aria-pressed="true">Con contraseña</button>' +
    '<button type="button" data-modo="codigo" aria-pressed="false">Con un código por mail</button>' +
    "</div>" +
    '<label class="campo"><span>Correo</span>' +
    '<input id="sEmail" type="email" autocomplete="username" spellcheck="false" autocapitalize="off"></label>' +
    '<div id="sSug" class="msg aviso-correo oculto"></div>' +
    '<label class="campo" id="sPassC"><span>Contraseña</span>' +
    '<input id="sPass" type="password" autocomplete="current-password"></label>' +
    '<label class="campo oculto" id="sCodC"><span>Código de 6 números (te llega por mail)</span>' +
    '<input id="sCod" type="text" inputmode="numeric" maxlength="6" autocomplete="one-time-code"></label>' +
    '<div id="sMsg" class="msg" aria-live="polite"></div>' +
    '<div class="botones"><button type="button" class="btn borde" data-cerrar>Cancelar</button>' +
    '<button type="button" class="btn ambar" id="sOk">Entrar</button></div>'
  );
}

function dialogoSesion(caja) {
  const en = (id) => caja.querySelector("#" + id);
  const d = {
    caja,
    correo: en("sEmail"), lineaSug: en("sSug"), clave: en("sPass"), codigo: en("sCod"),
    filaClave: en("sPassC"), filaCodigo: en("sCodC"), linea: en("sMsg"), boton: en("sOk"),
    modo: "contrasena",
    codigoPedido: false,
    avisado: "", // the e-mail for which the suggestion was last shown
  };
  d.leerCorreo = () => d.correo.value.trim().toLowerCase();
  d.mensaje = (t, clase) => {
    d.linea.className = "msg" + (clase ? " " + clase : "");
    d.linea.innerHTML = esc(t);
  };
  d.rotular = () => {
    d.boton.textContent = d.modo === "codigo" && !d.codigoPedido ? "Mandarme el código" : "Entrar";
  };
  return d;
}

// Shows or hides the "¿Quisiste decir …?" line; returns the suggestion or "".
function revisarSugerencia(d) {
  const sugerido = sugerirCorreo(d.leerCorreo());
  if (!sugerido) {
    d.lineaSug.classList.add("oculto");
    d.lineaSug.innerHTML = "";
    return "";
  }
  d.lineaSug.innerHTML = '¿Quisiste decir <button type="button">' + esc(sugerido) + "</button>?";
  d.lineaSug.classList.remove("oculto");
  d.lineaSug.querySelector("button").addEventListener("click", () => {
    d.correo.value = sugerido;
    revisarSugerencia(d);
    d.correo.dispatchEvent(new Event("input", { bubbles: true }));
    d.correo.focus();
  });
  return sugerido;
}

function atenderCorreoYModos(d) {
  d.correo.addEventListener("change", () => revisarSugerencia(d));
  d.correo.addEventListener("input", () => {
    if (!d.codigoPedido) return;
    // The code went to the address as it was; another address needs another code.
    d.codigoPedido = false;
    d.filaCodigo.classList.add("oculto");
    d.codigo.value = "";
    d.rotular();
    d.mensaje("");
  });
  const pestanas = [...d.caja.querySelectorAll("[data-modo]")];
  for (const pestana of pestanas) {
    pestana.addEventListener("click", () => {
      const arriba = d.caja.getBoundingClientRect().top;
      d.modo = pestana.dataset.modo;
      for (const p of pestanas) {
        p.classList.toggle("on", p === pestana);
        p.setAttribute("aria-pressed", String(p === pestana));
      }
      d.filaClave.classList.toggle("oculto", d.modo !== "contrasena");
      d.filaCodigo.classList.toggle("oculto", !(d.modo === "codigo" && d.codigoPedido));
      d.rotular();
      d.mensaje("");
      quietaArriba(d.caja, arriba);
      // Whatever is typed next goes to the address, in either mode.
      d.correo.focus();
    });
  }
}

// A box that changed height stays with its top edge where it was, not
// re-centred, so the fields under the pointer do not jump.
function quietaArriba(caja, arriba) {
  const corrido = parseFloat(caja.style.top) || 0;
  caja.style.position = "relative";
  caja.style.top = corrido + arriba - caja.getBoundingClientRect().top + "px";
}

async function pedirCodigo(d, correo) {
  await api("/v1/sesion/codigo", { email: correo });
  d.codigoPedido = true;
  d.filaCodigo.classList.remove("oculto");
  if (d.caja.isConnected) d.codigo.focus();
  d.rotular();
  d.mensaje(
    "Te mandamos un código a " + correo + ". Revisa tu correo (y la carpeta de spam). Si no es tu correo, corrígelo arriba y pide otro.",
    "bien",
  );
}

async function entrar(d, correo, enModo) {
  const cuerpo = { email: correo, dispositivo: EQUIPO };
  if (enModo === "codigo") cuerpo.codigo = d.codigo.value.trim();
  else cuerpo.contrasena = d.clave.value;
  const r = await api("/v1/sesion/entrar", cuerpo);
  const token = esObjeto(r) && typeof r.token === "string" ? r.token : "";
  if (token === "") throw fallo(SIN_SESION, 200);
  const cliente = esObjeto(r.cliente) ? r.cliente : {};
  const email = texto(cliente.email) || correo;
  const nombre = texto(cliente.nombre);
  Promise.resolve(nativo.guardarSesion(token, email)).catch(() => {});
  S.sesion = { token, email };
  // Closed meanwhile and another dialog opened: leave that one alone.
  if (d.caja.isConnected) cerrarModal();
  await cargar(true, true);
  aviso("Hola" + (nombre ? ", " + nombre : ""), "", "bien");
}

function mostrarRechazo(d, e, correo, enModo) {
  const noCoinciden = e.estado === 401 && String(e.message).includes("no coinciden");
  if (noCoinciden && enModo === "contrasena") {
    d.mensaje(
      "No coincide la contraseña para " + correo + ". ¿Está bien escrito el correo? Si no recuerdas la contraseña, entra con un código por mail.",
      "error",
    );
  } else if (noCoinciden) {
    d.mensaje("El código no coincide para " + correo + ". ¿Está bien escrito el correo? Usa el último código que te llegó a ese correo.", "error");
  } else {
    d.mensaje(texto(e?.message), "error");
  }
}

async function pulsarEntrar(d) {
  const correo = d.leerCorreo();
  if (!CORREO_VALIDO.test(correo)) return d.mensaje("Escribe un correo válido.", "error");
  const sugerido = revisarSugerencia(d);
  if (sugerido && d.avisado !== correo) {
    d.avisado = correo;
    return d.mensaje("Revisa el correo: ¿quisiste decir " + sugerido + "? Si está bien escrito, toca el botón otra vez.", "error");
  }
  const enModo = d.modo;
  d.boton.disabled = true;
  try {
    if (enModo === "codigo" && !d.codigoPedido) await pedirCodigo(d, correo);
    else await entrar(d, correo, enModo);
  } catch (e) {
    mostrarRechazo(d, e, correo, enModo);
  } finally {
    d.boton.disabled = false;
  }
}

function modalSesion() {
  const d = dialogoSesion(modal(htmlSesion()));
  atenderCorreoYModos(d);
  d.boton.addEventListener("click", () => pulsarEntrar(d));
  // Enter in any field presses the main button, as in any sign-in form.
  for (const campo of d.caja.querySelectorAll("input")) {
    campo.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter" || d.boton.disabled) return;
      ev.preventDefault();
      d.boton.click();
    });
  }
  d.correo.focus();
  return d.caja;
}

async function modalCuenta() {
  if (!S.sesion) return modalSesion();
  // An answer that comes after another dialog was opened (or this request
  // was dropped) opens nothing over it.
  const sigue = vigilarDialogo();
  try {
    const yo = await api("/v1/yo", undefined, true);
    if (esObjeto(yo)) S.yo = yo;
  } catch {
    // Shown with what is already known.
  }
  if (!sigue()) return;
  if (!S.sesion) return modalSesion();
  pintarCuenta();
  const nombre = texto(S.yo?.nombre);
  const caja = modal(
    "<h3>Mi cuenta</h3>" +
      '<p class="cuenta-datos">' + (nombre ? "<b>" + esc(nombre) + "</b> · " : "") + esc(S.sesion.email) + "</p>" +
      '<div class="botones"><button type="button" class="btn borde" id="cSalir">Cerrar sesión</button>' +
      '<button type="button" class="btn ambar" data-cerrar>Listo</button></div>',
    { ancho: 600, alto: 80 },
  );
  caja.querySelector("#cSalir").addEventListener("click", async () => {
    try {
      await nativo.cerrarSesion();
    } catch {
      // Signed out here all the same.
    }
    S.sesion = null;
    S.yo = null;
    if (caja.isConnected) cerrarModal();
    pintar();
    aviso("Sesión cerrada", "", "");
  });
  return caja;
}

acciones.cuenta = modalCuenta;

// ---------------------------------------------------------------------------
// Settings dialog (modalAjustes)
// ---------------------------------------------------------------------------

const OPCIONES_CARPETA = [
  { valor: "sistema", titulo: "Recomendada — la leen todos los DAW", descripcion: "La carpeta VST3 de la computadora." },
  { valor: "usuario", titulo: "Solo para mi usuario", descripcion: "No pide permisos, pero algunos DAW no la revisan." },
  { valor: "otra", titulo: "Otra carpeta…", descripcion: "Por ejemplo, la carpeta de VST propia de tu DAW." },
];

async function leerAjustes() {
  try {
    return await nativo.ajustes();
  } catch {
    return null;
  }
}

// The settings dialog in steps: its state from the `ajustes` answer, its
// markup, the repaint of the options and the move check box, the folder
// dialog, and saving (with the batch of moves it may start).
function estadoAjustes(a) {
  const op = a.opciones;
  // The native side names its platform; the same-folder test follows it.
  if (texto(a.plataforma)) S.plataforma = texto(a.plataforma);
  const e = {
    a,
    op,
    so: S.plataforma || "Windows",
    carpetaActual: texto(a.carpeta),
    modo: texto(a.modo),
    otra: texto(op.otra?.ruta),
    otraAdmin: op.otra?.requiereAdmin === true,
    nombrados: new Set(),
  };
  e.ruta = (v) => (v === "otra" ? e.otra : texto(op[v]?.ruta));
  e.pideAdmin = (v) => (v === "otra" ? e.otraAdmin : op[v]?.requiereAdmin === true);
  // Catalogue plug-ins with a copy (under their current bundle name) outside destino.
  e.fuera = (destino) =>
    destino === "" ? [] : plugins().filter((p) => (S.ubicaciones.get(texto(p.bundle)) ?? []).some((c) => !misma(c, destino)));
  // Of those, the ones that can be moved now: a plug-in with a job under way
  // would have its move dropped by the installer.
  e.movibles = (destino) => e.fuera(destino).filter((p) => !ocupado(p));
  // The tag goes where the native side says plug-ins install now, decided once.
  e.enUso = (v) => e.ruta(v) !== "" && misma(e.ruta(v), e.carpetaActual) && (v !== "otra" || a.modo === "otra");
  return e;
}

// A host that runs where the program runs, for the settings' hint.
const DAW_DE_EJEMPLO = { Windows: "FL Studio", Linux: "REAPER o Bitwig Studio", macOS: "Cubase" };
const ejemploDeDaw = (so) => (Object.hasOwn(DAW_DE_EJEMPLO, so) ? DAW_DE_EJEMPLO[so] : DAW_DE_EJEMPLO.Windows);

function htmlAjustes(e) {
  const filas = OPCIONES_CARPETA.map(
    (o) =>
      '<label class="opcion" data-carpeta="' + o.valor + '">' +
      '<input type="radio" name="carpeta" value="' + o.valor + '" aria-labelledby="aTit-' + o.valor + '" aria-describedby="aRuta-' + o.valor + " aDesc-" + o.valor + '">' +
      '<div class="cuerpo"><div class="titulo" id="aTit-' + o.valor + '">' + esc(o.titulo) +
      (e.enUso(o.valor) ? ' <span class="tag act">ACTUAL</span>' : "") + "</div>" +
      '<code class="ruta" id="aRuta-' + o.valor + '"></code>' +
      '<div class="desc" id="aDesc-' + o.valor + '">' + esc(o.descripcion) + '<span class="permiso"></span></div></div>' +
      (o.valor === "otra" ? '<button type="button" class="btn borde chico" id="aElegir">Elegir…</button>' : "") +
      "</label>",
  ).join("");
  return (
    "<h3>Configuración</h3>" +
    "<h4>Carpeta de instalación de los plugins</h4>" +
    "<p>Ahí se guardan los plugins que instalas desde el Center. Tu DAW tiene que buscar los VST3 en esa misma carpeta.</p>" +
    '<div class="opciones" role="radiogroup" aria-label="Carpeta de instalación de los plugins">' + filas + "</div>" +
    '<div class="pista"><p><b>¿Cuál elijo?</b> Si tu DAW no encuentra los plugins, usa la recomendada. ' +
    "Si tu DAW tiene su propia carpeta de VST (por ejemplo, " + esc(ejemploDeDaw(e.so)) + " con una carpeta personalizada), " +
    "elige «Otra carpeta» y marca esa misma.</p></div>" +
    '<div class="actual">Carpeta actual: <code>' + esc(e.carpetaActual) + "</code></div>" +
    '<label class="chk mover oculto" id="aMoverC"><input type="checkbox" id="aMover"><span></span></label>' +
    '<div id="aMsg" class="msg" aria-live="polite"></div>' +
    '<div class="botones"><button type="button" class="btn borde" data-cerrar>Cancelar</button>' +
    '<button type="button" class="btn ambar" id="aOk">Guardar</button></div>'
  );
}

function repintarAjustes(e, caja) {
  for (const fila of caja.querySelectorAll(".opcion")) {
    const v = fila.dataset.carpeta;
    const r = e.ruta(v);
    fila.classList.toggle("on", v === e.modo);
    fila.querySelector("input").checked = v === e.modo;
    fila.querySelector(".ruta").innerHTML = esc(r || "Ninguna elegida todavía");
    fila.querySelector(".permiso").innerHTML = r && e.pideAdmin(v) ? esc(" " + e.so + " pide permiso de administrador al instalar ahí.") : "";
  }
  const destino = e.ruta(e.modo);
  const lista = e.movibles(destino);
  e.nombrados = new Set(lista.map((p) => texto(p.sku))); // whom the check box names
  const cambia = destino !== "" && !misma(destino, e.carpetaActual);
  const filaMover = caja.querySelector("#aMoverC");
  filaMover.classList.toggle("oculto", destino === "" || lista.length === 0);
  if (lista.length > 0) {
    const n = lista.length;
    const frase = cambia
      ? n === 1 ? "Mover el plugin instalado a la nueva carpeta" : "Mover los " + n + " plugins instalados a la nueva carpeta"
      : n === 1 ? "Pasar a esta carpeta el plugin que está en otra" : "Pasar a esta carpeta los " + n + " plugins que están en otras";
    const nombres = lista.slice(0, 5).map((p) => texto(p.nombre)).join(", ") + (n > 5 ? "…" : "");
    filaMover.querySelector("span").innerHTML = esc(frase + " (" + nombres + ")");
  }
  caja.querySelector("#aOk").disabled = destino === "";
}

// True while the desktop's folder dialog is open: the page, the settings
// dialog included, takes no click and no key until it answers.
let eligiendoCarpeta = false;

async function elegirOtraCarpeta(e, caja) {
  let r = null;
  eligiendoCarpeta = true;
  caja.inert = true;
  try {
    r = await nativo.elegirCarpeta(e.otra || e.carpetaActual || "");
  } catch {
    r = null;
  } finally {
    eligiendoCarpeta = false;
    caja.inert = false;
  }
  // The answer belongs to the settings dialog that asked: gone meanwhile, it opens again with it.
  if (!caja.isConnected) {
    if (r?.ok === true) modalAjustes(r);
    return;
  }
  if (r?.ok === true) usarCarpetaElegida(e, caja, r);
  repintarAjustes(e, caja);
}

function usarCarpetaElegida(e, caja, r) {
  e.otra = texto(r.ruta);
  e.otraAdmin = r.requiereAdmin === true;
  e.modo = "otra";
  const linea = caja.querySelector("#aMsg");
  linea.className = "msg";
  linea.innerHTML = "";
}

function empezarMovida(aMover) {
  S.movidos = 0;
  S.fallosMover = [];
  for (const p of aMover) {
    const sku = texto(p.sku);
    S.moviendo.add(sku);
    S.errores.delete(sku);
    S.progreso.set(sku, { fase: "cola", avance: 0, tarea: "mover" });
    repintarFila(sku);
  }
  Promise.resolve(nativo.mover(aMover.map((p) => ({ sku: texto(p.sku), bundle: texto(p.bundle) })))).catch(() => {});
}

async function guardarCarpeta(e, caja) {
  const guardar = caja.querySelector("#aOk");
  const destino = e.ruta(e.modo);
  const marcada = !caja.querySelector("#aMoverC").classList.contains("oculto") && caja.querySelector("#aMover").checked;
  const conAdmin = e.pideAdmin(e.modo);
  guardar.disabled = true;
  let r = null;
  try {
    r = await nativo.guardarAjustes({ modo: e.modo, carpeta: e.modo === "otra" ? e.otra : "" });
  } catch {
    r = null;
  }
  // The answer closes or fills only this dialog, and only while it is open.
  const abierto = caja.isConnected;
  if (r?.ok !== true) {
    const motivo = texto(r?.error) || "No se pudo guardar.";
    if (!abierto) return aviso("No se pudo guardar la carpeta", motivo, "mal");
    const linea = caja.querySelector("#aMsg");
    linea.className = "msg error";
    linea.innerHTML = esc(motivo);
    guardar.disabled = false;
    return;
  }
  if (abierto) cerrarModal();
  await refrescarLocal();
  pintar();
  // Those the check box named that can still be moved: a job may have
  // started meanwhile.
  const aMover = marcada ? e.movibles(destino).filter((p) => e.nombrados.has(texto(p.sku))) : [];
  const carpeta = texto(r.carpeta);
  if (aMover.length > 0) {
    empezarMovida(aMover);
    const n = aMover.length;
    aviso("Carpeta guardada", "Moviendo " + (n === 1 ? "el plugin" : "los " + n + " plugins") + " a " + carpeta + "…", "bien");
  } else {
    let t = "Los plugins se instalan en " + carpeta + ".";
    if (conAdmin) t += " " + e.so + " va a pedir permiso de administrador cada vez que instales o actualices.";
    if (e.fuera(destino).length > 0) t += " Los que ya tenías siguen en su carpeta y el Center los sigue viendo.";
    aviso("Carpeta guardada", t, "bien");
  }
}

// elegida: a folder dialog's answer that its settings dialog did not live to take.
async function modalAjustes(elegida) {
  // A late answer opens nothing over a dialog opened meanwhile.
  const sigue = vigilarDialogo();
  const a = await leerAjustes();
  if (!sigue()) return;
  if (!esObjeto(a) || !esObjeto(a.opciones)) {
    aviso("No se pudieron leer los ajustes", "", "mal");
    return;
  }
  const e = estadoAjustes(a);
  const caja = modal(htmlAjustes(e), { ancho: 620 });
  for (const radio of caja.querySelectorAll('input[name="carpeta"]')) {
    radio.addEventListener("change", () => {
      e.modo = radio.value;
      repintarAjustes(e, caja);
      if (e.modo === "otra" && e.otra === "") elegirOtraCarpeta(e, caja);
    });
  }
  caja.querySelector("#aElegir").addEventListener("click", (ev) => {
    // The button sits inside the row's label: the click must not reach the radio.
    ev.preventDefault();
    e.modo = "otra";
    repintarAjustes(e, caja);
    elegirOtraCarpeta(e, caja);
  });
  caja.querySelector("#aOk").addEventListener("click", () => guardarCarpeta(e, caja));
  if (esObjeto(elegida) && elegida.ok === true) usarCarpetaElegida(e, caja, elegida);
  repintarAjustes(e, caja);
  return caja;
}

acciones.ajustes = () => modalAjustes();

// ---------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------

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

// The saved session is read while the catalogue is on its way: the load waits
// for it only where the account is asked for.
sesionLeida = (async () => {
  try {
    const guardada = await nativo.sesion();
    S.sesion = guardada && typeof guardada === "object" && guardada.token
      ? { token: texto(guardada.token), email: texto(guardada.email) }
      : null;
  } catch {
    S.sesion = null;
  }
  pintarCuenta();
})();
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

export { S, esc, compararVersiones, descarga, misma, info, api, aviso, modal, cerrarModal, pintar, refrescarLocal };
