// The page in WebKitGTK as the program runs it: the program's own helper
// (velmorand-vista) on a private X server, with this module playing the
// program's side of its protocol (PROTOCOLO.md): the packed files, the
// native functions' answers, scripts run in the page and values asked from it.
// Real input (pointer, keys) goes to the view's window through xdotool.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const NATIVAS = [
  "estado", "instalar", "desinstalar", "mover", "ajustes", "guardarAjustes", "elegirCarpeta",
  "sesion", "guardarSesion", "cerrarSesion", "abrir", "abrirCarpeta", "avisar",
  "retenerVersion", "soltarVersion", "cancelar", "traer", "cambiarVersion",
];
export const TIPOS = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".webp": "image/webp", ".svg": "image/svg+xml" };

// Why WebKitGTK cannot run here, or "" when it can.
export function sinWebKit(binario) {
  if (!fs.existsSync(binario)) return "no está " + binario;
  for (const programa of ["Xvfb", "xdotool", "python3"]) {
    if (spawnSync("sh", ["-c", "command -v " + programa]).status !== 0) return "falta " + programa;
  }
  return "";
}

export async function arrancarXvfb() {
  const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const numero = await new Promise((resolver, rechazar) => {
    let t = "";
    x.stdio[3].on("data", (d) => {
      t += d;
      if (t.includes("\n")) resolver(t.trim());
    });
    x.on("exit", () => rechazar(new Error("Xvfb no arrancó")));
  });
  const display = ":" + numero;
  const procesos = [x];
  const terminar = (p) => new Promise((r) => (p.exitCode !== null ? r() : (p.once("exit", r), p.kill())));
  return {
    display,
    async terminar() {
      for (const p of procesos) await terminar(p);
    },
  };
}

// Sends XEMBED_WINDOW_ACTIVATE and XEMBED_FOCUS_IN to a window (argv: display, window).
const XEMBED = `
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Mensaje(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Evento(ctypes.Union):
    _fields_ = [("xclient", Mensaje), ("relleno", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Evento)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(sys.argv[1].encode())
if not d:
    sys.exit("no display")
ventana = int(sys.argv[2])
xembed = x.XInternAtom(d, b"_XEMBED", 0)
for mensaje in (1, 4):  # XEMBED_WINDOW_ACTIVATE, XEMBED_FOCUS_IN (XEMBED_FOCUS_CURRENT)
    e = Evento()
    e.xclient.type = 33  # ClientMessage
    e.xclient.window = ventana
    e.xclient.message_type = xembed
    e.xclient.format = 32
    e.xclient.l[1] = mensaje
    x.XSendEvent(d, ventana, 0, 0, ctypes.byref(e))
x.XSync(d, 0)
`;

// recurso(ruta) → {tipo, datos} or null; respuestas: native function → its answer.
// escala: the desktop's scale the program sends, if any.
export async function abrirVista({ binario, pantalla, recurso, datos, respuestas = {}, ancho = 1360, alto = 860, escala }) {
  const carpeta = fs.mkdtempSync(path.join(os.tmpdir(), "vista-webkit-"));
  const entorno = { ...process.env, DISPLAY: pantalla.display };
  const vista = spawn(binario, [], { stdio: ["ignore", "inherit", "inherit", "pipe", "pipe"], env: entorno });
  const entrada = vista.stdio[3], salida = vista.stdio[4];
  // The helper's ends close when it exits, with what it had not read yet
  // (a reset, not an error of the page); a helper that dies early shows as
  // answers that never come.
  let cerrando = false;
  const alFallar = (e) => {
    if (!cerrando) console.error("velmorand-vista: " + e.message);
  };
  entrada.on("error", alFallar);
  salida.on("error", alFallar);
  const enviar = (tipo, numero, carga = Buffer.alloc(0)) => {
    const c = Buffer.isBuffer(carga) ? carga : Buffer.from(carga);
    entrada.write(`${tipo} ${numero} ${c.length}\n`);
    if (c.length) entrada.write(c);
  };
  const x = (...a) => spawnSync("xdotool", a.map(String), { env: entorno, encoding: "utf8" });
  let pagina = 0;
  let ventana = 0;
  let preguntas = 0;
  const esperas = new Map();
  const llamadas = []; // [name, args] of each native call, in order
  const evaluar = (js) => enviar("evaluar", pagina, js);
  const atender = (tipo, numero, carga) => {
    if (tipo === "plug") {
      // Unembedded, the plug is an unmapped window of its own: show it at the window's size.
      if (numero !== 0) {
        ventana = numero;
        x("windowmap", numero);
        x("windowsize", numero, ancho, alto);
      }
    } else if (tipo === "pedir") {
      const r = recurso(carga.toString());
      if (r) enviar("recurso", numero, Buffer.concat([Buffer.from(r.tipo + "\n"), r.datos]));
      else enviar("sinrecurso", numero);
    } else if (tipo === "pagina") {
      pagina = numero;
    } else if (tipo === "mensaje") {
      const m = JSON.parse(carga.toString());
      if (m.eventId === "__juce__invoke") {
        const { name, resultId } = m.payload;
        llamadas.push([name, m.payload.params]);
        const resultado = Object.hasOwn(respuestas, name) ? respuestas[name] : { ok: true };
        const json = JSON.stringify({ promiseId: resultId, result: resultado });
        evaluar(`window.__JUCE__.backend.emitByBackend("__juce__complete", ${JSON.stringify(json)});`);
      } else if (m.eventId === "__prueba__") {
        esperas.get(m.payload.clave)?.(m.payload.valor);
        esperas.delete(m.payload.clave);
      }
    }
  };
  let pendiente = Buffer.alloc(0);
  salida.on("data", (d) => {
    pendiente = Buffer.concat([pendiente, d]);
    for (;;) {
      const fin = pendiente.indexOf(10);
      if (fin < 0) return;
      const [tipo, numero, largo] = pendiente.subarray(0, fin).toString().split(" ");
      if (pendiente.length < fin + 1 + Number(largo)) return;
      const carga = pendiente.subarray(fin + 1, fin + 1 + Number(largo));
      pendiente = pendiente.subarray(fin + 1 + Number(largo));
      atender(tipo, Number(numero), carga);
    }
  });
  enviar("datos", 0, JSON.stringify({
    __juce__functions: NATIVAS, __juce__platform: ["linux"], __juce__registeredGlobalEventIds: [],
    __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [], ...datos,
  }));
  enviar("carpeta", 0, carpeta);
  enviar("fondo", 0, "#07080A");
  if (escala) enviar("escala", 0, String(escala));
  enviar("navegar", 0, "juce://juce.backend/");
  // The value of an expression in the page (a promise is awaited).
  const preguntar = (expresion) => {
    const clave = "p" + ++preguntas;
    const espera = new Promise((r) => esperas.set(clave, r));
    evaluar(
      `Promise.resolve(${expresion}).then((valor) => window.__JUCE__.postMessage(JSON.stringify({ eventId: "__prueba__", payload: { clave: ${JSON.stringify(clave)}, valor } })));`,
    );
    return espera;
  };
  // Asks every 100 ms until the expression is true (an unanswered question
  // counts as false after a second), for at most `limite` ms.
  const esperar = async (expresion, limite = 30000) => {
    const hasta = Date.now() + limite;
    for (;;) {
      if (Date.now() > hasta) throw new Error("WebKit: no llegó " + expresion);
      if (pagina && (await Promise.race([preguntar(expresion), new Promise((r) => setTimeout(() => r(false), 1000))]))) return;
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  // What the program's window does when it is activated and given the
  // keyboard: it tells the embedded view so (XEMBED), without which the view
  // counts itself unfocused and shows no focus at all.
  const activar = () => {
    const r = spawnSync("python3", ["-c", XEMBED, pantalla.display, String(ventana)], { encoding: "utf8" });
    if (r.status !== 0) throw new Error("XEMBED: " + (r.stderr || r.signal));
  };
  return {
    llamadas,
    // An event of the native side, as the program emits it.
    emitir: (nombre, objeto) => evaluar(`window.__JUCE__.backend.emitByBackend(${JSON.stringify(nombre)}, ${JSON.stringify(JSON.stringify(objeto))});`),
    preguntar,
    activar,
    esperar,
    evaluar,
    x,
    get ventana() {
      return ventana;
    },
    async cerrar() {
      cerrando = true;
      enviar("salir", 0);
      await new Promise((r) => (vista.exitCode !== null ? r() : vista.once("exit", r)));
      fs.rmSync(carpeta, { recursive: true, force: true });
    },
  };
}
