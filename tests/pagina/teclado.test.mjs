// Keyboard-only use: every control of the main view is reached with Tab and
// shows a focus ring; every action runs with Enter or Space; the row menu
// opens, moves and closes from the keyboard; each dialog takes the focus,
// keeps Tab and Shift+Tab inside, closes with Escape and gives the focus back.
// No mouse is used in this file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, CATALOGO, copia, movidos, filas, textoDe, toast } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const INSTALADOS = { "Torvela.vst3": "1.9.0", "Sauvrenik.vst3": "1.2" };
const cuantas = (pagina, nombre) => pagina.evaluate((n) => window.__mock.llamadasA(n).length, nombre);
const llamadas = (pagina, nombre) => pagina.evaluate((n) => window.__mock.llamadasA(n).map((l) => l.args), nombre);

// What has the focus, as a short name: its id, else its accessible label, else its text.
const activo = (pagina) =>
  pagina.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return null;
    return a.id ? "#" + a.id : a.getAttribute("aria-label") || a.textContent.trim();
  });
const enDialogo = (pagina) => pagina.evaluate(() => document.querySelector(".modal")?.contains(document.activeElement) ?? false);
// The focused control draws a ring of at least 2 pixels.
const conAnillo = (pagina) =>
  pagina.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 2;
  });

async function tabHasta(pagina, selector, atras = false) {
  for (let i = 0; i < 80; i++) {
    await pagina.keyboard.press(atras ? "Shift+Tab" : "Tab");
    if (await pagina.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
  }
  throw new Error("Tab no llega a " + selector);
}

// Tab pressed n times inside a dialog: every stop is inside it, and the walk
// comes round to where it began.
async function rondaEnDialogo(pagina, tecla) {
  const inicio = await activo(pagina);
  const paradas = [];
  for (let i = 0; i < 12; i++) {
    await pagina.keyboard.press(tecla);
    assert.equal(await enDialogo(pagina), true, tecla + " salió del diálogo en " + JSON.stringify(paradas));
    assert.equal(await conAnillo(pagina), true, "sin anillo: " + (await activo(pagina)));
    paradas.push(await activo(pagina));
    if (paradas.at(-1) === inicio) break;
  }
  assert.equal(paradas.at(-1), inicio, tecla + " no da la vuelta: " + JSON.stringify(paradas));
  return paradas;
}

test("Tab reaches every control of the main view, each with a visible focus ring", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.center = { version: "1.1.0", archivo: "center/nuevo.exe", archivos: { linux: "center/nuevo.deb" } };
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo, config: { trabajos: "manual", estado: { instalados: INSTALADOS } } });
  const vistas = [];
  for (let i = 0; i < 80; i++) {
    await pagina.keyboard.press("Tab");
    const a = await activo(pagina);
    // Marked on the way, so that the walk ends where it came round.
    const otraVez = await pagina.evaluate(() => {
      const el = document.activeElement;
      const visto = el?.dataset.vistoConTab === "1";
      if (el && el !== document.body) el.dataset.vistoConTab = "1";
      return visto;
    });
    if (a === null || otraVez) break;
    assert.equal(await conAnillo(pagina), true, "sin anillo: " + a);
    vistas.push(a);
  }
  for (const esperado of [
    "Todos los plugins 5", "Mis plugins 2", "Actualizaciones 1", "Novedades 2", "Instrumentos 2", "Configuración", "Manuales", "Soporte",
    "velmorand.com", "#cuenta", "#refrescar", "#carpeta", "#ajustes", "Descargar", "Ver novedades", "Actualizar todo", "Ver novedades",
    "Todos", "Mis plugins", "Sin instalar", "#categoria", "#buscar", "#actualizarTodo",
    "Actualizar Torvela", "Más opciones para Torvela", "Instalar Quendra", "Más opciones para Quendra",
    "Instalar Orla", "Más opciones para Orla", "Más opciones para Sauvrenik",
  ]) {
    assert.ok(vistas.includes(esperado), esperado + " no está en " + JSON.stringify(vistas));
  }
  await cerrar();
});

test("every action of the main view runs from the keyboard", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.center = { version: "1.1.0", archivo: "center/nuevo.exe", archivos: { linux: "center/nuevo.deb" } };
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo, config: { trabajos: "manual", estado: { instalados: INSTALADOS } } });
  await pagina.evaluate(() => document.getElementById("toast")?.remove());
  await tabHasta(pagina, '[data-vista="mios"]');
  await pagina.keyboard.press("Enter");
  assert.equal(await textoDe(pagina, "#titulo"), "Mis plugins");
  // The repaint keeps the focus on the view's button.
  assert.equal(await pagina.evaluate(() => document.activeElement.dataset.vista), "mios");
  await tabHasta(pagina, '[data-vista="todos"]', true);
  await pagina.keyboard.press("Space");
  assert.equal(await textoDe(pagina, "#titulo"), "Plugins");
  await tabHasta(pagina, '[data-abrir$="/manuales/"]');
  await pagina.keyboard.press("Enter");
  await tabHasta(pagina, "#carpeta");
  await pagina.keyboard.press("Space");
  await pagina.waitForFunction(() => window.__mock.llamadasA("abrir").length === 1 && window.__mock.llamadasA("abrirCarpeta").length === 1);
  const cargas = await cuantas(pagina, "estado");
  await tabHasta(pagina, "#refrescar", true);
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction((n) => window.__mock.llamadasA("estado").length > n, cargas);
  await tabHasta(pagina, '[data-accion="descargarApp"]');
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction(() => window.__mock.llamadasA("abrir").length === 2);
  await tabHasta(pagina, '#seg [data-seg="sin"]');
  await pagina.keyboard.press("Space");
  assert.deepEqual(await filas(pagina), ["quendra", "orla"]);
  await tabHasta(pagina, '#seg [data-seg="todos"]', true);
  await pagina.keyboard.press("Enter");
  await tabHasta(pagina, "#categoria");
  await pagina.keyboard.press("ArrowDown");
  await pagina.keyboard.press("ArrowDown");
  assert.equal(await pagina.inputValue("#categoria"), "SINTES");
  assert.deepEqual(await filas(pagina), ["quendra", "orla"]);
  await pagina.keyboard.press("Home");
  assert.equal(await pagina.inputValue("#categoria"), "");
  await tabHasta(pagina, "#buscar");
  await pagina.keyboard.type("óptico");
  assert.deepEqual(await filas(pagina), ["sauvrenik"]);
  await pagina.keyboard.press("Control+A");
  await pagina.keyboard.press("Backspace");
  await tabHasta(pagina, '[aria-label="Instalar Quendra"]');
  await pagina.keyboard.press("Enter");
  // The button gave way to the progress bar: the focus stays in the row.
  assert.equal(await activo(pagina), "Más opciones para Quendra");
  await tabHasta(pagina, '[aria-label="Instalar Orla"]');
  await pagina.keyboard.press("Space");
  await tabHasta(pagina, "#actualizarTodo", true);
  await pagina.keyboard.press("Enter");
  await pagina.waitForTimeout(30);
  assert.deepEqual((await llamadas(pagina, "instalar")).map(([d]) => d.sku), ["quendra", "orla", "torvela"]);
  // The banner's button.
  await tabHasta(pagina, '[data-accion="banner"]', true);
  await pagina.keyboard.press("Enter");
  assert.equal(await textoDe(pagina, "#titulo"), "Novedades");
  await cerrar();
});

test("the row menu opens, moves and closes from the keyboard, and a keyboard scroll keeps it", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { alto: 520, config: { trabajos: "manual", estado: { instalados: INSTALADOS } } });
  await pagina.evaluate(() => document.getElementById("toast")?.remove());
  // The last row's button: Tab scrolls the list to bring it into view.
  await tabHasta(pagina, '[data-menu="sauvrenik"]');
  await pagina.keyboard.press("Enter");
  assert.equal(await pagina.locator(".menu").count(), 1);
  assert.equal(await activo(pagina), "Ver en velmorand.com");
  assert.equal(await conAnillo(pagina), true);
  await pagina.keyboard.press("ArrowDown");
  assert.equal(await activo(pagina), "Reinstalar");
  await pagina.keyboard.press("ArrowDown");
  assert.equal(await activo(pagina), "Mantener esta versión");
  await pagina.keyboard.press("ArrowDown");
  assert.equal(await activo(pagina), "Desactivar");
  await pagina.keyboard.press("ArrowDown");
  assert.equal(await activo(pagina), "Desinstalar");
  await pagina.keyboard.press("ArrowDown");
  assert.equal(await activo(pagina), "Ver en velmorand.com");
  await pagina.keyboard.press("ArrowUp");
  assert.equal(await activo(pagina), "Desinstalar");
  await pagina.keyboard.press("Home");
  assert.equal(await activo(pagina), "Ver en velmorand.com");
  await pagina.keyboard.press("End");
  assert.equal(await activo(pagina), "Desinstalar");
  await pagina.waitForTimeout(100); // any scroll event of the Tab has come
  assert.equal(await pagina.locator(".menu").count(), 1);
  await pagina.keyboard.press("Escape");
  assert.equal(await pagina.locator(".menu").count(), 0);
  assert.equal(await activo(pagina), "Más opciones para Sauvrenik");
  assert.equal(await pagina.getAttribute('[data-menu="sauvrenik"]', "aria-expanded"), "false");

  // Space opens it too; Enter on an entry runs it and the focus comes back.
  await pagina.keyboard.press("Space");
  assert.equal(await pagina.getAttribute('[data-menu="sauvrenik"]', "aria-expanded"), "true");
  await pagina.keyboard.press("ArrowDown");
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction(() => window.__mock.llamadasA("instalar").length === 1);
  assert.equal(await pagina.locator(".menu").count(), 0);
  assert.equal(await activo(pagina), "Más opciones para Sauvrenik");
  // Tab closes it as well.
  await tabHasta(pagina, '[data-menu="torvela"]', true);
  await pagina.keyboard.press("Enter");
  await pagina.keyboard.press("Tab");
  assert.equal(await pagina.locator(".menu").count(), 0);
  assert.equal(await activo(pagina), "Más opciones para Torvela");
  // The release notes from the menu give the focus back to its button.
  await pagina.keyboard.press("Enter");
  await pagina.keyboard.press("ArrowDown");
  await pagina.keyboard.press("Enter");
  assert.equal(await pagina.locator(".modal .novedades").count(), 1);
  assert.equal(await enDialogo(pagina), true);
  await pagina.keyboard.press("Escape");
  assert.equal(await activo(pagina), "Más opciones para Torvela");
  // A repaint while the menu is open puts a new button in the row: Escape
  // gives the focus to that one.
  await pagina.keyboard.press("Enter");
  await pagina.evaluate(async () => (await import("/js/vista.js")).pintar());
  await pagina.keyboard.press("Escape");
  assert.equal(await activo(pagina), "Más opciones para Torvela");
  assert.equal(await pagina.evaluate(() => document.activeElement.isConnected), true);
  await cerrar();
});

test("the release-notes and account dialogs: focus inside, Tab goes round, Escape and the buttons close, focus comes back", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { trabajos: "manual", sesion: { token: "t", email: "ana@correo.com" }, estado: { instalados: INSTALADOS } },
  });
  await pagina.evaluate(() => document.getElementById("toast")?.remove());
  await tabHasta(pagina, '[data-accion="verNovedades"]');
  await pagina.keyboard.press("Enter");
  assert.equal(await activo(pagina), "Actualizar"); // the main button
  await rondaEnDialogo(pagina, "Tab");
  await rondaEnDialogo(pagina, "Shift+Tab");
  // Enter on the page behind is out of reach: only the dialog's controls answer.
  for (let i = 0; i < 10; i++) await pagina.keyboard.press("Tab");
  assert.equal(await enDialogo(pagina), true);
  await pagina.keyboard.press("Escape");
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal(await activo(pagina), "Ver novedades");
  await pagina.keyboard.press("Enter");
  await pagina.keyboard.press("Enter"); // "Actualizar"
  await pagina.waitForFunction(() => window.__mock.llamadasA("instalar").length === 1);
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal(await activo(pagina), "Ver novedades");

  await tabHasta(pagina, "#cuenta", true);
  await pagina.keyboard.press("Enter");
  await pagina.waitForSelector("#cSalir");
  assert.equal(await activo(pagina), "Listo");
  assert.deepEqual(await rondaEnDialogo(pagina, "Tab"), ["#cSalir", "Listo"]);
  await pagina.keyboard.press("Enter"); // "Listo"
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal(await activo(pagina), "#cuenta");
  await pagina.keyboard.press("Space");
  await pagina.waitForSelector("#cSalir");
  await pagina.keyboard.press("Shift+Tab");
  assert.equal(await activo(pagina), "#cSalir");
  await pagina.keyboard.press("Enter");
  await pagina.waitForSelector("#toast");
  assert.equal(await toast(pagina), "Sesión cerrada / ");
  assert.equal(await activo(pagina), "#cuenta");
  await cerrar();
});

test("the sign-in dialog from the keyboard: both modes, the suggestion, the code, and signing in", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    servicio: {
      "/v1/sesion/codigo": { status: 200, json: {} },
      "/v1/sesion/entrar": { status: 200, json: { token: "tok", cliente: { email: "ana@gmail.com", nombre: "Ana" } } },
    },
  });
  await tabHasta(pagina, "#cuenta");
  await pagina.keyboard.press("Enter");
  assert.equal(await activo(pagina), "#sEmail");
  await pagina.keyboard.type("ana@gmial.com");
  await pagina.keyboard.press("Tab"); // leaving the field shows the suggestion
  assert.equal(await pagina.locator("#sSug").isVisible(), true);
  assert.equal(await activo(pagina), "#sPass");
  await pagina.keyboard.press("Shift+Tab");
  assert.equal(await activo(pagina), "ana@gmail.com");
  await pagina.keyboard.press("Enter"); // takes it
  assert.equal(await pagina.inputValue("#sEmail"), "ana@gmail.com");
  assert.equal(await activo(pagina), "#sEmail");
  const ronda = await rondaEnDialogo(pagina, "Tab");
  assert.deepEqual(ronda, ["#sPass", "Cancelar", "#sOk", "Con contraseña", "Con un código por mail", "#sEmail"]);
  await rondaEnDialogo(pagina, "Shift+Tab");
  await tabHasta(pagina, '[data-modo="codigo"]');
  await pagina.keyboard.press("Space");
  assert.equal(await pagina.getAttribute('[data-modo="codigo"]', "aria-pressed"), "true");
  assert.equal(await textoDe(pagina, "#sOk"), "Mandarme el código");
  await tabHasta(pagina, "#sEmail");
  await pagina.keyboard.press("Enter"); // asks for the code
  await pagina.waitForFunction(() => document.activeElement?.id === "sCod");
  await pagina.keyboard.type("123456");
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction(() => document.getElementById("toast")?.textContent.startsWith("Hola"));
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal(await activo(pagina), "#cuenta");
  await cerrar();
});

test("the settings dialog from the keyboard: the options with arrows, the move box with Space, saving with Enter", async () => {
  const USUARIO = "/home/prueba/.vst3";
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: {
      trabajos: "manual",
      estado: { carpeta: USUARIO, instalados: { "Orla.vst3": "1.0.0" }, ubicaciones: { "Orla.vst3": [USUARIO] } },
    },
  });
  await tabHasta(pagina, "#ajustes");
  await pagina.keyboard.press("Enter");
  await pagina.waitForSelector("#aOk");
  await pagina.waitForFunction(() => document.activeElement?.name === "carpeta");
  assert.equal(await pagina.evaluate(() => document.activeElement.value), "usuario");
  assert.equal(await conAnillo(pagina), true);
  const ronda = await rondaEnDialogo(pagina, "Tab");
  assert.ok(ronda.includes("#aElegir") && ronda.includes("#aOk") && ronda.includes("Cancelar"), JSON.stringify(ronda));
  await pagina.keyboard.press("ArrowUp"); // the computer-wide folder
  assert.equal(await pagina.evaluate(() => document.activeElement.value), "sistema");
  assert.equal(await pagina.locator(".opcion.on").getAttribute("data-carpeta"), "sistema");
  await tabHasta(pagina, "#aMover");
  await pagina.keyboard.press("Space");
  assert.equal(await pagina.isChecked("#aMover"), true);
  await tabHasta(pagina, "#aOk");
  await pagina.keyboard.press("Enter");
  await pagina.waitForSelector("#toast");
  assert.deepEqual(movidos(await llamadas(pagina, "mover")), [[[{ sku: "orla", bundle: "Orla.vst3" }]]]);
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal(await activo(pagina), "#ajustes");
  // Escape closes it without saving.
  await pagina.keyboard.press("Enter");
  await pagina.waitForSelector("#aOk");
  await pagina.keyboard.press("Escape");
  assert.equal(await pagina.locator(".modal").count(), 0);
  assert.equal(await activo(pagina), "#ajustes");
  assert.equal(await cuantas(pagina, "guardarAjustes"), 1);
  await cerrar();
});

test("after an action the focus goes to the next row, else the previous, else the list; never to the page's body", async () => {
  // Where the focus is, as "sku:control" for a row's control, else as activo() says.
  const donde = (pagina) =>
    pagina.evaluate(() => {
      const a = document.activeElement;
      if (!a || a === document.body) return null;
      const fila = a.closest(".fila");
      if (fila) return fila.dataset.sku + ":" + (a.dataset.menu !== undefined ? "menu" : a.dataset.instalar !== undefined ? "instalar" : a.tagName);
      return a.id ? "#" + a.id : a.textContent.trim();
    });
  const dosActualizables = { ...INSTALADOS, "Quendra.vst3": "1.0" };
  const casos = [
    { nombre: "update in Actualizaciones", instalados: dosActualizables, vista: "act", control: '[data-instalar="torvela"]', fin: "#toast",
      esperado: ["quendra:menu", "quendra:instalar"] },
    { nombre: "update of the view's last row", instalados: INSTALADOS, vista: "act", control: '[data-instalar="torvela"]', fin: "#toast", esperado: ["#lista"] },
    { nombre: "uninstall from the last row's menu", instalados: INSTALADOS, vista: "mios", control: '[data-menu="sauvrenik"]', menu: "Desinstalar",
      fin: "#toast", esperado: ["torvela:menu"] },
    { nombre: "install in Sin instalar", instalados: INSTALADOS, seg: "sin", control: '[data-instalar="quendra"]', fin: "#toast",
      esperado: ["orla:menu", "orla:instalar"] },
    { nombre: "the toolbar's Actualizar todo", instalados: INSTALADOS, control: "#actualizarTodo", fin: "#toast", esperado: ["#lista"] },
    { nombre: "the notice's Actualizar todo", instalados: INSTALADOS, control: '#avisos [data-accion="actualizarTodo"]', fin: "#toast", esperado: ["#lista"] },
  ];
  for (const c of casos) {
    const { pagina, cerrar } = await abrirPagina(entorno, { config: { estado: { instalados: c.instalados } } });
    await pagina.evaluate(() => document.getElementById("toast")?.remove());
    if (c.vista) {
      await pagina.locator(`[data-vista="${c.vista}"]`).focus();
      await pagina.keyboard.press("Enter");
    }
    if (c.seg) {
      await pagina.locator(`[data-seg="${c.seg}"]`).focus();
      await pagina.keyboard.press("Enter");
    }
    await pagina.locator(c.control).focus();
    await pagina.keyboard.press("Enter");
    if (c.menu) {
      await pagina.waitForSelector(".menu");
      await pagina.keyboard.press("End");
      assert.equal(await activo(pagina), c.menu);
      await pagina.keyboard.press("Enter");
    }
    await pagina.waitForSelector(c.fin);
    assert.ok(c.esperado.includes(await donde(pagina)), c.nombre + ": " + (await donde(pagina)));
    assert.equal(await conAnillo(pagina), true, c.nombre);
    await cerrar();
  }
});

test("a refused sign-in keeps the focus in its dialog", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    servicio: { "/v1/sesion/entrar": { status: 401, json: { error: "El correo y la contraseña no coinciden." } } },
  });
  await tabHasta(pagina, "#cuenta");
  await pagina.keyboard.press("Enter");
  await pagina.waitForSelector("#sEmail");
  await pagina.keyboard.type("ana@correo.com");
  await tabHasta(pagina, "#sPass");
  await pagina.keyboard.type("mala");
  await tabHasta(pagina, "#sOk");
  await pagina.keyboard.press("Enter");
  await pagina.waitForFunction(() => document.querySelector("#sMsg").classList.contains("error"));
  assert.equal(await activo(pagina), "#sOk");
  await cerrar();
});

test("Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the page, remembered; the menu still opens at its button", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { config: { estado: { instalados: INSTALADOS } } });
  const zoom = () => pagina.evaluate(() => document.documentElement.style.zoom || "1");
  await pagina.keyboard.press("Control+Equal");
  await pagina.keyboard.press("Control+Equal");
  assert.equal(await zoom(), "1.25");
  await pagina.keyboard.press("Control+Minus");
  assert.equal(await zoom(), "1.1");
  await pagina.reload();
  await pagina.waitForSelector(".fila");
  assert.equal(await zoom(), "1.1");
  await pagina.locator('[data-menu="torvela"]').focus();
  await pagina.keyboard.press("Enter");
  const [boton, menu] = await pagina.evaluate(() =>
    [document.querySelector('[data-menu="torvela"]'), document.querySelector(".menu")].map((e) => e.getBoundingClientRect().toJSON()),
  );
  assert.ok(Math.abs(menu.top - boton.bottom) < 12 && menu.right <= boton.right + 20 && menu.right > boton.left, JSON.stringify({ boton, menu }));
  await pagina.keyboard.press("Escape");
  await pagina.keyboard.press("Control+0");
  assert.equal(await zoom(), "1");
  await cerrar();
});

test("Ctrl+C with nothing selected leaves the clipboard alone; with a selection it copies", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  await pagina.evaluate(() => {
    window.__copias = [];
    document.addEventListener("copy", () => window.__copias.push(window.getSelection().toString()));
  });
  await pagina.locator('[data-vista="mios"]').focus();
  await pagina.keyboard.press("Control+KeyC");
  await pagina.evaluate(() => {
    const r = document.createRange();
    r.selectNodeContents(document.getElementById("version"));
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(r);
  });
  await pagina.keyboard.press("Control+KeyC");
  await pagina.waitForFunction(() => window.__copias.length > 0);
  assert.deepEqual(await pagina.evaluate(() => window.__copias), ["Velmorand Center 1.0.7 · Linux"]);
  await cerrar();
});
