// The page at scale, in both engines, with generated catalogues:
//  - Chromium (Playwright), the native side played by mock.js;
//  - WebKitGTK as the program runs it: the program's own helper
//    (velmorand-vista, with its settings) on a private X server, with this
//    script playing the program's side of its protocol (PROTOCOLO.md): the
//    packed files, the native functions' answers, the `progreso` events as
//    the program sends them.
// For each size it prints, from inside the page: the catalogue's arrival to
// the first frame with rows, and to the frame from which every row can be
// scrolled to (the list stands at its final height); a jump to the list's
// end to the frame that shows its last row; a progress event's repaint
// (script, style and layout, forced at once) on a row in the document; a
// search keystroke (and clearing it) and a category change, each to the end
// of its frame's layout.
// Usage: node bench/pagina.mjs [RUNS] [--filas=2000,5000] [--motores=chromium,webkit]
//        [--web=DIR] [--build=DIR]
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { arrancar, abrirPagina } from "../tests/pagina/comun.mjs";
import { TIPOS, abrirVista, arrancarXvfb } from "../tests/pagina/webkit.mjs";

const raiz = path.join(path.dirname(fileURLToPath(import.meta.url)), "..");
const opcion = (nombre, porDefecto) => process.argv.find((a) => a.startsWith("--" + nombre + "="))?.split("=")[1] ?? porDefecto;
const vueltas = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 5);
const tamanos = opcion("filas", "2000,5000").split(",").map(Number);
const motores = opcion("motores", "chromium,webkit").split(",");
const web = path.resolve(opcion("web", path.join(raiz, "web")));
const build = path.resolve(opcion("build", path.join(raiz, "build")));
const ANCHO = 1360, ALTO = 860;
const categorias = ["REVERB", "DELAY", "DINAMICA", "EQ", "SATURACION", "MODULACION", "SINTES", "SAMPLERS", "BATERIAS", "UTILIDADES"];

function catalogoGenerado(n) {
  const plugins = [];
  const instalados = {};
  for (let i = 0; i < n; i++) {
    const bundle = `Plugin${i}.vst3`;
    plugins.push({
      sku: `p${i}`, nombre: `Plugin ${i}`, descripcion: `Descripción del plugin número ${i}, con algo de texto`,
      categoria: categorias[i % categorias.length], coleccion: i % 3 ? "Estudio" : "Clásicos",
      version: `1.${i % 7}.0`, bundle, anteriores: i % 5 === 0 ? [`Viejo${i}.vst3`] : [],
      archivo: `paquetes/Plugin ${i}.zip`, sha256: "0".repeat(64), imagen: `miniaturas/p${i}.webp`,
      tamano: 1048576 * (1 + (i % 40)), nuevo: i % 11 === 0, instrumento: i % 4 === 0,
      novedades: "Mejoras.", web: `https://velmorand.com/p${i}/`,
    });
    if (i % 3 === 0) instalados[bundle] = `1.${(i % 7) - (i % 2)}.0`;
  }
  return { catalogo: { categorias, plugins, center: { version: "1.0.7", archivo: "c.exe" } }, instalados };
}

// Runs in the page before its own script, in both engines. It notes the
// catalogue's arrival, the first frame with rows, the frame with all of them,
// and offers the measurements that run once the list is complete.
function instrumento(N) {
  const b = (window.__banco = {});
  // The first call for the disk's state, through either native side.
  const postMessage = window.__JUCE__?.postMessage?.bind(window.__JUCE__);
  if (postMessage)
    window.__JUCE__.postMessage = (t) => {
      if (b.estado === undefined && t.includes('"estado"')) b.estado = performance.now();
      return postMessage(t);
    };
  const original = window.fetch;
  window.fetch = async (...a) => {
    const r = await original(...a);
    if (String(a[0]).endsWith("/v1/center/catalogo")) b.llegada = performance.now();
    return r;
  };
  // A frame's style and layout, forced inside the frame: what is left is painting.
  const cuadro = () => new Promise((r) => requestAnimationFrame(() => (document.body.offsetHeight, r(performance.now()))));
  const quieto = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  // The list's height at each frame, until it has held for a second: the
  // list is whole from the first frame at its final height.
  const lista = () => document.getElementById("lista");
  new MutationObserver((_, obs) => {
    if (!document.querySelector("#lista .fila")) return;
    obs.disconnect();
    b.filas = performance.now();
    cuadro().then((t) => (b.primera = t));
    const alturas = [];
    const mirar = () =>
      requestAnimationFrame(() => {
        const t = performance.now();
        alturas.push([t, lista().scrollHeight]);
        const final = alturas[alturas.length - 1][1];
        let desde = alturas.length - 1;
        while (desde > 0 && alturas[desde - 1][1] === final) desde--;
        if (t - alturas[desde][0] < 1000) return mirar();
        b.completa = alturas[desde][0];
        b.enDocumento = document.querySelectorAll("#lista .fila").length;
      });
    mirar();
  }).observe(document, { subtree: true, childList: true });
  const emitir = (ev) =>
    window.__mock ? window.__mock.emitir(ev) : window.__JUCE__.backend.emitByBackend("progreso", JSON.stringify(ev));
  const mediana = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  b.medir = async () => {
    b.estado ??= window.__mock?.llamadasA("estado")[0]?.hora;
    document.getElementById("toast")?.remove();
    // A jump to the end, to the frame that shows the last row.
    await quieto();
    const ultima = document.querySelector("#lista .bloque:last-of-type") && `p${N - 1}`;
    const t0 = performance.now();
    lista().scrollTop = lista().scrollHeight;
    let salto = null;
    for (let k = 0; k < 600 && salto === null; k++) {
      const t = await cuadro();
      const f = document.querySelector(`.fila[data-sku="${ultima}"]`)?.getBoundingClientRect();
      const l = lista().getBoundingClientRect();
      if (f && f.bottom <= l.bottom + 1 && f.top >= l.top) salto = t - t0;
    }
    lista().scrollTop = 0;
    await quieto();
    await quieto();
    // Progress on rows in the document, from all over it.
    const enDocumento = [...document.querySelectorAll("#lista .fila")].map((f) => f.dataset.sku);
    const progreso = [];
    for (let i = 0; i < 100; i++) {
      await quieto();
      const t0 = performance.now();
      emitir({ sku: enDocumento[(i * 7919) % enDocumento.length], fase: "descargando", avance: i / 100, mensaje: "", tarea: "instalar" });
      document.body.offsetHeight;
      progreso.push(performance.now() - t0);
    }
    // Each change's time to its frame; the script's own part is noted apart.
    const guion = {};
    const cambio = async (hacer, nombre) => {
      await quieto();
      const t0 = performance.now();
      hacer();
      guion[nombre] = performance.now() - t0;
      return (await cuadro()) - t0;
    };
    const buscar = (texto) => () => {
      const el = document.getElementById("buscar");
      el.value = texto;
      el.dispatchEvent(new Event("input", { bubbles: true }));
    };
    const categoria = (valor) => () => {
      const el = document.getElementById("categoria");
      el.value = valor;
      el.dispatchEvent(new Event("change", { bubbles: true }));
    };
    const busqueda = await cambio(buscar("plugin 1"), "busqueda");
    const masLetras = await cambio(buscar("plugin 12"), "masLetras");
    const borrada = await cambio(buscar(""), "borrada");
    const filtro = await cambio(categoria("SINTES"), "filtro");
    const sinFiltro = await cambio(categoria(""), "sinFiltro");
    return {
      ventana: innerWidth + "×" + innerHeight,
      salto,
      progreso: { mediana: mediana(progreso), media: progreso.reduce((x, y) => x + y, 0) / progreso.length, peor: Math.max(...progreso) },
      busqueda, masLetras, borrada, filtro, sinFiltro, guion,
    };
  };
}

// ---------------------------------------------------------------------------
// Chromium

async function enChromium(entorno, N) {
  const { catalogo, instalados } = catalogoGenerado(N);
  const { pagina, cerrar } = await abrirPagina(entorno, {
    catalogo, ancho: ANCHO, alto: ALTO,
    config: { trabajos: "manual", estado: { instalados } },
    preparar: (p) => p.addInitScript(instrumento, N),
  });
  await pagina.waitForFunction(() => window.__banco.completa !== undefined, null, { timeout: 60000 });
  // medir notes the state call's time too: the marks are read after it.
  const r = await pagina.evaluate(async () => {
    const m = await window.__banco.medir();
    return { ...window.__banco, ...m };
  });
  await cerrar();
  return r;
}

// ---------------------------------------------------------------------------
// WebKitGTK through the program's helper

// The service: the generated catalogue, with CORS for the page's origin.
async function servicio(catalogo) {
  const cuerpo = JSON.stringify(catalogo);
  const s = http.createServer((pet, res) => {
    const cabeceras = { "access-control-allow-origin": "*", "access-control-allow-headers": "content-type, authorization" };
    if (pet.method === "OPTIONS") return res.writeHead(204, cabeceras).end();
    if (pet.url === "/v1/center/catalogo") return res.writeHead(200, { ...cabeceras, "content-type": "application/json" }).end(cuerpo);
    res.writeHead(404, cabeceras).end();
  });
  await new Promise((r) => s.listen(0, "127.0.0.1", r));
  return { url: "http://127.0.0.1:" + s.address().port, cerrar: () => new Promise((r) => s.close(r)) };
}

function recurso(ruta, N) {
  const limpia = ruta.split("?")[0];
  if (limpia === "/" || limpia === "/index.html") {
    const html = fs.readFileSync(path.join(web, "index.html"), "utf8");
    const guion = "<script>(" + instrumento.toString() + ")(" + N + ");</script>";
    return { tipo: "text/html", datos: Buffer.from(html.replace("<head>", "<head>\n" + guion)) };
  }
  const archivo = limpia === "/juce.js" ? path.join(build, "Source/Aplicacion/web/juce.js") : path.join(web, path.normalize(limpia));
  if (!archivo.startsWith(web) && limpia !== "/juce.js") return null;
  try {
    return { tipo: TIPOS[path.extname(archivo)] ?? "application/octet-stream", datos: fs.readFileSync(archivo) };
  } catch {
    return null;
  }
}

async function enWebKit(pantalla, N) {
  const { catalogo, instalados } = catalogoGenerado(N);
  const api = await servicio(catalogo);
  const vista = await abrirVista({
    binario: path.join(build, "libexec/velmorand-center/velmorand-vista"),
    pantalla,
    recurso: (ruta) => recurso(ruta, N),
    datos: { api: [api.url], apiPorDefecto: [api.url], sitio: ["https://velmorand.com"], version: ["1.0.7"], equipo: ["banco"], carpeta: ["/home/banco/.vst3"] },
    respuestas: { estado: { instalados, ubicaciones: {}, carpeta: "/home/banco/.vst3" }, sesion: null },
    ancho: ANCHO,
    alto: ALTO,
  });
  // Asked from outside every 100 ms: the page's own figures are taken inside it.
  await vista.esperar("window.__banco && window.__banco.completa !== undefined", 60000);
  const r = await vista.preguntar("(async () => { const m = await window.__banco.medir(); return { ...window.__banco, ...m }; })()");
  await vista.cerrar();
  await api.cerrar();
  return r;
}

// ---------------------------------------------------------------------------

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => (x < 10 ? x.toFixed(2) : x.toFixed(1)) + " ms";

function informe(motor, N, rs) {
  const m = (f) => mediana(rs.map(f));
  const peor = (f) => Math.max(...rs.map(f));
  console.log(`${motor}, ${N} plugins, ventana ${rs[0].ventana} (${rs.length} vueltas, medianas; peor entre paréntesis):`);
  console.log(`  llegada del catálogo → pedido de estado:          ${ms(m((r) => r.estado - r.llegada))}   (cuerpo, JSON)`);
  console.log(`  llegada del catálogo → primeras filas en la lista: ${ms(m((r) => r.filas - r.llegada))}   (estado, pintar)`);
  console.log(`  llegada del catálogo → primer cuadro con filas:   ${ms(m((r) => r.primera - r.llegada))} (${ms(peor((r) => r.primera - r.llegada))})   objetivo ≤ 150 ms`);
  console.log(`  llegada del catálogo → lista entera a su altura:   ${ms(m((r) => r.completa - r.llegada))} (${ms(peor((r) => r.completa - r.llegada))})   objetivo ≤ 500 ms (filas en el documento: ${m((r) => r.enDocumento)} de ${N})`);
  console.log(`  salto al final → cuadro con la última fila:        ${ms(m((r) => r.salto))} (${ms(peor((r) => r.salto))})`);
  console.log(`  evento de progreso (guion, estilo, disposición):   mediana ${ms(m((r) => r.progreso.mediana))}, media ${ms(m((r) => r.progreso.media))} (peor evento ${ms(peor((r) => r.progreso.peor))})   objetivo ≤ 10 ms`);
  console.log(`  búsqueda "plugin 1" → cuadro:                      ${ms(m((r) => r.busqueda))} (${ms(peor((r) => r.busqueda))})   objetivo ≤ 30 ms`);
  console.log(`  búsqueda "plugin 12" → cuadro:                     ${ms(m((r) => r.masLetras))} (${ms(peor((r) => r.masLetras))})`);
  console.log(`  búsqueda borrada → cuadro:                         ${ms(m((r) => r.borrada))} (${ms(peor((r) => r.borrada))})`);
  console.log(`  categoría SINTES → cuadro:                         ${ms(m((r) => r.filtro))};  todas otra vez → cuadro: ${ms(m((r) => r.sinFiltro))}`);
  console.log(`  de ello, el guion: búsquedas ${["busqueda", "masLetras", "borrada"].map((k) => ms(m((r) => r.guion[k]))).join(", ")}; categorías ${["filtro", "sinFiltro"].map((k) => ms(m((r) => r.guion[k]))).join(", ")}`);
}

console.log(`página: ${web}; ${vueltas} vueltas por tamaño; ventana ${ANCHO}×${ALTO}`);
if (motores.includes("chromium")) {
  const entorno = await arrancar();
  try {
    for (const N of tamanos) {
      const rs = [];
      for (let v = 0; v < vueltas; v++) rs.push(await enChromium(entorno, N));
      informe("Chromium", N, rs);
    }
  } finally {
    await entorno.terminar();
  }
}
if (motores.includes("webkit")) {
  const pantalla = await arrancarXvfb();
  try {
    for (const N of tamanos) {
      const rs = [];
      for (let v = 0; v < vueltas; v++) rs.push(await enWebKit(pantalla, N));
      informe("WebKitGTK (velmorand-vista)", N, rs);
    }
  } finally {
    pantalla.terminar();
  }
}
