// Sign-in and account: the misspelt-domain check, both sign-in modes and the
// code's reset, the refusal texts, the account button, the account dialog and
// signing out, and the start-up restore.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, CATALOGO, textoDe, toast } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

// Records the bodies the page posts to a path and answers with `respuesta`
// (or with what a function of the body returns).
function registro(respuesta) {
  const cuerpos = [];
  const atender = (pet) => {
    const cuerpo = pet.postDataJSON();
    cuerpos.push(cuerpo);
    return typeof respuesta === "function" ? respuesta(cuerpo) : respuesta;
  };
  return { cuerpos, atender };
}

const ENTRADA_BIEN = { status: 200, json: { token: "tok-nuevo", cliente: { email: "ana@gmial.com", nombre: "Ana" } } };

async function abrirSesion(pagina) {
  await pagina.click("#cuenta");
  await pagina.waitForSelector("#sEmail");
}

const mensaje = (pagina) =>
  pagina.locator("#sMsg").evaluate((m) => ({ texto: m.textContent, error: m.classList.contains("error"), bien: m.classList.contains("bien") }));

test("the domain suggestion: shown on leaving the field, only for one near common domain", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  await abrirSesion(pagina);
  const casos = [
    ["Ana@GMIAL.com ", "ana@gmail.com"], // two letters swapped, read trimmed and in lower case
    ["ana@hotmial.com", "ana@hotmail.com"],
    ["ana@yahooo.com", "ana@yahoo.com"], // one letter too many
    ["ana@outlok.com", "ana@outlook.com"], // one letter missing
    ["ana@fmail.com", ""], // one edit from both gmail.com and mail.com
    ["ana@aol.cm", ""], // a domain shorter than 7 characters is never questioned
    ["ana@gmx.net", ""], // a known domain, though one edit from gmx.com-like names
    ["ana@gmail.com", ""],
    ["a@b@gmial.com", "a@b@gmail.com"], // the domain follows the last "@"
    ["@gmial.com", ""],
  ];
  for (const [escrito, esperado] of casos) {
    await pagina.fill("#sEmail", escrito);
    await pagina.locator("#sEmail").blur();
    const linea = pagina.locator("#sSug");
    if (esperado) {
      assert.equal(await linea.innerText(), "¿Quisiste decir " + esperado + "?", escrito);
      assert.equal(await linea.locator("button").innerText(), esperado, escrito);
    } else {
      assert.equal(await linea.isVisible(), false, escrito);
    }
  }
  // Taking the suggestion puts it into the field and hides the line.
  await pagina.fill("#sEmail", "ana@gmial.com");
  await pagina.locator("#sEmail").blur();
  await pagina.click("#sSug button");
  assert.equal(await pagina.inputValue("#sEmail"), "ana@gmail.com");
  assert.equal(await pagina.locator("#sSug").isVisible(), false);
  await cerrar();
});

test("a misspelt domain warns on the first press and signs in as typed on the second", async () => {
  const entrar = registro(ENTRADA_BIEN);
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, { servicio: { "/v1/sesion/entrar": entrar.atender } });
  assert.equal(await pagina.locator("#cuenta").innerText(), "?\nIniciar sesión");
  await abrirSesion(pagina);
  assert.equal(await pagina.evaluate(() => document.activeElement.id), "sEmail");

  await pagina.fill("#sEmail", "ana@ejemplo");
  await pagina.click("#sOk");
  assert.deepEqual(await mensaje(pagina), { texto: "Escribe un correo válido.", error: true, bien: false });

  await pagina.fill("#sEmail", "ana@gmial.com");
  await pagina.fill("#sPass", " clave con blancos ");
  await pagina.click("#sOk");
  assert.deepEqual(await mensaje(pagina), {
    texto: "Revisa el correo: ¿quisiste decir ana@gmail.com? Si está bien escrito, toca el botón otra vez.",
    error: true,
    bien: false,
  });
  assert.equal(entrar.cuerpos.length, 0);

  await pagina.click("#sOk");
  await pagina.waitForSelector("#toast");
  assert.deepEqual(entrar.cuerpos, [{ email: "ana@gmial.com", dispositivo: "estudio", contrasena: " clave con blancos " }]);
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal(await toast(pagina), "Hola, Ana / ");
  assert.match(await pagina.locator("#toast").getAttribute("class"), /\bbien\b/);
  assert.deepEqual(await pagina.evaluate(() => window.__mock.llamadasA("guardarSesion").map((l) => l.args)), [["tok-nuevo", "ana@gmial.com"]]);
  // The quiet reload asked for the account with the new token and repainted.
  const yo = pedidas.filter((p) => p.camino === "/v1/yo");
  assert.equal(yo.at(-1).cabeceras.authorization, "Bearer tok-nuevo");
  assert.equal(await textoDe(pagina, "#subtitulo"), "5 plugins · estudio");
  assert.equal(await pagina.locator("#cuenta").innerText(), "A\nAna\nMi cuenta");
  assert.equal(await pagina.locator("#refrescar.girando").count(), 0);
  await cerrar();
});

test("the code mode: request, reset when the address changes, then sign in with the code", async () => {
  const codigo = registro({ status: 200, json: {} });
  const entrar = registro({ status: 200, json: { token: "tok-c", cliente: { email: "luz@correo.com", nombre: "" } } });
  const { pagina, cerrar } = await abrirPagina(entorno, {
    servicio: { "/v1/sesion/codigo": codigo.atender, "/v1/sesion/entrar": entrar.atender },
  });
  await abrirSesion(pagina);
  await pagina.click('[data-modo="codigo"]');
  assert.equal(await pagina.locator('[data-modo="codigo"]').getAttribute("class"), "on");
  assert.equal(await pagina.locator("#sPass").isVisible(), false);
  assert.equal(await pagina.locator("#sCod").isVisible(), false);
  assert.equal(await textoDe(pagina, "#sOk"), "Mandarme el código");

  await pagina.fill("#sEmail", "luz@correo.com");
  await pagina.click("#sOk");
  await pagina.waitForSelector("#sCod", { state: "visible" });
  assert.deepEqual(codigo.cuerpos, [{ email: "luz@correo.com" }]);
  assert.equal(await pagina.evaluate(() => document.activeElement.id), "sCod");
  assert.equal(await textoDe(pagina, "#sOk"), "Entrar");
  assert.deepEqual(await mensaje(pagina), {
    texto: "Te mandamos un código a luz@correo.com. Revisa tu correo (y la carpeta de spam). Si no es tu correo, corrígelo arriba y pide otro.",
    error: false,
    bien: true,
  });
  assert.equal(await pagina.getAttribute("#sCod", "maxlength"), "6");

  // One changed letter: the code no longer counts.
  await pagina.fill("#sCod", "123456");
  await pagina.fill("#sEmail", "lus@correo.com");
  assert.equal(await pagina.locator("#sCod").isVisible(), false);
  assert.equal(await pagina.inputValue("#sCod"), "");
  assert.equal(await textoDe(pagina, "#sOk"), "Mandarme el código");
  assert.equal((await mensaje(pagina)).texto, "");
  // Switching tabs keeps that state: password mode reads "Entrar", code mode asks again.
  await pagina.click('[data-modo="contrasena"]');
  assert.equal(await textoDe(pagina, "#sOk"), "Entrar");
  assert.equal(await pagina.locator("#sPass").isVisible(), true);
  await pagina.click('[data-modo="codigo"]');
  assert.equal(await textoDe(pagina, "#sOk"), "Mandarme el código");

  await pagina.fill("#sEmail", "luz@correo.com");
  await pagina.click("#sOk");
  await pagina.waitForSelector("#sCod", { state: "visible" });
  await pagina.fill("#sCod", "654321");
  await pagina.press("#sCod", "Enter");
  await pagina.waitForSelector("#toast");
  assert.equal(codigo.cuerpos.length, 2);
  assert.deepEqual(entrar.cuerpos, [{ email: "luz@correo.com", dispositivo: "estudio", codigo: "654321" }]);
  // An account without a name: the greeting alone.
  assert.equal(await toast(pagina), "Hola / ");
  await cerrar();
});

test("refusals: the two mismatch sentences for a 401 that says so, every other error as it comes", async () => {
  const casos = [
    { modo: "contrasena", r: { status: 401, json: { error: "El correo y la contraseña no coinciden." } },
      texto: "No coincide la contraseña para ana@correo.com. ¿Está bien escrito el correo? Si no recuerdas la contraseña, entra con un código por mail." },
    { modo: "codigo", r: { status: 401, json: { error: "El correo y el código no coinciden." } },
      texto: "El código no coincide para ana@correo.com. ¿Está bien escrito el correo? Usa el último código que te llegó a ese correo." },
    { modo: "contrasena", r: { status: 401, json: { error: "Tu cuenta está suspendida." } }, texto: "Tu cuenta está suspendida." },
    { modo: "contrasena", r: { status: 403, json: { error: "Los datos no coinciden." } }, texto: "Los datos no coinciden." },
    { modo: "codigo", r: { status: 500, cuerpo: "" }, texto: "Error 500" },
    { modo: "contrasena", r: "red", texto: "Sin conexión con Velmorand. Revisa tu internet." },
  ];
  for (const c of casos) {
    const { pagina, cerrar } = await abrirPagina(entorno, {
      servicio: { "/v1/sesion/codigo": { status: 200, json: {} }, "/v1/sesion/entrar": c.r },
    });
    await abrirSesion(pagina);
    await pagina.fill("#sEmail", "ana@correo.com");
    if (c.modo === "codigo") {
      await pagina.click('[data-modo="codigo"]');
      await pagina.click("#sOk");
      await pagina.waitForSelector("#sCod", { state: "visible" });
      await pagina.fill("#sCod", "111111");
    } else {
      await pagina.fill("#sPass", "mala");
    }
    await pagina.click("#sOk");
    await pagina.waitForFunction(() => document.querySelector("#sMsg").classList.contains("error"));
    assert.deepEqual(await mensaje(pagina), { texto: c.texto, error: true, bien: false }, c.texto);
    assert.equal(await pagina.locator("#sOk").isEnabled(), true, c.texto);
    assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("guardarSesion").length), 0);
    await cerrar();
  }
});

test("a stored session without a token counts as signed out", async () => {
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, { config: { sesion: { email: "ana@correo.com" } } });
  assert.equal(await pagina.locator("#cuenta").innerText(), "?\nIniciar sesión");
  assert.equal(await pagina.locator("#cuenta .avatar.gris").count(), 1);
  assert.equal(pedidas.some((p) => p.camino === "/v1/yo"), false);
  assert.equal(await textoDe(pagina, "#subtitulo"), "5 plugins");
  await cerrar();
});

test("the account: button, dialog with a fresh account, and signing out", async () => {
  let nombre = "ana maría";
  const { pagina, pedidas, cerrar } = await abrirPagina(entorno, {
    config: { sesion: { token: "tok-1", email: "ana@correo.com" } },
    servicio: { "/v1/yo": () => ({ status: 200, json: { nombre } }) },
  });
  assert.equal(await pagina.locator("#cuenta").innerText(), "A\nana maría\nMi cuenta");
  nombre = "Ana <b>María</b>";
  await pagina.click("#cuenta");
  await pagina.waitForSelector(".cuenta-datos");
  assert.equal(await textoDe(pagina, ".modal h3"), "Mi cuenta");
  assert.equal(await textoDe(pagina, ".cuenta-datos"), "Ana <b>María</b> · ana@correo.com");
  assert.equal(await pagina.locator(".cuenta-datos b b").count(), 0);
  assert.equal(await pagina.locator(".modal").evaluate((m) => m.style.width), "600px");
  assert.equal(pedidas.filter((p) => p.camino === "/v1/yo").at(-1).cabeceras.authorization, "Bearer tok-1");

  await pagina.click("#cSalir");
  await pagina.waitForSelector("#toast");
  assert.equal(await toast(pagina), "Sesión cerrada / ");
  assert.doesNotMatch(await pagina.locator("#toast").getAttribute("class"), /\b(bien|mal)\b/);
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("cerrarSesion").length), 1);
  assert.equal(await pagina.locator("#cuenta").innerText(), "?\nIniciar sesión");
  assert.equal(await textoDe(pagina, "#subtitulo"), "5 plugins");
  // Signed out, the button opens the sign-in dialog.
  await pagina.click("#cuenta");
  assert.equal(await textoDe(pagina, ".modal h3"), "Iniciar sesión");
  await cerrar();
});

test("a catalogue that comes before the saved session is read still waits for the account check", async () => {
  let pagina = null, servido;
  const catalogoServido = new Promise((r) => (servido = r));
  const yo = [];
  const abierta = abrirPagina(entorno, {
    config: { sesion: { token: "tok-1", email: "ana@correo.com" }, retenidas: ["sesion"] },
    preparar: (p) => (pagina = p),
    servicio: {
      "/v1/center/catalogo": async () => {
        setTimeout(servido, 0);
        return { status: 200, json: CATALOGO };
      },
      "/v1/yo": (pet) => (yo.push(pet.headers().authorization), { status: 401, json: { error: "Sesión vencida" } }),
    },
  });
  await catalogoServido;
  await pagina.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(r)), 50)));
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("estado").length), 0);
  assert.deepEqual(yo, []);
  await pagina.evaluate(() => window.__mock.soltar("sesion"));
  const { cerrar } = await abierta;
  assert.deepEqual(yo, ["Bearer tok-1"]);
  const orden = await pagina.evaluate(() => window.__mock.llamadas.map((l) => l.nombre).filter((n) => n !== "ajustes"));
  assert.deepEqual(orden.slice(0, 3), ["sesion", "cerrarSesion", "estado"]);
  assert.equal(await pagina.locator("#cuenta").innerText(), "?\nIniciar sesión");
  await cerrar();
});

test("an account dialog whose refresh fails shows the e-mail alone and keeps the session", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { sesion: { token: "tok-1", email: "ana@correo.com" } },
    servicio: { "/v1/yo": { status: 500, cuerpo: "" } },
  });
  assert.equal(await pagina.locator("#cuenta").innerText(), "A\nana@correo.com\nMi cuenta");
  await pagina.click("#cuenta");
  await pagina.waitForSelector(".cuenta-datos");
  assert.equal(await textoDe(pagina, ".cuenta-datos"), "ana@correo.com");
  assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("cerrarSesion").length), 0);
  await cerrar();
});

// A request the test answers when it chooses: `atender` is the route's
// handler, `soltar(respuesta)` answers the oldest one held.
function retenida() {
  const colgadas = [];
  const atender = () => new Promise((r) => colgadas.push(r));
  return { atender, colgadas, soltar: (respuesta) => colgadas.shift()(respuesta) };
}

// Waits until the page has read the answer to the latest request for `camino`
// and run the tasks that follow it.
const leida = (pagina, camino, cuantas = 1) =>
  pagina.waitForFunction(
    ([c, n]) => performance.getEntriesByType("resource").filter((e) => new URL(e.name).pathname === c && e.responseEnd > 0).length >= n,
    [camino, cuantas],
  ).then(() => pagina.evaluate(() => new Promise((r) => setTimeout(() => setTimeout(r, 0), 0))));

test("answers that come after the user changed course change nothing", async (t) => {
  await t.test("a sign-in whose account check refuses the new token greets nobody", async () => {
    const { pagina, cerrar } = await abrirPagina(entorno, {
      servicio: { "/v1/sesion/entrar": ENTRADA_BIEN, "/v1/yo": { status: 401, json: { error: "Sesión vencida" } } },
    });
    await abrirSesion(pagina);
    await pagina.fill("#sEmail", "ana@correo.com");
    await pagina.fill("#sPass", "clave");
    await pagina.click("#sOk");
    await pagina.waitForSelector("#toast");
    await pagina.waitForFunction(() => !document.getElementById("refrescar").classList.contains("girando"));
    await leida(pagina, "/v1/yo");
    assert.equal(await toast(pagina), "Tu sesión venció / Entra de nuevo para ver tus plugins.");
    assert.equal(await pagina.locator("#cuenta").innerText(), "?\nIniciar sesión");
    await cerrar();
  });

  await t.test("an old token's late refusal leaves the session signed in since", async () => {
    const lenta = retenida();
    let vistas = 0;
    const { pagina, cerrar } = await abrirPagina(entorno, {
      config: { sesion: { token: "tok-1", email: "ana@correo.com" } },
      servicio: {
        "/v1/sesion/entrar": { status: 200, json: { token: "tok-2", cliente: { email: "ana@correo.com", nombre: "Ana" } } },
        // The second check of tok-1 (the manual refresh) is the slow one.
        "/v1/yo": (pet) => (pet.headers().authorization === "Bearer tok-1" && ++vistas === 2 ? lenta.atender() : { status: 200, json: { nombre: "Ana" } }),
      },
    });
    await pagina.click("#refrescar");
    await pagina.waitForFunction(() => performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/v1/yo")).length >= 1);
    while (lenta.colgadas.length === 0) await pagina.evaluate(() => new Promise((r) => setTimeout(r, 10)));
    await pagina.click("#cuenta");
    await pagina.click("#cSalir");
    await pagina.waitForFunction(() => document.getElementById("cuenta").innerText.includes("Iniciar sesión"));
    await abrirSesion(pagina);
    await pagina.fill("#sEmail", "ana@correo.com");
    await pagina.fill("#sPass", "clave");
    await pagina.click("#sOk");
    await pagina.waitForSelector(".modal", { state: "detached" });
    lenta.soltar({ status: 401, json: { error: "Sesión vencida" } });
    await pagina.waitForFunction(() => document.querySelector("#toast b")?.textContent === "Hola, Ana");
    assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("cerrarSesion").length), 1);
    assert.equal(await pagina.locator("#cuenta").innerText(), "A\nAna\nMi cuenta");
    assert.deepEqual(await pagina.evaluate(() => window.__mock.llamadasA("guardarSesion").map((l) => l.args[0])), ["tok-2"]);
    await cerrar();
  });

  await t.test("a sign-in cancelled while it was on its way signs nobody in", async () => {
    const lenta = retenida();
    const { pagina, cerrar } = await abrirPagina(entorno, { servicio: { "/v1/sesion/entrar": lenta.atender } });
    await abrirSesion(pagina);
    await pagina.fill("#sEmail", "ana@correo.com");
    await pagina.fill("#sPass", "clave");
    await pagina.click("#sOk");
    while (lenta.colgadas.length === 0) await pagina.evaluate(() => new Promise((r) => setTimeout(r, 10)));
    await pagina.click(".modal [data-cerrar]");
    lenta.soltar(ENTRADA_BIEN);
    await leida(pagina, "/v1/sesion/entrar");
    assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("guardarSesion").length), 0);
    assert.equal(await pagina.locator("#cuenta").innerText(), "?\nIniciar sesión");
    assert.equal(await pagina.locator("#toast").count(), 0);
    await cerrar();
  });

  await t.test("a code asked for an address edited meanwhile is not offered for the new one", async () => {
    const lenta = retenida();
    const { pagina, cerrar } = await abrirPagina(entorno, { servicio: { "/v1/sesion/codigo": lenta.atender } });
    await abrirSesion(pagina);
    await pagina.click('[data-modo="codigo"]');
    await pagina.fill("#sEmail", "luz@correo.com");
    await pagina.click("#sOk");
    while (lenta.colgadas.length === 0) await pagina.evaluate(() => new Promise((r) => setTimeout(r, 10)));
    await pagina.fill("#sEmail", "lus@correo.com");
    lenta.soltar({ status: 200, json: {} });
    await leida(pagina, "/v1/sesion/codigo");
    assert.equal(await pagina.locator("#sCod").isVisible(), false);
    assert.equal(await textoDe(pagina, "#sOk"), "Mandarme el código");
    assert.equal((await mensaje(pagina)).texto, "");
    await cerrar();
  });
});

test("a repaint between the press and the release on the account button keeps the click", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  const b = await pagina.locator("#cuenta b").boundingBox();
  await pagina.mouse.move(b.x + 5, b.y + 5);
  await pagina.mouse.down();
  await pagina.evaluate(async () => (await import("/js/vista.js")).pintar());
  await pagina.mouse.up();
  await pagina.waitForSelector("#sEmail");
  await cerrar();
});
