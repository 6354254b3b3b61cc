// A row's markup and its status cell.

import { info, medio } from "./catalogo.js";
import { S } from "./estado.js";
import { ICONOS } from "./iconos.js";
import { esc, texto } from "./textos.js";

// Megabytes with one decimal; what is no size (negative, not a number) shows as 0.
function megas(tamano) {
  const n = Number(tamano);
  return (Number.isFinite(n) && n > 0 ? n / 1048576 : 0).toFixed(1) + " MB";
}

// What a withdrawn plug-in's row says in place of a description.
const RETIRADO =
  "Velmorand lo retiró del catálogo: no tendrá más actualizaciones. Puedes seguir usándolo o desinstalarlo desde «Más opciones».";

// The row's markup; its status cell holds estado (by default the row's own).
function filaHtml(p, i = info(p), estado = estadoHtml(p, i)) {
  const sku = esc(p.sku);
  const nombre = esc(p.nombre);
  const retirado = p.retirado === true;
  const descripcion = retirado ? RETIRADO : texto(p.descripcion);
  const version = i.instalado ? texto(i.versionInstalada) : texto(p.version);
  const imagen = texto(p.imagen);
  // Without a picture, or while it fails to load, the drawn placeholder behind it shows.
  const miniatura =
    '<div class="miniatura">' + (imagen ? '<img src="' + esc(medio(imagen)) + '" loading="lazy" alt="">' : "") + "</div>";
  return (
    '<div class="fila" data-sku="' + sku + '">' +
    miniatura +
    '<div class="datos"><div class="nombre" title="' + nombre + '"><span class="texto-nombre">' + nombre + "</span>" +
    (p.nuevo === true ? ' <span class="tag nuevo">NUEVO</span>' : "") +
    (i.retenida !== undefined
      ? ' <span class="tag retenido" title="' + esc("Se mantiene en la versión " + i.retenida + ": «Actualizar todo» no lo actualiza") + '">VERSIÓN MANTENIDA</span>'
      : "") +
    (retirado ? ' <span class="tag retirado">RETIRADO</span>' : "") +
    '</div><div class="desc" title="' + esc(descripcion) + '">' + esc(descripcion) + "</div></div>" +
    '<div class="mono version-fila"' + (version ? ' title="v' + esc(version) + '">v' + esc(version) : ' title="Versión desconocida">—') + "</div>" +
    // The size of a package no longer offered is not known.
    '<div class="mono tamano">' + (retirado ? "" : megas(p.tamano)) + "</div>" +
    // The last job's failure, on a line of its own under the row: a long
    // sentence wraps across the row's width, not in the status column.
    (S.errores.has(texto(p.sku)) ? '<div class="error-fila">' + esc(S.errores.get(texto(p.sku))) + "</div>" : "") +
    '<div class="estado" id="estado-' + sku + '">' + estado + "</div>" +
    '<button type="button" class="mas" data-menu="' + sku + '" title="Más opciones" aria-haspopup="menu" aria-expanded="false" aria-label="' +
    esc("Más opciones para " + texto(p.nombre)) + '">⋯</button>' +
    "</div>"
  );
}

const ETIQUETAS_FASE = {
  descargando: "Descargando…",
  verificando: "Verificando…",
  instalando: "Instalando…",
  permiso: "Esperando tu permiso…",
};

// "1.5 MB/s · 12 s": a download's speed and the time it has left.
function ritmoTexto({ porSegundo, quedan }) {
  const s = Math.max(1, Math.round(quedan));
  const falta = s < 60 ? s + " s" : s < 3600 ? Math.round(s / 60) + " min" : Math.floor(s / 3600) + " h " + Math.round((s % 3600) / 60) + " min";
  return (porSegundo / 1048576).toFixed(1) + " MB/s · " + falta;
}

// What a job's phase is called on its row and for screen readers.
function etiquetaDeFase(fase, mover) {
  if (fase === "cola") return mover ? "Moviendo…" : "En espera…";
  return Object.hasOwn(ETIQUETAS_FASE, fase) ? ETIQUETAS_FASE[fase] : "…";
}

function estadoHtml(p, i = info(p)) {
  const sku = texto(p.sku);
  const pr = S.progreso.get(sku);
  if (pr) {
    const mover = pr.tarea === "mover";
    const avance = Number(pr.avance);
    const porcentaje = Math.round((Number.isFinite(avance) ? avance : 0) * 100);
    const etiqueta = etiquetaDeFase(pr.fase, mover);
    const relleno = Math.min(100, Math.max(0, pr.fase === "descargando" ? porcentaje : pr.fase === "cola" && !mover ? 0 : 100));
    // For screen readers a progress bar with its value and what it is doing.
    const cuanto = pr.fase === "descargando" ? (pr.ritmo ? ritmoTexto(pr.ritmo) + " · " : "") + porcentaje + " %" : "";
    const dicho = etiqueta + (cuanto ? " " + cuanto : "");
    // A download, or its wait for a turn, can be called off; once the files
    // are being changed it runs to its end.
    const cancelable = !mover && (pr.fase === "cola" || pr.fase === "descargando");
    return (
      '<div class="prog" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="' + relleno + '" aria-valuetext="' +
      esc(dicho) + '" aria-label="' + esc(texto(p.nombre)) + '"><div class="barra"><i style="width:' + relleno + '%"></i></div>' +
      "<div class=\"etiquetas\"><span>" + etiqueta + "</span><span>" + esc(cuanto) + "</span></div></div>" +
      (cancelable
        ? '<button type="button" class="btn borde chico cancelar" data-cancelar="' + esc(sku) + '" aria-label="' +
          esc("Cancelar la descarga de " + texto(p.nombre)) + '">Cancelar</button>'
        : "")
    );
  }
  let html = "";
  // A button names its plug-in for screen readers; during an uninstall it
  // waits, and without the service it says why it cannot download.
  const boton = (accion) =>
    '<button type="button" class="btn ambar" data-instalar="' + esc(sku) + '" aria-label="' + esc(accion + " " + texto(p.nombre)) + '"' +
    (S.desinstalando.has(sku) ? " disabled" : sinServicio()) + ">" + accion + "</button>";
  if (!i.instalado && S.desactivados.has(texto(p.bundle))) {
    // Kept out of the hosts' sight; turned on again from its menu.
    html += '<span class="apagado">DESACTIVADO</span>';
  } else if (!i.instalado) {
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

export { RETIRADO, SIN_SERVICIO, estadoHtml, etiquetaDeFase, filaHtml, sinServicio };
