// What screen readers get: names for the search box, the category selector
// and every row button, dialogs marked as modal dialogs with a label, toasts
// in a live region; and axe-core over the main view, the row menu and each
// dialog finds nothing but colour contrast (the palette is the style's own;
// the contrast findings are printed for the notes).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { arrancar, abrirPagina, CATALOGO, copia } from "./comun.mjs";

const aqui = path.dirname(fileURLToPath(import.meta.url));
const AXE = path.resolve(aqui, "../../node_modules/axe-core/axe.min.js");

let entorno;
// "where: element" → axe's message: low contrast found, and contrast it
// could not decide (text over gradients and pictures).
const contraste = new Map();
const sinDecidir = new Map(); // reason → count
before(async () => (entorno = await arrancar()));
after(async () => {
  await entorno.terminar();
  console.log("Contraste bajo (axe-core color-contrast): " + contraste.size);
  for (const [k, v] of contraste) console.log("  " + k + " — " + v);
  console.log("Contraste sin decidir: " + [...sinDecidir].map(([k, v]) => v + " × " + k).join("; "));
});

const INSTALADOS = { "Torvela.vst3": "1.9.0", "Sauvrenik.vst3": "1.2" };

async function revisar(pagina, donde) {
  if (!(await pagina.evaluate(() => typeof window.axe === "object"))) await pagina.addScriptTag({ path: AXE });
  let violaciones = await pagina.evaluate(async () => {
    const r = await window.axe.run(document);
    const resumir = (v) => ({
      regla: v.id,
      nodos: v.nodes.map((n) => [n.target.join(" "), (n.any[0]?.message ?? n.failureSummary ?? "").split("\n")[0]]),
    });
    return [...r.violations.map(resumir), ...r.incomplete.filter((v) => v.id === "color-contrast").map((v) => ({ ...resumir(v), sinDecidir: true }))];
  });
  for (const v of violaciones.filter((x) => x.sinDecidir)) {
    for (const [, mensaje] of v.nodos) sinDecidir.set(mensaje, (sinDecidir.get(mensaje) ?? 0) + 1);
  }
  violaciones = violaciones.filter((x) => !x.sinDecidir);
  for (const v of violaciones.filter((x) => x.regla === "color-contrast")) {
    for (const [nodo, mensaje] of v.nodos) contraste.set(donde + ": " + nodo, mensaje);
  }
  assert.deepEqual(violaciones.filter((x) => x.regla !== "color-contrast"), [], donde);
}

test("names for the toolbar, the rows, the menu, dialogs and toasts", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { trabajos: "manual", estado: { instalados: INSTALADOS } } });
  const nombrados = async (rol, nombre) => pagina.getByRole(rol, { name: nombre, exact: true }).count();
  assert.equal(await nombrados("searchbox", "Buscar plugin"), 1);
  assert.equal(await nombrados("combobox", "Categoría"), 1);
  for (const [rol, nombre] of [
    ["button", "Instalar Quendra"], ["button", "Instalar Orla"], ["button", "Actualizar Torvela"],
    ["button", "Más opciones para Torvela"], ["button", "Más opciones para Sauvrenik"],
    ["button", "Abrir la carpeta de plugins (/home/prueba/.vst3)"], ["button", "Configuración: carpeta de instalación de los plugins"],
    ["button", "Iniciar sesión"],
  ]) {
    assert.equal(await nombrados(rol, nombre), 1, nombre);
  }
  // The toast is announced: it appears inside a polite live region.
  assert.deepEqual(
    await pagina.locator("#toast").evaluate((t) => [t.parentElement.getAttribute("role"), t.parentElement.getAttribute("aria-live")]),
    ["status", "polite"],
  );
  await pagina.getByRole("button", { name: "Más opciones para Torvela" }).click();
  assert.equal(await pagina.getByRole("menu", { name: "Opciones de Torvela" }).count(), 1);
  assert.equal(await pagina.getByRole("menuitem", { name: "Reinstalar" }).count(), 1);
  await pagina.keyboard.press("Escape");
  for (const [abrir, titulo] of [["#cuenta", "Iniciar sesión"], ["#ajustes", "Configuración"], ['[data-accion="verNovedades"]', "Torvela 1.10.0"]]) {
    await pagina.click(abrir);
    const dialogo = pagina.getByRole("dialog", { name: titulo });
    await dialogo.waitFor();
    assert.equal(await dialogo.getAttribute("aria-modal"), "true", titulo);
    await pagina.keyboard.press("Escape");
  }
  await cerrar();
});

test("axe-core finds nothing but colour contrast in the main view, the menu and every dialog", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.center = { version: "1.1.0", archivo: "center/nuevo.exe" };
  const USUARIO = "/home/prueba/.vst3";
  const { pagina, cerrar } = await abrirPagina(entorno, {
    catalogo,
    almacen: JSON.stringify(catalogo),
    config: {
      trabajos: "manual",
      estado: { carpeta: USUARIO, instalados: INSTALADOS, ubicaciones: { "Torvela.vst3": [USUARIO], "Sauvrenik.vst3": [USUARIO] } },
    },
    servicio: { "/v1/sesion/codigo": { status: 200, json: {} } },
  });
  // Rows in every state: waiting, downloading, failed.
  await pagina.evaluate(() => {
    window.__mock.emitir({ sku: "quendra", fase: "descargando", avance: 0.4, mensaje: "", tarea: "instalar" });
    window.__mock.emitir({ sku: "orla", fase: "error", avance: 0, mensaje: "Se cortó la conexión.", tarea: "instalar" });
  });
  await pagina.waitForSelector(".fila[data-sku=orla] .error-fila");
  await revisar(pagina, "vista principal");
  await pagina.click('[data-menu="torvela"]');
  await revisar(pagina, "menú de fila");
  await pagina.keyboard.press("Escape");

  await pagina.click("#cuenta");
  await pagina.fill("#sEmail", "ana@gmial.com");
  await pagina.locator("#sEmail").blur();
  await pagina.click("#sOk");
  await revisar(pagina, "iniciar sesión");
  await pagina.click('[data-modo="codigo"]');
  await pagina.click("#sOk");
  await pagina.click("#sOk");
  await pagina.waitForSelector("#sCod:visible");
  await revisar(pagina, "iniciar sesión con código");
  await pagina.keyboard.press("Escape");

  await pagina.click("#ajustes");
  await pagina.waitForSelector("#aOk");
  await pagina.click('.opcion[data-carpeta="sistema"]');
  await pagina.waitForSelector("#aMoverC:visible");
  await revisar(pagina, "configuración");
  await pagina.keyboard.press("Escape");

  await pagina.click('[data-accion="verNovedades"]');
  await pagina.waitForSelector(".modal .novedades");
  await revisar(pagina, "novedades");
  await pagina.keyboard.press("Escape");
  await cerrar();

  // The account dialog, and the red notice of a failed fetch.
  const otra = await abrirPagina(entorno, {
    almacen: JSON.stringify(catalogo),
    config: { sesion: { token: "t", email: "ana@correo.com" } },
    servicio: { "/v1/center/catalogo": "red" },
  });
  await revisar(otra.pagina, "sin conexión");
  await otra.pagina.click("#cuenta");
  await otra.pagina.waitForSelector("#cSalir");
  await revisar(otra.pagina, "mi cuenta");
  await otra.cerrar();
});

test("long release notes opened with the mouse: a ring on every Tab stop, the notes box among them, scrolled by the keys", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.plugins[0].novedades = Array.from({ length: 60 }, (_, n) => "Cambio número " + (n + 1) + ".").join("\n");
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo, config: { trabajos: "manual", estado: { instalados: INSTALADOS } } });
  await pagina.click('[data-accion="verNovedades"]');
  await pagina.waitForSelector(".modal .novedades");
  await revisar(pagina, "novedades largas");
  const caja = pagina.locator(".modal .novedades");
  const paradas = [];
  for (let i = 0; i < 8 && !(await caja.evaluate((c) => c === document.activeElement)); i++) {
    await pagina.keyboard.press("Tab");
    paradas.push(
      await pagina.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 2;
      }),
    );
  }
  assert.equal(await caja.evaluate((c) => c === document.activeElement), true, "Tab no llega a las notas");
  assert.ok(paradas.every(Boolean), "paradas sin anillo: " + JSON.stringify(paradas));
  const arriba = () => caja.evaluate((c) => c.scrollTop);
  await pagina.keyboard.press("PageDown");
  await pagina.waitForFunction(() => document.querySelector(".modal .novedades").scrollTop > 0);
  await pagina.keyboard.press("End");
  await pagina.waitForFunction(() => {
    const c = document.querySelector(".modal .novedades");
    return c.scrollTop + c.clientHeight >= c.scrollHeight - 1;
  });
  await pagina.keyboard.press("Home");
  await pagina.waitForFunction(() => document.querySelector(".modal .novedades").scrollTop === 0);
  await pagina.keyboard.press("ArrowDown");
  await pagina.waitForFunction(() => document.querySelector(".modal .novedades").scrollTop > 0);
  assert.ok((await arriba()) > 0);
  await cerrar();
});
