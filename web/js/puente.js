// The native side: the framework's bridge inside the program, the stand-in
// outside it; and what the program passes the page at start.

import { texto } from "./textos.js";

// Inside the program the framework's bridge object exists before
// any script runs; outside it (a plain browser, the page tests) the stand-in
// module answers instead. It must be decided before "juce.js" is loaded,
// because that module puts a placeholder bridge object in place.

const puente = await (async () => {
  if (typeof window.__JUCE__ === "undefined") return import("../mock.js");
  const juce = await import("../juce.js");
  return {
    init: window.__JUCE__.initialisationData ?? {},
    nativo: (nombre) => juce.getNativeFunction(nombre),
    escuchar: (evento, fn) => window.__JUCE__.backend.addEventListener(evento, fn),
  };
})();

const NATIVAS = [
  "estado", "instalar", "desinstalar", "mover", "ajustes", "guardarAjustes", "elegirCarpeta",
  "sesion", "guardarSesion", "cerrarSesion", "abrir", "abrirCarpeta", "avisar",
  "retenerVersion", "soltarVersion", "cancelar", "traer", "cambiarVersion",
];
const nativo = Object.fromEntries(NATIVAS.map((n) => [n, puente.nativo(n)]));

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

export { API, EQUIPO, SITIO, VERSION, WEB, nativo, puente, textoInicial };
