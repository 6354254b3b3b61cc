// Sign-in and account: the dialogs, the account button, the saved session.

import { aviso, cerrarModal, modal, vigilarDialogo } from "./capas.js";
import { cargar } from "./carga.js";
import { S } from "./estado.js";
import { EQUIPO, nativo } from "./puente.js";
import { api, fallo } from "./servicio.js";
import { $, ajeno, esObjeto, esc, texto } from "./textos.js";
import { pintar } from "./vista.js";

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

// The first character of a name, for the round badge: the first code point
// of the trimmed name, upper-cased only where that stays one character
// ("ß" would become "SS").
function inicial(nombre) {
  const primera = Array.from(nombre.trim())[0];
  if (primera === undefined) return "";
  const mayuscula = primera.toUpperCase();
  return Array.from(mayuscula).length === 1 ? mayuscula : primera;
}

// The button's content is replaced only when it changes: a press on it that
// a repaint meets in the middle still ends in a click.
let cuentaPintada = "";
function pintarCuenta() {
  let html;
  if (S.sesion) {
    const nombre = texto(S.yo?.nombre).trim() || texto(S.sesion.email).trim();
    const letra = inicial(nombre) || "?";
    html =
      '<span class="avatar" aria-hidden="true">' + esc(letra) + "</span>" +
      '<span class="quien"><b>' + esc(nombre) + "</b><span>Mi cuenta</span></span>";
  } else {
    html = '<span class="avatar gris" aria-hidden="true">?</span><span class="quien"><b>Iniciar sesión</b></span>';
  }
  if (html === cuentaPintada && $("cuenta").firstChild) return;
  cuentaPintada = html;
  $("cuenta").innerHTML = html;
}

// An answer that brings no session (a login portal's page, another shape) is
// no sign-in, whatever its status.
const SIN_SESION = "No se pudo iniciar sesión: la respuesta no vino de Velmorand. Revisa tu internet y prueba de nuevo.";

// The sign-in dialog in steps: its markup, its state and fields, the
// suggestion line, the mode and e-mail handlers, and the main button.
function htmlSesion() {
  return (
    "<h3>Iniciar sesión</h3>" +
    '<div class="pestanas" role="group" aria-label="Cómo entrar">' +
    '<button type="button" data-modo="contrasena" class="on" aria-pressed="true">Con contraseña</button>' +
    '<button type="button" data-modo="codigo" aria-pressed="false">Con un código por mail</button>' +
    "</div>" +
    '<label class="campo"><span>Correo</span>' +
    '<input id="sEmail" type="email" autocomplete="username" spellcheck="false" autocapitalize="off"></label>' +
    '<div id="sSug" class="msg aviso-correo oculto"></div>' +
    '<label class="campo" id="sPassC"><span>Contraseña</span>' +
    '<input id="sPass" type="password" autocomplete="current-password"></label>' +
    '<label class="campo oculto" id="sCodC"><span>Código de 6 números (te llega por mail)</span>' +
    '<input id="sCod" type="text" inputmode="numeric" maxlength="6" autocomplete="one-time-code"></label>' +
    '<div id="sMsg" class="msg" aria-live="polite"></div>' +
    '<div class="botones"><button type="button" class="btn borde" data-cerrar>Cancelar</button>' +
    '<button type="button" class="btn ambar" id="sOk">Entrar</button></div>'
  );
}

function dialogoSesion(caja) {
  const en = (id) => caja.querySelector("#" + id);
  const d = {
    caja,
    correo: en("sEmail"), lineaSug: en("sSug"), clave: en("sPass"), codigo: en("sCod"),
    filaClave: en("sPassC"), filaCodigo: en("sCodC"), linea: en("sMsg"), boton: en("sOk"),
    modo: "contrasena",
    codigoPedido: false,
    ronda: 0, // counts edits of the address: an answer for an older one is dropped
    avisado: "", // the e-mail for which the suggestion was last shown
  };
  d.leerCorreo = () => d.correo.value.trim().toLowerCase();
  d.mensaje = (t, clase) => {
    d.linea.className = "msg" + (clase ? " " + clase : "");
    d.linea.innerHTML = esc(t);
  };
  d.rotular = () => {
    d.boton.textContent = d.modo === "codigo" && !d.codigoPedido ? "Mandarme el código" : "Entrar";
  };
  return d;
}

// Shows or hides the "¿Quisiste decir …?" line; returns the suggestion or "".
function revisarSugerencia(d) {
  const sugerido = sugerirCorreo(d.leerCorreo());
  if (!sugerido) {
    d.lineaSug.classList.add("oculto");
    d.lineaSug.innerHTML = "";
    return "";
  }
  d.lineaSug.innerHTML = '¿Quisiste decir <button type="button">' + esc(sugerido) + "</button>?";
  d.lineaSug.classList.remove("oculto");
  d.lineaSug.querySelector("button").addEventListener("click", () => {
    d.correo.value = sugerido;
    revisarSugerencia(d);
    d.correo.dispatchEvent(new Event("input", { bubbles: true }));
    d.correo.focus();
  });
  return sugerido;
}

function atenderCorreoYModos(d) {
  d.correo.addEventListener("change", () => revisarSugerencia(d));
  d.correo.addEventListener("input", () => {
    d.ronda++;
    if (!d.codigoPedido) return;
    // The code went to the address as it was; another address needs another code.
    d.codigoPedido = false;
    d.filaCodigo.classList.add("oculto");
    d.codigo.value = "";
    d.rotular();
    d.mensaje("");
  });
  const pestanas = [...d.caja.querySelectorAll("[data-modo]")];
  for (const pestana of pestanas) {
    pestana.addEventListener("click", () => {
      const arriba = d.caja.getBoundingClientRect().top;
      d.modo = pestana.dataset.modo;
      for (const p of pestanas) {
        p.classList.toggle("on", p === pestana);
        p.setAttribute("aria-pressed", String(p === pestana));
      }
      d.filaClave.classList.toggle("oculto", d.modo !== "contrasena");
      d.filaCodigo.classList.toggle("oculto", !(d.modo === "codigo" && d.codigoPedido));
      d.rotular();
      d.mensaje("");
      quietaArriba(d.caja, arriba);
      // Whatever is typed next goes to the address, in either mode.
      d.correo.focus();
    });
  }
}

// A box that changed height stays with its top edge where it was, not
// re-centred, so the fields under the pointer do not jump.
function quietaArriba(caja, arriba) {
  const corrido = parseFloat(caja.style.top) || 0;
  caja.style.position = "relative";
  caja.style.top = corrido + arriba - caja.getBoundingClientRect().top + "px";
}

// Whether an answer asked for in ronda still belongs to what the dialog shows:
// neither closed (cancelled) nor with its address edited since.
const vigente = (d, ronda) => d.caja.isConnected && d.ronda === ronda;

async function pedirCodigo(d, correo) {
  const ronda = d.ronda;
  await api("/v1/sesion/codigo", { email: correo });
  // The code went to an address the field no longer holds.
  if (!vigente(d, ronda)) return;
  d.codigoPedido = true;
  d.filaCodigo.classList.remove("oculto");
  if (d.caja.isConnected) d.codigo.focus();
  d.rotular();
  d.mensaje(
    "Te mandamos un código a " + correo + ". Revisa tu correo (y la carpeta de spam). Si no es tu correo, corrígelo arriba y pide otro.",
    "bien",
  );
}

async function entrar(d, correo, enModo) {
  const cuerpo = { email: correo, dispositivo: EQUIPO };
  if (enModo === "codigo") cuerpo.codigo = d.codigo.value.trim();
  else cuerpo.contrasena = d.clave.value;
  const ronda = d.ronda;
  const r = await api("/v1/sesion/entrar", cuerpo);
  // Cancelled, or asked for another address meanwhile: nobody signs in.
  if (!vigente(d, ronda)) return;
  const token = esObjeto(r) && typeof r.token === "string" ? r.token : "";
  if (token === "") throw fallo(SIN_SESION, 200);
  const cliente = esObjeto(r.cliente) ? r.cliente : {};
  const email = texto(cliente.email) || correo;
  const nombre = texto(cliente.nombre);
  Promise.resolve(nativo.guardarSesion(token, email)).catch(() => {});
  S.sesion = { token, email };
  cerrarModal();
  await cargar(true, true);
  // The service may have refused the new session meanwhile, or the user signed out.
  if (S.sesion?.token === token) aviso(["Hola", ...(nombre ? [", ", ajeno(nombre)] : [])], "", "bien");
}

function mostrarRechazo(d, e, correo, enModo) {
  const noCoinciden = e.estado === 401 && String(e.message).includes("no coinciden");
  if (noCoinciden && enModo === "contrasena") {
    d.mensaje(
      "No coincide la contraseña para " + correo + ". ¿Está bien escrito el correo? Si no recuerdas la contraseña, entra con un código por mail.",
      "error",
    );
  } else if (noCoinciden) {
    d.mensaje("El código no coincide para " + correo + ". ¿Está bien escrito el correo? Usa el último código que te llegó a ese correo.", "error");
  } else {
    d.mensaje(texto(e?.message), "error");
  }
}

async function pulsarEntrar(d) {
  const correo = d.leerCorreo();
  if (!CORREO_VALIDO.test(correo)) return d.mensaje("Escribe un correo válido.", "error");
  const sugerido = revisarSugerencia(d);
  if (sugerido && d.avisado !== correo) {
    d.avisado = correo;
    return d.mensaje("Revisa el correo: ¿quisiste decir " + sugerido + "? Si está bien escrito, toca el botón otra vez.", "error");
  }
  const enModo = d.modo;
  d.boton.disabled = true;
  try {
    if (enModo === "codigo" && !d.codigoPedido) await pedirCodigo(d, correo);
    else await entrar(d, correo, enModo);
  } catch (e) {
    if (d.caja.isConnected) mostrarRechazo(d, e, correo, enModo);
  } finally {
    d.boton.disabled = false;
    // Disabled while it waited, the button lost the focus to the page's body.
    if (d.caja.isConnected && (document.activeElement === document.body || !document.activeElement)) d.boton.focus();
  }
}

function modalSesion() {
  const d = dialogoSesion(modal(htmlSesion()));
  atenderCorreoYModos(d);
  d.boton.addEventListener("click", () => pulsarEntrar(d));
  // Enter in any field presses the main button, as in any sign-in form.
  for (const campo of d.caja.querySelectorAll("input")) {
    campo.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter" || d.boton.disabled) return;
      ev.preventDefault();
      d.boton.click();
    });
  }
  d.correo.focus();
  return d.caja;
}

async function modalCuenta() {
  if (!S.sesion) return modalSesion();
  // An answer that comes after another dialog was opened (or this request
  // was dropped) opens nothing over it.
  const sigue = vigilarDialogo();
  const token = S.sesion.token;
  try {
    const yo = await api("/v1/yo", undefined, true);
    if (esObjeto(yo) && S.sesion?.token === token) S.yo = yo;
  } catch {
    // Shown with what is already known.
  }
  if (!sigue()) return;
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
    if (caja.isConnected) cerrarModal();
    pintar();
    aviso("Sesión cerrada", "", "");
  });
  return caja;
}

// The session the native side saved, into the state.
async function leerSesionGuardada() {
  try {
    const guardada = await nativo.sesion();
    S.sesion = guardada && typeof guardada === "object" && guardada.token
      ? { token: texto(guardada.token), email: texto(guardada.email) }
      : null;
  } catch {
    S.sesion = null;
  }
  pintarCuenta();
}

export { leerSesionGuardada, modalCuenta, pintarCuenta };
