// Outside values as text, escaped markup, and the sentences several parts of the page share.

// Outside values shown as text: a text as it is, a number or a truth value
// written out, anything else (an object, a list, nothing) as no text at all.
function texto(v) {
  if (typeof v === "string") return v;
  return typeof v === "number" || typeof v === "boolean" || typeof v === "bigint" ? String(v) : "";
}

const SIN_CONEXION = "Sin conexión con Velmorand. Revisa tu internet.";
// A job that failed without saying why (or not in words) still says it failed.
const SIN_DETALLE = "No se pudo terminar.";

const $ = (id) => document.getElementById(id);

const ENTIDADES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
function esc(v) {
  return texto(v).replace(/[&<>"']/g, (c) => ENTIDADES[c]);
}

// An outside value (a name, a version, a message) inside one of the page's
// sentences: shown isolated, so that its direction marks (a right-to-left
// name, an override) reach nothing outside it.
const ajeno = (v) => ({ ajeno: texto(v) });
// A sentence as markup: its pieces are the page's own text or outside values.
function marcado(partes) {
  return (Array.isArray(partes) ? partes : [partes])
    .map((x) => (x !== null && typeof x === "object" ? (x.ajeno ? "<bdi>" + esc(x.ajeno) + "</bdi>" : "") : esc(x)))
    .join("");
}

// The same pieces as plain text, for the desktop's notification: each outside
// value between Unicode's isolates, so that none reverses the words around it.
function plano(partes) {
  return (Array.isArray(partes) ? partes : [partes])
    .map((x) => (x !== null && typeof x === "object" ? (x.ajeno ? "\u2068" + x.ajeno + "\u2069" : "") : texto(x)))
    .join("");
}

const lista = (v) => (Array.isArray(v) ? v : []);
const esObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

const cuantasActualizaciones = (n) => (n === 1 ? "Hay 1 actualización" : "Hay " + n + " actualizaciones");
// The first few by name and version, the rest counted: the notice and the
// toast stay a line long however many there are ("Ver novedades" lists all).
const NOMBRADAS = 3;
const nombresYVersiones = (ps) => [
  ...ps.slice(0, NOMBRADAS).flatMap((p, n) => [...(n > 0 ? [" · "] : []), ajeno(p.nombre), " ", ajeno(p.version)]),
  ps.length > NOMBRADAS ? " y " + (ps.length - NOMBRADAS) + " más" : "",
];

export { $, SIN_CONEXION, SIN_DETALLE, ajeno, cuantasActualizaciones, esObjeto, esc, lista, marcado, nombresYVersiones, plano, texto };
