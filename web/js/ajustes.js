// The settings dialog: where plug-ins install, and the batch of moves it may start.

import { aviso, cerrarModal, modal, vigilarDialogo } from "./capas.js";
import { plugins, refrescarLocal } from "./catalogo.js";
import { S, misma } from "./estado.js";
import { nativo } from "./puente.js";
import { ajeno, esObjeto, esc, texto } from "./textos.js";
import { empezarMovida, ocupado } from "./trabajos.js";
import { pintar } from "./vista.js";

// What each folder is, as it holds on the platform: on Windows some hosts
// read only the computer's folder; on Linux ~/.vst3 is a standard place
// every host reads, and the computer's folder is for every user of it.
const OTRA_CARPETA = { valor: "otra", titulo: "Otra carpeta…", descripcion: "Por ejemplo, la carpeta de VST propia de tu DAW." };
const OPCIONES_CARPETA = {
  Windows: [
    { valor: "sistema", titulo: "Recomendada — la leen todos los DAW", descripcion: "La carpeta VST3 de la computadora." },
    { valor: "usuario", titulo: "Solo para mi usuario", descripcion: "No pide permisos, pero algunos DAW no la revisan." },
    OTRA_CARPETA,
  ],
  Linux: [
    { valor: "sistema", titulo: "Para todos los usuarios del equipo", descripcion: "La carpeta VST3 del equipo, que ven todos los usuarios de esta computadora." },
    { valor: "usuario", titulo: "Recomendada — solo para mi usuario", descripcion: "La carpeta VST3 estándar de tu usuario: la leen los DAW y no pide permisos." },
    OTRA_CARPETA,
  ],
};
const opcionesDeCarpeta = (so) => (Object.hasOwn(OPCIONES_CARPETA, so) ? OPCIONES_CARPETA[so] : OPCIONES_CARPETA.Windows);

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
  const filas = opcionesDeCarpeta(e.so).map(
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
let eligiendo = false;
const eligiendoCarpeta = () => eligiendo;

async function elegirOtraCarpeta(e, caja) {
  let r = null;
  eligiendo = true;
  caja.inert = true;
  try {
    r = await nativo.elegirCarpeta(e.otra || e.carpetaActual || "");
  } catch {
    r = null;
  } finally {
    eligiendo = false;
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
    if (!abierto) return aviso("No se pudo guardar la carpeta", ajeno(motivo), "mal");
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
    aviso("Carpeta guardada", ["Moviendo " + (n === 1 ? "el plugin" : "los " + n + " plugins") + " a ", ajeno(carpeta), "…"], "bien");
  } else {
    const t = ["Los plugins se instalan en ", ajeno(carpeta), "."];
    if (conAdmin) t.push(" " + e.so + " va a pedir permiso de administrador cada vez que instales o actualices.");
    if (e.fuera(destino).length > 0) t.push(" Los que ya tenías siguen en su carpeta y el Center los sigue viendo.");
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

export { eligiendoCarpeta, modalAjustes };
