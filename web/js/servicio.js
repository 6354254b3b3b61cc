// The maker's service over HTTP.

import { S } from "./estado.js";
import { API, nativo } from "./puente.js";
import { SIN_CONEXION, esObjeto, texto } from "./textos.js";

const ESPERA_MAXIMA = 20000;

function fallo(mensaje, estado) {
  const e = new Error(mensaje);
  e.estado = estado;
  return e;
}

// From an https page (WebView2's origin) a service over plain http that is
// not this computer, such as a studio's mirror, is mixed content the browser
// refuses: its catalogue data comes through the native side instead.
const POR_EL_PROGRAMA = (() => {
  try {
    const { protocol, hostname } = new URL(API);
    const local = hostname === "localhost" || hostname === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(hostname);
    return location.protocol === "https:" && protocol === "http:" && !local;
  } catch {
    return false;
  }
})();

async function porElPrograma(ruta) {
  let r;
  try {
    r = await nativo.traer(ruta);
  } catch {
    r = null;
  }
  if (!esObjeto(r) || typeof r.cuerpo !== "string") throw fallo(SIN_CONEXION, 0);
  return leer(r.estado, r.cuerpo);
}

// An answer's JSON, or its error as the thrown failure.
function leer(estado, cuerpoTexto) {
  let datos;
  try {
    datos = JSON.parse(cuerpoTexto);
  } catch {
    datos = {};
  }
  if (estado < 200 || estado > 299) {
    const mensaje = esObjeto(datos) ? texto(datos.error) : "";
    throw fallo(mensaje || "Error " + estado, estado);
  }
  return datos;
}

async function api(ruta, cuerpo, conSesion) {
  if (POR_EL_PROGRAMA && cuerpo === undefined && !conSesion && ruta.startsWith("/v1/center/")) return porElPrograma(ruta);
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
    return leer(respuesta.status, cuerpoTexto);
  } finally {
    clearTimeout(reloj);
  }
}

export { POR_EL_PROGRAMA, api, fallo };
