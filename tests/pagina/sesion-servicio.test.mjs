// Sign-in against the development service itself: a wrong and a right
// password, then a code read from the service's mailbox.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { arrancar, abrirPagina, arrancarServicio, toast } from "./comun.mjs";

// By hand, the binary of the build folder serves; under CTest the build names it.
const enBuild = path.resolve("build/servicio/velmorand-servicio");
if (process.env.VELMORAND_SERVICIO === undefined && fs.existsSync(enBuild)) process.env.VELMORAND_SERVICIO = enBuild;
const hayServicio = process.env.VELMORAND_SERVICIO !== undefined;

let entorno, servicio;
before(async () => {
  if (!hayServicio) return;
  entorno = await arrancar();
  servicio = await arrancarServicio(entorno.servidor.url);
});
after(async () => {
  await servicio?.terminar();
  await entorno?.terminar();
});

const DEMO = "demo@velmorand.com";

async function entrar(pagina, correo, clave) {
  await pagina.fill("#sEmail", correo);
  await pagina.fill("#sPass", clave);
  await pagina.click("#sOk");
}

test("password and mailed-code sign-in with the development service", { skip: !hayServicio && "sin velmorand-servicio" }, async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { init: { api: [servicio.url] } } });
  await pagina.click("#cuenta");
  await entrar(pagina, DEMO, "otra-cosa");
  await pagina.waitForFunction(() => document.querySelector("#sMsg").textContent !== "");
  assert.equal(
    await pagina.locator("#sMsg").innerText(),
    "No coincide la contraseña para " + DEMO + ". ¿Está bien escrito el correo? Si no recuerdas la contraseña, entra con un código por mail.",
  );
  await entrar(pagina, DEMO, "velmorand-demo");
  await pagina.waitForSelector("#toast");
  assert.equal(await toast(pagina), "Hola, Cliente Demo / ");
  assert.equal(await pagina.locator("#cuenta").innerText(), "C\nCliente Demo\nMi cuenta");
  const guardada = await pagina.evaluate(() => window.__mock.llamadasA("guardarSesion").at(-1).args);
  assert.equal(guardada[1], DEMO);
  assert.match(guardada[0], /^[0-9a-f]{64}$/);

  // Out again, and in with a code from the mailbox.
  await pagina.click("#cuenta");
  await pagina.click("#cSalir");
  await pagina.click("#cuenta");
  await pagina.click('[data-modo="codigo"]');
  await pagina.fill("#sEmail", DEMO);
  await pagina.click("#sOk");
  await pagina.waitForSelector("#sCod", { state: "visible" });
  const buzon = await (await fetch(servicio.url + "/control/buzon", { headers: { "x-velmorand-control": servicio.ficha } })).text();
  const codigo = buzon.trim().split("\n").at(-1).match(/Código: (\d{6})/)[1];
  await pagina.fill("#sCod", codigo === "000000" ? "111111" : "000000");
  await pagina.click("#sOk");
  await pagina.waitForFunction(() => document.querySelector("#sMsg").classList.contains("error"));
  assert.equal(
    await pagina.locator("#sMsg").innerText(),
    "El código no coincide para " + DEMO + ". ¿Está bien escrito el correo? Usa el último código que te llegó a ese correo.",
  );
  await pagina.fill("#sCod", codigo);
  await pagina.click("#sOk");
  await pagina.waitForFunction(() => document.querySelector("#toast b")?.textContent.startsWith("Hola"));
  assert.equal(await toast(pagina), "Hola, Cliente Demo / ");
  await cerrar();
});

test("the service's limits on codes and failed tries reach the dialog as its own sentences", { skip: !hayServicio && "sin velmorand-servicio" }, async () => {
  const limitado = await arrancarServicio(entorno.servidor.url, ["--codigos-cuenta", "1", "--fallos-direccion", "1", "--primera-espera", "600", "--espera-maxima", "600"]);
  try {
    const { pagina, cerrar } = await abrirPagina(entorno, { config: { init: { api: [limitado.url] } } });
    await pagina.click("#cuenta");
    await entrar(pagina, DEMO, "otra-cosa");
    await pagina.waitForFunction(() => document.querySelector("#sMsg").textContent.startsWith("No coincide"));
    await pagina.click("#sOk");
    await pagina.waitForFunction(() => document.querySelector("#sMsg").textContent.startsWith("Demasiados"));
    // The address is slowed down for a while (up to the 600 s asked for), and told how long.
    assert.match(
      await pagina.locator("#sMsg").innerText(),
      /^Demasiados intentos fallidos seguidos\. Espera (59\d|600) s antes de volver a intentarlo\.$/,
    );

    await pagina.click('[data-modo="codigo"]');
    await pagina.fill("#sEmail", DEMO);
    await pagina.click("#sOk");
    await pagina.waitForSelector("#sCod", { state: "visible" });
    // Another code for the same address: editing it asks again.
    await pagina.fill("#sEmail", DEMO + " ");
    await pagina.click("#sOk");
    await pagina.waitForFunction(() => document.querySelector("#sMsg").classList.contains("error"));
    assert.equal(
      await pagina.locator("#sMsg").innerText(),
      "Ya pediste varios códigos en la última hora. Espera un rato y usa el último que te llegó.",
    );
    await cerrar();
  } finally {
    await limitado.terminar();
  }
});
