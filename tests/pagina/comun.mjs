// Shared set-up of the page tests: one static server and one headless
// Chromium per test file, a fresh browser context per case, the native
// stand-in configured before the page loads, and the service answered by
// routes (or by the development service when one is given).
import { chromium } from "playwright-core";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { arrancarServidor } from "./servidor.mjs";

const aqui = path.dirname(fileURLToPath(import.meta.url));
export const CATALOGO = JSON.parse(fs.readFileSync(path.join(aqui, "catalogo.json"), "utf8"));
export const API = "http://servicio.prueba";
export const copia = (v) => JSON.parse(JSON.stringify(v));
// The plug-ins of each "mover" call, by sku and bundle (the rest is the catalogue's package).
export const movidos = (llamadas) => llamadas.map(([lista]) => [lista.map(({ sku, bundle }) => ({ sku, bundle }))]);

export async function arrancar() {
  const servidor = await arrancarServidor();
  const args = [
    "--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--disable-smooth-scrolling",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const navegador = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args });
  return {
    servidor,
    navegador,
    async terminar() {
      await navegador.close();
      await servidor.cerrar();
    },
  };
}

const CORS = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "content-type, authorization",
  "access-control-allow-methods": "GET, POST, OPTIONS",
};

// servicio: path → answer ({status, json} or {status, cuerpo} or "red" for a
// network failure or "nunca" for no answer at all) or a function of the request.
export async function abrirPagina(entorno, opciones = {}) {
  const { config = {}, catalogo = CATALOGO, servicio = {}, almacen, reloj, preparar, ancho = 1360, alto = 860, origen } = opciones;
  const contexto = await entorno.navegador.newContext({ viewport: { width: ancho, height: alto } });
  // The web fonts: refused at once, or (fuentes: "nunca") never answered.
  const fuentes = [];
  await contexto.route(/fonts\.(googleapis|gstatic)\.com/, (r) => {
    fuentes.push(r.request().url());
    return opciones.fuentes === "nunca" ? undefined : r.abort();
  });
  const pagina = await contexto.newPage();
  const api = (config.init?.api?.[0] || config.init?.apiPorDefecto?.[0] || API).replace(/\/+$/, "");
  const init = {
    api: [api], apiPorDefecto: ["http://127.0.0.1:8787"], sitio: ["https://velmorand.com"], version: ["1.0.7"], equipo: ["estudio"], carpeta: ["/home/prueba/.vst3"],
    __juce__platform: ["linux"], ...config.init,
  };
  await pagina.addInitScript(
    ([c, guardado]) => {
      window.__mockConfig = c;
      if (typeof guardado === "string") localStorage.setItem("catalogo", guardado);
    },
    [{ ...config, init }, almacen],
  );
  const respuestas = { "/v1/center/catalogo": { status: 200, json: catalogo }, "/v1/yo": { status: 200, json: { nombre: "Ana" } }, ...servicio };
  const pedidas = [];
  if (api === API) {
    await pagina.route(API + "/**", async (ruta) => {
      const pet = ruta.request();
      if (pet.method() === "OPTIONS") return ruta.fulfill({ status: 204, headers: CORS });
      const camino = new URL(pet.url()).pathname;
      pedidas.push({ camino, cabeceras: pet.headers(), metodo: pet.method() });
      let r = respuestas[camino];
      if (typeof r === "function") r = await r(pet);
      if (r === undefined) return ruta.fulfill({ status: 404, headers: CORS, body: "" });
      if (r === "red") return ruta.abort("connectionrefused");
      if (r === "nunca") return; // left hanging: only the page's own time limit ends it
      return ruta.fulfill({
        status: r.status ?? 200,
        headers: { ...CORS, "content-type": "application/json" },
        body: r.json !== undefined ? JSON.stringify(r.json) : (r.cuerpo ?? ""),
      });
    });
  }
  // origen: the page served from that origin instead (WebView2's
  // https://juce.backend), its files still the static server's.
  if (origen)
    await pagina.route(origen + "/**", async (ruta) => {
      const u = new URL(ruta.request().url());
      const r = await fetch(entorno.servidor.url + u.pathname + u.search);
      return ruta.fulfill({ status: r.status, headers: { "content-type": r.headers.get("content-type") ?? "" }, body: Buffer.from(await r.arrayBuffer()) });
    });
  if (reloj) await pagina.clock.install();
  if (preparar) await preparar(pagina);
  await pagina.goto((origen ?? entorno.servidor.url) + "/", { waitUntil: "domcontentloaded" });
  await esperarCarga(pagina);
  return { pagina, contexto, pedidas, fuentes, cerrar: () => contexto.close() };
}

// The first load has ended when `estado` was asked, the list no longer shows
// the loading text and the refresh button stopped turning: by then any toast
// the load ends with is on screen, so a test's own toast cannot race it.
export async function esperarCarga(pagina) {
  await pagina.waitForFunction(
    () =>
      window.__mock?.llamadasA("estado").length > 0 &&
      document.getElementById("lista").textContent !== "Cargando el catálogo…" &&
      !document.getElementById("refrescar").classList.contains("girando"),
  );
}

export const textoDe = (pagina, selector) => pagina.locator(selector).innerText();
export const filas = (pagina) => pagina.locator(".fila").evaluateAll((fs) => fs.map((f) => f.dataset.sku));
// The toast on screen as "title / text" (text empty when there is none).
export const toast = (pagina) =>
  pagina.locator("#toast").evaluate((t) => t.querySelector("b").textContent + " / " + (t.querySelector("span")?.textContent ?? ""));

// The development service (its binary from VELMORAND_SERVICIO), on a free
// port, with fresh data, answering CORS for the test server's origin, with its
// control interface and the token it prints for it.
export async function arrancarServicio(origen, opciones = []) {
  const binario = process.env.VELMORAND_SERVICIO;
  if (!binario) throw new Error("VELMORAND_SERVICIO no dice dónde está velmorand-servicio");
  const datos = fs.mkdtempSync(path.join(os.tmpdir(), "velmorand-servicio-"));
  const proceso = spawn(binario, ["--puerto", "0", "--datos", datos, "--origen", origen, "--control", ...opciones], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const [url, ficha] = await new Promise((resolver, rechazar) => {
    let salida = "";
    proceso.stdout.on("data", (d) => {
      salida += d;
      const m = /Escuchando en (http:\/\/127\.0\.0\.1:\d+)\n.*Ficha de control: ([0-9a-f]+)\n/s.exec(salida);
      if (m) resolver([m[1], m[2]]);
    });
    proceso.on("exit", (codigo) => rechazar(new Error("velmorand-servicio terminó con " + codigo)));
  });
  const pedir = async (ruta, cuerpo) => {
    const r = await fetch(url + ruta, {
      method: cuerpo === undefined ? "GET" : "POST",
      headers: { "content-type": "application/json", ...(ruta.startsWith("/control/") ? { "x-velmorand-control": ficha } : {}) },
      body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    });
    return r.json();
  };
  return {
    url,
    ficha,
    pedir,
    control: (accion, cuerpo = {}) => pedir("/control/" + accion, cuerpo),
    async terminar() {
      if (proceso.exitCode === null) {
        const fin = new Promise((r) => proceso.once("exit", r));
        proceso.kill("SIGTERM");
        await fin;
      }
      fs.rmSync(datos, { recursive: true, force: true });
    },
  };
}

// Starts a request in the page and returns once its time limit is running;
// the outcome lands in window.__respuesta (and the promise in window.__lento).
export const pedirSinEsperar = (pagina, ruta) =>
  pagina.evaluate(async (r) => {
    const { api } = await import("/js/servicio.js");
    window.__lento = api(r).then(() => "respondió", (e) => [e.message, e.estado]);
    window.__lento.then((x) => (window.__respuesta = x));
  }, ruta);

