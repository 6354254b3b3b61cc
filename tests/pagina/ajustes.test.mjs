// The settings dialog: its options and the "ACTUAL" tag, the folder dialog,
// the move check box and its wordings, saving with and without moves, and
// the failures.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, CATALOGO, copia, movidos, toast } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const SISTEMA = "/usr/local/lib/vst3";
const USUARIO = "/home/prueba/.vst3";

// An answer of `ajustes` as the native side builds it on Linux.
function ajustes(modo, carpeta, otra = "", otraAdmin = false) {
  return {
    modo, carpeta, configurado: true, plataforma: "Linux",
    opciones: {
      sistema: { ruta: SISTEMA, requiereAdmin: true },
      usuario: { ruta: USUARIO, requiereAdmin: false },
      otra: { ruta: otra, requiereAdmin: otraAdmin },
    },
  };
}

async function abrirAjustes(opciones = {}) {
  const abierta = await abrirPagina(entorno, { ...opciones, config: { trabajos: "manual", ...opciones.config } });
  await abierta.pagina.click("#ajustes");
  await abierta.pagina.waitForSelector("#aOk");
  return abierta;
}

// Each option row as [value, selected, tagged, path line, permission note].
const opcionesDe = (pagina) =>
  pagina.locator(".opcion").evaluateAll((fs) =>
    fs.map((f) => [
      f.dataset.carpeta,
      f.classList.contains("on") && f.querySelector("input").checked,
      f.querySelector(".tag.act")?.textContent ?? "",
      f.querySelector(".ruta").textContent,
      f.querySelector(".permiso").textContent,
    ]),
  );

const casilla = (pagina) =>
  pagina.locator("#aMoverC").evaluate((c) => (c.classList.contains("oculto") ? null : c.textContent));

const llamadas = (pagina, nombre) => pagina.evaluate((n) => window.__mock.llamadasA(n).map((l) => l.args), nombre);

test("per-user mode without earlier folders; choosing another folder and cancelling the folder dialog", async () => {
  const { pagina, cerrar } = await abrirAjustes({ config: { estado: { carpeta: USUARIO } } });
  assert.equal(await pagina.locator(".modal").evaluate((m) => m.style.width), "620px");
  assert.deepEqual(await opcionesDe(pagina), [
    ["sistema", false, "", SISTEMA, " Linux pide permiso de administrador al instalar ahí."],
    ["usuario", true, "ACTUAL", USUARIO, ""],
    ["otra", false, "", "Ninguna elegida todavía", ""],
  ]);
  assert.equal(await pagina.locator(".actual").innerText(), "Carpeta actual: " + USUARIO);
  assert.equal(await casilla(pagina), null);
  assert.equal(await pagina.locator("#aOk").isEnabled(), true);

  // Selecting "otra" without a path opens the folder dialog at once, from the current folder.
  await pagina.click('.opcion[data-carpeta="otra"]');
  await pagina.waitForFunction(() => window.__mock.llamadasA("elegirCarpeta").length === 1);
  assert.deepEqual(await llamadas(pagina, "elegirCarpeta"), [[USUARIO]]);
  // Cancelled: "otra" stays selected, with nothing to save.
  assert.equal((await opcionesDe(pagina))[2][1], true);
  assert.equal(await pagina.locator("#aOk").isEnabled(), false);

  // "Elegir…" opens the dialog once; its click does not also go through the radio.
  await pagina.click('.opcion[data-carpeta="usuario"]');
  await pagina.click("#aElegir");
  await pagina.waitForFunction(() => window.__mock.llamadasA("elegirCarpeta").length === 2);
  await pagina.waitForTimeout(50);
  assert.equal((await llamadas(pagina, "elegirCarpeta")).length, 2);
  assert.equal((await opcionesDe(pagina))[2][1], true);
  await cerrar();
});

// What each folder is, as it holds where the program runs.
test("the folder options say what is true on Linux, and keep Windows' own texts there", async () => {
  const casos = {
    Linux: [
      ["Para todos los usuarios del equipo", "La carpeta VST3 del equipo, que ven todos los usuarios de esta computadora. Linux pide permiso de administrador al instalar ahí."],
      ["Recomendada — solo para mi usuario", "La carpeta VST3 estándar de tu usuario: la leen los DAW y no pide permisos."],
      ["Otra carpeta…", "Por ejemplo, la carpeta de VST propia de tu DAW."],
    ],
    Windows: [
      ["Recomendada — la leen todos los DAW", "La carpeta VST3 de la computadora. Windows pide permiso de administrador al instalar ahí."],
      ["Solo para mi usuario", "No pide permisos, pero algunos DAW no la revisan."],
      ["Otra carpeta…", "Por ejemplo, la carpeta de VST propia de tu DAW."],
    ],
  };
  for (const [plataforma, esperadas] of Object.entries(casos)) {
    const a = { ...ajustes("usuario", USUARIO), plataforma };
    const { pagina, cerrar } = await abrirAjustes({ config: { respuestas: { ajustes: [a] } } });
    const textos = await pagina.locator(".opcion").evaluateAll((fs) =>
      fs.map((f) => [f.querySelector(".titulo").firstChild.textContent.trim(), f.querySelector(".desc").textContent]));
    assert.deepEqual(textos, esperadas, plataforma);
    await cerrar();
  }
});

test("the ACTUAL tag goes to the option in use, decided once when the dialog opens", async () => {
  const casos = [
    // The computer-wide folder in use with an earlier folder on offer: the earlier one is not tagged.
    { a: ajustes("sistema", SISTEMA, "/srv/VST3"), marcada: "sistema", rutas: [SISTEMA, USUARIO, "/srv/VST3"] },
    // Another folder in use; a trailing separator does not make it another folder.
    { a: ajustes("otra", "/srv/VST3", "/srv/VST3/"), marcada: "otra", rutas: [SISTEMA, USUARIO, "/srv/VST3/"] },
    // An earlier folder equal to the folder in use only counts in "otra" mode.
    { a: ajustes("usuario", USUARIO, USUARIO), marcada: "usuario", rutas: [SISTEMA, USUARIO, USUARIO] },
  ];
  for (const c of casos) {
    const { pagina, cerrar } = await abrirAjustes({ config: { respuestas: { ajustes: [c.a] } } });
    const filas = await opcionesDe(pagina);
    assert.deepEqual(filas.map((f) => f[2] !== ""), filas.map((f) => f[0] === c.marcada), c.marcada);
    assert.deepEqual(filas.map((f) => f[3]), c.rutas, c.marcada);
    assert.deepEqual(filas.map((f) => f[1]), filas.map((f) => f[0] === c.a.modo), c.marcada);
    // Selecting another option moves the highlight, never the tag.
    await pagina.click('.opcion[data-carpeta="sistema"]');
    assert.equal((await opcionesDe(pagina)).find((f) => f[2] !== "")[0], c.marcada);
    await cerrar();
  }
});

test("the move check box: when it shows, its four wordings and whose copies count", async () => {
  const casos = [
    { donde: { "Torvela.vst3": [USUARIO] }, elegir: "sistema", texto: "Mover el plugin instalado a la nueva carpeta (Torvela)" },
    { donde: { "Torvela.vst3": [USUARIO], "Quendra.vst3": [USUARIO, SISTEMA] }, elegir: "sistema",
      texto: "Mover los 2 plugins instalados a la nueva carpeta (Torvela, Quendra)" },
    { donde: { "Quendra.vst3": [SISTEMA] }, elegir: "usuario", texto: "Pasar a esta carpeta el plugin que está en otra (Quendra)" },
    { donde: { "Quendra.vst3": [SISTEMA], "Orla.vst3": ["/srv/VST3"], "Sauvrenik.vst3": [USUARIO] }, elegir: "usuario",
      texto: "Pasar a esta carpeta los 2 plugins que están en otras (Quendra, Orla)" },
    // Every copy already there, a trailing separator included: nothing to offer.
    { donde: { "Torvela.vst3": [USUARIO], "Quendra.vst3": [USUARIO + "/"] }, elegir: "usuario", texto: null },
    // Paths are compared exactly on Linux: another letter case is another folder.
    { donde: { "Quendra.vst3": ["/home/prueba/.VST3"] }, elegir: "usuario", texto: "Pasar a esta carpeta el plugin que está en otra (Quendra)" },
    // Only copies under the current bundle name count.
    { donde: { "TorvelaReverb.vst3": [SISTEMA] }, elegir: "usuario", texto: null },
  ];
  for (const c of casos) {
    const instalados = Object.fromEntries(Object.keys(c.donde).map((b) => [b, "1.0.0"]));
    const { pagina, cerrar } = await abrirAjustes({ config: { estado: { carpeta: USUARIO, instalados, ubicaciones: c.donde } } });
    await pagina.click(`.opcion[data-carpeta="${c.elegir}"]`);
    assert.equal(await casilla(pagina), c.texto, JSON.stringify(c.donde));
    await cerrar();
  }
});

test("seven plug-ins outside the chosen folder: five names and an ellipsis; the box keeps its mark", async () => {
  const catalogo = copia(CATALOGO);
  const nombres = ["Alba", "Brisa", "Cauce", "Duna", "Eco", "Faro", "Gema"];
  catalogo.plugins = nombres.map((n) => ({ ...copia(CATALOGO.plugins[1]), sku: n.toLowerCase(), nombre: n, bundle: n + ".vst3" }));
  const instalados = Object.fromEntries(nombres.map((n) => [n + ".vst3", "2.0.0"]));
  const ubicaciones = Object.fromEntries(nombres.map((n) => [n + ".vst3", [USUARIO]]));
  const { pagina, cerrar } = await abrirAjustes({ catalogo, config: { estado: { carpeta: USUARIO, instalados, ubicaciones } } });
  await pagina.click('.opcion[data-carpeta="sistema"]');
  assert.equal(await casilla(pagina), "Mover los 7 plugins instalados a la nueva carpeta (Alba, Brisa, Cauce, Duna, Eco…)");
  await pagina.check("#aMover");
  await pagina.click('.opcion[data-carpeta="usuario"]');
  await pagina.click('.opcion[data-carpeta="sistema"]');
  assert.equal(await pagina.isChecked("#aMover"), true);
  await cerrar();
});

test("saving without moves names the folder, the permission and the copies left behind", async () => {
  const config = { estado: { carpeta: USUARIO, instalados: { "Torvela.vst3": "1.10.0" }, ubicaciones: { "Torvela.vst3": [USUARIO] } } };
  const { pagina, cerrar } = await abrirAjustes({ config });
  const antes = (await llamadas(pagina, "estado")).length;
  await pagina.click('.opcion[data-carpeta="sistema"]');
  await pagina.click("#aOk");
  await pagina.waitForSelector("#toast");
  assert.deepEqual(await llamadas(pagina, "guardarAjustes"), [[{ modo: "sistema", carpeta: "" }]]);
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal((await llamadas(pagina, "estado")).length, antes + 1);
  assert.equal(
    await toast(pagina),
    "Carpeta guardada / Los plugins se instalan en " + SISTEMA + ". Linux va a pedir permiso de administrador cada vez que instales o actualices." +
      " Los que ya tenías siguen en su carpeta y el Center los sigue viendo.",
  );
  assert.equal(await llamadas(pagina, "mover").then((l) => l.length), 0);
  await cerrar();

  // A folder of the user's own, picked in the folder dialog, with nothing elsewhere.
  const elegida = await abrirAjustes({
    config: { respuestas: { elegirCarpeta: [{ ok: true, ruta: "/srv/daw/VST3", requiereAdmin: false }] } },
  });
  await elegida.pagina.click("#aElegir");
  await elegida.pagina.waitForFunction(() => document.querySelector('.opcion[data-carpeta="otra"] .ruta').textContent === "/srv/daw/VST3");
  assert.equal((await opcionesDe(elegida.pagina))[2][1], true);
  await elegida.pagina.click("#aOk");
  await elegida.pagina.waitForSelector("#toast");
  assert.deepEqual(await llamadas(elegida.pagina, "guardarAjustes"), [[{ modo: "otra", carpeta: "/srv/daw/VST3" }]]);
  assert.equal(await toast(elegida.pagina), "Carpeta guardada / Los plugins se instalan en /srv/daw/VST3.");
  await elegida.cerrar();
});

test("saving with the box checked moves the plug-ins outside the new folder", async () => {
  const config = {
    estado: {
      carpeta: USUARIO,
      instalados: { "Torvela.vst3": "1.10.0", "Quendra.vst3": "2.0.0", "Orla.vst3": "1.0.0" },
      ubicaciones: { "Torvela.vst3": [USUARIO], "Quendra.vst3": [USUARIO], "Orla.vst3": [SISTEMA] },
    },
  };
  const { pagina, cerrar } = await abrirAjustes({ config });
  await pagina.click('.opcion[data-carpeta="sistema"]');
  await pagina.check("#aMover");
  await pagina.click("#aOk");
  await pagina.waitForSelector("#toast");
  assert.deepEqual(movidos(await llamadas(pagina, "mover")), [[[{ sku: "torvela", bundle: "Torvela.vst3" }, { sku: "quendra", bundle: "Quendra.vst3" }]]]);
  // Each with the catalogue's package: what root places in a folder that needs rights.
  const [[enviados]] = await llamadas(pagina, "mover");
  for (const m of enviados) {
    const p = CATALOGO.plugins.find((c) => c.sku === m.sku);
    assert.equal(m.sha256, p.sha256);
    assert.equal(m.version, p.version);
    assert.ok(decodeURI(m.url).endsWith(p.archivo), m.url);
  }
  assert.equal(await toast(pagina), "Carpeta guardada / Moviendo los 2 plugins a " + SISTEMA + "…");
  assert.equal(await pagina.locator("#estado-torvela .etiquetas span").first().innerText(), "Moviendo…");
  assert.equal(await pagina.locator("#estado-orla .prog").count(), 0);
  assert.deepEqual(await pagina.evaluate(async () => {
    const { S } = await import("/js/estado.js");
    return [[...S.moviendo], S.movidos, S.fallosMover.length];
  }), [["torvela", "quendra"], 0, 0]);
  await cerrar();
});

test("a failed save keeps the dialog and the selection, shows why and enables saving again", async () => {
  const casos = [
    [{ ...ajustes("usuario", USUARIO), ok: false, error: "Esa carpeta no existe." }, "Esa carpeta no existe."],
    [{ ...ajustes("usuario", USUARIO), ok: false }, "No se pudo guardar."],
  ];
  for (const [respuesta, texto] of casos) {
    const { pagina, cerrar } = await abrirAjustes({ config: { respuestas: { guardarAjustes: [respuesta] } } });
    await pagina.click('.opcion[data-carpeta="sistema"]');
    await pagina.click("#aOk");
    await pagina.waitForFunction(() => document.querySelector("#aMsg").textContent !== "");
    assert.equal(await pagina.locator("#aMsg").innerText(), texto);
    assert.match(await pagina.locator("#aMsg").getAttribute("class"), /\berror\b/);
    assert.equal(await pagina.locator("#aOk").isEnabled(), true);
    assert.equal((await opcionesDe(pagina))[0][1], true);
    assert.equal(await pagina.locator("#toast").count(), 0);
    await cerrar();
  }
});

test("settings that cannot be read open no dialog", async () => {
  for (const respuesta of [null, { modo: "usuario", carpeta: USUARIO }]) {
    const { pagina, cerrar } = await abrirPagina(entorno, { config: { respuestas: { ajustes: [respuesta] } } });
    await pagina.click('#nav [data-accion="ajustes"]');
    await pagina.waitForSelector("#toast");
    assert.equal(await toast(pagina), "No se pudieron leer los ajustes / ");
    assert.match(await pagina.locator("#toast").getAttribute("class"), /\bmal\b/);
    assert.equal(await pagina.locator(".modal").count(), 0);
    await cerrar();
  }
});
