// Loading the catalogue, the account and the disk's state.

import { aviso } from "./capas.js";
import { actualizables, esCatalogo, plugins, refrescarLocal } from "./catalogo.js";
import { S } from "./estado.js";
import { armarBloques, despuesDelCuadro, dondeBuscar } from "./lista.js";
import { nativo } from "./puente.js";
import { api, fallo } from "./servicio.js";
import { $, SIN_CONEXION, cuantasActualizaciones, esObjeto, nombresYVersiones } from "./textos.js";
import { pintar } from "./vista.js";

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

// The load waits for the saved session's reading where the account is asked for.
function esperarSesion(lectura) {
  sesionLeida = lectura;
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
    // The answer counts only for the session it was asked with: one signed
    // out (and maybe another signed in) meanwhile is not this one's to change.
    const token = S.sesion.token;
    const pedido = api("/v1/yo", undefined, true);
    try {
      const yo = await pedido;
      if (esObjeto(yo) && S.sesion?.token === token) S.yo = yo;
    } catch (e) {
      if (e.estado === 401 && S.sesion?.token === token) {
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
  programarReintento();
}

// Without the service the page asks again by itself, ever less often (from
// REINTENTO_PRIMERO up to REINTENTO_MAXIMO between tries), and at once when
// the system says the network is back; an answer clears the notice.
const REINTENTO_PRIMERO = 10000;
const REINTENTO_MAXIMO = 300000;
let reintento = { reloj: null, espera: REINTENTO_PRIMERO };
function programarReintento() {
  clearTimeout(reintento.reloj);
  if (!S.sinRed) {
    reintento = { reloj: null, espera: REINTENTO_PRIMERO };
    return;
  }
  reintento.reloj = setTimeout(() => cargar(true), reintento.espera);
  reintento.espera = Math.min(reintento.espera * 2, REINTENTO_MAXIMO);
}
window.addEventListener("online", () => {
  if (S.sinRed) cargar(true);
});

export { cargar, esperarSesion };
