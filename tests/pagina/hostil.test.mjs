// Values from the catalogue, the service and the native side that carry markup
// and script, in every field the page shows or puts in an attribute: nothing
// runs, nothing becomes an element, every value reads as the text it is.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, CATALOGO, copia, toast } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

// Each trap names its field, so that a hole says where it is.
const FORMAS = [
  (c) => `<img src=x onerror="__trampa('${c}')">`,
  (c) => `"><svg onload="__trampa('${c}')"></svg>`,
  (c) => `'><script>__trampa('${c}')</script>`,
  (c) => `javascript:__trampa('${c}')`,
  (c) => `</textarea></code><iframe srcdoc="<script>parent.__trampa('${c}')</script>"></iframe>`,
];
const trampa = (campo, n = 0) => FORMAS[n % FORMAS.length](campo) + ` &amp; ${campo}`;

// Anything that could run: handlers in attributes, script and frame elements,
// script addresses (the page's own icons are SVG without handlers). Only
// the page's own scripts, all from files, may be there.
const rastros = (pagina) =>
  pagina.evaluate(() => {
    const encontrados = [];
    for (const el of document.querySelectorAll("*")) {
      for (const a of el.attributes) {
        if (/^on/i.test(a.name)) encontrados.push(el.tagName + " " + a.name);
        if (/^(href|src|action|formaction|srcdoc)$/i.test(a.name) && /^\s*javascript:/i.test(a.value))
          encontrados.push(el.tagName + " " + a.name + "=" + a.value);
      }
      if (["IFRAME", "OBJECT", "EMBED", "FRAME"].includes(el.tagName.toUpperCase())) encontrados.push(el.tagName);
    }
    const propios = [...document.scripts].filter((s) => !s.src);
    if (propios.length > 0) encontrados.push(propios.length + " script en línea");
    return { encontrados, disparadas: window.__disparadas ?? [] };
  });

function catalogoHostil() {
  const c = copia(CATALOGO);
  c.categorias = c.categorias.map((x, n) => (n === 0 ? trampa("categoria", 1) : x));
  c.banner = {
    kicker: trampa("kicker", 0), titulo: trampa("titulo", 1), texto: trampa("texto", 2), boton: trampa("boton", 3),
    imagenes: [`x" onerror="__trampa('imagenes')`, trampa("imagenes2", 4)], accion: trampa("accion", 0),
  };
  c.center = { version: `9.9<img src=x onerror="__trampa('center')">`, archivo: trampa("archivoCenter", 3) };
  let n = 0;
  c.plugins = c.plugins.map((p, i) => {
    const q = { ...p };
    for (const campo of ["nombre", "descripcion", "coleccion", "novedades", "video", "web", "imagen", "archivo", "sha256", "ruta"])
      q[campo] = trampa(campo + i, n++);
    q.sku = `s${i}"'><img src=x onerror="__trampa('sku${i}')">`;
    q.version = `9.${i}<img src=x onerror="__trampa('version${i}')">`;
    q.tamano = `1e6<img src=x onerror="__trampa('tamano${i}')">`;
    q.anteriores = [trampa("anteriores" + i, i)];
    if (i === 0) q.categoria = c.categorias[0];
    return q;
  });
  return c;
}

const NATIVO = (c) => ({
  trabajos: "manual",
  // Installed in a version older than the catalogue's, so that updates,
  // notices and the release notes show too.
  estado: {
    instalados: Object.fromEntries(c.plugins.map((p) => [p.bundle, `0.1<img src=x onerror="__trampa('instalado')">`])),
    ubicaciones: Object.fromEntries(c.plugins.map((p) => [p.bundle, [trampa("ubicacion", 1)]])),
    carpeta: "/x/" + trampa("carpeta", 2),
    modo: "otra",
  },
  sesion: { token: "t", email: trampa("email", 0) },
  respuestas: {
    desinstalar: [{ ok: false, error: trampa("errorDesinstalar", 1) }],
    guardarAjustes: [{ ok: false, error: trampa("errorAjustes", 2) }],
  },
});

test("catalogue, service and native values never run and read as text", async () => {
  const catalogo = catalogoHostil();
  const { pagina, cerrar } = await abrirPagina(entorno, {
    catalogo,
    config: NATIVO(catalogo),
    servicio: { "/v1/yo": { status: 200, json: { nombre: trampa("nombreCuenta", 3), email: trampa("emailCuenta", 4) } } },
    preparar: (p) => p.addInitScript(() => {
      window.__disparadas = [];
      window.__trampa = (c) => window.__disparadas.push(c);
    }),
  });
  const comprobar = async (momento) => {
    await pagina.waitForTimeout(150); // images fail and frames load
    assert.deepEqual(await rastros(pagina), { encontrados: [], disparadas: [] }, momento);
  };
  await comprobar("lista");

  // Shown as the very text: rows, banner, notices, the category list.
  const fila = pagina.locator(".fila").first();
  assert.equal(await fila.locator(".nombre").innerText(), trampa("nombre0", 0));
  assert.equal(await fila.locator(".desc").innerText(), trampa("descripcion0", 1));
  assert.equal(await pagina.locator("#banner h2").innerText(), trampa("titulo", 1));
  assert.equal(await pagina.locator("#banner .kicker").innerText(), trampa("kicker", 0));
  assert.match(await pagina.locator("#avisos").innerText(), /__trampa\('center'\)/);
  assert.equal(await pagina.locator("#categoria option").nth(1).getAttribute("value"), catalogo.categorias[0]);

  // Every row's menu, and the release notes with their video.
  await fila.locator(".mas").click();
  assert.match(await pagina.locator(".menu").innerText(), /Novedades de la versión 9\.0<img/);
  await pagina.locator(".menu button", { hasText: "Novedades" }).click();
  assert.match(await pagina.locator(".modal .novedades").innerText(), /__trampa\('novedades0'\)/);
  assert.equal(await pagina.locator(".modal video").count(), 1);
  await comprobar("novedades");
  await pagina.keyboard.press("Escape");

  // A job whose events carry markup in every field, then fails with it.
  const sku = catalogo.plugins[1].sku;
  await pagina.evaluate((s) => {
    for (const fase of ["cola", "descargando", `<img src=x onerror="__trampa('fase')">`])
      window.__mock.emitir({ sku: s, fase, avance: `0.5"><img src=x onerror="__trampa('avance')">`, mensaje: "", tarea: "instalar" });
  }, sku);
  await comprobar("progreso");
  await pagina.evaluate((s) => window.__mock.emitir({ sku: s, fase: "error", avance: 0, mensaje: `<img src=x onerror="__trampa('mensaje')">`, tarea: "instalar" }), sku);
  await comprobar("error");
  assert.equal(await pagina.locator(".error-fila").first().innerText(), `<img src=x onerror="__trampa('mensaje')">`);
  assert.match(await toast(pagina), /__trampa\('mensaje'\)/);

  // A failed uninstall: its message goes to a toast.
  await fila.locator(".mas").click();
  await pagina.locator(".menu button", { hasText: "Desinstalar" }).click();
  await pagina.waitForFunction(() => document.querySelector("#toast")?.textContent.includes("errorDesinstalar"));
  await comprobar("desinstalar");

  // The account and the settings, with their folders and a failed save.
  await pagina.click("#cuenta");
  await pagina.waitForSelector(".modal .cuenta-datos");
  assert.match(await pagina.locator(".modal .cuenta-datos").innerText(), /__trampa\('nombreCuenta'\)/);
  await comprobar("cuenta");
  await pagina.keyboard.press("Escape");
  await pagina.click("#ajustes");
  await pagina.waitForSelector(".modal .actual code");
  assert.equal(await pagina.locator(".modal .actual code").innerText(), "/x/" + trampa("carpeta", 2));
  await comprobar("ajustes");
  await pagina.click('.opcion[data-carpeta="usuario"]');
  await pagina.locator(".modal button", { hasText: "Guardar" }).click();
  await pagina.waitForFunction(() => document.querySelector(".modal")?.textContent.includes("errorAjustes"));
  await comprobar("guardar ajustes");
  await cerrar();
});
