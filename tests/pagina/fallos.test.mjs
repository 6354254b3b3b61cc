// Answers the page must not believe, answers that come late, catalogues with
// repeated skus, versions read as the native side reads them, jobs asked
// twice, and the odd states of a catalogue, the disk and the account.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { arrancar, abrirPagina, CATALOGO, API, copia, movidos, filas, textoDe, toast } from "./comun.mjs";

const aqui = path.dirname(fileURLToPath(import.meta.url));
const VERSIONES = JSON.parse(fs.readFileSync(path.join(aqui, "../comun/versiones.json"), "utf8"));

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const llamadas = (pagina, nombre) => pagina.evaluate((n) => window.__mock.llamadasA(n).map((l) => l.args), nombre);
const cuantas = (pagina, nombre) => pagina.evaluate((n) => window.__mock.llamadasA(n).length, nombre);
const sinToast = (pagina) => pagina.evaluate(() => document.getElementById("toast")?.remove());
const emitir = (pagina, ev) =>
  pagina.evaluate((e) => window.__mock.emitir({ mensaje: "", tarea: "instalar", avance: 0, ...e }), ev);

// Presses the refresh button and waits until that load has ended.
async function recargar(pagina) {
  const antes = await cuantas(pagina, "estado");
  await pagina.click("#refrescar");
  await pagina.waitForFunction(
    (n) => window.__mock.llamadasA("estado").length > n && !document.getElementById("refrescar").classList.contains("girando"),
    antes,
  );
}

test("while a refresh asks the disk, the list on screen stays whole, even when the catalogue reorders it", async () => {
  let respuesta = { status: 200, json: CATALOGO };
  const { pagina, cerrar } = await abrirPagina(entorno, { servicio: { "/v1/center/catalogo": () => respuesta } });
  assert.deepEqual(await filas(pagina), ["torvela", "quendra", "orla", "sauvrenik"]);
  const otra = copia(CATALOGO);
  otra.plugins.reverse();
  respuesta = { status: 200, json: otra };
  await pagina.evaluate(() => window.__mock.retener("estado"));
  const antes = await cuantas(pagina, "estado");
  await pagina.click("#refrescar");
  await pagina.waitForFunction((n) => window.__mock.llamadasA("estado").length > n, antes);
  await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const enPantalla = () => pagina.locator("#lista .fila").evaluateAll((fs) => fs.filter((f) => f.checkVisibility()).map((f) => f.dataset.sku));
  assert.deepEqual(await enPantalla(), ["torvela", "quendra", "orla", "sauvrenik"]);
  await pagina.evaluate(() => window.__mock.soltar("estado"));
  await pagina.waitForFunction(() => !document.getElementById("refrescar").classList.contains("girando"));
  assert.deepEqual(await enPantalla(), ["torvela", "orla", "quendra", "sauvrenik"]);
  await cerrar();
});

// 2xx answers that are no catalogue: a login portal's page, nothing, the wrong shapes.
const NO_CATALOGOS = [
  ["portal", { status: 200, cuerpo: "<!doctype html><title>Hotel</title><form>Acepta las condiciones</form>" }],
  ["204", { status: 204, cuerpo: "" }],
  ["lista vacía", { status: 200, json: [] }],
  ["plugins null", { status: 200, json: { plugins: null } }],
  ["null", { status: 200, json: null }],
  ["un número", { status: 200, json: 42 }],
  ["plugins objeto", { status: 200, json: { plugins: {}, categorias: ["REVERB"] } }],
  ["sin categorías", { status: 200, json: { plugins: CATALOGO.plugins } }],
  ["categorías texto", { status: 200, json: { plugins: CATALOGO.plugins, categorias: "REVERB" } }],
];

test("a 2xx answer that is no catalogue is a failed fetch: what is shown and stored stays", async () => {
  let respuesta = { status: 200, json: CATALOGO };
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { estado: { instalados: { "Quendra.vst3": "2.0.0" } } },
    servicio: { "/v1/center/catalogo": () => respuesta },
  });
  const guardado = await pagina.evaluate(() => localStorage.getItem("catalogo"));
  assert.equal(guardado, JSON.stringify(CATALOGO));
  for (const [nombre, r] of NO_CATALOGOS) {
    respuesta = r;
    await recargar(pagina);
    assert.deepEqual(await filas(pagina), ["torvela", "quendra", "orla", "sauvrenik"], nombre);
    assert.equal(await pagina.locator('#nav [data-vista="mios"] .num').innerText(), "1", nombre);
    assert.equal(await pagina.evaluate(() => localStorage.getItem("catalogo")), guardado, nombre);
    assert.equal(await pagina.locator("#avisos .aviso-red").count(), 1, nombre);
    assert.equal(await pagina.evaluate(async () => (await import("/js/estado.js")).S.sinRed), true, nombre);
  }
  // A real catalogue again clears the notice.
  respuesta = { status: 200, json: CATALOGO };
  await recargar(pagina);
  assert.equal(await pagina.locator("#avisos .aviso-red").count(), 0);
  await cerrar();
});

test("at start-up a 2xx answer that is no catalogue falls back to the stored copy", async () => {
  for (const [nombre, r] of NO_CATALOGOS.slice(0, 4)) {
    const { pagina, cerrar } = await abrirPagina(entorno, {
      almacen: JSON.stringify(CATALOGO),
      servicio: { "/v1/center/catalogo": r },
    });
    assert.deepEqual(await filas(pagina), ["torvela", "quendra", "orla", "sauvrenik"], nombre);
    assert.equal(await pagina.evaluate(() => localStorage.getItem("catalogo")), JSON.stringify(CATALOGO), nombre);
    assert.equal(await pagina.locator("#avisos .aviso-red").count(), 1, nombre);
    await cerrar();
  }
  // A stored copy that is no catalogue is no copy.
  const { pagina, cerrar } = await abrirPagina(entorno, { almacen: "{\"plugins\":null}", servicio: { "/v1/center/catalogo": "red" } });
  assert.equal(await textoDe(pagina, "#lista"), "No se pudo cargar el catálogo. Revisa tu internet y toca «Buscar actualizaciones».");
  await cerrar();
});

test("a sign-in answer without a token is an error in the dialog: nothing stored, nobody greeted", async () => {
  const casos = [
    ["sin token", { status: 200, json: { cliente: { email: "ana@correo.com", nombre: "Ana" } } }],
    ["token vacío", { status: 200, json: { token: "", cliente: { nombre: "Ana" } } }],
    ["token objeto", { status: 200, json: { token: { a: 1 }, cliente: { nombre: "Ana" } } }],
    ["token número", { status: 200, json: { token: 7 } }],
    ["no es JSON", { status: 200, cuerpo: "<html>Bienvenido al hotel</html>" }],
    ["null", { status: 200, json: null }],
    ["lista", { status: 200, json: ["tok"] }],
  ];
  let respuesta;
  const { pagina, cerrar } = await abrirPagina(entorno, { servicio: { "/v1/sesion/entrar": () => respuesta } });
  await sinToast(pagina);
  for (const [nombre, r] of casos) {
    respuesta = r;
    await pagina.click("#cuenta");
    await pagina.fill("#sEmail", "ana@correo.com");
    await pagina.fill("#sPass", "secreto");
    await pagina.click("#sOk");
    await pagina.waitForFunction(() => document.getElementById("sMsg")?.textContent !== "" && !document.getElementById("sOk").disabled);
    const linea = await pagina.locator("#sMsg").evaluate((m) => [m.classList.contains("error"), m.textContent]);
    assert.equal(linea[0], true, nombre);
    assert.match(linea[1], /\S/, nombre);
    assert.equal(await pagina.locator(".modal #sEmail").count(), 1, nombre);
    assert.equal(await pagina.locator("#toast").count(), 0, nombre);
    assert.deepEqual(await llamadas(pagina, "guardarSesion"), [], nombre);
    assert.equal(await pagina.evaluate(async () => (await import("/js/estado.js")).S.sesion), null, nombre);
    await pagina.keyboard.press("Escape");
  }
  assert.equal(await pagina.locator("#cuenta").innerText(), "?\nIniciar sesión");
  await cerrar();
});

// Each case opens a dialog whose answer is held back, opens another dialog
// meanwhile, lets the answer go and expects the other dialog untouched.
test("late answers touch only the dialog that asked, while it is open", async () => {
  const casos = [
    {
      nombre: "guardarAjustes tardío y el inicio de sesión abierto",
      antes: async (pagina) => {
        await pagina.click("#ajustes");
        await pagina.waitForSelector("#aOk");
        await pagina.click('.opcion[data-carpeta="sistema"]');
        await pagina.evaluate(() => window.__mock.retener("guardarAjustes"));
        await pagina.click("#aOk");
        await pagina.keyboard.press("Escape");
      },
      suelta: "guardarAjustes",
    },
    {
      nombre: "ajustes tardío y el inicio de sesión abierto",
      antes: async (pagina) => {
        await pagina.evaluate(() => window.__mock.retener("ajustes"));
        await pagina.click("#ajustes");
      },
      suelta: "ajustes",
    },
  ];
  for (const c of casos) {
    const { pagina, cerrar } = await abrirPagina(entorno);
    await c.antes(pagina);
    await pagina.click("#cuenta");
    await pagina.fill("#sEmail", "ana@correo.com");
    const antes = await cuantas(pagina, c.suelta);
    await pagina.evaluate((n) => window.__mock.soltar(n), c.suelta);
    await pagina.waitForFunction((n) => window.__mock.llamadasA(n).every((l) => l.respondida), c.suelta);
    await pagina.waitForTimeout(50);
    assert.ok(antes > 0, c.nombre);
    assert.equal(await pagina.locator(".modal").count(), 1, c.nombre);
    assert.equal(await pagina.inputValue(".modal #sEmail"), "ana@correo.com", c.nombre);
    await cerrar();
  }
});

test("a late account answer neither replaces nor closes the dialog opened meanwhile", async () => {
  let soltar;
  let veces = 0;
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { sesion: { token: "t", email: "ana@correo.com" } },
    servicio: {
      "/v1/yo": async () => {
        if (++veces > 1) await new Promise((r) => (soltar = r));
        return { status: 200, json: { nombre: "Ana" } };
      },
    },
  });
  await sinToast(pagina);
  await pagina.click("#cuenta"); // asks /v1/yo, which hangs
  while (!soltar) await new Promise((r) => setTimeout(r, 10));
  await pagina.click("#ajustes");
  await pagina.waitForSelector("#aOk");
  soltar();
  await pagina.waitForTimeout(200);
  assert.equal(await pagina.locator(".modal #aOk").count(), 1);
  assert.equal(await pagina.locator(".modal .cuenta-datos").count(), 0);

  // Signing out late: the settings dialog opened meanwhile stays open.
  await pagina.keyboard.press("Escape");
  await pagina.click("#cuenta");
  await pagina.waitForSelector("#cSalir");
  await pagina.evaluate(() => window.__mock.retener("cerrarSesion"));
  await pagina.click("#cSalir");
  await pagina.keyboard.press("Escape");
  await pagina.click("#ajustes");
  await pagina.waitForSelector("#aOk");
  await pagina.evaluate(() => window.__mock.soltar("cerrarSesion"));
  await pagina.waitForFunction(() => window.__mock.llamadasA("cerrarSesion").every((l) => l.respondida));
  await pagina.waitForTimeout(50);
  assert.equal(await pagina.locator(".modal #aOk").count(), 1);
  await cerrar();
});

test("a repeated sku keeps its first entry, for rows, counts and jobs", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.plugins.push(
    { ...catalogo.plugins[0], nombre: "Torvela impostor", bundle: "Impostor.vst3", archivo: "paquetes/Impostor.zip", sha256: "ff", version: "9.0" },
    { ...catalogo.plugins[3], nombre: "Orla bis", bundle: "OrlaBis.vst3" },
  );
  const { pagina, cerrar } = await abrirPagina(entorno, {
    catalogo,
    config: { trabajos: "manual", estado: { instalados: { "Torvela.vst3": "1.9.0", "Impostor.vst3": "1.0" } } },
  });
  assert.deepEqual(await filas(pagina), ["torvela", "quendra", "orla", "sauvrenik"]);
  assert.deepEqual(await pagina.locator(".fila .texto-nombre").allInnerTexts(), ["Torvela", "Quendra", "Orla", "Sauvrenik"]);
  assert.equal(await pagina.locator('#nav [data-vista="todos"] .num').innerText(), "5");
  assert.equal(await pagina.locator('#nav [data-vista="act"] .pill').innerText(), "1");
  const [skus, nombres] = (await llamadas(pagina, "estado"))[0];
  assert.deepEqual(skus, ["torvela", "quendra", "sauvrenik", "orla", "perdido"]);
  assert.ok(!nombres.includes("Impostor.vst3") && !nombres.includes("OrlaBis.vst3"), JSON.stringify(nombres));
  await pagina.click("#estado-torvela button");
  const [[pedido]] = await llamadas(pagina, "instalar");
  assert.deepEqual([pedido.bundle, pedido.url, pedido.sha256, pedido.version],
    ["Torvela.vst3", API + "/v1/descargas/paquetes/Torvela%201.10.zip", "aa", "1.10.0"]);
  await cerrar();
});

test("versions compare as the native side compares them, and the rows follow", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  const obtenidos = await pagina.evaluate(async (casos) => {
    const { compararVersiones } = await import("/js/versiones.js");
    return casos.map((c) => compararVersiones(c.a, c.b));
  }, VERSIONES);
  assert.deepEqual(
    obtenidos.map((r, n) => [VERSIONES[n].a, VERSIONES[n].b, r]),
    VERSIONES.map((c) => [c.a, c.b, c.resultado]),
  );
  await cerrar();
  // Installed 1.2.10-beta against the catalogue's 1.2.9: no downgrade offered.
  const catalogo = copia(CATALOGO);
  catalogo.plugins[2].version = "1.2.9";
  const otra = await abrirPagina(entorno, { catalogo, config: { estado: { instalados: { "Sauvrenik.vst3": "1.2.10-beta" } } } });
  assert.equal(await otra.pagina.locator("#estado-sauvrenik").innerText(), "INSTALADO");
  assert.equal(await otra.pagina.locator('#nav [data-vista="act"] .num').innerText(), "0");
  await otra.cerrar();
});

test("the move list and its wording leave out plug-ins with a job under way", async () => {
  const USUARIO = "/home/prueba/.vst3", SISTEMA = "/usr/local/lib/vst3";
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: {
      trabajos: "manual",
      estado: {
        carpeta: USUARIO,
        instalados: { "Torvela.vst3": "1.9.0", "Quendra.vst3": "2.0.0", "Orla.vst3": "1.0.0" },
        ubicaciones: { "Torvela.vst3": [USUARIO], "Quendra.vst3": [USUARIO], "Orla.vst3": [USUARIO] },
      },
    },
  });
  await sinToast(pagina);
  await pagina.click("#estado-torvela button"); // an update under way
  await pagina.click("#ajustes");
  await pagina.waitForSelector("#aOk");
  await pagina.click('.opcion[data-carpeta="sistema"]');
  assert.equal(await pagina.locator("#aMoverC").innerText(), "Mover los 2 plugins instalados a la nueva carpeta (Quendra, Orla)");
  await pagina.check("#aMover");
  await pagina.click("#aOk");
  await pagina.waitForSelector("#toast");
  assert.deepEqual(movidos(await llamadas(pagina, "mover")), [[[{ sku: "quendra", bundle: "Quendra.vst3" }, { sku: "orla", bundle: "Orla.vst3" }]]]);
  assert.equal(await toast(pagina), "Carpeta guardada / Moviendo los 2 plugins a " + SISTEMA + "…");
  // The update goes on in its row; the batch ends with its two moves.
  assert.equal(await pagina.locator("#estado-torvela .etiquetas span").first().innerText(), "En espera…");
  await emitir(pagina, { sku: "quendra", fase: "listo", avance: 1, tarea: "mover" });
  await emitir(pagina, { sku: "orla", fase: "listo", avance: 1, tarea: "mover" });
  await pagina.waitForFunction(() => document.getElementById("toast")?.textContent.startsWith("Se movieron"));
  await cerrar();
});

test("jobs that start or end while the settings are open: only the named and idle plug-ins move", async () => {
  const USUARIO = "/home/prueba/.vst3";
  const NOMBRA = (n, lista) => "Mover los " + n + " plugins instalados a la nueva carpeta (" + lista + ")";
  const casos = [
    // Busy when the dialog opened (not named), idle by the time of saving.
    { antes: "descargando", durante: "listo", texto: NOMBRA(2, "Quendra, Sauvrenik") },
    // Idle when the dialog opened (named), a job queued earlier comes up meanwhile.
    { antes: null, durante: "cola", texto: NOMBRA(3, "Quendra, Sauvrenik, Orla") },
  ];
  for (const c of casos) {
    const { pagina, cerrar } = await abrirPagina(entorno, {
      config: {
        trabajos: "manual",
        estado: {
          carpeta: USUARIO,
          instalados: { "Quendra.vst3": "2.0.0", "Orla.vst3": "1.0.0", "Sauvrenik.vst3": "1.2" },
          ubicaciones: { "Quendra.vst3": [USUARIO], "Orla.vst3": [USUARIO], "Sauvrenik.vst3": [USUARIO] },
        },
      },
    });
    if (c.antes) await emitir(pagina, { sku: "orla", fase: c.antes, avance: 0.5 });
    await pagina.click("#ajustes");
    await pagina.waitForSelector("#aOk");
    await pagina.click('.opcion[data-carpeta="sistema"]');
    assert.equal(await pagina.locator("#aMoverC").innerText(), c.texto, JSON.stringify(c));
    await pagina.check("#aMover");
    await emitir(pagina, { sku: "orla", fase: c.durante, avance: 1 });
    await pagina.waitForTimeout(30);
    await pagina.click("#aOk");
    await pagina.waitForFunction(() => document.getElementById("toast")?.textContent.startsWith("Carpeta guardada"));
    assert.deepEqual(movidos(await llamadas(pagina, "mover")), [[[{ sku: "quendra", bundle: "Quendra.vst3" }, { sku: "sauvrenik", bundle: "Sauvrenik.vst3" }]]], JSON.stringify(c));
    assert.match(await toast(pagina), /^Carpeta guardada \/ Moviendo los 2 plugins a /);
    await cerrar();
  }
});

test("a row with a job under way offers no new job, and one load runs at a time", async () => {
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, {
    config: { trabajos: "manual", estado: { instalados: { "Torvela.vst3": "1.9.0", "Sauvrenik.vst3": "1.1", "Orla.vst3": "1.0.0" } } },
  });
  await sinToast(pagina);
  // A double click on "Actualizar todo" asks each install once.
  await pagina.dblclick("#actualizarTodo");
  await pagina.waitForTimeout(50);
  assert.deepEqual((await llamadas(pagina, "instalar")).map(([d]) => d.sku), ["torvela", "sauvrenik"]);
  await pagina.click("#avisos >> text=Actualizar todo");
  await pagina.evaluate(() => document.querySelector('[data-accion="verNovedades"]').click());
  await pagina.click(".modal [data-actualizar]");
  assert.equal(await cuantas(pagina, "instalar"), 2);

  // At 60 % the row's menu offers neither reinstalling nor uninstalling.
  await emitir(pagina, { sku: "torvela", fase: "descargando", avance: 0.6 });
  await pagina.click('.fila[data-sku="torvela"] .mas');
  assert.deepEqual(await pagina.locator(".menu button").allInnerTexts(), ["Ver en velmorand.com", "Novedades de la versión 1.10.0"]);
  await pagina.keyboard.press("Escape");
  assert.equal((await pagina.locator("#estado-torvela .etiquetas span").allInnerTexts()).join(" "), "Descargando… 60 %");

  // While an uninstall runs, its row starts nothing else.
  await pagina.evaluate(() => window.__mock.retener("desinstalar"));
  await pagina.click('.fila[data-sku="orla"] .mas');
  await pagina.click(".menu >> text=Desinstalar");
  await pagina.click('.fila[data-sku="orla"] .mas');
  assert.deepEqual(await pagina.locator(".menu button").allInnerTexts(), ["Ver en velmorand.com"]);
  await pagina.keyboard.press("Escape");
  await pagina.evaluate(() => window.__mock.soltar("desinstalar"));
  await pagina.waitForSelector("#toast");
  assert.deepEqual(await llamadas(pagina, "desinstalar"), [[["Orla.vst3"]]]);

  // A double press on the refresh button runs one load.
  const catalogos = () => pedidas.filter((p) => p.camino === "/v1/center/catalogo").length;
  const antes = [catalogos(), await cuantas(pagina, "estado")];
  await pagina.dblclick("#refrescar");
  await pagina.waitForFunction(() => !document.getElementById("refrescar").classList.contains("girando"));
  await pagina.waitForTimeout(100);
  assert.deepEqual([catalogos(), await cuantas(pagina, "estado")], [antes[0] + 1, antes[1] + 1]);
  await cerrar();

  // An update asked during an uninstall of the same plug-in is not sent.
  const otra = await abrirPagina(entorno, { config: { trabajos: "manual", estado: { instalados: { "Torvela.vst3": "1.9.0" } } } });
  await sinToast(otra.pagina);
  await otra.pagina.evaluate(() => window.__mock.retener("desinstalar"));
  await otra.pagina.click('.fila[data-sku="torvela"] .mas');
  await otra.pagina.click(".menu >> text=Desinstalar");
  await otra.pagina.evaluate(() => document.querySelector("#estado-torvela button").click());
  await otra.pagina.evaluate(() => document.querySelector('[data-accion="actualizarTodo"]').click());
  await otra.pagina.waitForTimeout(30);
  assert.equal(await cuantas(otra.pagina, "instalar"), 0);
  await otra.pagina.evaluate(() => window.__mock.soltar("desinstalar"));
  await otra.pagina.waitForSelector("#toast");
  await otra.cerrar();
});

test("odd catalogues: no categories, unlisted categories, a category gone, the banner's segment", async () => {
  // A catalogue that groups nothing lists every plug-in.
  const sinGrupos = { ...copia(CATALOGO), categorias: [] };
  let { pagina, cerrar } = await abrirPagina(entorno, { catalogo: sinGrupos });
  assert.deepEqual(await filas(pagina), ["torvela", "quendra", "sauvrenik", "orla", "perdido"]);
  await cerrar();

  let respuesta = { status: 200, json: CATALOGO };
  ({ pagina, cerrar } = await abrirPagina(entorno, {
    config: { estado: { instalados: { "Quendra.vst3": "2.0.0", "Orla.vst3": "1.0.0" } } },
    servicio: { "/v1/center/catalogo": () => respuesta },
  }));
  // A search that only matches a plug-in of an unlisted category says so.
  await pagina.fill("#buscar", "perdido");
  assert.equal(await textoDe(pagina, "#lista"), "No hay plugins con ese nombre.");
  await pagina.fill("#buscar", "");
  // The selected category disappears on refresh: back to all of them.
  await pagina.selectOption("#categoria", "SINTES");
  const sinSintes = copia(CATALOGO);
  sinSintes.categorias = ["REVERB", "DINAMICA"];
  respuesta = { status: 200, json: sinSintes };
  await recargar(pagina);
  assert.equal(await pagina.inputValue("#categoria"), "");
  assert.deepEqual(await filas(pagina), ["torvela", "sauvrenik"]);
  // The banner's button shows its view under the segment that has it.
  respuesta = { status: 200, json: CATALOGO };
  await recargar(pagina);
  await pagina.click('#seg [data-seg="sin"]');
  await pagina.click("#banner button");
  assert.equal(await textoDe(pagina, "#titulo"), "Novedades");
  assert.deepEqual(await filas(pagina), ["quendra", "orla"]);
  await cerrar();
});

test("odd values: sizes, empty versions, missing pictures, errors that are objects, avatar letters", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.plugins[0].tamano = -5; // torvela
  catalogo.plugins[1].tamano = "1e400"; // quendra
  catalogo.plugins[3].tamano = -0.01; // orla
  delete catalogo.plugins[1].imagen;
  catalogo.plugins[3].imagen = "";
  catalogo.plugins[2].version = ""; // sauvrenik, not installed
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, {
    catalogo,
    config: { trabajos: "manual", estado: { instalados: { "Torvela.vst3": "" } }, respuestas: { desinstalar: [{ ok: false, error: { codigo: 3 } }] } },
    servicio: { "/v1/sesion/entrar": { status: 500, json: { error: { mensaje: "x" } } } },
  });
  await pagina.waitForTimeout(100);
  assert.deepEqual(await pagina.locator(".fila .tamano").allInnerTexts(), ["0.0 MB", "0.0 MB", "0.0 MB", "1.0 MB"]);
  const versiones = await pagina.locator(".fila .version-fila").allInnerTexts();
  for (const v of versiones) assert.notEqual(v.trim(), "v", JSON.stringify(versiones));
  assert.equal(versiones[1], "v2.0.0");
  // No request for a picture without a path; a drawn placeholder instead.
  assert.equal(pedidas.filter((p) => p.camino === "/v1/descargas/").length, 0);
  for (const sku of ["quendra", "orla"]) {
    assert.equal(await pagina.locator(`.fila[data-sku="${sku}"] img`).count(), 0, sku);
    assert.equal(await pagina.locator(`.fila[data-sku="${sku}"] .miniatura`).isVisible(), true, sku);
  }
  // Errors that are objects never read "[object Object]".
  await emitir(pagina, { sku: "quendra", fase: "error", mensaje: { texto: "no" } });
  await pagina.waitForSelector("#toast");
  assert.equal(await pagina.locator(".fila[data-sku=quendra] .error-fila").innerText(), "No se pudo terminar.");
  const textos = async () => pagina.evaluate(() => document.body.innerText);
  assert.doesNotMatch(await textos(), /object Object/);
  await pagina.click('.fila[data-sku="torvela"] .mas');
  await pagina.click(".menu >> text=Desinstalar");
  await pagina.waitForFunction(() => document.getElementById("toast")?.textContent.startsWith("No se pudo desinstalar"));
  assert.doesNotMatch(await textos(), /object Object/);
  await pagina.click("#cuenta");
  await pagina.fill("#sEmail", "ana@correo.com");
  await pagina.click("#sOk");
  await pagina.waitForFunction(() => document.getElementById("sMsg").textContent !== "");
  assert.equal(await pagina.locator("#sMsg").innerText(), "Error 500");
  await cerrar();

  // The avatar shows the first character of the trimmed name, as one character.
  const letras = [["🎹 Ana", "🎹"], ["ßeta", "ß"], [" ana", "A"], ["   ", "L"], ["élan", "É"]];
  for (const [nombre, letra] of letras) {
    const abierta = await abrirPagina(entorno, {
      config: { sesion: { token: "t", email: "lu@correo.com" } },
      servicio: { "/v1/yo": { status: 200, json: { nombre } } },
    });
    assert.equal(await abierta.pagina.locator("#cuenta .avatar").innerText(), letra, nombre);
    await abierta.cerrar();
  }
});
