// What a desktop user meets in the real window, on the page's side: Ctrl+F,
// the page waiting for the folder dialog, the sign-in mode switch, one toast
// for an update batch, the buttons that need the service while it is away,
// the settings hint naming hosts of the platform, and the search box without
// the engine's own clear glyph.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, CATALOGO, copia, toast } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const activo = (pagina) => pagina.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

test("Ctrl+F puts the cursor in the search box from the page and from a row menu, not from a dialog", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  try {
    await pagina.fill("#buscar", "tor");
    await pagina.click("#titulo");
    const casos = [
      { que: "la página", antes: async () => {}, foco: "buscar", seleccion: "tor" },
      { que: "el menú de una fila", antes: () => pagina.click('[data-menu="torvela"]'), foco: "buscar", seleccion: "tor", sinMenu: true },
      { que: "un diálogo", antes: () => pagina.click("#ajustes").then(() => pagina.waitForSelector("#aOk")), foco: "aOk" },
    ];
    for (const c of casos) {
      await pagina.click("#titulo").catch(() => {});
      await c.antes();
      if (c.foco === "aOk") await pagina.focus("#aOk");
      await pagina.keyboard.press("Control+f");
      assert.equal(await activo(pagina), c.foco, c.que);
      if (c.seleccion) assert.equal(await pagina.evaluate(() => String(window.getSelection())), c.seleccion, c.que);
      if (c.sinMenu) assert.equal(await pagina.locator(".menu").count(), 0, "el menú siguió abierto");
    }
    // Escape closes a row menu opened with the mouse.
    await pagina.keyboard.press("Escape");
    await pagina.click('[data-menu="torvela"]');
    await pagina.keyboard.press("Escape");
    assert.equal(await pagina.locator(".menu").count(), 0, "Escape no cerró el menú");
  } finally {
    await cerrar();
  }
});

test("while the folder dialog is open the page takes no click and no key, and its answer fills the settings", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    config: { respuestas: { elegirCarpeta: [{ ok: true, ruta: "/home/prueba/Audio/VST3", requiereAdmin: false }] } },
  });
  try {
    await pagina.evaluate(() => window.__mock.retener("elegirCarpeta"));
    await pagina.click("#ajustes");
    await pagina.click("#aElegir");
    await pagina.waitForFunction(() => window.__mock.llamadasA("elegirCarpeta").length === 1);
    // The backdrop, Escape and the dialog's own buttons all wait.
    await pagina.mouse.click(20, 20);
    await pagina.keyboard.press("Escape");
    await pagina.click("[data-cerrar]", { force: true }).catch(() => {});
    assert.equal(await pagina.locator(".modal #aOk").count(), 1, "el diálogo de configuración se cerró");
    await pagina.evaluate(() => window.__mock.soltar("elegirCarpeta"));
    await pagina.waitForFunction(() => document.querySelector('.opcion[data-carpeta="otra"] .ruta')?.textContent === "/home/prueba/Audio/VST3");
    assert.equal(await pagina.locator('.opcion[data-carpeta="otra"] input').isChecked(), true);
    // Answered, the dialog works again.
    await pagina.keyboard.press("Escape");
    await pagina.waitForFunction(() => document.querySelector(".modal") === null);
  } finally {
    await cerrar();
  }
});

test("every switch of the sign-in mode leaves the cursor in the address and the box's top edge still", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  try {
    await pagina.click("#cuenta");
    await pagina.waitForSelector("#sEmail");
    const arriba = () => pagina.locator(".modal").evaluate((m) => m.getBoundingClientRect().top);
    const inicio = await arriba();
    for (const modo of ["codigo", "contrasena", "codigo", "codigo"]) {
      await pagina.click('[data-modo="' + modo + '"]');
      assert.equal(await activo(pagina), "sEmail", "tras pasar a " + modo);
      assert.ok(Math.abs((await arriba()) - inicio) < 0.5, modo + ": el borde de arriba se movió de " + inicio + " a " + (await arriba()));
    }
    await pagina.keyboard.type("ana@");
    assert.equal(await pagina.inputValue("#sEmail"), "ana@");
  } finally {
    await cerrar();
  }
});

// Three plug-ins with an update; the last column is what fails.
const CON_ACTUALIZACION = { "Torvela.vst3": "1.9.0", "Quendra.vst3": "1.0.0", "Orla.vst3": "0.9.0" };
test("«Actualizar todo» ends with one toast that counts the plug-ins", async () => {
  const casos = [
    { fallos: {}, toast: "3 plugins actualizados / Ya los puedes abrir desde tu DAW (si estaba abierto, vuelve a escanear los plugins).", tipo: "bien" },
    { fallos: { orla: "Sin espacio." }, toast: "No se pudo actualizar 1 plugin / Orla: Sin espacio. (los otros 2 sí se actualizaron)", tipo: "mal" },
    { fallos: { orla: "Sin espacio.", quendra: "Roto." }, toast: "No se pudieron actualizar 2 plugins / Quendra: Roto. (el otro sí se actualizó)", tipo: "mal" },
  ];
  for (const c of casos) {
    const { pagina, cerrar } = await abrirPagina(entorno, { config: { estado: { instalados: CON_ACTUALIZACION }, fallos: c.fallos } });
    try {
      const vistos = [];
      await pagina.exposeFunction("anotarToast", (t) => vistos.push(t));
      await pagina.evaluate(() =>
        new MutationObserver(() => {
          const t = document.getElementById("toast");
          if (t) window.anotarToast(t.querySelector("b").textContent);
        }).observe(document.getElementById("anuncios"), { childList: true }),
      );
      await pagina.click("#actualizarTodo");
      await pagina.waitForFunction(() => window.__mock.llamadasA("estado").length > 1 && !document.querySelector(".prog"));
      await pagina.waitForFunction(() => document.getElementById("toast"));
      assert.equal(await toast(pagina), c.toast);
      assert.equal(await pagina.locator("#toast").getAttribute("class"), "toast " + c.tipo);
      assert.deepEqual(vistos, [c.toast.split(" / ")[0]], "hubo más de un aviso");
    } finally {
      await cerrar();
    }
  }
});

test("without the service, Instalar, Actualizar and the app's Descargar stay, disabled, saying why, until it answers", async () => {
  const catalogo = copia(CATALOGO);
  catalogo.center = { version: "1.1.0", archivo: "center/nuevo.exe", archivos: { linux: "center/nuevo.deb" } };
  let red = false;
  const { pagina, cerrar } = await abrirPagina(entorno, {
    catalogo,
    config: { estado: { instalados: { "Torvela.vst3": "1.9.0" } } },
    almacen: JSON.stringify(catalogo),
    servicio: { "/v1/center/catalogo": () => (red ? { status: 200, json: catalogo } : "red") },
  });
  try {
    const botones = () =>
      pagina.evaluate(() =>
        [...document.querySelectorAll("[data-instalar], [data-accion=descargarApp], [data-accion=actualizarTodo], #actualizarTodo")]
          .filter((b) => b.getClientRects().length > 0)
          .map((b) => [b.textContent.trim(), b.disabled, b.title]),
      );
    const sinRed = "Sin conexión con Velmorand: se podrá descargar cuando vuelva la conexión.";
    const offline = await botones();
    for (const nombre of ["Actualizar", "Instalar", "Descargar", "Actualizar todo (1)"]) {
      assert.ok(offline.some(([t]) => t === nombre), "falta " + nombre + ": " + JSON.stringify(offline));
    }
    for (const [t, apagado, titulo] of offline) {
      assert.equal(apagado, true, t + " sigue activo sin conexión");
      assert.equal(titulo, sinRed, t);
    }
    await pagina.click("[data-instalar=quendra]", { force: true });
    assert.equal(await pagina.evaluate(() => window.__mock.llamadasA("instalar").length), 0, "se pidió instalar sin conexión");
    red = true;
    await pagina.click("#refrescar");
    await pagina.waitForFunction(() => !document.querySelector(".aviso-red") && !document.getElementById("refrescar").classList.contains("girando"));
    for (const [t, apagado, titulo] of await botones()) {
      assert.equal(apagado, false, t + " sigue apagado con conexión");
      assert.equal(titulo, "", t);
    }
  } finally {
    await cerrar();
  }
});

test("the settings hint names hosts of the platform the program runs on", async () => {
  const casos = [
    { plataforma: "Linux", nombra: "REAPER o Bitwig Studio", noNombra: "FL Studio" },
    { plataforma: "Windows", nombra: "FL Studio", noNombra: "REAPER" },
  ];
  for (const c of casos) {
    const respuesta = {
      modo: "usuario", carpeta: "/home/prueba/.vst3", configurado: true, plataforma: c.plataforma,
      opciones: { sistema: { ruta: "/usr/local/lib/vst3", requiereAdmin: true }, usuario: { ruta: "/home/prueba/.vst3", requiereAdmin: false }, otra: { ruta: "", requiereAdmin: false } },
    };
    const { pagina, cerrar } = await abrirPagina(entorno, { config: { respuestas: { ajustes: [respuesta, respuesta] } } });
    try {
      await pagina.click("#ajustes");
      const pista = await pagina.locator(".pista").innerText();
      assert.ok(pista.includes("por ejemplo, " + c.nombra + " con una carpeta personalizada"), c.plataforma + ": " + pista);
      assert.ok(!pista.includes(c.noNombra), c.plataforma + ": " + pista);
    } finally {
      await cerrar();
    }
  }
});

test("the search box shows no clear glyph of the engine's own when it holds text", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno);
  try {
    await pagina.focus("#buscar");
    await pagina.hover("#buscar");
    const caja = await pagina.locator("#buscar").boundingBox();
    // The field's right end, inside its border, where an engine draws that glyph.
    const extremo = { x: caja.x + caja.width - 40, y: caja.y + 3, width: 36, height: caja.height - 6 };
    const foto = async (valor) => {
      await pagina.fill("#buscar", valor);
      await pagina.waitForTimeout(300); // the border's focus transition
      return pagina.screenshot({ clip: extremo, animations: "disabled", caret: "hide" });
    };
    const vacio = await foto("");
    const escrito = await foto("tor");
    assert.ok(vacio.equals(escrito), "algo apareció al final del buscador al escribir");
  } finally {
    await cerrar();
  }
});
