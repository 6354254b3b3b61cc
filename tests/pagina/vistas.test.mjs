// Catalogue views: sidebar, notices, banner, views, segments, category,
// search, the helpers, and catalogue text that must stay text.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, CATALOGO, API, copia, filas, textoDe } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

// Torvela lives only under its former bundle name, in the catalogue's own
// version; Sauvrenik is current ("1.2.0" equals "1.2").
const INSTALADOS = { estado: { instalados: { "TorvelaReverb.vst3": "1.10.0", "Sauvrenik.vst3": "1.2.0" } } };

test("sidebar counts, the updates pill, titles and the version line", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: INSTALADOS });
  const nav = await pagina.locator("#nav [data-vista]").evaluateAll((bs) =>
    bs.map((b) => [b.dataset.vista, b.querySelector(".num, .pill").className, b.querySelector(".num, .pill").textContent]),
  );
  assert.deepEqual(nav, [
    ["todos", "num", "5"], ["mios", "num", "2"], ["act", "pill", "1"], ["nuevo", "num", "2"], ["inst", "num", "2"],
  ]);
  assert.equal(await textoDe(pagina, "#version"), "Velmorand Center 1.0.7 · Linux");
  assert.equal(await textoDe(pagina, "#subtitulo"), "5 plugins");
  const ayuda = await pagina.locator("#nav [data-abrir]").evaluateAll((bs) => bs.map((b) => b.dataset.abrir));
  assert.deepEqual(ayuda, ["https://velmorand.com/manuales/", "https://velmorand.com/soporte/", "https://velmorand.com"]);
  const opciones = await pagina.locator("#categoria option").evaluateAll((os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(opciones, [["", "Categoría: todas"], ["REVERB", "Reverb"], ["SINTES", "Sintes"], ["DINAMICA", "Dinamica"]]);
  await cerrar();
});

test("the sidebar's views stay hidden until the catalogue has counted them", async () => {
  let pedido, soltar;
  const pedidoHecho = new Promise((r) => (pedido = r));
  const llega = new Promise((r) => (soltar = r));
  let pagina = null;
  const abierta = abrirPagina(entorno, {
    config: INSTALADOS,
    preparar: (p) => (pagina = p),
    servicio: {
      "/v1/center/catalogo": async () => {
        pedido();
        await llega;
        return { status: 200, json: CATALOGO };
      },
    },
  });
  await pedidoHecho;
  const vistas = pagina.locator("#nav [data-vista]");
  assert.equal(await vistas.count(), 5);
  for (const b of await vistas.all()) assert.equal(await b.isVisible(), false);
  assert.equal(await pagina.evaluate(() => document.activeElement.closest("#nav")), null);
  soltar();
  const { cerrar } = await abierta;
  for (const b of await vistas.all()) assert.equal(await b.isVisible(), true);
  assert.equal(await pagina.locator('#nav [data-vista="mios"] .num').innerText(), "2");
  await cerrar();
});

test("each view lists its plug-ins by category and sets title, segment and banner", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: INSTALADOS });
  const casos = [
    ["mios", "Mis plugins", "mios", ["torvela", "sauvrenik"]],
    ["act", "Actualizaciones", "todos", ["torvela"]],
    ["nuevo", "Novedades", "todos", ["quendra", "orla"]],
    ["inst", "Instrumentos", "todos", ["quendra", "orla"]],
    // A plug-in whose category is not in the list is never shown.
    ["todos", "Plugins", "todos", ["torvela", "quendra", "orla", "sauvrenik"]],
  ];
  for (const [vista, titulo, seg, esperadas] of casos) {
    await pagina.click(`#nav [data-vista="${vista}"]`);
    assert.equal(await textoDe(pagina, "#titulo"), titulo, vista);
    assert.deepEqual(await filas(pagina), esperadas, vista);
    assert.equal(await pagina.locator("#seg .on").getAttribute("data-seg"), seg, vista);
    assert.equal(await pagina.locator(`#nav [data-vista="${vista}"]`).getAttribute("class"), "on");
    assert.equal(await pagina.locator("#banner").isVisible(), vista === "todos", vista);
  }
  assert.deepEqual(await pagina.locator(".cat").allInnerTexts(), ["REVERB", "SINTES", "DINAMICA"]);
  // Installed versions show what is on disk, the rest the catalogue's.
  assert.deepEqual(await pagina.locator(".fila .version-fila").allInnerTexts(), ["v1.10.0", "v2.0.0", "v1.0.0", "v1.2.0"]);
  assert.deepEqual(await pagina.locator(".fila .tamano").allInnerTexts(), ["5.2 MB", "10.0 MB", "2.0 MB", "1.0 MB"]);
  await cerrar();
});

test("segments, category and search filter the list; empty lists say why", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: INSTALADOS });
  const casos = [
    { seg: "sin", esperadas: ["quendra", "orla"] },
    { seg: "mios", esperadas: ["torvela", "sauvrenik"] },
    { categoria: "SINTES", esperadas: ["quendra", "orla"] },
    { texto: "CLÁSICOS", esperadas: ["torvela"] }, // the collection is searched too
    { texto: "  óptico ", esperadas: ["sauvrenik"] },
    { texto: "sintes", esperadas: ["quendra", "orla"] }, // and the category
    { texto: "   ", esperadas: ["torvela", "quendra", "orla", "sauvrenik"] },
    { texto: "zzz", vacio: "No hay plugins con ese nombre." },
    { categoria: "REVERB", seg: "sin", vacio: "No hay plugins acá todavía." },
    // Blanks filter nothing, yet an empty list then reads as a search.
    { categoria: "REVERB", seg: "sin", texto: "   ", vacio: "No hay plugins con ese nombre." },
    { vista: "act", seg: "sin", vacio: "Todo al día: no hay actualizaciones." },
  ];
  for (const c of casos) {
    await pagina.click(`#nav [data-vista="${c.vista ?? "todos"}"]`);
    await pagina.click(`#seg [data-seg="${c.seg ?? "todos"}"]`);
    await pagina.selectOption("#categoria", c.categoria ?? "");
    await pagina.fill("#buscar", c.texto ?? "");
    const nombre = JSON.stringify(c);
    if (c.vacio) assert.equal(await textoDe(pagina, "#lista"), c.vacio, nombre);
    else assert.deepEqual(await filas(pagina), c.esperadas, nombre);
  }
  await cerrar();
});

test("version comparison of absent versions, download addresses and the same-folder test", async () => {
  // The cases that both sides share are in tests/comun/versiones.json.
  const { pagina, cerrar } = await abrirPagina(entorno);
  const { versiones, descarga, misma } = await pagina.evaluate(async () => {
    const m = { ...(await import("/js/versiones.js")), ...(await import("/js/catalogo.js")), ...(await import("/js/estado.js")) };
    const pares = [[undefined, "0"], ["1.0.1", undefined], [null, "0.0"], [undefined, "0.1"]];
    const rutas = ["paquetes/Torvela 1.10.zip", "a/ñ#?.zip", "https://cdn.x/a b.zip", "http://x/y", "./img/a b.webp", "/abs"];
    const carpetas = [["/a/VST3", "/a/vst3"], ["/a/vst3/", "/a/vst3"], ["/", ""], ["/", "//"]];
    return {
      versiones: pares.map(([a, b]) => m.compararVersiones(a, b)),
      descarga: rutas.map(m.descarga),
      misma: carpetas.map(([a, b]) => m.misma(a, b)),
    };
  });
  // On Linux, folders differing only in letter case are two folders.
  assert.deepEqual(misma, [false, true, false, true]);
  assert.deepEqual(versiones, [0, 1, 0, -1]);
  assert.deepEqual(descarga, [
    API + "/v1/descargas/paquetes/Torvela%201.10.zip",
    API + "/v1/descargas/a/%C3%B1%23%3F.zip",
    "https://cdn.x/a b.zip",
    "http://x/y",
    "./img/a b.webp",
    API + "/v1/descargas//abs",
  ]);
  await cerrar();
});

test("the three notices, top to bottom, and the newer application's download", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.center = { version: "1.1.0", archivo: "center/Velmorand Center 1.1.0.exe" };
  let red = false;
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { ...INSTALADOS, init: { __juce__platform: ["windows"] } },
    almacen: JSON.stringify(catalogo),
    servicio: { "/v1/center/catalogo": () => (red ? { status: 200, json: catalogo } : "red") },
  });
  const avisos = await pagina.locator("#avisos > div").evaluateAll((ds) =>
    ds.map((d) => [d.className, (d.querySelector(".texto") ?? d).textContent, [...d.querySelectorAll("button")].map((b) => b.textContent)]),
  );
  assert.deepEqual(avisos, [
    ["aviso-red", "Sin conexión con Velmorand: se muestra lo que tienes instalado. Revisa tu internet y toca «Buscar actualizaciones».", []],
    ["aviso-act", "Velmorand Center 1.1.0 — hay una versión nueva de esta app.", ["Descargar"]],
    ["aviso-act", "Hay 1 actualización — Torvela 1.10.0", ["Ver novedades", "Actualizar todo"]],
  ]);
  // The download needs the service: once it answers again.
  red = true;
  await pagina.click("#refrescar");
  await pagina.waitForFunction(() => !document.querySelector(".aviso-red"));
  await pagina.click("#avisos >> text=Descargar");
  await pagina.waitForFunction(() => window.__mock.llamadasA("abrir").length === 1);
  const abrir = await pagina.evaluate(() => window.__mock.llamadasA("abrir")[0].args);
  assert.deepEqual(abrir, [API + "/v1/descargas/center/Velmorand%20Center%201.1.0.exe"]);
  await cerrar();
});

test("the application's installer for this platform, or where to look when the catalogue has none", async () => {
  const casos = [
    // platform, the catalogue's center entry, what the button opens (null: none for this platform)
    ["windows", { archivo: "center/A.exe" }, API + "/v1/descargas/center/A.exe"],
    ["windows", { archivo: "center/A.exe", archivos: { windows: "center/B.exe" } }, API + "/v1/descargas/center/B.exe"],
    ["linux", { archivo: "center/A.exe", archivos: { linux: "center/velmorand-center_1.1.0_amd64.deb" } }, API + "/v1/descargas/center/velmorand-center_1.1.0_amd64.deb"],
    ["linux", { archivos: { linux: "https://espejo.example/c.deb" } }, "https://espejo.example/c.deb"],
    ["linux", { archivo: "center/A.exe" }, null],
    ["linux", { archivo: "center/A.exe", archivos: { linux: 7, windows: "center/B.exe" } }, null],
    ["macos", { archivo: "center/A.exe", archivos: { linux: "center/c.deb", windows: "center/B.exe" } }, null],
  ];
  for (const [plataforma, entrada, esperada] of casos) {
    const catalogo = copia(CATALOGO);
    catalogo.center = { version: "1.1.0", ...entrada };
    const { pagina, cerrar } = await abrirPagina(entorno, { catalogo, config: { init: { __juce__platform: [plataforma] } } });
    const caso = plataforma + " " + JSON.stringify(entrada);
    const aviso = pagina.locator("#avisos .aviso-act").first();
    const palabra = { linux: "Linux", windows: "Windows", macos: "macOS" }[plataforma];
    assert.equal(
      await aviso.locator(".texto").textContent(),
      "Velmorand Center 1.1.0 — hay una versión nueva de esta app." +
        (esperada ? "" : " El catálogo no trae su instalador para " + palabra + ": búscalo en velmorand.com."),
      caso,
    );
    const boton = aviso.locator("button");
    assert.equal(await boton.textContent(), esperada ? "Descargar" : "Ir a velmorand.com", caso);
    await boton.click();
    await pagina.waitForFunction(() => window.__mock.llamadasA("abrir").length === 1);
    assert.deepEqual(await pagina.evaluate(() => window.__mock.llamadasA("abrir")[0].args), [esperada ?? "https://velmorand.com"], caso);
    // Both open: no notice of a failure.
    assert.equal(await pagina.locator("#toast.mal").count(), 0, caso);
    await cerrar();
  }
});

test("an address the desktop did not open leaves a notice with its reason and the maker's site", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.center = { version: "1.1.0", archivos: { linux: "center/c.deb" } };
  const sinPrograma = "El escritorio no pudo abrirla: no encontró un programa para abrir direcciones web.";
  const casos = [
    // what the native side answers, the reason shown
    [[{ ok: false, error: sinPrograma }], sinPrograma],
    [[{ ok: false }], "El escritorio no respondió."],
  ];
  for (const [respuestas, motivo] of casos) {
    const { pagina, cerrar } = await abrirPagina(entorno, { catalogo, config: { respuestas: { abrir: respuestas } } });
    await pagina.click("#avisos >> text=Descargar");
    await pagina.waitForSelector("#toast.mal");
    assert.equal(await textoDe(pagina, "#toast b"), "No se pudo abrir la descarga de Velmorand Center");
    assert.equal(await textoDe(pagina, "#toast span"), motivo + " También está en velmorand.com.");
    await cerrar();
  }
  // A sidebar link whose address the native side refuses: the same notice, its own title.
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { init: { sitio: ["http://velmorand.com"] } } });
  await pagina.click("#nav [data-abrir] >> nth=0");
  await pagina.waitForSelector("#toast.mal");
  assert.equal(await textoDe(pagina, "#toast b"), "No se pudo abrir el enlace");
  assert.equal(await textoDe(pagina, "#toast span"), "Esa dirección no se abre: solo se abren las que empiezan por https://. También está en velmorand.com.");
  await cerrar();
});

test("the banner: texts, packed and downloaded pictures, and its button's view", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  assert.equal(await textoDe(pagina, "#banner .kicker"), "NUEVO");
  assert.equal(await textoDe(pagina, "#banner h2"), "Quendra 2");
  const imagenes = await pagina.locator("#banner img").evaluateAll((is) => is.map((i) => i.getAttribute("src")));
  assert.deepEqual(imagenes, ["img/banner-1.webp", API + "/v1/descargas/banners/quendra%202.webp"]);
  await pagina.click("#banner button");
  assert.equal(await textoDe(pagina, "#titulo"), "Novedades");
  assert.equal(await pagina.locator("#banner").isVisible(), false);
  await cerrar();
});

test("catalogue values holding markup are shown as text, attributes included", async () => {
  const catalogo = copia(CATALOGO);
  const trampa = `<img src=x onerror="window.__inyectado=1">"'&`;
  catalogo.categorias[0] = trampa;
  Object.assign(catalogo.plugins[0], {
    categoria: trampa, nombre: trampa, descripcion: "<b>negrita</b>", sku: `t"><img src=x onerror="window.__inyectado=2">`,
    imagen: `"><img src=x onerror="window.__inyectado=3">`, version: "<i>9</i>",
  });
  catalogo.banner.titulo = trampa;
  catalogo.banner.imagenes = [`x" onerror="window.__inyectado=4`];
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo });
  await pagina.waitForTimeout(100); // let any injected image fail and fire
  assert.equal(await pagina.evaluate(() => window.__inyectado), undefined);
  assert.equal(await pagina.locator(".fila .nombre").first().innerText(), trampa);
  assert.equal(await pagina.locator(".fila .desc").first().innerText(), "<b>negrita</b>");
  assert.equal(await textoDe(pagina, "#banner h2"), trampa);
  assert.equal(await pagina.locator(".fila img, #banner img").count(), 5); // thumbnails of four rows and one banner picture
  assert.equal(await pagina.locator(`#categoria option`).nth(1).textContent(), trampa.charAt(0) + trampa.slice(1).toLowerCase());
  // The row still works under that sku: its menu opens for it.
  await pagina.locator(".fila .mas").first().click();
  assert.equal(await pagina.locator(".menu button").first().innerText(), "Ver en velmorand.com");
  await cerrar();
});

test("dialogs close on the backdrop, on a closing button and on Escape, not inside the box", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: INSTALADOS });
  const abrirNotas = () => pagina.click("#avisos >> text=Ver novedades");
  await abrirNotas();
  await pagina.click(".modal h3");
  assert.equal(await pagina.locator(".modal").count(), 1);
  // Selecting inside the box and letting go over the backdrop keeps it open.
  const caja = await pagina.locator(".modal h3").boundingBox();
  await pagina.mouse.move(caja.x + 5, caja.y + 5);
  await pagina.mouse.down();
  await pagina.mouse.move(5, 5);
  await pagina.mouse.up();
  assert.equal(await pagina.locator(".modal").count(), 1);
  await pagina.mouse.click(5, 5);
  assert.equal(await pagina.locator("#capa").innerHTML(), "");
  // A click that comes without a press (sent by a script) closes it too.
  await abrirNotas();
  await pagina.locator(".fondo").dispatchEvent("click");
  assert.equal(await pagina.locator(".modal").count(), 0);
  await abrirNotas();
  await pagina.keyboard.press("Escape");
  assert.equal(await pagina.locator(".modal").count(), 0);
  await abrirNotas();
  await pagina.click(".modal [data-cerrar]");
  assert.equal(await pagina.locator(".modal").count(), 0);
  await cerrar();
});

test("on Windows the platform word and the same-folder test follow it", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { init: { __juce__platform: ["windows"] } } });
  assert.equal(await textoDe(pagina, "#version"), "Velmorand Center 1.0.7 · Windows");
  const misma = await pagina.evaluate(async () => {
    const m = { ...(await import("/js/versiones.js")), ...(await import("/js/catalogo.js")), ...(await import("/js/estado.js")) };
    return [m.misma("C:\\VST3", "c:\\vst3\\"), m.misma("D:\\Audio", "C:\\Audio")];
  });
  assert.deepEqual(misma, [true, false]);
  await cerrar();
});

test("a font service that never answers does not hold the page back", async () => {
  const { pagina, fuentes, cerrar } = await abrirPagina(entorno, { fuentes: "nunca" });
  assert.deepEqual(await filas(pagina), ["torvela", "quendra", "orla", "sauvrenik"]);
  assert.match(fuentes[0], /^https:\/\/fonts\.googleapis\.com\/css2\?family=Inter.*&display=swap$/);
  await cerrar();
});

test("the style sheet declares the colour and type variables once, on the root", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  const variables = {
    "--negro": "#07080a", "--negro2": "#0e1013", "--placa": "#15181c", "--placa2": "#1b1f24",
    "--linea": "#262b32", "--texto": "#eceef1", "--tenue": "#8d949e", "--ambar": "#ff9124",
    "--ambar2": "#ffb347", "--verde": "#45d483", "--cian": "#00d7f2", "--rojo": "#ff6b6b",
    "--titulos": '"Rajdhani", "Bahnschrift", "Segoe UI", sans-serif',
    "--cuerpo": '"Inter", "Segoe UI", sans-serif',
    "--mono": '"JetBrains Mono", "Cascadia Mono", Consolas, monospace',
  };
  const leidas = await pagina.evaluate((nombres) => {
    const estilo = getComputedStyle(document.documentElement);
    return Object.fromEntries(nombres.map((n) => [n, estilo.getPropertyValue(n).trim()]));
  }, Object.keys(variables));
  assert.deepEqual(leidas, variables);
  await cerrar();
});

test("the maker's site and the default service come from the start-up data", async () => {
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, {
    config: { init: { sitio: ["https://estudio.ejemplo.org/"], api: [""], apiPorDefecto: [API + "/"] } },
  });
  const ayuda = await pagina.locator("#nav [data-abrir]").evaluateAll((bs) => bs.map((b) => [b.dataset.abrir, b.textContent]));
  assert.deepEqual(ayuda, [
    ["https://estudio.ejemplo.org/manuales/", "Manuales"],
    ["https://estudio.ejemplo.org/soporte/", "Soporte"],
    ["https://estudio.ejemplo.org", "estudio.ejemplo.org"],
  ]);
  // The default service answered the catalogue: the rows are there.
  assert.ok(pedidas.some((p) => p.camino === "/v1/center/catalogo"));
  assert.deepEqual(await filas(pagina), ["torvela", "quendra", "orla", "sauvrenik"]);
  await pagina.click('.fila[data-sku="quendra"] .mas');
  assert.equal(await pagina.locator(".menu button").first().innerText(), "Ver en estudio.ejemplo.org");
  await pagina.click(".menu >> text=Ver en estudio.ejemplo.org");
  await pagina.waitForFunction(() => window.__mock.llamadasA("abrir").length === 1);
  assert.deepEqual(await pagina.evaluate(() => window.__mock.llamadasA("abrir")[0].args), ["https://estudio.ejemplo.org/tienda/"]);
  await cerrar();
});

test("back in the window, and when another copy ends a job, the page looks at the disk again", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  assert.equal(await pagina.locator('[data-vista="mios"] .num').innerText(), "0");
  await pagina.evaluate(() => {
    window.__mock.disco.instalados["Orla.vst3"] = "1.0.0";
    window.dispatchEvent(new Event("focus"));
  });
  await pagina.waitForFunction(() => document.querySelector('[data-vista="mios"] .num')?.textContent === "1");
  // The native side's word that another copy (the command line) ended a job; no focus change.
  await pagina.evaluate(() => {
    window.__mock.disco.instalados["Quendra.vst3"] = "2.0.0";
    window.__mock.emitirEvento("disco");
  });
  await pagina.waitForFunction(() => document.querySelector('[data-vista="mios"] .num')?.textContent === "2");
  assert.equal(await pagina.locator("#estado-quendra").innerText(), "INSTALADO");
  await cerrar();
});
