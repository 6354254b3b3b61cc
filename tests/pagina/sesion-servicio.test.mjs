// Sign-in against the development service itself: a wrong and a right
// password, then a code read from the service's mailbox file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { arrancar, abrirPagina, toast } from "./comun.mjs";

const binario = process.env.VELMORAND_SERVICIO ?? path.resolve("build/servicio/velmorand-servicio");
// Under CTest the build names the binary, so its absence is a failure, not a skip.
const hayServicio = process.env.VELMORAND_SERVICIO !== undefined || fs.existsSync(binario);

let entorno, servicio, datos, api;

const puertoLibre = () =>
  new Promise((listo) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => listo(port));
    });
  });

before(async () => {
  if (!hayServicio) return;
  entorno = await arrancar();
  datos = fs.mkdtempSync(path.join(os.tmpdir(), "velmorand-servicio-"));
  const puerto = await puertoLibre();
  api = "http://127.0.0.1:" + puerto;
  servicio = spawn(binario, ["--puerto", String(puerto), "--datos", datos, "--origen", entorno.servidor.url], { stdio: "ignore" });
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(api + "/v1/center/catalogo")).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("el servicio no respondió");
});

after(async () => {
  servicio?.kill();
  await entorno?.terminar();
  if (datos) fs.rmSync(datos, { recursive: true, force: true });
});

const DEMO = "demo@velmorand.com";

async function entrar(pagina, correo, clave) {
  await pagina.fill("#sEmail", correo);
  await pagina.fill("#sPass", clave);
  await pagina.click("#sOk");
}

test("password and mailed-code sign-in with the development service", { skip: !hayServicio && "sin velmorand-servicio" }, async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { init: { api: [api] } } });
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
  const buzon = fs.readFileSync(path.join(datos, "buzon.txt"), "utf8");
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
