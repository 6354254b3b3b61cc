// The page inside the program: the framework's bridge object exists before the
// page runs, so the page loads "juce.js" (never the stand-in), binds the
// fourteen functions by name, reads the initialisation data and hears
// `progreso` through the framework's event channel. The native side here is
// a small script speaking the framework's messages.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, CATALOGO, API } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const FUNCIONES = [
  "estado", "instalar", "desinstalar", "mover", "ajustes", "guardarAjustes", "elegirCarpeta",
  "sesion", "guardarSesion", "cerrarSesion", "abrir", "abrirCarpeta", "avisar",
  "retenerVersion", "soltarVersion", "cancelar", "traer", "cambiarVersion",
];

// What the program's web view puts in place at document start.
function ladoNativo([funciones, api]) {
  const llamadas = [];
  const respuestas = {
    estado: { instalados: { "Sauvrenik.vst3": "1.2.0" }, ubicaciones: { "Sauvrenik.vst3": ["/home/ana/.vst3"] }, carpeta: "/home/ana/.vst3" },
    sesion: null,
  };
  window.__nativo = { llamadas, emitir: (nombre, obj) => window.__JUCE__.backend.emitByBackend(nombre, JSON.stringify(obj)) };
  window.__JUCE__ = {
    initialisationData: {
      api: [api], version: ["1.0.7"], equipo: ["taller"], carpeta: ["/home/ana/.vst3"],
      __juce__platform: ["linux"], __juce__functions: funciones,
      __juce__registeredGlobalEventIds: [], __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [],
    },
    postMessage(mensaje) {
      const { eventId, payload } = JSON.parse(mensaje);
      if (eventId !== "__juce__invoke") return;
      llamadas.push({ nombre: payload.name, args: payload.params });
      const result = payload.name in respuestas ? respuestas[payload.name] : { ok: true };
      setTimeout(() => window.__nativo.emitir("__juce__complete", { promiseId: payload.resultId, result }), 0);
    },
  };
}

test("inside the program the page binds the native functions through juce.js and hears progreso", async () => {
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1360, height: 860 } });
  await contexto.route(/fonts\.(googleapis|gstatic)\.com/, (r) => r.abort());
  const pagina = await contexto.newPage();
  const avisos = [];
  pagina.on("console", (m) => m.type() === "warning" && avisos.push(m.text()));
  const pedidos = [];
  pagina.on("request", (r) => pedidos.push(new URL(r.url()).pathname));
  await pagina.route(API + "/**", (r) =>
    r.fulfill({ status: 200, headers: { "access-control-allow-origin": "*", "access-control-allow-headers": "content-type" }, json: CATALOGO }),
  );
  await pagina.addInitScript(ladoNativo, [FUNCIONES, API]);
  await pagina.goto(entorno.servidor.url + "/");
  await pagina.waitForFunction(() => document.querySelectorAll(".fila").length > 0);

  assert.ok(pedidos.includes("/juce.js"));
  assert.ok(!pedidos.includes("/mock.js"));
  assert.deepEqual(avisos.filter((a) => a.includes("unknown to the backend")), []);
  const llamadas = await pagina.evaluate(() => window.__nativo.llamadas);
  assert.deepEqual(llamadas.map((l) => l.nombre), ["sesion", "estado"]);
  assert.deepEqual(llamadas[1].args, [
    CATALOGO.plugins.map((p) => p.sku),
    CATALOGO.plugins.flatMap((p) => [p.bundle, ...(p.anteriores ?? [])]),
  ]);
  assert.equal(await pagina.locator("#version").innerText(), "Velmorand Center 1.0.7 · Linux");
  assert.equal(await pagina.locator("#carpeta").getAttribute("title"), "Abrir la carpeta de plugins (/home/ana/.vst3)");
  assert.equal(await pagina.locator("#estado-sauvrenik").innerText(), "INSTALADO");

  await pagina.click("#estado-quendra button");
  await pagina.waitForFunction(() => window.__nativo.llamadas.some((l) => l.nombre === "instalar"));
  await pagina.evaluate(() => window.__nativo.emitir("progreso", { sku: "quendra", fase: "descargando", avance: 0.25, mensaje: "", tarea: "instalar" }));
  assert.deepEqual(await pagina.locator("#estado-quendra .etiquetas span").allTextContents(), ["Descargando…", "25 %"]);
  await contexto.close();
});
