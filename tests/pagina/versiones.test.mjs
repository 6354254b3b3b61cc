// The row menu's version entries, with the keyboard only: going back to the
// kept version, turning a plug-in off and on; the row shows it turned off;
// axe-core finds nothing but colour contrast in the menu and the rows.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { arrancar, abrirPagina, filas, textoDe } from "./comun.mjs";

const aqui = path.dirname(fileURLToPath(import.meta.url));
const AXE = path.resolve(aqui, "../../node_modules/axe-core/axe.min.js");

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const ESTADO = {
  instalados: { "Torvela.vst3": "1.9.0" },
  guardadas: { "Torvela.vst3": ["1.8.0"] },
  desactivados: { "Sauvrenik.vst3": "1.2" },
};

const activo = (pagina) => pagina.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent.trim());
const entradas = (pagina) => pagina.locator(".menu button").allInnerTexts();
const pedidos = (pagina) =>
  pagina.evaluate(() => window.__mock.llamadasA("cambiarVersion").map((l) => ({ accion: l.args[0].accion, bundle: l.args[0].bundle, version: l.args[0].version })));

async function tabHasta(pagina, selector) {
  for (let i = 0; i < 80; i++) {
    await pagina.keyboard.press("Tab");
    if (await pagina.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
  }
  throw new Error("Tab no llega a " + selector);
}

// Arrow down to the entry, then Enter.
async function elegir(pagina, texto) {
  for (let i = 0; i < 10 && (await activo(pagina)) !== texto; i++) await pagina.keyboard.press("ArrowDown");
  assert.equal(await activo(pagina), texto);
  await pagina.keyboard.press("Enter");
}

async function sinFallos(pagina, donde) {
  if (!(await pagina.evaluate(() => typeof window.axe === "object"))) await pagina.addScriptTag({ path: AXE });
  const violaciones = await pagina.evaluate(async () =>
    (await window.axe.run(document)).violations.filter((v) => v.id !== "color-contrast").map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", ")),
  );
  assert.deepEqual(violaciones, [], donde);
}

test("going back, turning off and on from the row menu with the keyboard", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { estado: ESTADO } });
  await pagina.evaluate(() => document.getElementById("toast")?.remove());
  assert.equal(await textoDe(pagina, "#estado-sauvrenik"), "DESACTIVADO");
  // A turned-off plug-in is still one of the user's.
  await pagina.locator('[data-vista="mios"]').focus();
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction(() => document.querySelectorAll(".fila").length === 2);
  assert.deepEqual((await filas(pagina)).sort(), ["sauvrenik", "torvela"]);
  assert.match(await textoDe(pagina, '[data-vista="mios"]'), /2/);
  await pagina.locator('[data-vista="todos"]').focus();
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction(() => document.querySelectorAll(".fila").length > 2);

  await tabHasta(pagina, '[data-menu="torvela"]');
  await pagina.keyboard.press("Enter");
  assert.deepEqual((await entradas(pagina)).slice(-5), ["Reinstalar", "Mantener esta versión", "Volver a la versión 1.8.0", "Desactivar", "Desinstalar"]);
  await sinFallos(pagina, "el menú con las entradas de versiones");
  await elegir(pagina, "Volver a la versión 1.8.0");
  assert.equal(await activo(pagina), "Más opciones para Torvela");
  await pagina.waitForFunction(() => document.querySelector('[data-sku="torvela"] .version-fila')?.textContent === "v1.8.0");
  assert.match(await textoDe(pagina, "#toast"), /volvió a la versión\s+1\.8\.0/);

  // The version it left is kept in turn: the menu offers it now.
  await pagina.keyboard.press("Enter");
  assert.ok((await entradas(pagina)).includes("Volver a la versión 1.9.0"));
  await elegir(pagina, "Desactivar");
  await pagina.waitForFunction(() => document.getElementById("estado-torvela")?.textContent === "DESACTIVADO");

  // A turned-off row offers to turn it on, and nothing that downloads.
  await pagina.locator('[data-menu="torvela"]').focus();
  await pagina.keyboard.press("Enter");
  assert.equal((await entradas(pagina)).at(-1), "Activar");
  assert.ok(!(await entradas(pagina)).some((e) => /Reinstalar|Desinstalar|Desactivar/.test(e)));
  await sinFallos(pagina, "el menú de un plugin desactivado");
  await elegir(pagina, "Activar");
  await pagina.waitForFunction(() => document.getElementById("estado-torvela")?.textContent !== "DESACTIVADO" && !document.querySelector("#estado-torvela .prog"));
  assert.equal(await textoDe(pagina, '[data-sku="torvela"] .version-fila'), "v1.8.0");

  assert.deepEqual(await pedidos(pagina), [
    { accion: "revertir", bundle: "Torvela.vst3", version: "1.8.0" },
    { accion: "desactivar", bundle: "Torvela.vst3", version: "" },
    { accion: "activar", bundle: "Torvela.vst3", version: "" },
  ]);
  await sinFallos(pagina, "las filas");
  await cerrar();
});
