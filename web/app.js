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

// Same value as the build setting VELMORAND_API_POR_DEFECTO; the program always
// passes its own, so this only applies when that arrives empty.
const API_POR_DEFECTO = "http://127.0.0.1:8787";
const WEB = "https://velmorand.com";
const SITIO = "velmorand.com";

const uno = (v) => (Array.isArray(v) ? v[0] : v);
const textoInicial = (clave) => {
  const v = uno(puente.init?.[clave]);
  return v === undefined || v === null ? "" : String(v);
};

const API = (textoInicial("api") || API_POR_DEFECTO).replace(/\/+$/, "");
const VERSION = textoInicial("version") || "1.0.0";
const EQUIPO = textoInicial("equipo") || "Esta computadora";

// The platform word for texts ("Linux", "Windows") and the platform's rule for
// telling whether two paths name the same folder both come from the native side.
const PLATAFORMAS = { linux: "Linux", windows: "Windows", macos: "macOS" };
const plataformaInicial = textoInicial("__juce__platform");

const SIN_CONEXION = "Sin conexión con Velmorand. Revisa tu internet.";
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
  fallosMover: [],
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);

const ENTIDADES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
function esc(v) {
  return String(v ?? "").replace(/[&<>"']/g, (c) => ENTIDADES[c]);
}

// Dotted versions compared part by part; a part that is not a number counts as 0.
function cmp(a, b) {
  const pa = String(a ?? "0").split(".");
  const pb = String(b ?? "0").split(".");
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = Number(pa[i] ?? "0") || 0;
    const y = Number(pb[i] ?? "0") || 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

function descarga(ruta) {
  const r = String(ruta ?? "");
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
const texto = (v) => (v === undefined || v === null ? "" : String(v));

// The catalogue's plug-ins, with a by-sku index rebuilt only when the catalogue changes.
let indice = { de: undefined, plugins: [], porSku: new Map() };
function plugins() {
  if (indice.de !== S.catalogo) {
    const ps = lista(S.catalogo?.plugins).filter((p) => p && typeof p === "object");
    indice = { de: S.catalogo, plugins: ps, porSku: new Map(ps.map((p) => [texto(p.sku), p])) };
  }
  return indice.plugins;
}
function porSku(sku) {
  plugins();
  return indice.porSku.get(texto(sku));
}
const anteriores = (p) => lista(p.anteriores).map(texto);
const categorias = () => lista(S.catalogo?.categorias).map(texto);

// Derived state of one plug-in, from what `estado` found on disk.
function info(p) {
  const bundle = texto(p.bundle);
  const viejo = S.instalados.has(bundle) ? null : anteriores(p).find((n) => S.instalados.has(n)) ?? null;
  const v = S.instalados.get(viejo ?? bundle);
  const instalado = v !== undefined;
  const act = instalado && (cmp(p.version, v) > 0 || viejo !== null);
  return { viejo, v, instalado, act };
}
const actualizables = () => plugins().filter((p) => info(p).act);
const bundles = () => plugins().flatMap((p) => [texto(p.bundle), ...anteriores(p)]);

const cuantasActualizaciones = (n) => (n === 1 ? "Hay 1 actualización" : "Hay " + n + " actualizaciones");
const nombresYVersiones = (ps) => ps.map((p) => texto(p.nombre) + " " + texto(p.version)).join(" · ");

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
      const mensaje = datos && typeof datos === "object" && datos.error ? String(datos.error) : "";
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
  const clase = tipo === "bien" || tipo === "mal" ? " " + tipo : "";
  const el = document.createElement("div");
  el.id = "toast";
  el.className = "toast" + clase;
  el.setAttribute("role", "status");
  el.innerHTML = "<b>" + esc(titulo) + "</b>" + (textoAviso ? "<span>" + esc(textoAviso) + "</span>" : "");
  document.body.append(el);
  relojAviso = setTimeout(() => el.remove(), DURACION_AVISO);
}

// opciones.ancho widens the box (pixels); opciones.alto caps its height at that
// share of the window and lets the content scroll.
function modal(html, opciones = {}) {
  cerrarMenu();
  const capa = $("capa");
  capa.innerHTML = '<div class="fondo" data-fondo><div class="modal" role="dialog" aria-modal="true">' + html + "</div></div>";
  const caja = capa.querySelector(".modal");
  if (opciones.ancho) caja.style.width = opciones.ancho + "px";
  if (opciones.alto) {
    caja.style.maxHeight = opciones.alto + "vh";
    caja.style.overflowY = "auto";
  }
  return caja;
}

function cerrarModal() {
  $("capa").innerHTML = "";
}

// ---------------------------------------------------------------------------
// Icons (stroked, 24-unit square)
// ---------------------------------------------------------------------------

const svg = (cuerpo) =>
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round">' + cuerpo + "</svg>";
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

async function cargar(silencioso) {
  const boton = $("refrescar");
  if (!silencioso) boton.classList.add("girando");
  S.sinRed = false;
  try {
    const catalogo = await api("/v1/center/catalogo");
    S.catalogo = catalogo;
    try {
      localStorage.setItem("catalogo", JSON.stringify(catalogo));
    } catch {
      // A full or unavailable storage only costs the offline copy.
    }
  } catch {
    S.sinRed = true;
    if (S.catalogo === null) {
      try {
        const copia = JSON.parse(localStorage.getItem("catalogo"));
        if (copia && typeof copia === "object") S.catalogo = copia;
      } catch {
        // An unreadable copy is no copy.
      }
    }
  }
  // The account first, then the disk: a session the service refused is
  // removed before anything else is asked of the native side.
  if (S.sesion && !S.sinRed) {
    try {
      S.yo = await api("/v1/yo", undefined, true);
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
  await refrescarLocal();
  boton.classList.remove("girando");
  pintar();
  const nuevas = actualizables();
  if (!silencioso && nuevas.length > 0) {
    nativo.avisar();
    aviso(cuantasActualizaciones(nuevas.length), nombresYVersiones(nuevas), "");
  }
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

function pintar() {
  pintarNav();
  pintarAvisos();
  pintarBanner();
  $("titulo").textContent = VISTAS[S.vista];
  $("subtitulo").textContent = plugins().length + " plugins" + (S.sesion ? " · " + EQUIPO : "");
  $("categoria").innerHTML =
    '<option value="">Categoría: todas</option>' +
    categorias()
      .map((c) => {
        const marcada = c === S.categoria ? " selected" : "";
        return '<option value="' + esc(c) + '"' + marcada + ">" + esc(c.charAt(0) + c.slice(1).toLowerCase()) + "</option>";
      })
      .join("");
  $("categoria").value = S.categoria;
  for (const b of $("seg").querySelectorAll("[data-seg]")) b.classList.toggle("on", b.dataset.seg === S.seg);
  const n = actualizables().length;
  const todo = $("actualizarTodo");
  todo.classList.toggle("oculto", n === 0);
  todo.innerHTML = n === 0 ? "" : ICONOS.act + "<span>" + esc("Actualizar todo (" + n + ")") + "</span>";
  pintarLista();
}

function pintarNav() {
  const ps = plugins();
  const estados = ps.map(info);
  const cuentas = {
    todos: ps.length,
    mios: estados.filter((i) => i.instalado).length,
    act: estados.filter((i) => i.act).length,
    nuevo: ps.filter((p) => p.nuevo === true).length,
    inst: ps.filter((p) => p.instrumento === true).length,
  };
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
      const on = v === S.vista ? ' class="on"' : "";
      return '<button type="button" data-vista="' + v + '"' + on + ">" + ICONOS[v] + "<span>" + etiquetas[v] + "</span>" + cuenta + "</button>";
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
  $("version").textContent = "Velmorand Center " + VERSION + (S.plataforma ? " · " + S.plataforma : "");
  pintarCuenta();
}

function pintarAvisos() {
  const partes = [];
  if (S.sinRed) {
    partes.push(
      '<div class="aviso-red">Sin conexión con Velmorand: se muestra lo que tienes instalado. Revisa tu internet y toca «Buscar actualizaciones».</div>',
    );
  }
  const center = S.catalogo?.center;
  if (center && typeof center === "object" && cmp(center.version, VERSION) > 0) {
    partes.push(
      '<div class="aviso-act">' + ICONOS.act +
        '<div class="texto"><b>Velmorand Center ' + esc(center.version) + "</b> — hay una versión nueva de esta app.</div>" +
        '<div class="acciones"><button type="button" class="btn ambar chico" data-accion="descargarApp">Descargar</button></div></div>',
    );
  }
  const nuevas = actualizables();
  if (nuevas.length > 0) {
    partes.push(
      '<div class="aviso-act">' + ICONOS.act +
        '<div class="texto"><b>' + esc(cuantasActualizaciones(nuevas.length)) + "</b> — " + esc(nombresYVersiones(nuevas)) + "</div>" +
        '<div class="acciones"><button type="button" class="btn borde chico" data-accion="verNovedades">Ver novedades</button>' +
        '<button type="button" class="btn ambar chico" data-accion="actualizarTodo">Actualizar todo</button></div></div>',
    );
  }
  $("avisos").innerHTML = partes.join("");
}

function pintarBanner() {
  const b = S.catalogo?.banner;
  const el = $("banner");
  if (!b || typeof b !== "object" || S.vista !== "todos") {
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

function visibles() {
  const buscado = S.texto.trim().toLowerCase();
  return plugins().filter((p) => {
    const i = info(p);
    if (S.vista === "mios" && !i.instalado) return false;
    if (S.vista === "act" && !i.act) return false;
    if (S.vista === "nuevo" && p.nuevo !== true) return false;
    if (S.vista === "inst" && p.instrumento !== true) return false;
    if (S.seg === "mios" && !i.instalado) return false;
    if (S.seg === "sin" && i.instalado) return false;
    if (S.categoria !== "" && texto(p.categoria) !== S.categoria) return false;
    if (buscado !== "") {
      const donde = [p.nombre, p.descripcion, p.categoria, p.coleccion].map(texto).join(" ").toLowerCase();
      if (!donde.includes(buscado)) return false;
    }
    return true;
  });
}

// A long list is built in parts: the first part fills the window and is
// painted at once, the rest follows in later tasks, each built from the state
// of its own moment. A newer repaint abandons an older one's remaining parts.
const PRIMERA_PARTE = 24;
const PARTE = 120;
let turnoLista = 0;

function pintarLista() {
  const turno = ++turnoLista;
  const el = $("lista");
  if (!S.catalogo) {
    el.innerHTML = '<div class="vacio">No se pudo cargar el catálogo. Revisa tu internet y toca «Buscar actualizaciones».</div>';
    return;
  }
  const pasan = visibles();
  if (pasan.length === 0) {
    const vacio =
      S.vista === "act"
        ? "Todo al día: no hay actualizaciones."
        : S.texto !== ""
          ? "No hay plugins con ese nombre."
          : "No hay plugins acá todavía.";
    el.innerHTML = '<div class="vacio">' + vacio + "</div>";
    return;
  }
  const porCategoria = new Map(categorias().map((c) => [c, []]));
  for (const p of pasan) porCategoria.get(texto(p.categoria))?.push(p);
  const piezas = []; // category headings (texts) and plug-ins, in display order
  for (const [c, ps] of porCategoria) if (ps.length > 0) piezas.push(c, ...ps);
  const html = (desde, hasta) => {
    let h = "";
    for (let n = desde; n < Math.min(hasta, piezas.length); n++) {
      const x = piezas[n];
      h += typeof x === "string" ? '<div class="cat">' + esc(x) + "</div>" : filaHtml(x);
    }
    return h;
  };
  // A repaint while the list is scrolled (a job ended, a refresh) draws at
  // once everything down to what is on screen, so the place is kept. The
  // position is read from the list itself (a scroll event may still be on its
  // way), and only once it holds rows: the first paint forces no layout.
  const arriba = el.childElementCount > 1 ? el.scrollTop : 0;
  let hecho = PRIMERA_PARTE;
  if (arriba > 0) {
    const borde = el.getBoundingClientRect().top + el.clientHeight;
    let k = 0;
    while (k < el.children.length && el.children[k].getBoundingClientRect().top < borde) k++;
    hecho = Math.max(PRIMERA_PARTE, k + PRIMERA_PARTE);
  }
  el.innerHTML = html(0, hecho);
  if (arriba > 0) el.scrollTop = arriba;
  if (piezas.length <= hecho) return;
  const seguir = () => {
    if (turno !== turnoLista || hecho >= piezas.length) return;
    el.insertAdjacentHTML("beforeend", html(hecho, hecho + PARTE));
    hecho += PARTE;
    if (hecho < piezas.length) setTimeout(seguir, 0);
  };
  despuesDelCuadro(seguir);
}

function filaHtml(p) {
  const i = info(p);
  const sku = esc(p.sku);
  const tamano = ((Number(p.tamano) || 0) / 1048576).toFixed(1) + " MB";
  return (
    '<div class="fila" data-sku="' + sku + '">' +
    '<img class="miniatura" src="' + esc(descarga(p.imagen)) + '" loading="lazy" alt="">' +
    '<div class="datos"><div class="nombre">' + esc(p.nombre) +
    (p.nuevo === true ? ' <span class="tag nuevo">NUEVO</span>' : "") +
    '</div><div class="desc">' + esc(p.descripcion) + "</div></div>" +
    '<div class="mono version-fila">v' + esc(i.instalado ? i.v : p.version) + "</div>" +
    '<div class="mono tamano">' + tamano + "</div>" +
    '<div class="estado" id="estado-' + sku + '">' + estadoHtml(p, i) + "</div>" +
    '<button type="button" class="mas" data-menu="' + sku + '" title="Más opciones">⋯</button>' +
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
    const P = Math.round((Number.isFinite(avance) ? avance : 0) * 100);
    const etiqueta =
      pr.fase === "cola" ? (mover ? "Moviendo…" : "En espera…") : Object.hasOwn(ETIQUETAS_FASE, pr.fase) ? ETIQUETAS_FASE[pr.fase] : "…";
    const relleno = pr.fase === "descargando" ? P : pr.fase === "cola" && !mover ? 0 : 100;
    return (
      '<div class="prog"><div class="barra"><i style="width:' + Math.min(100, Math.max(0, relleno)) + '%"></i></div>' +
      "<div class=\"etiquetas\"><span>" + etiqueta + "</span><span>" + (pr.fase === "descargando" ? P + " %" : "") + "</span></div></div>"
    );
  }
  let html = S.errores.has(sku) ? '<div class="error-fila">' + esc(S.errores.get(sku)) + "</div>" : "";
  if (!i.instalado) {
    html += '<button type="button" class="btn ambar" data-instalar="' + esc(sku) + '">Instalar</button>';
  } else if (i.act) {
    html += '<span class="mono">→ ' + esc(p.version) + "</span>";
    html += '<button type="button" class="btn ambar" data-instalar="' + esc(sku) + '">Actualizar</button>';
  } else {
    html += '<span class="ok">' + ICONOS.tick + "INSTALADO</span>";
  }
  return html;
}

function repintarFila(sku) {
  const p = porSku(sku);
  const celda = document.getElementById("estado-" + texto(sku));
  if (p && celda) celda.innerHTML = estadoHtml(p);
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
  if (ev.fase === "error") {
    S.errores.set(sku, texto(ev.mensaje));
    aviso("No se pudo instalar " + texto(p.nombre), texto(ev.mensaje), "mal");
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
    S.errores.set(sku, texto(ev.mensaje));
    S.fallosMover.push(texto(p.nombre) + ": " + texto(ev.mensaje));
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
  const bundle = texto(p.bundle);
  let ultima = null;
  for (const nombre of [bundle, ...anteriores(p)]) {
    if (nombre !== bundle && !S.instalados.has(nombre)) continue;
    try {
      ultima = await nativo.desinstalar(nombre);
    } catch {
      ultima = null;
    }
  }
  await refrescarLocal();
  pintar();
  if (ultima && ultima.ok === true) {
    aviso(texto(p.nombre) + " desinstalado", "Se quitó de tu carpeta de plugins.", "");
  } else {
    aviso("No se pudo desinstalar " + texto(p.nombre), texto(ultima?.error), "mal");
  }
}

function actualizarTodo() {
  for (const p of actualizables()) instalar(p);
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
  const conActualizacion = ps.filter((p) => info(p).act);
  const caja = modal(
    partes.join("") +
      '<div class="botones"><button type="button" class="btn borde" data-cerrar>Cerrar</button>' +
      (conActualizacion.length > 0 ? '<button type="button" class="btn ambar" data-actualizar>Actualizar</button>' : "") +
      "</div>",
    { ancho: 640, alto: 80 },
  );
  caja.querySelector("[data-actualizar]")?.addEventListener("click", () => {
    for (const p of ps) if (info(p).act) instalar(p);
    cerrarModal();
  });
}

// ---------------------------------------------------------------------------
// Per-row menu
// ---------------------------------------------------------------------------

let menuAbierto = null; // {el, sku, entradas}

function cerrarMenu() {
  menuAbierto?.el.remove();
  menuAbierto = null;
}

function abrirMenu(boton, p) {
  const i = info(p);
  const entradas = [{ texto: "Ver en " + SITIO, accion: () => nativo.abrir(texto(p.web) || WEB + "/tienda/") }];
  if (texto(p.novedades) || texto(p.video)) {
    entradas.push({ texto: "Novedades de la versión " + texto(p.version), accion: () => modalNovedades([p]) });
  }
  if (i.instalado) {
    entradas.push({ texto: "Reinstalar", accion: () => instalar(p) });
    entradas.push({ separador: true });
    entradas.push({ texto: "Desinstalar", rojo: true, accion: () => desinstalar(p) });
  }
  const el = document.createElement("div");
  el.className = "menu";
  el.setAttribute("role", "menu");
  el.innerHTML = entradas
    .map((e, n) =>
      e.separador
        ? '<div class="sep"></div>'
        : '<button type="button" role="menuitem" data-entrada="' + n + '"' + (e.rojo ? ' class="rojo"' : "") + ">" + esc(e.texto) + "</button>",
    )
    .join("");
  el.style.position = "fixed";
  document.body.append(el);
  const r = boton.getBoundingClientRect();
  const izquierda = Math.min(r.right - 220, window.innerWidth - el.offsetWidth - 10);
  const arriba = Math.min(r.bottom + 4, window.innerHeight - el.offsetHeight - 10);
  el.style.left = Math.max(0, izquierda) + "px";
  el.style.top = Math.max(0, arriba) + "px";
  menuAbierto = { el, sku: texto(p.sku), entradas, arriba: $("lista").scrollTop };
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
  banner: () => {
    const accion = texto(S.catalogo?.banner?.accion);
    S.vista = Object.hasOwn(VISTAS, accion) ? accion : "nuevo";
    pintar();
  },
};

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
  if (e.target instanceof Element && e.target.hasAttribute("data-fondo")) {
    if (!enCaja) cerrarModal();
    return;
  }
  const b = e.target instanceof Element ? e.target.closest("button") : null;
  // Any click closes the menu; a click on one of its entries also runs it.
  const menu = menuAbierto;
  cerrarMenu();
  if (!b) return;
  if (menu && menu.el.contains(b)) {
    menu.entradas[Number(b.dataset.entrada)]?.accion();
    return;
  }
  const d = b.dataset;
  if ("cerrar" in d) cerrarModal();
  else if (d.vista && Object.hasOwn(VISTAS, d.vista)) {
    S.vista = d.vista;
    S.seg = d.vista === "mios" ? "mios" : "todos";
    $("lista").scrollTop = 0;
    pintar();
  } else if (d.seg) {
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

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") {
    cerrarMenu();
    cerrarModal();
  }
});

$("categoria").addEventListener("change", (e) => {
  S.categoria = e.target.value;
  pintarLista();
});
$("buscar").addEventListener("input", (e) => {
  S.texto = e.target.value;
  pintarLista();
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

function pintarCuenta() {
  const boton = $("cuenta");
  if (S.sesion) {
    const nombre = texto(S.yo?.nombre) || texto(S.sesion.email);
    const letra = (nombre.charAt(0) || "?").toUpperCase();
    boton.innerHTML =
      '<span class="avatar">' + esc(letra) + "</span>" +
      '<span class="quien"><b>' + esc(nombre) + "</b><span>Mi cuenta</span></span>";
  } else {
    boton.innerHTML = '<span class="avatar gris">?</span><span class="quien"><b>Iniciar sesión</b></span>';
  }
}

function modalSesion() {
  const caja = modal(
    "<h3>Iniciar sesión</h3>" +
      '<div class="pestanas">' +
      '<button type="button" data-modo="contrasena" class="on">Con contraseña</button>' +
      '<button type="button" data-modo="codigo">Con un código por mail</button>' +
      "</div>" +
      '<label class="campo"><span>Correo</span>' +
      '<input id="sEmail" type="email" autocomplete="username" spellcheck="false" autocapitalize="off"></label>' +
      '<div id="sSug" class="msg aviso-correo oculto"></div>' +
      '<label class="campo" id="sPassC"><span>Contraseña</span>' +
      '<input id="sPass" type="password" autocomplete="current-password"></label>' +
      '<label class="campo oculto" id="sCodC"><span>Código de 6 números (te llega por mail)</span>' +
      '<input id="sCod" type="text" inputmode="numeric" maxlength="6" autocomplete="one-time-code"></label>' +
      '<div id="sMsg" class="msg"></div>' +
      '<div class="botones"><button type="button" class="btn borde" data-cerrar>Cancelar</button>' +
      '<button type="button" class="btn ambar" id="sOk">Entrar</button></div>',
  );
  const en = (id) => caja.querySelector("#" + id);
  const correoCampo = en("sEmail"), lineaSug = en("sSug"), clave = en("sPass"), codigo = en("sCod");
  const filaClave = en("sPassC"), filaCodigo = en("sCodC"), linea = en("sMsg"), boton = en("sOk");
  let modo = "contrasena";
  let codigoPedido = false;
  let avisado = "";

  const leerCorreo = () => correoCampo.value.trim().toLowerCase();
  const mensaje = (t, clase) => {
    linea.className = "msg" + (clase ? " " + clase : "");
    linea.innerHTML = esc(t);
  };
  const rotular = () => {
    boton.textContent = modo === "codigo" && !codigoPedido ? "Mandarme el código" : "Entrar";
  };

  const revisarSugerencia = () => {
    const sugerido = sugerirCorreo(leerCorreo());
    if (!sugerido) {
      lineaSug.classList.add("oculto");
      lineaSug.innerHTML = "";
      return "";
    }
    lineaSug.innerHTML = '¿Quisiste decir <button type="button">' + esc(sugerido) + "</button>?";
    lineaSug.classList.remove("oculto");
    lineaSug.querySelector("button").addEventListener("click", () => {
      correoCampo.value = sugerido;
      revisarSugerencia();
      correoCampo.dispatchEvent(new Event("input", { bubbles: true }));
    });
    return sugerido;
  };

  correoCampo.addEventListener("change", revisarSugerencia);
  correoCampo.addEventListener("input", () => {
    if (!codigoPedido) return;
    // The code went to the address as it was; another address needs another code.
    codigoPedido = false;
    filaCodigo.classList.add("oculto");
    codigo.value = "";
    rotular();
    mensaje("");
  });

  for (const pestana of caja.querySelectorAll("[data-modo]")) {
    pestana.addEventListener("click", () => {
      modo = pestana.dataset.modo;
      for (const p of caja.querySelectorAll("[data-modo]")) p.classList.toggle("on", p === pestana);
      filaClave.classList.toggle("oculto", modo !== "contrasena");
      filaCodigo.classList.toggle("oculto", !(modo === "codigo" && codigoPedido));
      rotular();
      mensaje("");
    });
  }

  boton.addEventListener("click", async () => {
    const correo = leerCorreo();
    if (!CORREO_VALIDO.test(correo)) return mensaje("Escribe un correo válido.", "error");
    const sugerido = revisarSugerencia();
    if (sugerido && avisado !== correo) {
      avisado = correo;
      return mensaje("Revisa el correo: ¿quisiste decir " + sugerido + "? Si está bien escrito, toca el botón otra vez.", "error");
    }
    const enModo = modo;
    boton.disabled = true;
    try {
      if (enModo === "codigo" && !codigoPedido) {
        await api("/v1/sesion/codigo", { email: correo });
        codigoPedido = true;
        filaCodigo.classList.remove("oculto");
        codigo.focus();
        rotular();
        mensaje(
          "Te mandamos un código a " + correo + ". Revisa tu correo (y la carpeta de spam). Si no es tu correo, corrígelo arriba y pide otro.",
          "bien",
        );
        return;
      }
      const cuerpo = { email: correo, dispositivo: EQUIPO };
      if (enModo === "codigo") cuerpo.codigo = codigo.value.trim();
      else cuerpo.contrasena = clave.value;
      const r = await api("/v1/sesion/entrar", cuerpo);
      const token = texto(r?.token);
      const email = texto(r?.cliente?.email) || correo;
      const nombre = texto(r?.cliente?.nombre);
      Promise.resolve(nativo.guardarSesion(token, email)).catch(() => {});
      S.sesion = { token, email };
      // Closed meanwhile and another dialog opened: leave that one alone.
      if (caja.isConnected) cerrarModal();
      await cargar(true);
      aviso("Hola" + (nombre ? ", " + nombre : ""), "", "bien");
    } catch (e) {
      const noCoinciden = e.estado === 401 && String(e.message).includes("no coinciden");
      if (noCoinciden && enModo === "contrasena") {
        mensaje(
          "No coincide la contraseña para " + correo + ". ¿Está bien escrito el correo? Si no recuerdas la contraseña, entra con un código por mail.",
          "error",
        );
      } else if (noCoinciden) {
        mensaje("El código no coincide para " + correo + ". ¿Está bien escrito el correo? Usa el último código que te llegó a ese correo.", "error");
      } else {
        mensaje(e.message, "error");
      }
    } finally {
      boton.disabled = false;
    }
  });

  // Enter in any field presses the main button, as in any sign-in form.
  for (const campo of caja.querySelectorAll("input")) {
    campo.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter" || boton.disabled) return;
      ev.preventDefault();
      boton.click();
    });
  }
  correoCampo.focus();
  return caja;
}

async function modalCuenta() {
  if (!S.sesion) return modalSesion();
  try {
    S.yo = await api("/v1/yo", undefined, true);
  } catch {
    // Shown with what is already known.
  }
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
    cerrarModal();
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

async function modalAjustes() {
  let a = null;
  try {
    a = await nativo.ajustes();
  } catch {
    a = null;
  }
  const op = a?.opciones;
  if (!op || typeof op !== "object") {
    aviso("No se pudieron leer los ajustes", "", "mal");
    return;
  }
  // The native side names its platform; the same-folder test follows it.
  if (texto(a.plataforma)) S.plataforma = texto(a.plataforma);
  const so = S.plataforma || "Windows";
  const carpetaActual = texto(a.carpeta);
  let modo = texto(a.modo);
  let otra = texto(op.otra?.ruta);
  let otraAdmin = op.otra?.requiereAdmin === true;

  const ruta = (v) => (v === "otra" ? otra : texto(op[v]?.ruta));
  const pideAdmin = (v) => (v === "otra" ? otraAdmin : op[v]?.requiereAdmin === true);
  // Catalogue plug-ins with a copy (under their current bundle name) outside destino.
  const fuera = (destino) =>
    destino === "" ? [] : plugins().filter((p) => (S.ubicaciones.get(texto(p.bundle)) ?? []).some((c) => !misma(c, destino)));

  // The tag goes where the native side says plug-ins install now, decided once.
  const enUso = (v) => ruta(v) !== "" && misma(ruta(v), carpetaActual) && (v !== "otra" || a.modo === "otra");

  const filas = OPCIONES_CARPETA.map(
    (o) =>
      '<label class="opcion" data-carpeta="' + o.valor + '">' +
      '<input type="radio" name="carpeta" value="' + o.valor + '">' +
      '<div class="cuerpo"><div class="titulo">' + esc(o.titulo) +
      (enUso(o.valor) ? ' <span class="tag act">ACTUAL</span>' : "") + "</div>" +
      '<code class="ruta"></code>' +
      '<div class="desc">' + esc(o.descripcion) + '<span class="permiso"></span></div></div>' +
      (o.valor === "otra" ? '<button type="button" class="btn borde chico" id="aElegir">Elegir…</button>' : "") +
      "</label>",
  ).join("");

  const caja = modal(
    "<h3>Configuración</h3>" +
      "<h4>Carpeta de instalación de los plugins</h4>" +
      "<p>Ahí se guardan los plugins que instalas desde el Center. Tu DAW tiene que buscar los VST3 en esa misma carpeta.</p>" +
      '<div class="opciones">' + filas + "</div>" +
      '<div class="pista"><p><b>¿Cuál elijo?</b> Si tu DAW no encuentra los plugins, usa la recomendada. ' +
      "Si tu DAW tiene su propia carpeta de VST (por ejemplo, FL Studio con una carpeta personalizada), " +
      "elige «Otra carpeta» y marca esa misma.</p></div>" +
      '<div class="actual">Carpeta actual: <code>' + esc(carpetaActual) + "</code></div>" +
      '<label class="chk mover oculto" id="aMoverC"><input type="checkbox" id="aMover"><span></span></label>' +
      '<div id="aMsg" class="msg"></div>' +
      '<div class="botones"><button type="button" class="btn borde" data-cerrar>Cancelar</button>' +
      '<button type="button" class="btn ambar" id="aOk">Guardar</button></div>',
    { ancho: 620 },
  );
  const en = (id) => caja.querySelector("#" + id);
  const filaMover = en("aMoverC"), casilla = en("aMover"), linea = en("aMsg"), guardar = en("aOk");

  const repintar = () => {
    for (const fila of caja.querySelectorAll(".opcion")) {
      const v = fila.dataset.carpeta;
      const r = ruta(v);
      fila.classList.toggle("on", v === modo);
      fila.querySelector("input").checked = v === modo;
      fila.querySelector(".ruta").innerHTML = esc(r || "Ninguna elegida todavía");
      fila.querySelector(".permiso").innerHTML = r && pideAdmin(v) ? esc(" " + so + " pide permiso de administrador al instalar ahí.") : "";
    }
    const destino = ruta(modo);
    const lista = fuera(destino);
    const cambia = destino !== "" && !misma(destino, carpetaActual);
    filaMover.classList.toggle("oculto", destino === "" || lista.length === 0);
    if (lista.length > 0) {
      const n = lista.length;
      const frase = cambia
        ? n === 1 ? "Mover el plugin instalado a la nueva carpeta" : "Mover los " + n + " plugins instalados a la nueva carpeta"
        : n === 1 ? "Pasar a esta carpeta el plugin que está en otra" : "Pasar a esta carpeta los " + n + " plugins que están en otras";
      const nombres = lista.slice(0, 5).map((p) => texto(p.nombre)).join(", ") + (n > 5 ? "…" : "");
      filaMover.querySelector("span").innerHTML = esc(frase + " (" + nombres + ")");
    }
    guardar.disabled = destino === "";
  };

  const elegir = async () => {
    let r = null;
    try {
      r = await nativo.elegirCarpeta(otra || carpetaActual || "");
    } catch {
      r = null;
    }
    if (r?.ok === true) {
      otra = texto(r.ruta);
      otraAdmin = r.requiereAdmin === true;
      modo = "otra";
      linea.className = "msg";
      linea.innerHTML = "";
    }
    repintar();
  };

  for (const radio of caja.querySelectorAll('input[name="carpeta"]')) {
    radio.addEventListener("change", () => {
      modo = radio.value;
      repintar();
      if (modo === "otra" && otra === "") elegir();
    });
  }
  en("aElegir").addEventListener("click", (ev) => {
    // The button sits inside the row's label: the click must not reach the radio.
    ev.preventDefault();
    modo = "otra";
    repintar();
    elegir();
  });

  guardar.addEventListener("click", async () => {
    const destino = ruta(modo);
    const lista = fuera(destino);
    const aMover = !filaMover.classList.contains("oculto") && casilla.checked ? lista : [];
    const conAdmin = pideAdmin(modo);
    guardar.disabled = true;
    let r = null;
    try {
      r = await nativo.guardarAjustes({ modo, carpeta: modo === "otra" ? otra : "" });
    } catch {
      r = null;
    }
    if (r?.ok !== true) {
      linea.className = "msg error";
      linea.innerHTML = esc(texto(r?.error) || "No se pudo guardar.");
      guardar.disabled = false;
      return;
    }
    cerrarModal();
    await refrescarLocal();
    pintar();
    const carpeta = texto(r.carpeta);
    if (aMover.length > 0) {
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
      const n = aMover.length;
      aviso("Carpeta guardada", "Moviendo " + (n === 1 ? "el plugin" : "los " + n + " plugins") + " a " + carpeta + "…", "bien");
    } else {
      let t = "Los plugins se instalan en " + carpeta + ".";
      if (conAdmin) t += " " + so + " va a pedir permiso de administrador cada vez que instales o actualices.";
      if (lista.length > 0) t += " Los que ya tenías siguen en su carpeta y el Center los sigue viendo.";
      aviso("Carpeta guardada", t, "bien");
    }
  });

  repintar();
  return caja;
}

acciones.ajustes = modalAjustes;

// ---------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------

puente.escuchar("progreso", alProgreso);

try {
  const guardada = await nativo.sesion();
  S.sesion = guardada && typeof guardada === "object" && guardada.token
    ? { token: texto(guardada.token), email: texto(guardada.email) }
    : null;
} catch {
  S.sesion = null;
}
pintarCuenta();

cargar(false);
setInterval(() => cargar(true), CADA_MEDIA_HORA);

export { S, esc, cmp, descarga, misma, info, api, aviso, modal, cerrarModal, pintar, refrescarLocal };
