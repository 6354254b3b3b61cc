// Jobs in the page: the install request, the row's status cell through every
// phase, finished and failed installs, move batches, uninstall, the row menu,
// update all and the release notes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, API, CATALOGO, copia, toast, filas } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const MANUAL = { trabajos: "manual" };
const emitir = (pagina, ev) =>
  pagina.evaluate((e) => window.__mock.emitir({ mensaje: "", tarea: "instalar", avance: 0, ...e }), ev);
// Presses a row's install button and waits until the stand-in has queued the
// job (its "cola" event is out), so the test's own events come after it.
async function instalarFila(pagina, sku) {
  await pagina.click(`#estado-${sku} button`);
  await pagina.waitForFunction(() => window.__mock.llamadasA("instalar").every((l) => l.respondida));
}
const llamadas = (pagina, nombre) => pagina.evaluate((n) => window.__mock.llamadasA(n).map((l) => l.args), nombre);
const celda = (pagina, sku) =>
  pagina.evaluate((s) => {
    const c = document.getElementById("estado-" + s);
    const barra = c.querySelector(".barra > i");
    return barra
      ? { barra: barra.style.width, textos: [...c.querySelectorAll(".etiquetas span")].map((x) => x.textContent) }
      : { texto: c.textContent, botones: [...c.querySelectorAll("button")].map((b) => b.textContent) };
  }, sku);

test("the status cell in every phase", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  const casos = [
    [{ fase: "cola", avance: 0 }, "0%", "En espera…", ""],
    [{ fase: "descargando", avance: 0.456 }, "46%", "Descargando…", "46 %"],
    [{ fase: "verificando", avance: 1 }, "100%", "Verificando…", ""],
    [{ fase: "instalando", avance: 0.456 }, "100%", "Instalando…", ""],
    [{ fase: "permiso", avance: 1 }, "100%", "Esperando tu permiso…", ""],
    [{ fase: "otra cosa" }, "100%", "…", ""],
    [{ fase: "constructor", avance: 0.5 }, "100%", "…", ""],
    [{ fase: "cola", avance: 0, tarea: "mover" }, "100%", "Moviendo…", ""],
    [{ fase: "permiso", avance: 1, tarea: "mover" }, "100%", "Esperando tu permiso…", ""],
  ];
  for (const [ev, barra, etiqueta, porcentaje] of casos) {
    await emitir(pagina, { sku: "quendra", ...ev });
    assert.deepEqual(await celda(pagina, "quendra"), { barra, textos: [etiqueta, porcentaje] }, JSON.stringify(ev));
  }
  await cerrar();
});

test("installing sends the request, shows the wait at once and ends installed with a toast", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { trabajos: "auto" } });
  // Read in the same turn as the click: before any answer or event can arrive.
  const inmediato = await pagina.evaluate(() => {
    document.querySelector("#estado-quendra button").click();
    const c = document.getElementById("estado-quendra");
    return { barra: c.querySelector(".barra > i").style.width, textos: [...c.querySelectorAll(".etiquetas span")].map((x) => x.textContent) };
  });
  assert.deepEqual(inmediato, { barra: "0%", textos: ["En espera…", ""] });
  await pagina.waitForFunction(() => document.getElementById("estado-quendra").textContent === "INSTALADO");
  assert.deepEqual(await llamadas(pagina, "instalar"), [[{
    sku: "quendra", url: API + "/v1/descargas/paquetes/Quendra.zip", sha256: "bb", bundle: "Quendra.vst3",
    ruta: "Quendra/Quendra.vst3", archivo: "Quendra.zip", version: "2.0.0", anteriores: [],
  }]]);
  assert.equal(await toast(pagina),
    "Quendra 2.0.0 instalado / Ya lo puedes abrir desde tu DAW (si estaba abierto, vuelve a escanear los plugins). ¿No aparece? Cambia la carpeta en Configuración.");
  assert.equal(await pagina.locator('#nav [data-vista="mios"] .num').innerText(), "1");
  // The same words go to the native side, for the desktop when the window is not in front.
  // Outside values between isolates, as the toast keeps them in <bdi>.
  assert.deepEqual(await llamadas(pagina, "avisar"), [["\u2068Quendra\u2069 \u20682.0.0\u2069 instalado",
    "Ya lo puedes abrir desde tu DAW (si estaba abierto, vuelve a escanear los plugins). ¿No aparece? Cambia la carpeta en Configuración."]]);
  await cerrar();
});

test("a failed install keeps the message in its row until the next attempt", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  await instalarFila(pagina, "quendra");
  await emitir(pagina, { sku: "quendra", fase: "error", mensaje: "El paquete no coincide con el publicado." });
  await pagina.waitForSelector(".fila[data-sku=quendra] .error-fila");
  assert.equal(await pagina.locator(".fila[data-sku=quendra] .error-fila").innerText(), "El paquete no coincide con el publicado.");
  assert.deepEqual(await celda(pagina, "quendra"), { texto: "Instalar", botones: ["Instalar"] });
  assert.equal(await toast(pagina), "No se pudo instalar Quendra / El paquete no coincide con el publicado.");
  await pagina.click("#estado-quendra button");
  assert.deepEqual(await celda(pagina, "quendra"), { barra: "0%", textos: ["En espera…", ""] });
  assert.equal(await pagina.locator(".fila[data-sku=quendra] .error-fila").count(), 0);
  await cerrar();
});

test("Cancelar on a waiting or downloading row: from the keyboard, the row gets its button back with the focus, the disk untouched", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  const cancelar = '#estado-quendra [data-cancelar="quendra"]';
  await instalarFila(pagina, "quendra");
  assert.equal(await pagina.locator(cancelar).getAttribute("aria-label"), "Cancelar la descarga de Quendra");
  // Offered while it waits or downloads; once files are being changed, no more.
  for (const [ev, hay] of [
    [{ fase: "descargando", avance: 0.3 }, 1], [{ fase: "verificando", avance: 1 }, 0], [{ fase: "instalando", avance: 1 }, 0],
    [{ fase: "cola", tarea: "mover" }, 0], [{ fase: "descargando", avance: 0.4 }, 1],
  ]) {
    await emitir(pagina, { sku: "quendra", ...ev });
    assert.equal(await pagina.locator(cancelar).count(), hay, JSON.stringify(ev));
  }
  await pagina.locator(cancelar).focus();
  await pagina.keyboard.press("Enter");
  await pagina.waitForSelector("#toast");
  assert.deepEqual(await llamadas(pagina, "cancelar"), [["quendra"]]);
  assert.equal(await toast(pagina), "Se canceló la descarga de Quendra / Tus plugins quedaron como estaban.");
  assert.deepEqual(await celda(pagina, "quendra"), { texto: "Instalar", botones: ["Instalar"] });
  assert.equal(await pagina.locator(".fila[data-sku=quendra] .error-fila").count(), 0);
  assert.equal(await pagina.evaluate(() => document.activeElement.dataset.instalar), "quendra");
  assert.equal(await pagina.locator('#nav [data-vista="mios"] .num').innerText(), "0");
  // A late progress event of the cancelled job changes nothing.
  await emitir(pagina, { sku: "quendra", fase: "descargando", avance: 0.5 });
  assert.deepEqual(await celda(pagina, "quendra"), { texto: "Instalar", botones: ["Instalar"] });
  await cerrar();
});

test("an update cancelled inside Actualizar todo leaves the batch: the toast counts the others", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { ...MANUAL, estado: { instalados: { "Torvela.vst3": "1.9.0", "Quendra.vst3": "1.0", "Sauvrenik.vst3": "1.2" } } },
  });
  await pagina.evaluate(() => document.getElementById("toast")?.remove()); // the updates' own
  await pagina.click("#actualizarTodo");
  await pagina.waitForSelector('[data-cancelar="torvela"]');
  await pagina.click('[data-cancelar="torvela"]');
  await pagina.waitForFunction(() => window.__mock.llamadasA("cancelar").every((l) => l.respondida));
  assert.equal(await pagina.locator("#toast").count(), 0); // the batch is still running
  await emitir(pagina, { sku: "quendra", fase: "listo", avance: 1 });
  await pagina.waitForSelector("#toast");
  assert.equal(await toast(pagina), "1 plugin actualizado / Ya lo puedes abrir desde tu DAW (si estaba abierto, vuelve a escanear los plugins).");
  await cerrar();
});

test("a progress event repaints only its row; unknown skus change nothing", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  await pagina.evaluate(() => {
    window.__cambiadas = new Set();
    new MutationObserver((ms) => {
      // The screen readers' region of phases says what changed, as it should.
      for (const m of ms) {
        if (m.target.closest?.("#fases") ?? m.target.parentElement?.closest("#fases")) continue;
        window.__cambiadas.add(m.target.closest?.(".fila")?.dataset.sku ?? "(fuera de las filas)");
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const cambiadas = () => pagina.evaluate(() => [...window.__cambiadas]);
  for (const sku of ["nadie", "-Quendra.vst3", "", null]) await emitir(pagina, { sku, fase: "descargando", avance: 0.5 });
  await emitir(pagina, { sku: "nadie", fase: "listo", avance: 1 });
  await pagina.waitForTimeout(50);
  assert.deepEqual(await cambiadas(), []);
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("estado").length), 1);
  await emitir(pagina, { sku: "orla", fase: "descargando", avance: 0.3 });
  await emitir(pagina, { sku: "orla", fase: "descargando", avance: 0.6 });
  assert.deepEqual(await cambiadas(), ["orla"]);
  await cerrar();
});

test("a move batch of three with one failure ends with one failure toast", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { ...MANUAL, estado: { carpeta: "/srv/vst3", instalados: { "Torvela.vst3": "1.10.0", "Quendra.vst3": "2.0.0", "Orla.vst3": "1.0.0" } } },
  });
  await empezarMovida(pagina, ["torvela", "quendra", "orla"]);
  for (const sku of ["torvela", "quendra", "orla"]) await emitir(pagina, { sku, fase: "cola", tarea: "mover" });
  assert.deepEqual(await celda(pagina, "orla"), { barra: "100%", textos: ["Moviendo…", ""] });
  await emitir(pagina, { sku: "quendra", fase: "listo", avance: 1, tarea: "mover" });
  await emitir(pagina, { sku: "orla", fase: "error", tarea: "mover", mensaje: "No se pudo mover: está en uso." });
  assert.equal(await pagina.locator("#toast").count(), 0); // the batch is still running
  assert.equal((await celda(pagina, "torvela")).textos[0], "Moviendo…");
  await emitir(pagina, { sku: "torvela", fase: "listo", avance: 1, tarea: "mover" });
  await pagina.waitForSelector("#toast");
  assert.equal(await toast(pagina), "No se pudo mover 1 plugin / Orla: No se pudo mover: está en uso. (los otros 2 sí se movieron)");
  assert.equal(await pagina.locator(".fila[data-sku=orla] .error-fila").innerText(), "No se pudo mover: está en uso.");
  assert.deepEqual(await pagina.evaluate(async () => {
    const { S } = await import("/js/estado.js");
    return [S.moviendo.size, S.movidos, S.fallosMover.length, S.progreso.size];
  }), [0, 0, 0, 0]);
  await cerrar();
});

test("a move batch of one that succeeds names the folder", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { trabajos: "auto", estado: { carpeta: "/srv/vst3", instalados: { "Orla.vst3": "1.0.0" } } },
  });
  await empezarMovida(pagina, ["orla"]);
  await pagina.waitForSelector("#toast");
  assert.equal(await toast(pagina), "Se movió 1 plugin / Ahora están en /srv/vst3. Si tu DAW estaba abierto, vuelve a escanear los plugins.");
  await cerrar();
});

// What the settings dialog does when it starts a batch.
function empezarMovida(pagina, skus) {
  return pagina.evaluate(async (lista) => {
    const { S } = await import("/js/estado.js");
    S.movidos = 0;
    S.fallosMover = [];
    for (const sku of lista) {
      S.moviendo.add(sku);
      S.errores.delete(sku);
      S.progreso.set(sku, { fase: "cola", avance: 0, tarea: "mover" });
    }
    const plugins = S.catalogo.plugins.filter((p) => lista.includes(p.sku));
    const { nativo } = await import("/mock.js");
    await nativo("mover")(plugins.map((p) => ({ sku: p.sku, bundle: p.bundle })));
  }, skus);
}

test("uninstalling a plug-in found under its current and a former name is one call with one answer, current first", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: {
      estado: { instalados: { "Torvela.vst3": "1.10.0", "TorvelaReverb.vst3": "1.0.0" } },
      respuestas: { desinstalar: [{ ok: false, error: "No se pudo desinstalar: cierra tu DAW (está usando el plugin) y prueba de nuevo." }] },
    },
  });
  await pagina.click('.fila[data-sku="torvela"] .mas');
  await pagina.click(".menu >> text=Desinstalar");
  await pagina.waitForSelector("#toast");
  // The current name failed: whatever became of the former one, the toast says so.
  assert.deepEqual(await llamadas(pagina, "desinstalar"), [[["Torvela.vst3", "TorvelaReverb.vst3"]]]);
  assert.equal(await toast(pagina), "No se pudo desinstalar Torvela / No se pudo desinstalar: cierra tu DAW (está usando el plugin) y prueba de nuevo.");
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("estado").length), 2);
  await cerrar();
});

test("uninstalling asks only for the names that are there and toasts the success", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { estado: { instalados: { "TorvelaReverb.vst3": "1.0.0" } } } });
  // The former name's old version is an update: the load ends with its toast.
  assert.equal(await toast(pagina), "Hay 1 actualización / Torvela 1.10.0");
  await pagina.evaluate(() => document.getElementById("toast").remove());
  await pagina.click('.fila[data-sku="torvela"] .mas');
  await pagina.click(".menu >> text=Desinstalar");
  await pagina.waitForSelector("#toast");
  // The current name is always asked for; the former one because it is there.
  assert.deepEqual(await llamadas(pagina, "desinstalar"), [[["Torvela.vst3", "TorvelaReverb.vst3"]]]);
  assert.equal(await toast(pagina), "Torvela desinstalado / Se quitó de tu carpeta de plugins.");
  assert.equal(await pagina.locator("#estado-torvela button").innerText(), "Instalar");
  await cerrar();
});

test("a plug-in withdrawn from the catalogue stays in «Mis plugins», marked, with nothing to update, and can be uninstalled", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: {
      estado: {
        instalados: { "Sauvrenik.vst3": "1.2.0", "Velo.vst3": "0.9.0" },
        // On disk; gone from disk; still in the catalogue.
        retirados: [{ sku: "velo", nombre: "Velo", bundle: "Velo.vst3" }, { sku: "ido", nombre: "Ido", bundle: "Ido.vst3" }, { sku: "torvela", nombre: "Torvela", bundle: "Torvela.vst3" }],
      },
    },
  });
  const cuenta = () => pagina.locator('#nav [data-vista="mios"] .num').innerText();
  assert.equal(await cuenta(), "2");
  assert.ok(!(await filas(pagina)).includes("velo")); // not in the catalogue's own views
  await pagina.click('#nav [data-vista="mios"]');
  assert.deepEqual(await filas(pagina), ["sauvrenik", "velo"]);
  const fila = pagina.locator('.fila[data-sku="velo"]');
  assert.deepEqual(await pagina.locator(".cat").allInnerTexts(), ["DINAMICA", "RETIRADOS DEL CATÁLOGO"]);
  assert.equal(await fila.locator(".texto-nombre").innerText(), "Velo");
  assert.equal(await fila.locator(".tag.retirado").innerText(), "RETIRADO");
  assert.equal(
    await fila.locator(".desc").innerText(),
    "Velmorand lo retiró del catálogo: no tendrá más actualizaciones. Puedes seguir usándolo o desinstalarlo desde «Más opciones».",
  );
  assert.equal(await fila.locator(".version-fila").innerText(), "v0.9.0");
  assert.equal(await fila.locator(".tamano").innerText(), "");
  assert.equal(await fila.locator(".estado").innerText(), "INSTALADO");
  assert.equal(await fila.locator(".estado button").count(), 0);
  assert.equal(await pagina.locator("#actualizarTodo").isVisible(), false);
  // A search finds it; a category or the uninstalled segment leaves it out.
  await pagina.fill("#buscar", "vel");
  assert.deepEqual(await filas(pagina), ["velo"]);
  await pagina.fill("#buscar", "");
  await pagina.selectOption("#categoria", "DINAMICA");
  assert.deepEqual(await filas(pagina), ["sauvrenik"]);
  await pagina.selectOption("#categoria", "");

  await fila.locator(".mas").click();
  assert.deepEqual(await pagina.locator(".menu button").allInnerTexts(), ["Desinstalar"]);
  await pagina.click(".menu >> text=Desinstalar");
  await pagina.waitForSelector("#toast");
  assert.deepEqual(await llamadas(pagina, "desinstalar"), [[["Velo.vst3"]]]);
  assert.equal(await toast(pagina), "Velo desinstalado / Se quitó de tu carpeta de plugins.");
  assert.deepEqual(await filas(pagina), ["sauvrenik"]);
  assert.deepEqual(await pagina.locator(".cat").allInnerTexts(), ["DINAMICA"]);
  assert.equal(await cuenta(), "1");
  await cerrar();
});

test("the row menu: entries by state, placement, and clamping near the bottom-right corner", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { estado: { instalados: { "Torvela.vst3": "1.0.0" } } } });
  const menu = async (sku, estilo) => {
    await pagina.evaluate(([s, css]) => {
      const b = document.querySelector(`.fila[data-sku="${s}"] .mas`);
      b.style.cssText = css;
    }, [sku, estilo]);
    await pagina.click(`.fila[data-sku="${sku}"] .mas`);
    return pagina.evaluate(([s]) => {
      const m = document.querySelector(".menu").getBoundingClientRect();
      const b = document.querySelector(`.fila[data-sku="${s}"] .mas`).getBoundingClientRect();
      return {
        entradas: [...document.querySelectorAll(".menu button")].map((x) => x.textContent),
        izquierda: Math.round(m.left), arriba: Math.round(m.top), derecha: Math.round(m.right), abajo: Math.round(m.bottom),
        esperadaIzquierda: Math.round(b.right - 220), esperadaArriba: Math.round(b.bottom + 4),
        ancho: innerWidth, alto: innerHeight,
      };
    }, [sku]);
  };
  const fijo = "position:fixed;width:30px;height:30px;";
  const libre = await menu("torvela", fijo + "left:600px;top:200px");
  assert.deepEqual(libre.entradas, ["Ver en velmorand.com", "Novedades de la versión 1.10.0", "Reinstalar", "Mantener esta versión", "Desactivar", "Desinstalar"]);
  assert.equal(libre.izquierda, libre.esperadaIzquierda);
  assert.equal(libre.arriba, libre.esperadaArriba);
  assert.equal(await pagina.locator(".menu .sep").count(), 1);

  const esquina = await menu("quendra", fijo + "right:2px;bottom:2px");
  assert.deepEqual(esquina.entradas, ["Ver en velmorand.com"]);
  assert.equal(await pagina.locator(".menu").count(), 1); // opening another row's menu closed the first
  assert.ok(esquina.derecha <= esquina.ancho - 10 && esquina.abajo <= esquina.alto - 10, JSON.stringify(esquina));
  assert.ok(esquina.izquierda >= 0 && esquina.arriba >= 0);

  await pagina.click(".menu >> text=Ver en velmorand.com");
  assert.equal(await pagina.locator(".menu").count(), 0);
  await pagina.click('.fila[data-sku="torvela"] .mas');
  await pagina.click(".menu >> text=Ver en velmorand.com");
  assert.deepEqual(await llamadas(pagina, "abrir"), [["https://velmorand.com/tienda/"], ["https://velmorand.com/torvela/"]]);
  await pagina.click('.fila[data-sku="torvela"] .mas');
  await pagina.click("#titulo"); // any click elsewhere closes it
  assert.equal(await pagina.locator(".menu").count(), 0);
  await cerrar();
});

test("update all installs every plug-in with an update, in catalogue order", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { ...MANUAL, estado: { instalados: { "Sauvrenik.vst3": "1.1", "TorvelaReverb.vst3": "1.10.0", "Orla.vst3": "1.0" } } },
  });
  assert.equal(await pagina.locator("#actualizarTodo").innerText(), "Actualizar todo (2)");
  await pagina.click("#actualizarTodo");
  await pagina.waitForFunction(() => window.__mock.llamadasA("instalar").length === 2);
  const pedidos = (await llamadas(pagina, "instalar")).map(([d]) => [d.sku, d.anteriores]);
  assert.deepEqual(pedidos, [["torvela", ["TorvelaReverb.vst3"]], ["sauvrenik", []]]);
  assert.deepEqual((await celda(pagina, "sauvrenik")).textos, ["En espera…", ""]);
  await cerrar();
});

test("a held plug-in is marked, left out of update all and the count, and its own row still updates it", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: {
      ...MANUAL,
      estado: { instalados: { "Sauvrenik.vst3": "1.1", "TorvelaReverb.vst3": "1.10.0" }, retenidos: { sauvrenik: "1.1" } },
    },
  });
  const estado = () =>
    pagina.evaluate(() => ({
      todo: document.getElementById("actualizarTodo").textContent,
      marcadas: [...document.querySelectorAll(".fila .tag.retenido")].map((t) => t.closest(".fila").dataset.sku),
    }));
  const entrada = async (sku, nombre) => {
    await pagina.click(`.fila[data-sku="${sku}"] .mas`);
    // With the keyboard, as a menu is used once open.
    const entradas = await pagina.locator(".menu button").allTextContents();
    for (let n = 0; n < entradas.indexOf(nombre); n++) await pagina.keyboard.press("ArrowDown");
    await pagina.keyboard.press("Enter");
  };
  assert.deepEqual(await estado(), { todo: "Actualizar todo (1)", marcadas: ["sauvrenik"] });

  await entrada("torvela", "Mantener esta versión");
  await pagina.waitForFunction(() => document.querySelectorAll(".fila .tag.retenido").length === 2);
  assert.deepEqual(await llamadas(pagina, "retenerVersion"), [["torvela", "1.10.0"]]);
  // The row is painted anew; the keyboard's place stays on its menu button.
  assert.equal(await pagina.evaluate(() => document.activeElement.getAttribute("aria-label")), "Más opciones para Torvela");
  assert.equal(await pagina.locator("#actualizarTodo").getAttribute("class"), "btn ambar oculto");

  await entrada("sauvrenik", "Dejar de mantener esta versión");
  await pagina.waitForFunction(() => document.getElementById("actualizarTodo").textContent === "Actualizar todo (1)");
  assert.deepEqual(await llamadas(pagina, "soltarVersion"), [["sauvrenik"]]);
  assert.deepEqual((await estado()).marcadas, ["torvela"]);

  await pagina.click("#actualizarTodo");
  await pagina.waitForFunction(() => window.__mock.llamadasA("instalar").length === 1);
  assert.deepEqual((await llamadas(pagina, "instalar")).map(([d]) => d.sku), ["sauvrenik"]);
  // On purpose, from its own row.
  await instalarFila(pagina, "torvela");
  assert.deepEqual((await llamadas(pagina, "instalar")).map(([d]) => d.sku), ["sauvrenik", "torvela"]);
  await cerrar();
});

test("update all is hidden and does nothing without updates", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { estado: { instalados: { "Sauvrenik.vst3": "1.2" } } } });
  assert.equal(await pagina.locator("#actualizarTodo").getAttribute("class"), "btn ambar oculto");
  await pagina.evaluate(() => document.getElementById("actualizarTodo").click());
  await pagina.waitForTimeout(30);
  assert.deepEqual(await llamadas(pagina, "instalar"), []);
  await cerrar();
});

test("the release notes of all updates, with video, line breaks, a default text and their update button", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { ...MANUAL, estado: { instalados: { "Torvela.vst3": "1.9", "Sauvrenik.vst3": "1.0" } } },
  });
  await pagina.click("#avisos >> text=Ver novedades");
  const dialogo = await pagina.evaluate(() => {
    const m = document.querySelector(".modal");
    return {
      titulos: [...m.querySelectorAll("h3")].map((h) => h.textContent),
      videos: [...m.querySelectorAll("video")].map((v) => [v.getAttribute("src"), v.controls]),
      notas: [...m.querySelectorAll(".novedades")].map((n) => n.innerHTML),
      botones: [...m.querySelectorAll("button")].map((b) => b.textContent),
      ancho: m.style.width,
    };
  });
  assert.deepEqual(dialogo, {
    titulos: ["Torvela 1.10.0", "Sauvrenik 1.2"],
    videos: [[API + "/v1/descargas/videos/torvela.mp4", true]],
    notas: ["Menos CPU.<br>Nuevo modo placa.", "Mejoras y correcciones."],
    botones: ["Cerrar", "Actualizar"],
    ancho: "640px",
  });
  await pagina.click(".modal >> text=Actualizar");
  assert.equal(await pagina.locator(".modal").count(), 0);
  await pagina.waitForFunction(() => window.__mock.llamadasA("instalar").length === 2);
  await cerrar();
});

test("the folder button's tooltip and its failure toast", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: {
      estado: { carpeta: "/srv/audio/vst3" },
      respuestas: { abrirCarpeta: [{ ok: false, error: "Todavía no existe: se crea cuando instales el primer plugin (/srv/audio/vst3)." }] },
    },
  });
  assert.equal(await pagina.locator("#carpeta").getAttribute("title"), "Abrir la carpeta de plugins (/srv/audio/vst3)");
  await pagina.click("#carpeta");
  await pagina.waitForSelector("#toast");
  assert.equal(await toast(pagina), "No se pudo abrir la carpeta / Todavía no existe: se crea cuando instales el primer plugin (/srv/audio/vst3).");
  await cerrar();
});

// Scrolls the list down a screen at a time until the row shows, then brings
// it to the middle: every row can be reached by scrolling.
const alcanzar = (pagina, sku) =>
  pagina.evaluate(async (s) => {
    const l = document.getElementById("lista");
    const fila = () => [document.querySelector(`.fila[data-sku="${s}"]`)].find((f) => f?.checkVisibility());
    const dosCuadros = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    for (let quieta = 0; !fila() && quieta < 3; ) {
      const antes = l.scrollTop;
      l.scrollTop += l.clientHeight;
      await dosCuadros();
      quieta = l.scrollTop === antes ? quieta + 1 : 0;
    }
    fila().scrollIntoView({ block: "center" });
  }, sku);

// Above 1,000 rows the blocks far from the screen skip their layout and stand
// as tall as their rows, and only those that come near are put right: the
// place must hold all the same, and every row be reached.
function catalogoLargo(n) {
  const catalogo = { categorias: ["A", "B"], plugins: [] };
  for (let i = 0; i < n; i++) {
    catalogo.plugins.push({ sku: "p" + i, nombre: "Plugin " + i, categoria: i % 2 ? "B" : "A", version: "1.0", bundle: `P${i}.vst3`, archivo: "p.zip", tamano: 1 });
  }
  return catalogo;
}

for (const [n, fila] of [[400, "p301"], [1200, "p901"]])
test(`a long list of ${n} keeps its place when a job's end repaints it, and its last row can be reached`, async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo: catalogoLargo(n), config: MANUAL });
  await pagina.addStyleTag({ content: "#lista{height:500px;overflow-y:auto}.fila{height:80px}" });
  await alcanzar(pagina, fila);
  const antes = await pagina.evaluate(() => document.getElementById("lista").scrollTop);
  // A repaint in the same turn as a scroll comes before its scroll event.
  const mismoTurno = await pagina.evaluate(async (s) => {
    const { pintar } = await import("/js/vista.js");
    const l = document.getElementById("lista");
    l.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    document.querySelector(`.fila[data-sku="${s}"]`).scrollIntoView({ block: "center" });
    const puesto = l.scrollTop;
    pintar();
    return [puesto, l.scrollTop];
  }, fila);
  assert.deepEqual(mismoTurno, [antes, antes]);
  await emitir(pagina, { sku: fila, fase: "listo", avance: 1 });
  await pagina.waitForSelector("#toast");
  const despues = await pagina.evaluate((s) => {
    const l = document.getElementById("lista");
    const f = document.querySelector(`.fila[data-sku="${s}"]`).getBoundingClientRect();
    const r = l.getBoundingClientRect();
    return { arriba: l.scrollTop, visible: f.top >= r.top && f.bottom <= r.bottom };
  }, fila);
  assert.equal(despues.arriba, antes);
  assert.equal(despues.visible, true);
  const ultima = await pagina.evaluate(async (s) => {
    const l = document.getElementById("lista");
    l.scrollTop = l.scrollHeight;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    l.scrollTop = l.scrollHeight; // blocks that came near took their real height
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const f = document.querySelector(`.fila[data-sku="${s}"]`).getBoundingClientRect();
    const r = l.getBoundingClientRect();
    return f.top >= r.top && f.bottom <= r.bottom;
  }, "p" + (n - 1));
  assert.equal(ultima, true);
  await cerrar();
});

test("in a long list a search reaches the rows it leaves far from the screen once they come near", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo: catalogoLargo(1200), config: MANUAL });
  await pagina.addStyleTag({ content: "#lista{height:500px;overflow-y:auto}.fila{height:80px}" });
  await alcanzar(pagina, "p901"); // its block is made, then left far away
  await pagina.evaluate(() => (document.getElementById("lista").scrollTop = 0));
  await pagina.fill("#buscar", "plugin 9"); // keeps p901 to p959 of that block, not p881 to p899
  // What shows is what the search finds, in order; a block that waits shows nothing.
  const mostradas = () =>
    pagina.evaluate(async () => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return [...document.querySelectorAll("#lista .fila")].filter((f) => f.checkVisibility()).map((f) => f.dataset.sku);
    });
  const halladas = catalogoLargo(1200)
    .plugins.map((p) => p.sku)
    .filter((s) => s.startsWith("p9"))
    .sort((x, y) => (x.slice(1) % 2) - (y.slice(1) % 2) || x.slice(1) - y.slice(1)); // category A first
  for (const paso of ["after the search", "near the block"]) {
    if (paso === "near the block") await alcanzar(pagina, "p959");
    const m = await mostradas();
    assert.deepEqual(m, halladas.filter((s) => m.includes(s)), paso);
  }
  assert.ok((await mostradas()).includes("p959"));
  await cerrar();
});

// The rows a search finds down to the list's bottom are there before its frame, whatever the window's height.
for (const alto of [860, 1400])
test(`in a long list a search fills a ${alto}-pixel window before its frame`, async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo: catalogoLargo(1200), config: MANUAL, alto });
  await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const lleno = await pagina.evaluate(() => {
    const b = document.getElementById("buscar");
    b.value = "plugin 1";
    b.dispatchEvent(new Event("input"));
    const l = document.getElementById("lista").getBoundingClientRect();
    const filas = [...document.querySelectorAll("#lista .fila")]
      .filter((f) => f.checkVisibility())
      .map((f) => f.getBoundingClientRect())
      .filter((r) => r.bottom > l.top && r.top < l.bottom);
    return { hasta: Math.max(...filas.map((r) => r.bottom)), fondo: l.bottom };
  });
  assert.ok(lleno.hasta + 16 >= lleno.fondo, JSON.stringify(lleno)); // down to the gap below a row
  await cerrar();
});

// The search takes Orla out of its category's rows; the category selector
// takes its whole category out.
const ocultarOrla = [
  ["the search", ["quendra"], (pagina) => pagina.fill("#buscar", "quendra"), (pagina) => pagina.fill("#buscar", "")],
  ["the category", ["torvela"], (pagina) => pagina.selectOption("#categoria", "REVERB"), (pagina) => pagina.selectOption("#categoria", "")],
];
for (const [como, quedan, ocultar, mostrar] of ocultarOrla)
test(`a row changed while ${como} hides it shows its new state when it returns; the others keep their nodes`, async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  await pagina.evaluate(() => (window.__nodos = new Map([...document.querySelectorAll(".fila")].map((f) => [f.dataset.sku, f]))));
  await ocultar(pagina);
  assert.deepEqual(await filas(pagina), quedan);
  // Progress, then the end of a job with an older version on disk, all while Orla is out of the list.
  await emitir(pagina, { sku: "orla", fase: "descargando", avance: 0.5 });
  await pagina.evaluate(() => (window.__mock.disco.instalados["Orla.vst3"] = "0.9.0"));
  await emitir(pagina, { sku: "orla", fase: "listo", avance: 1 });
  await pagina.waitForSelector("#toast");
  assert.deepEqual(await filas(pagina), quedan);
  await mostrar(pagina);
  assert.deepEqual(await filas(pagina), ["torvela", "quendra", "orla", "sauvrenik"]);
  assert.equal(await pagina.locator('.fila[data-sku="orla"] .version-fila').innerText(), "v0.9.0");
  assert.deepEqual(await celda(pagina, "orla"), { texto: "→ 1.0.0Actualizar", botones: ["Actualizar"] });
  const iguales = await pagina.evaluate(() =>
    [...document.querySelectorAll(".fila")].filter((f) => window.__nodos.get(f.dataset.sku) === f).map((f) => f.dataset.sku),
  );
  assert.deepEqual(iguales, ["torvela", "quendra", "sauvrenik"]);
  await cerrar();
});

test("a whole repaint and a search read no layout", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  const lecturas = await pagina.evaluate(async () => {
    const { pintar } = await import("/js/vista.js");
    const leidas = [];
    const espiar = (proto, nombre) => {
      const d = Object.getOwnPropertyDescriptor(proto, nombre);
      if (d.get) Object.defineProperty(proto, nombre, { ...d, get() { leidas.push(nombre); return d.get.call(this); } });
      else Object.defineProperty(proto, nombre, { ...d, value(...a) { leidas.push(nombre); return d.value.apply(this, a); } });
    };
    for (const n of ["scrollTop", "scrollHeight", "clientHeight", "clientWidth", "getBoundingClientRect", "getClientRects"]) espiar(Element.prototype, n);
    for (const n of ["offsetHeight", "offsetWidth", "offsetTop", "innerText"]) espiar(HTMLElement.prototype, n);
    pintar();
    const buscar = document.getElementById("buscar");
    buscar.value = "sinte";
    buscar.dispatchEvent(new Event("input"));
    return leidas;
  });
  assert.deepEqual(lecturas, []);
  assert.deepEqual(await filas(pagina), ["quendra", "orla"]);
  await cerrar();
});

test("a move dropped because its plug-in was being installed still lets the batch end", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { ...MANUAL, estado: { carpeta: "/srv/vst3", instalados: { "Torvela.vst3": "1.9", "Orla.vst3": "1.0.0" } } },
  });
  await pagina.evaluate(() => document.getElementById("toast")?.remove()); // the load's updates toast
  await instalarFila(pagina, "torvela"); // an update under way
  await empezarMovida(pagina, ["torvela", "orla"]);
  await emitir(pagina, { sku: "torvela", fase: "descargando", avance: 0.5 }); // the install's events, not the move's
  await emitir(pagina, { sku: "orla", fase: "listo", avance: 1, tarea: "mover" });
  assert.equal(await pagina.locator("#toast").count(), 0);
  await emitir(pagina, { sku: "torvela", fase: "listo", avance: 1 });
  await pagina.waitForFunction(() => document.getElementById("toast")?.textContent.startsWith("Se movió"));
  assert.equal(await toast(pagina), "Se movió 1 plugin / Ahora están en /srv/vst3. Si tu DAW estaba abierto, vuelve a escanear los plugins.");
  assert.equal(await pagina.evaluate(async () => (await import("/js/estado.js")).S.moviendo.size), 0);
  await cerrar();
});

test("the row menu closes when the list scrolls, not on a scroll that had already ended", async () => {
  // Enough rows for the list to scroll at the window's smallest size.
  const catalogo = copia(CATALOGO);
  for (let i = 0; i < 8; i++) catalogo.plugins.push({ ...catalogo.plugins[0], sku: "extra" + i, bundle: `Extra${i}.vst3`, nombre: "Extra " + i });
  const { pagina, cerrar } = await abrirPagina(entorno, { alto: 700, catalogo });
  await pagina.click('.fila[data-sku="orla"] .mas'); // the click scrolls the row into view first
  // The scroll's event may come after the menu opened: the row has not moved since.
  await pagina.evaluate(() => document.getElementById("lista").dispatchEvent(new Event("scroll")));
  assert.equal(await pagina.locator(".menu").count(), 1);
  await pagina.evaluate(() => (document.getElementById("lista").scrollTop -= 60));
  await pagina.waitForFunction(() => document.querySelector(".menu") === null);
  await cerrar();
});

test("a row in progress is a progress bar for screen readers, and its phase changes are announced a few at a time", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  const barra = (sku) =>
    pagina.locator(`#estado-${sku} [role="progressbar"]`).evaluate((b) =>
      ["aria-valuenow", "aria-valuetext", "aria-label", "aria-valuemin", "aria-valuemax"].map((a) => b.getAttribute(a)),
    );
  // Every change of the region is noted with its time.
  await pagina.evaluate(() => {
    window.__dichos = [];
    new MutationObserver(() => window.__dichos.push([performance.now(), document.getElementById("fases").textContent])).observe(
      document.getElementById("fases"),
      { childList: true, characterData: true, subtree: true },
    );
  });
  await emitir(pagina, { sku: "quendra", fase: "cola" });
  await emitir(pagina, { sku: "quendra", fase: "descargando", avance: 0.4 });
  assert.deepEqual(await barra("quendra"), ["40", "Descargando… 40 %", "Quendra", "0", "100"]);
  await pagina.waitForFunction(() => window.__dichos.some(([, t]) => t === "Quendra: Descargando…"));
  // Many changes at once: gathered, never more than one sentence per 700 ms.
  await pagina.evaluate(async () => {
    for (let i = 0; i < 24; i++) {
      const fase = ["descargando", "verificando", "instalando"][i % 3];
      window.__mock.emitir({ sku: i % 2 ? "orla" : "quendra", fase, avance: 0.5, mensaje: "", tarea: "instalar" });
      await new Promise((r) => setTimeout(r, 60));
    }
  });
  await pagina.waitForFunction(() => window.__dichos.at(-1)[1].includes("Orla: ") && window.__dichos.at(-1)[1].includes("Quendra: "));
  const dichos = await pagina.evaluate(() => window.__dichos);
  for (let n = 1; n < dichos.length; n++) assert.ok(dichos[n][0] - dichos[n - 1][0] >= 650, JSON.stringify(dichos));
  await cerrar();
});

test("a progress event that comes after its job ended changes nothing", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  await instalarFila(pagina, "quendra");
  await emitir(pagina, { sku: "quendra", fase: "descargando", avance: 0.5 });
  await emitir(pagina, { sku: "quendra", fase: "listo", avance: 1 });
  await emitir(pagina, { sku: "quendra", fase: "descargando", avance: 0.9 });
  await pagina.waitForSelector("#toast");
  // Another row's event after it: once it shows, the late one was handled.
  await emitir(pagina, { sku: "orla", fase: "descargando", avance: 0.2 });
  await pagina.waitForSelector("#estado-orla .prog");
  assert.equal(await pagina.locator("#estado-quendra .prog").count(), 0);
  // A new job of that row shows its events again.
  await instalarFila(pagina, "quendra");
  await emitir(pagina, { sku: "quendra", fase: "descargando", avance: 0.3 });
  assert.deepEqual(await celda(pagina, "quendra"), { barra: "30%", textos: ["Descargando…", "30 %"] });
  await cerrar();
});

test("the menu button's tooltip is off while its menu is open", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL });
  const titulo = () => pagina.locator('[data-menu="torvela"]').getAttribute("title");
  assert.equal(await titulo(), "Más opciones");
  await pagina.click('[data-menu="torvela"]');
  await pagina.waitForSelector(".menu");
  assert.equal(await titulo(), null);
  await pagina.keyboard.press("Escape");
  assert.equal(await titulo(), "Más opciones");
  await cerrar();
});

test("a download shows its speed and time left once they are steady", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: MANUAL, reloj: true });
  await instalarFila(pagina, "quendra"); // 10 MB
  const vistos = [];
  for (let n = 1; n <= 5; n++) {
    await emitir(pagina, { sku: "quendra", fase: "descargando", avance: n / 10 });
    vistos.push((await celda(pagina, "quendra")).textos[1]);
    await pagina.clock.fastForward(1000);
  }
  // A megabyte a second, steady from three seconds on; half the package left.
  assert.deepEqual(vistos, ["10 %", "20 %", "30 %", "1.0 MB/s · 6 s · 40 %", "1.0 MB/s · 5 s · 50 %"]);
  assert.equal(await pagina.locator('#estado-quendra [role="progressbar"]').getAttribute("aria-valuetext"), "Descargando… 1.0 MB/s · 5 s · 50 %");
  // The longer label still fits its cell, at the window's smallest size too.
  for (const ancho of [1360, 1100]) {
    await pagina.setViewportSize({ width: ancho, height: 760 });
    const [dentro, cabe] = await pagina.locator("#estado-quendra .etiquetas").evaluate((e) => [e.scrollWidth, e.clientWidth]);
    assert.ok(dentro <= cabe, ancho + ": " + dentro + " > " + cabe);
  }
  await cerrar();
});
