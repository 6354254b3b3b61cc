// The maker's service over HTTP.

import { S } from "./estado.js";
import { API } from "./puente.js";
import { SIN_CONEXION, esObjeto, texto } from "./textos.js";

const ESPERA_MAXIMA = 20000;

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

export { api, fallo };
