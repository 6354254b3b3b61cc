// The catalogue's plug-ins and what follows from them and from the disk's state.

import { S } from "./estado.js";
import { API, nativo } from "./puente.js";
import { POR_EL_PROGRAMA } from "./servicio.js";
import { $, esObjeto, lista, texto } from "./textos.js";
import { compararVersiones } from "./versiones.js";

// A catalogue path as an address: the service's downloads, unless it is one already.
function descarga(ruta) {
  const r = texto(ruta);
  if (r.startsWith("http:") || r.startsWith("https:") || r.startsWith("./")) return r;
  return API + "/v1/descargas/" + r.split("/").map(encodeURIComponent).join("/");
}

// A catalogue picture or video as the page shows it. Where the browser would
// refuse the service as mixed content, the page's own origin hands it over
// from the service (the native side reads it there); a full address is left
// as it is, as the program reads only from its own service.
function medio(ruta) {
  const direccion = descarga(ruta);
  const propia = API + "/v1/descargas/";
  return POR_EL_PROGRAMA && direccion.startsWith(propia) ? "/medios" + direccion.slice(API.length) : direccion;
}

// The catalogue path of this program's installer for this platform, or "".
// `archivos` names one per platform ("windows", "linux", "macos"); the
// older `archivo` is the Windows one.
function instaladorDeLaApp() {
  const center = S.catalogo?.center;
  if (!esObjeto(center)) return "";
  const clave = texto(S.plataforma).toLowerCase();
  const ruta = (v) => (typeof v === "string" ? v.trim() : "");
  const propio = esObjeto(center.archivos) && Object.hasOwn(center.archivos, clave) ? ruta(center.archivos[clave]) : "";
  return propio || (clave === "windows" ? ruta(center.archivo) : "");
}

// The catalogue's plug-ins, with a by-sku index rebuilt only when the
// catalogue changes. Every row acts by sku, so only the first entry of a
// sku counts: a later one would make a row act on another plug-in.
let indice = { de: undefined, plugins: [], porSku: new Map() };
function plugins() {
  if (indice.de !== S.catalogo) {
    const primeros = new Map();
    for (const p of lista(S.catalogo?.plugins)) {
      if (esObjeto(p) && !primeros.has(texto(p.sku))) primeros.set(texto(p.sku), p);
    }
    indice = { de: S.catalogo, plugins: [...primeros.values()], porSku: primeros };
  }
  return indice.plugins;
}
// A row's entry: the catalogue's, or a withdrawn plug-in's.
function porSku(sku) {
  plugins();
  return indice.porSku.get(texto(sku)) ?? S.retirados.find((p) => p.sku === texto(sku));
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
  if (guardado?.de === S.instalados && guardado.retenidos === S.retenidos && guardado.version === p.version && guardado.bundle === p.bundle && guardado.anteriores === p.anteriores)
    return guardado.i;
  const i = calcularInfo(p);
  infos.set(p, { de: S.instalados, retenidos: S.retenidos, version: p.version, bundle: p.bundle, anteriores: p.anteriores, i });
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
  // A withdrawn plug-in has nothing to update to.
  const hayActualizacion = instalado && p.retirado !== true && (compararVersiones(p.version, versionInstalada) > 0 || viejo !== null);
  // Held by the user: its own row still updates it, nothing else counts it.
  const retenida = instalado ? S.retenidos.get(texto(p.sku)) : undefined;
  const pendiente = hayActualizacion && retenida === undefined;
  return { viejo, versionInstalada, instalado, hayActualizacion, retenida, pendiente };
}
const actualizables = () => plugins().filter((p) => info(p).pendiente);
function bundles() {
  const nombres = [];
  for (const p of plugins()) {
    nombres.push(texto(p.bundle));
    if (Array.isArray(p.anteriores)) for (const a of p.anteriores) nombres.push(texto(a));
  }
  return nombres;
}

// One of the user's plug-ins: installed, or turned off (kept in the version store).
const esMio = (p, i = info(p)) => i.instalado || S.desactivados.has(texto(p.bundle));

// What the native side finds on disk of the catalogue's bundles.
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
  S.retenidos = mapa(r?.retenidos, texto);
  S.guardadas = mapa(r?.almacen?.guardadas, (v) => lista(v).map(texto));
  S.desactivados = new Set(lista(r?.almacen?.desactivados).map(texto));
  if (r && texto(r.carpeta) !== "") S.carpeta = texto(r.carpeta);
  ponerRetirados(S.catalogo ? r?.retirados : []);
  $("carpeta").title = S.carpeta
    ? "Abrir la carpeta de plugins (" + S.carpeta + ")"
    : "Abrir la carpeta de plugins";
}

// The plug-ins the native side found installed that the catalogue no longer
// names (it is told the catalogue's skus and names; without a catalogue none
// is withdrawn). Replaced only when they change, so the list keeps its rows.
let claveRetirados = "[]";
function ponerRetirados(respuesta) {
  const vistos = new Set();
  const fuera = [];
  for (const e of lista(respuesta)) {
    if (!esObjeto(e)) continue;
    const sku = texto(e.sku), bundle = texto(e.bundle);
    if (sku === "" || vistos.has(sku) || indice.porSku.has(sku) || !S.instalados.has(bundle)) continue;
    vistos.add(sku);
    fuera.push({ sku, nombre: texto(e.nombre) || sku, bundle, retirado: true });
  }
  const clave = JSON.stringify(fuera);
  if (clave === claveRetirados) return;
  claveRetirados = clave;
  S.retirados = fuera;
}

// The install request the native side takes for a plug-in.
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

export { actualizables, anteriores, categorias, descarga, esCatalogo, esMio, info, instaladorDeLaApp, medio, peticion, plugins, porSku, refrescarLocal };
