// Jobs: installs, updates, moves and uninstalls, and the toasts that close them.

import { aviso, cerrarModal, modal } from "./capas.js";
import { actualizables, anteriores, info, medio, peticion, porSku, refrescarLocal } from "./catalogo.js";
import { S } from "./estado.js";
import { etiquetaDeFase, sinServicio } from "./fila.js";
import { repintarFila } from "./lista.js";
import { nativo } from "./puente.js";
import { $, SIN_DETALLE, ajeno, esc, plano, texto } from "./textos.js";
import { pintar } from "./vista.js";

// The toast that closes a job; when the window is not in front the native
// side also asks for attention and shows it as a desktop notification.
function avisoDeFin(titulo, textoAviso, tipo) {
  aviso(titulo, textoAviso, tipo);
  Promise.resolve(nativo.avisar(plano(titulo), plano(textoAviso))).catch(() => {});
}

// A row with a job under way (install, move or uninstall) takes no new job until it ends.
const ocupado = (p) => S.progreso.has(texto(p.sku)) || S.desinstalando.has(texto(p.sku));

// The phases that end a job.
const FINALES = new Set(["listo", "error", "cancelado"]);

// Jobs whose end has come: an event of theirs that comes later is stale.
const terminados = new Set(); // skus

// A job's phase changes are announced politely, gathered so that screen
// readers hear at most one sentence every ANUNCIO_CADA ms.
const ANUNCIO_CADA = 700;
const porAnunciar = new Map(); // sku → sentence
let relojAnuncio = null;
function anunciarFase(p, fase, mover) {
  porAnunciar.set(texto(p.sku), texto(p.nombre) + ": " + etiquetaDeFase(fase, mover));
  relojAnuncio ??= setTimeout(function decir() {
    if (porAnunciar.size === 0) {
      relojAnuncio = null;
      return;
    }
    $("fases").textContent = [...porAnunciar.values()].join(" · ");
    porAnunciar.clear();
    relojAnuncio = setTimeout(decir, ANUNCIO_CADA);
  }, 0);
}

// A download's speed and time left, from its progress over the last
// VENTANA_RITMO ms; said only once that span has been seen (steady).
const VENTANA_RITMO = 5000;
const RITMO_ESTABLE = 3000;
const muestras = new Map(); // sku → [{t, avance}]
function ritmo(p, fase, avance) {
  const sku = texto(p.sku);
  const a = Number(avance);
  const tamano = Number(p.tamano);
  if (fase !== "descargando" || !Number.isFinite(a) || !(tamano > 0)) {
    muestras.delete(sku);
    return null;
  }
  const ahora = performance.now();
  const m = muestras.get(sku) ?? [];
  m.push({ t: ahora, avance: a });
  while (m.length > 2 && ahora - m[1].t >= VENTANA_RITMO) m.shift();
  muestras.set(sku, m);
  const lapso = ahora - m[0].t;
  const hecho = a - m[0].avance;
  if (lapso < RITMO_ESTABLE || !(hecho > 0)) return null;
  const porSegundo = (hecho * tamano * 1000) / lapso;
  return { porSegundo, quedan: ((1 - a) * tamano) / porSegundo };
}

// A row's progress set from an event, announced when its phase changed.
function ponerProgreso(p, ev, tarea) {
  const sku = texto(p.sku);
  const antes = S.progreso.get(sku);
  const fase = texto(ev.fase);
  const velocidad = tarea ? null : ritmo(p, fase, ev.avance);
  S.progreso.set(sku, tarea ? { fase, avance: ev.avance, tarea } : { fase, avance: ev.avance, ritmo: velocidad });
  if (antes?.fase !== fase) anunciarFase(p, fase, tarea === "mover");
  repintarFila(sku);
}

function instalar(p) {
  if (ocupado(p)) return;
  const sku = texto(p.sku);
  terminados.delete(sku);
  muestras.delete(sku);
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

// Calls off a download or its wait; the row follows the job's own end
// ("cancelado", or "listo" when its files were already being placed).
function cancelar(p) {
  Promise.resolve(nativo.cancelar(texto(p.sku))).catch(() => {});
}

async function alTerminarInstalacion(p, ev) {
  const sku = texto(p.sku);
  S.progreso.delete(sku);
  await refrescarLocal();
  if (S.actualizacion.enCurso.has(sku)) return terminarActualizacion(p, ev);
  if (ev.fase === "cancelado") {
    aviso(["Se canceló la descarga de ", ajeno(p.nombre)], "Tus plugins quedaron como estaban.", "");
  } else if (ev.fase === "error") {
    const mensaje = texto(ev.mensaje) || SIN_DETALLE;
    S.errores.set(sku, mensaje);
    avisoDeFin(["No se pudo instalar ", ajeno(p.nombre)], ajeno(mensaje), "mal");
  } else {
    avisoDeFin(
      [ajeno(p.nombre), " ", ajeno(p.version), " instalado"],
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
  const final = FINALES.has(ev.fase);
  if (!final && terminados.has(texto(p.sku))) return;
  if (final) terminados.add(texto(p.sku));
  if (ev.tarea === "mover") return progresoMover(p, ev);
  if (ev.tarea === "version") return progresoVersion(p, ev);
  if (final) {
    // A move asked for while this plug-in had an install under way was
    // dropped by the installer: for the batch, it ends here, not moved.
    const cierraMovida = S.movida.dejar(texto(p.sku));
    await alTerminarInstalacion(p, ev);
    if (cierraMovida) await terminarMovida();
    return;
  }
  ponerProgreso(p, ev);
}

async function progresoMover(p, ev) {
  const sku = texto(p.sku);
  if (!FINALES.has(ev.fase)) {
    ponerProgreso(p, ev, "mover");
    return;
  }
  S.progreso.delete(sku);
  if (!anotarEnTanda(S.movida, p, ev)) {
    repintarFila(sku);
    return;
  }
  await terminarMovida();
}

// A batch's job has ended: its row shows a failure, the batch counts it.
// True when it was the batch's last.
function anotarEnTanda(tanda, p, ev) {
  const sku = texto(p.sku);
  const mensaje = ev.fase === "listo" ? null : texto(ev.mensaje) || SIN_DETALLE;
  if (mensaje !== null) S.errores.set(sku, mensaje);
  return tanda.anotar(sku, texto(p.nombre), mensaje);
}

// The batch's last job has ended: one toast for all of it.
async function terminarMovida() {
  await refrescarLocal();
  pintar();
  const { hechos: n, fallos } = S.movida.cerrar();
  if (n === 0 && fallos.length === 0) return; // nothing of it ran
  if (fallos.length === 0) {
    avisoDeFin(
      n === 1 ? "Se movió 1 plugin" : "Se movieron " + n + " plugins",
      ["Ahora están en ", ajeno(S.carpeta), ". Si tu DAW estaba abierto, vuelve a escanear los plugins."],
      "bien",
    );
  } else {
    const f = fallos.length;
    avisoDeFin(
      f === 1 ? "No se pudo mover 1 plugin" : "No se pudieron mover " + f + " plugins",
      [...fallos[0], n !== 0 ? " (los otros " + n + " sí se movieron)" : ""],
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
  // The current name always, a former one when it is there: one job with one
  // answer, which is what the disk holds afterwards.
  const nombres = [bundle, ...anteriores(p).filter((n) => n !== bundle && S.instalados.has(n))];
  try {
    ultima = await nativo.desinstalar(nombres);
  } catch {
    ultima = null;
  } finally {
    S.desinstalando.delete(sku);
  }
  await refrescarLocal();
  pintar();
  if (ultima && ultima.ok === true) {
    avisoDeFin([ajeno(p.nombre), " desinstalado"], "Se quitó de tu carpeta de plugins.", "");
  } else {
    avisoDeFin(["No se pudo desinstalar ", ajeno(p.nombre)], ajeno(ultima?.error), "mal");
  }
}

// Several updates at once end with one toast that counts them, as a batch
// of moves does; one alone keeps its own.
function actualizarVarios(ps) {
  const libres = ps.filter((p) => !ocupado(p));
  if (libres.length > 1 || S.actualizacion.enCurso.size > 0) S.actualizacion.sumar(libres.map((p) => texto(p.sku)));
  for (const p of libres) instalar(p);
}

function actualizarTodo() {
  actualizarVarios(actualizables());
}

async function terminarActualizacion(p, ev) {
  // A cancelled update leaves the batch: neither done nor failed.
  const ultima = ev.fase === "cancelado" ? S.actualizacion.dejar(texto(p.sku)) : anotarEnTanda(S.actualizacion, p, ev);
  pintar();
  if (!ultima) return;
  const { hechos: n, fallos } = S.actualizacion.cerrar();
  if (n === 0 && fallos.length === 0) return;
  if (fallos.length === 0) {
    avisoDeFin(
      n === 1 ? "1 plugin actualizado" : n + " plugins actualizados",
      (n === 1 ? "Ya lo puedes" : "Ya los puedes") + " abrir desde tu DAW (si estaba abierto, vuelve a escanear los plugins).",
      "bien",
    );
  } else {
    const f = fallos.length;
    avisoDeFin(
      f === 1 ? "No se pudo actualizar 1 plugin" : "No se pudieron actualizar " + f + " plugins",
      [...fallos[0], n !== 0 ? " (" + (n === 1 ? "el otro sí se actualizó" : "los otros " + n + " sí se actualizaron") + ")" : ""],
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
        ? '<video src="' + esc(medio(video)) + '" controls preload="metadata" style="width:100%;border-radius:10px;background:#000"></video>'
        : "") +
      // A box of long notes scrolls: it takes the focus, so the keys scroll it.
      '<div class="novedades" tabindex="0" role="region" aria-label="' + esc("Novedades de " + texto(p.nombre) + " " + texto(p.version)) + '">' +
      esc(notas).replace(/\r?\n/g, "<br>") + "</div>"
    );
  });
  const conActualizacion = ps.filter((p) => info(p).hayActualizacion);
  const caja = modal(
    partes.join("") +
      '<div class="botones"><button type="button" class="btn borde" data-cerrar>Cerrar</button>' +
      (conActualizacion.length > 0 ? '<button type="button" class="btn ambar" data-actualizar' + sinServicio() + ">Actualizar</button>" : "") +
      "</div>",
    { ancho: 640, alto: 80 },
  );
  caja.querySelector("[data-actualizar]")?.addEventListener("click", () => {
    actualizarVarios(ps.filter((p) => info(p).hayActualizacion));
    cerrarModal();
  });
}

// The settings dialog's batch of moves.
function empezarMovida(aMover) {
  S.movida.empezar(aMover.map((p) => texto(p.sku)));
  for (const p of aMover) {
    const sku = texto(p.sku);
    terminados.delete(sku);
    S.errores.delete(sku);
    S.progreso.set(sku, { fase: "cola", avance: 0, tarea: "mover" });
    repintarFila(sku);
  }
  // With the catalogue's package: into a folder that needs rights, the
  // elevated copy places the signed package, never the user's copy.
  Promise.resolve(nativo.mover(aMover.map(peticion))).catch(() => {});
}

// Going back to a kept version ("revertir", with the version to reach), turning
// a plug-in off ("desactivar") and on ("activar"): jobs of the version store.
const HECHO_VERSION = {
  revertir: (p) => [ajeno(p.nombre), " volvió a la versión ", ajeno(S.instalados.get(texto(p.bundle)) ?? "")],
  desactivar: (p) => [ajeno(p.nombre), " desactivado"],
  activar: (p) => [ajeno(p.nombre), " activado"],
};
const FALLO_VERSION = { revertir: "No se pudo volver a la versión anterior de ", desactivar: "No se pudo desactivar ", activar: "No se pudo activar " };
const accionesDeVersion = new Map(); // sku → accion under way

function cambiarVersion(p, accion, version = "") {
  if (ocupado(p)) return;
  const sku = texto(p.sku);
  terminados.delete(sku);
  S.errores.delete(sku);
  accionesDeVersion.set(sku, accion);
  S.progreso.set(sku, { fase: "cola", avance: 0, tarea: "version" });
  repintarFila(sku);
  const pedido = { accion, sku, nombre: texto(p.nombre), bundle: texto(p.bundle), version: texto(version) };
  Promise.resolve(nativo.cambiarVersion(pedido)).then((r) => {
    if (r && r.ok === false && S.progreso.get(sku)?.fase === "cola") progresoVersion(p, { fase: "error", mensaje: texto(r.error) });
  }, () => {});
}

async function progresoVersion(p, ev) {
  const sku = texto(p.sku);
  if (!FINALES.has(ev.fase)) {
    ponerProgreso(p, ev, "version");
    return;
  }
  const accion = accionesDeVersion.get(sku) ?? "revertir";
  accionesDeVersion.delete(sku);
  S.progreso.delete(sku);
  await refrescarLocal();
  if (ev.fase === "error") {
    const mensaje = texto(ev.mensaje) || SIN_DETALLE;
    S.errores.set(sku, mensaje);
    avisoDeFin([FALLO_VERSION[accion] ?? FALLO_VERSION.revertir, ajeno(p.nombre)], ajeno(mensaje), "mal");
  } else if (ev.fase === "listo") {
    avisoDeFin((HECHO_VERSION[accion] ?? HECHO_VERSION.revertir)(p),
      accion === "desactivar" ? "Ningún DAW lo carga hasta que lo actives desde su menú." : "Si tu DAW estaba abierto, vuelve a escanear los plugins.", "bien");
  }
  pintar();
}

export { actualizarTodo, alProgreso, cambiarVersion, cancelar, desinstalar, empezarMovida, instalar, modalNovedades, ocupado };
