// The page in WebKitGTK, the engine the program shows it in on Linux, driven
// through the program's own helper with real pointer and key input: a dialog
// opened with the mouse shows a focus ring on every Tab stop; a download is
// started and cancelled from the keyboard; a row's error runs across the row.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { TIPOS, abrirVista, arrancarXvfb, sinWebKit } from "./webkit.mjs";

const aqui = path.dirname(fileURLToPath(import.meta.url));
const raiz = path.resolve(aqui, "../..");
const web = path.join(raiz, "web");
const build = path.resolve(process.env.VELMORAND_BUILD ?? path.join(raiz, "build"));
const binario = process.env.VELMORAND_VISTA ?? path.join(build, "libexec/velmorand-center/velmorand-vista");
const juce = process.env.VELMORAND_JUCEJS ?? path.join(build, "Source/Aplicacion/web/juce.js");
const catalogo = fs.readFileSync(path.join(aqui, "catalogo.json"));
const motivo = sinWebKit(binario) || (fs.existsSync(juce) ? "" : "no está " + juce);

let pantalla, servicio, url;
before(async () => {
  if (motivo) return;
  pantalla = await arrancarXvfb();
  servicio = http.createServer((pet, res) => {
    const cabeceras = { "access-control-allow-origin": "*", "access-control-allow-headers": "content-type, authorization" };
    if (pet.method === "OPTIONS") return res.writeHead(204, cabeceras).end();
    if (pet.url === "/v1/center/catalogo") return res.writeHead(200, { ...cabeceras, "content-type": "application/json" }).end(catalogo);
    res.writeHead(404, cabeceras).end();
  });
  await new Promise((r) => servicio.listen(0, "127.0.0.1", r));
  url = "http://127.0.0.1:" + servicio.address().port;
});
after(async () => {
  if (motivo) return;
  await new Promise((r) => servicio.close(r));
  await pantalla.terminar();
});

function recurso(ruta) {
  const limpia = decodeURIComponent(ruta.split("?")[0]);
  const archivo = limpia === "/juce.js" ? juce : path.join(web, path.normalize(limpia === "/" ? "/index.html" : limpia));
  if (archivo !== juce && !archivo.startsWith(web + path.sep)) return null;
  try {
    return { tipo: TIPOS[path.extname(archivo)] ?? "application/octet-stream", datos: fs.readFileSync(archivo) };
  } catch {
    return null;
  }
}

// The view as the program opens it, its catalogue and disk state given.
const abrir = (otras = {}) =>
  abrirVista({
    binario,
    pantalla,
    recurso,
    datos: { api: [url], apiPorDefecto: [url], sitio: ["https://velmorand.com"], version: ["1.0.7"], equipo: ["prueba"], carpeta: ["/home/prueba/.vst3"] },
    respuestas: { estado: { instalados: { "Torvela.vst3": "1.9.0" }, ubicaciones: {}, carpeta: "/home/prueba/.vst3" }, sesion: null, ajustes: AJUSTES },
    ...otras,
  });

const AXE = path.resolve(aqui, "../../node_modules/axe-core/axe.min.js");
const opcion = (ruta) => ({ ruta, requiereAdmin: ruta.startsWith("/usr") });
const AJUSTES = {
  modo: "usuario", carpeta: "/home/prueba/.vst3", configurado: true, plataforma: "Linux",
  opciones: { sistema: opcion("/usr/local/lib/vst3"), usuario: opcion("/home/prueba/.vst3"), otra: { ruta: "", requiereAdmin: false } },
};

test("WebKitGTK: each dialog opened with the mouse shows a ring on every Tab stop, and axe-core finds nothing in it", { skip: motivo || false }, async () => {
  const vista = await abrir();
  try {
    await vista.esperar(`document.querySelector('#avisos [data-accion="verNovedades"]') !== null && document.fonts.status === "loaded"`);
    vista.evaluar(fs.readFileSync(AXE, "utf8"));
    await vista.esperar(`typeof window.axe === "object"`);
    for (const abrir of ['#avisos [data-accion="verNovedades"]', "#cuenta", "#ajustes"]) {
      const caja = JSON.parse(await vista.preguntar(`JSON.stringify(document.querySelector(${JSON.stringify(abrir)}).getBoundingClientRect())`));
      vista.x("mousemove", "--window", vista.ventana, Math.round(caja.left + caja.width / 2), Math.round(caja.top + caja.height / 2));
      vista.x("click", 1);
      // As the program's window does when it is clicked.
      vista.activar();
      await vista.esperar(`document.hasFocus() && document.querySelector(".modal") !== null`);
      const paradas = [];
      for (let i = 0; i < 6; i++) {
        await vista.preguntar(`(window.__antes = document.activeElement, true)`);
        vista.x("key", "Tab");
        await vista.esperar(`document.activeElement !== window.__antes`);
        paradas.push(
          await vista.preguntar(`(() => {
            const a = document.activeElement, s = getComputedStyle(a);
            return (a.getAttribute("aria-label") || a.textContent.trim() || a.id || a.tagName).slice(0, 30) + ":" +
              (document.querySelector(".modal").contains(a) && s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 2);
          })()`),
        );
      }
      assert.ok(paradas.every((p) => p.endsWith(":true")), abrir + ": " + JSON.stringify(paradas));
      const violaciones = await vista.preguntar(
        `window.axe.run(document).then((r) => r.violations.filter((v) => v.id !== "color-contrast").map((v) => v.id + " " + v.nodes.map((n) => n.target.join(" ")).join(", ")))`,
      );
      assert.deepEqual(violaciones, [], abrir);
      vista.x("key", "Escape");
      await vista.esperar(`document.querySelector(".modal") === null`);
    }
  } finally {
    await vista.cerrar();
  }
});

test("WebKitGTK: the first Tab after the start lands on a named control; Ctrl+plus zooms, the menu still at its button", { skip: motivo || false }, async () => {
  const vista = await abrir();
  try {
    await vista.esperar(`document.querySelector(".fila") !== null`);
    vista.x("mousemove", "--window", vista.ventana, 5, 5);
    vista.activar();
    await vista.esperar("document.hasFocus()");
    vista.x("key", "Tab");
    await vista.esperar("document.activeElement !== document.body");
    assert.equal(await vista.preguntar(`document.activeElement.dataset.vista ?? document.activeElement.tagName`), "todos");
    vista.x("key", "ctrl+plus");
    vista.x("key", "ctrl+plus");
    await vista.esperar(`document.documentElement.style.zoom === "1.25"`);
    await vista.preguntar(`(document.querySelector('[data-menu="torvela"]').click(), true)`);
    await vista.esperar(`document.querySelector(".menu") !== null`);
    const [boton, menu] = JSON.parse(
      await vista.preguntar(`JSON.stringify([document.querySelector('[data-menu="torvela"]').getBoundingClientRect(), document.querySelector(".menu").getBoundingClientRect()])`),
    );
    assert.ok(Math.abs(menu.top - boton.bottom - 4) < 2 && Math.abs(menu.left - (boton.right - 220)) < 2, JSON.stringify({ boton, menu }));
  } finally {
    await vista.cerrar();
  }
});

test("WebKitGTK: the category list opens dark, as the page around it", { skip: motivo || false }, async () => {
  const vista = await abrir();
  // The mean brightness (0 to 1) of a part of the screen.
  const brillo = (x, y, ancho, alto) => {
    const r = spawnSync("sh", ["-c", `import -window root png:- | convert png:- -crop ${ancho}x${alto}+${x}+${y} -colorspace Gray -format "%[fx:mean]" info:`], {
      env: { ...process.env, DISPLAY: pantalla.display },
      encoding: "utf8",
    });
    return Number(r.stdout);
  };
  try {
    await vista.esperar(`document.querySelector(".fila") !== null && document.fonts.status === "loaded"`);
    const [origen] = [vista.x("getwindowgeometry", "--shell", vista.ventana).stdout];
    const sitio = { x: Number(/X=(\d+)/.exec(origen)[1]), y: Number(/Y=(\d+)/.exec(origen)[1]) };
    const r = JSON.parse(await vista.preguntar(`JSON.stringify(document.getElementById("categoria").getBoundingClientRect())`));
    // Where the list's second and third entries show, below the selector.
    const zona = [sitio.x + Math.round(r.left) + 10, sitio.y + Math.round(r.bottom) + 30, 150, 40];
    const antes = brillo(...zona);
    vista.x("mousemove", "--window", vista.ventana, Math.round(r.left + 20), Math.round(r.top + r.height / 2));
    vista.x("click", 1);
    let ahora = antes;
    for (const hasta = Date.now() + 15000; Math.abs(ahora - antes) < 0.03 && Date.now() < hasta; ) ahora = brillo(...zona);
    assert.notEqual(ahora, antes, "la lista no se abrió");
    assert.ok(ahora < 0.35, "lista clara: brillo " + ahora.toFixed(2));
    vista.x("key", "Escape");
  } finally {
    await vista.cerrar();
  }
});

test("WebKitGTK: install and Cancelar from the keyboard, the progress bar for screen readers, the ring back on the row's button", { skip: motivo || false }, async () => {
  const vista = await abrir();
  // The focused control as "data-attribute=sku:ring".
  const foco = () =>
    vista.preguntar(`(() => {
      const a = document.activeElement, s = getComputedStyle(a), d = a.dataset;
      const que = d.instalar !== undefined ? "instalar=" + d.instalar : d.cancelar !== undefined ? "cancelar=" + d.cancelar : d.menu !== undefined ? "menu=" + d.menu : a.tagName;
      return que + ":" + (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 2);
    })()`);
  try {
    await vista.esperar(`document.querySelector('[data-instalar="quendra"]') !== null && document.fonts.status === "loaded"`);
    vista.evaluar(fs.readFileSync(AXE, "utf8"));
    vista.x("mousemove", "--window", vista.ventana, 5, 5);
    vista.activar();
    await vista.esperar(`document.hasFocus() && typeof window.axe === "object"`);
    await vista.preguntar(`(document.querySelector('[data-instalar="quendra"]').focus(), true)`);
    vista.x("key", "Return");
    await vista.esperar(`document.querySelector('[data-cancelar="quendra"]') !== null`);
    vista.emitir("progreso", { sku: "quendra", fase: "descargando", avance: 0.4, mensaje: "", tarea: "instalar" });
    await vista.esperar(`document.querySelector('#estado-quendra [role="progressbar"]')?.getAttribute("aria-valuenow") === "40"`);
    assert.equal(await vista.preguntar(`document.querySelector('#estado-quendra [role="progressbar"]').getAttribute("aria-valuetext")`), "Descargando… 40 %");
    // And the phase said once in the polite live region.
    await vista.esperar(`document.getElementById("fases").textContent === "Quendra: Descargando…"`);
    assert.equal(await vista.preguntar(`document.getElementById("fases").getAttribute("aria-live")`), "polite");
    // The row's install button gave the focus to its menu; Cancelar stands just before it.
    assert.equal(await foco(), "menu=quendra:true");
    vista.x("key", "shift+Tab");
    await vista.esperar(`document.activeElement.dataset.cancelar === "quendra"`);
    assert.equal(await foco(), "cancelar=quendra:true");
    const violaciones = await vista.preguntar(
      `window.axe.run(document).then((r) => r.violations.filter((v) => v.id !== "color-contrast").map((v) => v.id + " " + v.nodes.map((n) => n.target.join(" ")).join(", ")))`,
    );
    assert.deepEqual(violaciones, []);
    vista.x("key", "Return");
    for (const hasta = Date.now() + 10000; !vista.llamadas.some(([n]) => n === "cancelar") && Date.now() < hasta; ) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.deepEqual(vista.llamadas.filter(([n]) => n === "cancelar"), [["cancelar", ["quendra"]]]);
    vista.emitir("progreso", { sku: "quendra", fase: "cancelado", avance: 0, mensaje: "Cancelado.", tarea: "instalar" });
    await vista.esperar(`document.activeElement.dataset.instalar === "quendra"`);
    assert.equal(await foco(), "instalar=quendra:true");
  } finally {
    await vista.cerrar();
  }
});

test("WebKitGTK: a row's error runs across the row in a line or two", { skip: motivo || false }, async () => {
  const vista = await abrir();
  try {
    await vista.esperar(`document.querySelector('[data-instalar="orla"]') !== null && document.fonts.status === "loaded"`);
    vista.emitir("progreso", { sku: "orla", fase: "error", avance: 0, mensaje: "No se pudo descargar el paquete: se cortó la conexión a mitad de camino.", tarea: "instalar" });
    await vista.esperar(`document.querySelector(".fila[data-sku=orla] .error-fila") !== null`);
    const e = JSON.parse(
      await vista.preguntar(`(() => {
        const f = document.querySelector(".fila[data-sku=orla]"), e = f.querySelector(".error-fila");
        return JSON.stringify({ ancho: e.getBoundingClientRect().width, fila: f.getBoundingClientRect().width,
          alto: e.getBoundingClientRect().height, linea: parseFloat(getComputedStyle(e).lineHeight) });
      })()`),
    );
    assert.ok(e.ancho >= 0.6 * e.fila && e.alto <= 2 * e.linea + 1, JSON.stringify(e));
  } finally {
    await vista.cerrar();
  }
});

test("WebKitGTK: at the desktop's scale of 1.5 (Xft.dpi 144) the page lays out in the window's logical pixels", { skip: motivo || false }, async () => {
  // The program's window at 1.5 is 1360×860 logical pixels, 2040×1290 on the screen.
  const vista = await abrir({ escala: 1.5, ancho: 2040, alto: 1290 });
  try {
    await vista.esperar(`document.querySelector(".fila") !== null && document.fonts.status === "loaded"`);
    assert.equal(await vista.preguntar("window.innerWidth + 'x' + window.innerHeight"), "1360x860");
  } finally {
    await vista.cerrar();
  }
});
