// The page against the development service: its demo catalogue across
// origins, a 500 without a body, a reply slower than the time limit, and a
// session the service stops accepting.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, arrancarServicio, filas, pedirSinEsperar, textoDe, toast } from "./comun.mjs";

let entorno, servicio;
before(async () => {
  entorno = await arrancar();
  servicio = await arrancarServicio(entorno.servidor.url);
});
after(async () => {
  await servicio?.terminar();
  await entorno?.terminar();
});
beforeEach(() => servicio.control("normal"));

const conServicio = (config = {}) => ({ ...config, init: { api: [servicio.url] } });
const pedir = (pagina, ruta) =>
  pagina.evaluate(async (r) => {
    const { api } = await import("/js/servicio.js");
    return api(r).then(() => "respondió", (e) => [e.message, e.estado]);
  }, ruta);

test("the demo catalogue is listed by category and stored", async () => {
  const catalogo = await servicio.pedir("/v1/center/catalogo");
  const { pagina, cerrar } = await abrirPagina(entorno, { config: conServicio() });
  const esperadas = catalogo.categorias.flatMap((c) => catalogo.plugins.filter((p) => p.categoria === c).map((p) => p.sku));
  assert.ok(esperadas.length > 0);
  assert.deepEqual(await filas(pagina), esperadas);
  assert.equal(await textoDe(pagina, "#subtitulo"), catalogo.plugins.length + " plugins");
  assert.equal(await pagina.locator("#avisos .aviso-red").count(), 0);
  const miniatura = await pagina.locator(".fila img").first().getAttribute("src");
  assert.ok(miniatura.startsWith(servicio.url + "/v1/descargas/"), miniatura);
  await pagina.waitForFunction(() => localStorage.getItem("catalogo") !== null);
  await cerrar();
});

test("a 500 without a body fails with its status; the page falls back to its copy", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: conServicio() });
  await pagina.waitForFunction(() => localStorage.getItem("catalogo") !== null);
  await servicio.control("fallos", { error500: ["catalogo"] });
  assert.deepEqual(await pedir(pagina, "/v1/center/catalogo"), ["Error 500", 500]);
  await pagina.reload();
  await pagina.waitForSelector("#avisos .aviso-red");
  assert.ok((await filas(pagina)).length > 0);
  await cerrar();
});

test("a reply slower than 20 seconds fails as no connection", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: conServicio(), reloj: true });
  await servicio.control("fallos", { demora: ["catalogo"], demoraMs: 30000 });
  await pedirSinEsperar(pagina, "/v1/center/catalogo");
  await pagina.clock.fastForward(19000);
  assert.equal(await pagina.evaluate(() => window.__respuesta), undefined);
  await pagina.clock.fastForward(1001);
  assert.deepEqual(await pagina.evaluate(() => window.__lento), ["Sin conexión con Velmorand. Revisa tu internet.", 0]);
  await cerrar();
});

test("a session the service stops accepting is removed with the expiry toast", async () => {
  const entrada = await servicio.pedir("/v1/sesion/entrar", {
    email: "demo@velmorand.com", contrasena: "velmorand-demo", dispositivo: "pruebas",
  });
  assert.ok(entrada.token);
  const sesion = { token: entrada.token, email: entrada.cliente.email };
  const { pagina, cerrar } = await abrirPagina(entorno, { config: conServicio({ sesion }) });
  assert.equal(await pagina.evaluate(async () => (await import("/js/estado.js")).S.yo?.nombre), "Cliente Demo");
  assert.match(await textoDe(pagina, "#subtitulo"), / · estudio$/);

  await servicio.control("caducar", { email: "demo@velmorand.com" });
  await pagina.click("#refrescar");
  await pagina.waitForFunction(() => window.__mock.llamadasA("cerrarSesion").length === 1);
  await pagina.waitForFunction(() => document.getElementById("toast")?.textContent.startsWith("Tu sesión venció"));
  assert.equal(await toast(pagina), "Tu sesión venció / Entra de nuevo para ver tus plugins.");
  assert.doesNotMatch(await textoDe(pagina, "#subtitulo"), /estudio/);
  await cerrar();
});

test("the service's newer program: each platform's Descargar opens an installer the service serves", async () => {
  const { center } = await servicio.pedir("/v1/center/catalogo");
  for (const plataforma of ["linux", "windows"]) {
    const config = conServicio();
    config.init.__juce__platform = [plataforma];
    const { pagina, cerrar } = await abrirPagina(entorno, { config });
    await pagina.click("#avisos >> text=Descargar");
    await pagina.waitForFunction(() => window.__mock.llamadasA("abrir").length === 1);
    const [direccion] = await pagina.evaluate(() => window.__mock.llamadasA("abrir")[0].args);
    assert.equal(direccion, servicio.url + "/v1/descargas/" + center.archivos[plataforma], plataforma);
    const respuesta = await fetch(direccion);
    assert.equal(respuesta.status, 200, plataforma);
    assert.ok((await respuesta.arrayBuffer()).byteLength > 0, plataforma);
    assert.equal(await pagina.locator("#toast.mal").count(), 0, plataforma);
    await cerrar();
  }
});
