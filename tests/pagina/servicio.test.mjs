// The service client and the load: failures and their texts, the offline
// copy, the expired session, the updates toast and the half-hourly refresh.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { API, arrancar, abrirPagina, CATALOGO, copia, filas, pedirSinEsperar, textoDe, toast } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const llega = async (condicion) => {
  while (!condicion()) await new Promise((r) => setTimeout(r, 10));
};
const SIN_CONEXION = "Sin conexión con Velmorand. Revisa tu internet.";
const pedir = (pagina, ruta, cuerpo) =>
  pagina.evaluate(
    async ([r, c]) => {
      const { api } = await import("/js/servicio.js");
      try {
        return { bien: await api(r, c ?? undefined) };
      } catch (e) {
        return { mensaje: e.message, estado: e.estado };
      }
    },
    [ruta, cuerpo ?? null],
  );

test("service answers and failures become results or texts with their status", async () => {
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, {
    servicio: {
      "/v1/quinientos": { status: 500, cuerpo: "" },
      "/v1/html": { status: 502, cuerpo: "<html>Bad gateway</html>" },
      "/v1/rechazo": { status: 403, json: { error: "Tu cuenta está desactivada." } },
      "/v1/caido": "red",
      "/v1/raro": { status: 200, cuerpo: "no es json" },
      "/v1/eco": (pet) => ({ status: 201, json: { recibido: pet.postDataJSON() } }),
    },
  });
  const casos = [
    ["/v1/quinientos", { mensaje: "Error 500", estado: 500 }],
    ["/v1/html", { mensaje: "Error 502", estado: 502 }],
    ["/v1/rechazo", { mensaje: "Tu cuenta está desactivada.", estado: 403 }],
    ["/v1/caido", { mensaje: SIN_CONEXION, estado: 0 }],
    ["/v1/raro", { bien: {} }],
  ];
  for (const [ruta, esperado] of casos) assert.deepEqual(await pedir(pagina, ruta), esperado, ruta);
  assert.deepEqual(await pedir(pagina, "/v1/eco", { email: "a@b.cd" }), { bien: { recibido: { email: "a@b.cd" } } });
  const eco = pedidas.find((p) => p.camino === "/v1/eco");
  assert.equal(eco.metodo, "POST");
  assert.equal(eco.cabeceras["content-type"], "application/json");
  assert.equal(eco.cabeceras.authorization, undefined);
  await cerrar();
});

test("a reply slower than 20 seconds fails as no connection", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { reloj: true, servicio: { "/v1/lento": "nunca" } });
  await pedirSinEsperar(pagina, "/v1/lento");
  await pagina.clock.fastForward(19000);
  assert.equal(await pagina.evaluate(() => window.__respuesta), undefined);
  await pagina.clock.fastForward(1001);
  assert.deepEqual(await pagina.evaluate(() => window.__lento), [SIN_CONEXION, 0]);
  await cerrar();
});

test("offline without a stored copy: the cannot-load text and the red notice", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { servicio: { "/v1/center/catalogo": "red" } });
  assert.equal(await textoDe(pagina, "#lista"), "No se pudo cargar el catálogo. Revisa tu internet y toca «Buscar actualizaciones».");
  assert.equal(await pagina.locator("#avisos .aviso-red").count(), 1);
  assert.equal(await textoDe(pagina, "#subtitulo"), "0 plugins");
  await cerrar();
});

test("offline with a stored copy: the copy is shown, the installed state still comes from disk", async () => {
  const guardado = copia(CATALOGO);
  guardado.plugins = guardado.plugins.slice(0, 2);
  const { pagina, cerrar } = await abrirPagina(entorno, {
    almacen: JSON.stringify(guardado),
    config: { estado: { instalados: { "Quendra.vst3": "2.0.0" } } },
    servicio: { "/v1/center/catalogo": { status: 503, cuerpo: "" } },
  });
  assert.deepEqual(await filas(pagina), ["torvela", "quendra"]);
  assert.equal(await pagina.locator("#estado-quendra").innerText(), "INSTALADO");
  assert.equal(await pagina.locator("#avisos .aviso-red").count(), 1);
  await cerrar();
});

test("a fetched catalogue is stored; a later failed refresh keeps it and shows the notice", async () => {
  let caido = false;
  const { pagina, cerrar } = await abrirPagina(entorno, {
    servicio: { "/v1/center/catalogo": () => (caido ? "red" : { status: 200, json: CATALOGO }) },
  });
  // Stored as soon as it arrived, so it is there once the load has ended.
  assert.deepEqual(JSON.parse(await pagina.evaluate(() => localStorage.getItem("catalogo"))), CATALOGO);
  caido = true;
  await pagina.click("#refrescar");
  await pagina.waitForSelector("#avisos .aviso-red");
  assert.equal((await filas(pagina)).length, 4);
  await cerrar();
});

test("an expired session is removed with a toast; other account failures keep it", async () => {
  const sesion = { token: "tok-123", email: "ana@correo.com" };
  const casos = [
    { yo: { status: 401, json: { error: "Sesión vencida." } }, sigue: false },
    { yo: { status: 500, cuerpo: "" }, sigue: true },
    { yo: "red", sigue: true },
  ];
  for (const c of casos) {
    const { pagina, pedidas, cerrar } = await abrirPagina(entorno, { config: { sesion }, servicio: { "/v1/yo": c.yo } });
    const nombre = JSON.stringify(c.yo);
    assert.equal(pedidas.find((p) => p.camino === "/v1/yo").cabeceras.authorization, "Bearer tok-123", nombre);
    assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("cerrarSesion").length), c.sigue ? 0 : 1, nombre);
    // The refused session is removed before the disk is asked.
    const orden = await pagina.evaluate(() => window.__mock.llamadas.map((l) => l.nombre));
    assert.deepEqual(orden, c.sigue ? ["sesion", "estado"] : ["sesion", "cerrarSesion", "estado"], nombre);
    assert.equal(await textoDe(pagina, "#subtitulo"), c.sigue ? "5 plugins · estudio" : "5 plugins", nombre);
    if (!c.sigue) {
      assert.equal(await toast(pagina), "Tu sesión venció / Entra de nuevo para ver tus plugins.");
      assert.match(await pagina.locator("#toast").getAttribute("class"), /\bmal\b/);
    }
    await cerrar();
  }
});

test("without the catalogue the account is not asked for", async () => {
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, {
    config: { sesion: { token: "t", email: "a@b.cd" } },
    servicio: { "/v1/center/catalogo": "red" },
  });
  assert.equal(pedidas.some((p) => p.camino === "/v1/yo"), false);
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("cerrarSesion").length), 0);
  await cerrar();
});

test("a load that finds updates spins, flashes and toasts; the half-hourly one does none of it", async () => {
  let soltar;
  let primera = true;
  const catalogo = copia(CATALOGO);
  const { pagina, cerrar } = await abrirPagina(entorno, {
    reloj: true,
    config: { estado: { instalados: { "Torvela.vst3": "1.9.0", "Sauvrenik.vst3": "1.1" } } },
    servicio: {
      "/v1/center/catalogo": async () => {
        if (!primera) await new Promise((r) => (soltar = r));
        primera = false;
        return { status: 200, json: catalogo };
      },
    },
  });
  assert.equal(await toast(pagina), "Hay 2 actualizaciones / Torvela 1.10.0 · Sauvrenik 1.2");
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("avisar").length), 1);
  assert.equal(await pagina.locator("#actualizarTodo").innerText(), "Actualizar todo (2)");
  assert.equal(await pagina.locator("#refrescar").getAttribute("class"), "btn borde");
  await pagina.evaluate(() => document.getElementById("toast").remove());

  await pagina.clock.fastForward(1800000);
  await llega(() => soltar);
  assert.equal(await pagina.locator("#refrescar").getAttribute("class"), "btn borde"); // silent: no spin while it runs
  soltar();
  soltar = undefined;
  await pagina.waitForFunction(() => window.__mock.llamadasA("estado").length === 2);
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("avisar").length), 1);
  assert.equal(await pagina.locator("#toast").count(), 0);

  await pagina.click("#refrescar");
  await pagina.waitForSelector("#refrescar.girando");
  await llega(() => soltar);
  soltar();
  await pagina.waitForFunction(() => window.__mock.llamadasA("estado").length === 3);
  // It turns until the load has ended: the list painted and the copy stored.
  await pagina.waitForSelector("#refrescar:not(.girando)");
  assert.equal(await pagina.locator("#refrescar").getAttribute("class"), "btn borde");
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("avisar").length), 2);
  await cerrar();
});

test("offline, the release notes' Actualizar and the menu's Reinstalar say why they cannot run", async () => {
  const SIN = "Sin conexión con Velmorand: se podrá descargar cuando vuelva la conexión.";
  const { pagina, cerrar } = await abrirPagina(entorno, {
    almacen: JSON.stringify(CATALOGO),
    config: { estado: { instalados: { "Torvela.vst3": "1.9.0" } } },
    servicio: { "/v1/center/catalogo": "red" },
  });
  await pagina.click('[data-accion="verNovedades"]');
  const actualizar = pagina.locator(".modal [data-actualizar]");
  assert.equal(await actualizar.isDisabled(), true);
  assert.equal(await actualizar.getAttribute("title"), SIN);
  await pagina.keyboard.press("Escape");
  await pagina.click('[data-menu="torvela"]');
  const reinstalar = pagina.getByRole("menuitem", { name: "Reinstalar" });
  assert.deepEqual([await reinstalar.getAttribute("aria-disabled"), await reinstalar.getAttribute("title")], ["true", SIN]);
  await reinstalar.click({ force: true });
  await pagina.click('[data-menu="torvela"]');
  await pagina.getByRole("menuitem", { name: "Desinstalar" }).waitFor();
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("instalar").length), 0);
  await cerrar();
});

test("offline, the page asks the service again by itself, ever less often, and the notice goes when it answers", async () => {
  let enLinea = false;
  let pedidas = 0;
  const { pagina, cerrar } = await abrirPagina(entorno, {
    reloj: true,
    almacen: JSON.stringify(CATALOGO),
    servicio: { "/v1/center/catalogo": () => (pedidas++, enLinea ? { status: 200, json: CATALOGO } : "red") },
  });
  assert.equal(await pagina.locator(".aviso-red").count(), 1);
  // Ten minutes without the service: the tries space out (10 s, 20 s, 40 s, … up to 5 min).
  for (let s = 0; s < 600; s += 5) await pagina.clock.fastForward(5000);
  await pagina.waitForFunction(() => !document.getElementById("refrescar").classList.contains("girando"));
  assert.ok(pedidas >= 5 && pedidas <= 8, "pedidas: " + pedidas);
  enLinea = true;
  await pagina.clock.fastForward(300000);
  await pagina.waitForFunction(() => document.querySelector(".aviso-red") === null);
  await cerrar();
});

test("from an https page a plain-http service's pictures come through the page's own origin; elsewhere straight from the service", async () => {
  const miniatura = (pagina) => pagina.locator('.fila[data-sku="torvela"] .miniatura img').evaluate((i) => i.src);
  const banner = (pagina) => pagina.locator("#banner img").evaluateAll((is) => is.map((i) => i.src));
  const normal = await abrirPagina(entorno);
  try {
    assert.equal(await miniatura(normal.pagina), API + "/v1/descargas/miniaturas/torvela.webp");
    assert.equal((await banner(normal.pagina))[1], API + "/v1/descargas/banners/quendra%202.webp");
  } finally {
    await normal.cerrar();
  }
  const { pagina, cerrar } = await abrirPagina(entorno, {
    origen: "https://juce.backend",
    config: { respuestas: { traer: [{ estado: 200, cuerpo: JSON.stringify(CATALOGO) }] } },
  });
  try {
    assert.equal(await miniatura(pagina), "https://juce.backend/medios/v1/descargas/miniaturas/torvela.webp");
    assert.deepEqual(await banner(pagina), ["https://juce.backend/img/banner-1.webp", "https://juce.backend/medios/v1/descargas/banners/quendra%202.webp"]);
    // What the program downloads and opens itself keeps the service's address.
    const { descarga, peticion } = await pagina.evaluate(() => import("/js/catalogo.js").then((m) => ({ descarga: m.descarga("center/x.exe"), peticion: m.peticion(m.porSku("torvela")).url })));
    assert.equal(descarga, API + "/v1/descargas/center/x.exe");
    assert.equal(peticion, API + "/v1/descargas/paquetes/Torvela%201.10.zip");
  } finally {
    await cerrar();
  }
});

test("from an https page a plain-http service that is not this computer is read through the program, as the browser refuses it", async () => {
  // The rows the usual page shows from the same catalogue.
  const normal = await abrirPagina(entorno);
  const esperadas = await filas(normal.pagina);
  await normal.cerrar();
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, {
    origen: "https://juce.backend",
    config: { respuestas: { traer: [{ estado: 200, cuerpo: JSON.stringify(CATALOGO) }] } },
  });
  try {
    assert.equal(await pagina.evaluate(() => window.isSecureContext && location.origin), "https://juce.backend");
    assert.ok(esperadas.length > 0);
    assert.deepEqual(await filas(pagina), esperadas);
    assert.deepEqual(await pagina.evaluate(() => window.__mock.llamadasA("traer").map((l) => l.args)), [["/v1/center/catalogo"]]);
    assert.equal(pedidas.filter((p) => p.camino === "/v1/center/catalogo").length, 0);
    // The browser's own fetch of that address is refused as mixed content.
    const directo = await pagina.evaluate(() => fetch("http://servicio.prueba/v1/center/catalogo").then(() => "leido", () => "rechazado"));
    assert.equal(directo, "rechazado");
    // A failed fetch by the program is the usual offline sentence.
    assert.deepEqual(await pedir(pagina, "/v1/center/catalogo"), { mensaje: SIN_CONEXION, estado: 0 });
  } finally {
    await cerrar();
  }
});
