// Layout at the window's smallest size and up: long names, versions and
// category labels never run over their neighbours or off the window, the
// sidebar never scrolls sideways, the banner title is shown whole, and the
// updates notice and toast stay short however many updates there are.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { arrancar, abrirPagina, CATALOGO, copia, toast } from "./comun.mjs";

let entorno;
before(async () => (entorno = await arrancar()));
after(() => entorno.terminar());

const TAMANOS = [[1100, 700], [1360, 860], [1920, 1080]];

function catalogoLargo() {
  const c = copia(CATALOGO);
  c.categorias = [...c.categorias, "EFECTOS DE MODULACIÓN, ECO Y ESPACIO PARA GUITARRA Y VOCES"];
  c.banner.titulo = "Sonido de estudio, en tu DAW";
  c.plugins[1].nombre = "Quendra Ultra Wavetable Synthesizer Edición Definitiva"; // nuevo
  c.plugins[0].nombre = "Torvela";
  c.plugins[0].version = "1.10.0-beta.20260314";
  c.plugins.push({
    sku: "larga", nombre: "Un nombre de plugin larguísimo que no cabe en ninguna fila ".repeat(4).trim(), descripcion: "x".repeat(300),
    categoria: c.categorias[3], version: "12.345.6789", bundle: "Larga.vst3", archivo: "p/larga.zip", sha256: "00",
    imagen: "m/larga.webp", tamano: 987654321098, nuevo: true,
  });
  return c;
}

// Boxes of what a row holds, left to right.
const cajasDeFilas = (pagina) =>
  pagina.locator(".fila").evaluateAll((fs) =>
    fs.map((f) => {
      const caja = (sel) => {
        const r = (sel === "fila" ? f : f.querySelector(sel)).getBoundingClientRect();
        return { izquierda: r.left, derecha: r.right };
      };
      const nombre = f.querySelector(".texto-nombre");
      return {
        sku: f.dataset.sku,
        partes: [".miniatura", ".nombre", ".version-fila", ".tamano", ".estado", ".mas"].map(caja),
        etiqueta: f.querySelector(".tag") ? caja(".nombre .tag:last-child") : null,
        fila: caja("fila"),
        recortado: nombre.scrollWidth > nombre.clientWidth,
        puntos: getComputedStyle(nombre).textOverflow,
        titulo: f.querySelector(".nombre").title,
        nombre: nombre.textContent,
      };
    }),
  );

test("rows, toolbar, sidebar and banner fit at every window size", async () => {
  for (const [ancho, alto] of TAMANOS) {
    const caso = ancho + "×" + alto;
    const { pagina, cerrar } = await abrirPagina(entorno, {
      ancho, alto, catalogo: catalogoLargo(),
      // Quendra's long name with both its tags: NUEVO and the held version's.
      config: {
        trabajos: "manual",
        estado: { instalados: { "Torvela.vst3": "1.9.0", "Sauvrenik.vst3": "1.2", "Quendra.vst3": "1.0.0" }, retenidos: { quendra: "1.0.0" } },
      },
    });
    await pagina.evaluate(() => window.__mock.emitir({ sku: "orla", fase: "error", avance: 0, mensaje: "No se pudo descargar el paquete: se cortó la conexión a mitad de camino.", tarea: "instalar" }));
    await pagina.waitForSelector(".fila[data-sku=orla] .error-fila");
    for (const f of await cajasDeFilas(pagina)) {
      for (let n = 1; n < f.partes.length; n++) {
        assert.ok(f.partes[n - 1].derecha <= f.partes[n].izquierda + 0.5, `${caso} ${f.sku}: la parte ${n - 1} pisa la ${n} ${JSON.stringify(f.partes)}`);
      }
      assert.ok(f.partes.at(-1).derecha <= f.fila.derecha, `${caso} ${f.sku} sale de la fila`);
      if (f.etiqueta) assert.ok(f.etiqueta.derecha <= f.partes[2].izquierda, `${caso} ${f.sku}: una etiqueta pisa la versión`);
      assert.equal(f.titulo, f.nombre, caso);
      assert.equal(f.puntos, "ellipsis", caso);
    }
    // A row's error runs across the row under its parts, in a line or two, not down the status column.
    const error = await pagina.locator(".fila[data-sku=orla]").evaluate((f) => {
      const r = (el) => el.getBoundingClientRect();
      const e = f.querySelector(".error-fila");
      const partes = [...f.children].filter((c) => c !== e).map((c) => r(c).bottom);
      return { ancho: r(e).width, fila: r(f).width, alto: r(e).height, linea: parseFloat(getComputedStyle(e).lineHeight),
        arriba: r(e).top, partes: Math.max(...partes), abajo: r(e).bottom, filaAbajo: r(f).bottom };
    });
    assert.ok(error.ancho >= 0.6 * error.fila, caso + " error " + JSON.stringify(error));
    assert.ok(error.alto <= 2 * error.linea + 1, caso + " error " + JSON.stringify(error));
    assert.ok(error.arriba >= error.partes && error.abajo <= error.filaAbajo, caso + " error " + JSON.stringify(error));
    const filas = await cajasDeFilas(pagina);
    assert.equal(filas.find((f) => f.sku === "larga").recortado, true, caso);
    assert.equal(await pagina.locator('.fila[data-sku="quendra"] .tag.retenido').count(), 1, caso);
    // The name column keeps room of its own.
    const quendra = filas.find((f) => f.sku === "quendra");
    assert.ok(quendra.partes[1].derecha - quendra.partes[1].izquierda >= 180, caso + " " + JSON.stringify(quendra.partes[1]));

    const medidas = await pagina.evaluate(() => {
      const r = (id) => document.getElementById(id).getBoundingClientRect();
      const lateral = document.getElementById("lateral");
      const h2 = document.querySelector("#banner h2");
      const sel = document.getElementById("categoria");
      const herr = [...document.querySelectorAll("#herr > *")].filter((e) => e.getClientRects().length > 0).map((e) => e.getBoundingClientRect());
      return {
        ancho: innerWidth,
        principal: r("principal").right,
        todo: r("actualizarTodo").right,
        herr: herr.map((h) => [h.left, h.right, h.top]),
        lateral: [lateral.scrollWidth, lateral.clientWidth],
        marca: document.querySelector("#marca b").getBoundingClientRect().right,
        bordeLateral: r("lateral").right,
        titulo: [h2.scrollWidth, h2.clientWidth, h2.scrollHeight, h2.clientHeight],
        selector: sel.getBoundingClientRect().width,
      };
    });
    assert.ok(medidas.todo <= medidas.principal && medidas.todo <= medidas.ancho, caso + " " + JSON.stringify(medidas));
    for (const [izq, der] of medidas.herr) assert.ok(izq >= 0 && der <= medidas.principal, caso + " herr " + JSON.stringify(medidas.herr));
    assert.ok(medidas.selector <= 240.5, caso);
    assert.ok(medidas.lateral[0] <= medidas.lateral[1], caso + " lateral " + medidas.lateral);
    assert.ok(medidas.marca <= medidas.bordeLateral - 1, caso + " marca " + medidas.marca);
    const [sw, cw, sh, ch] = medidas.titulo;
    assert.ok(sw <= cw && sh <= ch + 1, caso + " título del banner " + medidas.titulo);
    await cerrar();
  }
});

test("the notice and the toast name three updates and count the rest; the release notes list them all", async () => {
  const catalogo = { categorias: ["A"], plugins: [] };
  const instalados = {};
  for (let i = 1; i <= 60; i++) {
    catalogo.plugins.push({ sku: "p" + i, nombre: "Plugin " + i, categoria: "A", version: "2.0", bundle: `P${i}.vst3`, archivo: "p.zip" });
    instalados[`P${i}.vst3`] = "1.0";
  }
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo, ancho: 1100, alto: 700, config: { estado: { instalados } } });
  const resumen = "Plugin 1 2.0 · Plugin 2 2.0 · Plugin 3 2.0 y 57 más";
  assert.equal(await toast(pagina), "Hay 60 actualizaciones / " + resumen);
  assert.equal(await pagina.locator("#avisos .aviso-act .texto").innerText(), "Hay 60 actualizaciones — " + resumen);
  // The toolbar and the list stay in view.
  const lista = await pagina.locator("#lista").boundingBox();
  assert.ok(lista.height > 200, JSON.stringify(lista));
  await pagina.click("#avisos >> text=Ver novedades");
  assert.equal(await pagina.locator(".modal h3").count(), 60);
  await cerrar();

  // Four updates: three named, one counted; three: all named.
  for (const [n, esperado] of [[4, "Plugin 1 2.0 · Plugin 2 2.0 · Plugin 3 2.0 y 1 más"], [3, "Plugin 1 2.0 · Plugin 2 2.0 · Plugin 3 2.0"]]) {
    const pocos = { categorias: ["A"], plugins: catalogo.plugins.slice(0, n) };
    const abierta = await abrirPagina(entorno, { catalogo: pocos, config: { estado: { instalados } } });
    assert.equal(await toast(abierta.pagina), "Hay " + n + " actualizaciones / " + esperado);
    await abierta.cerrar();
  }
});

test("the brand name keeps to the sidebar in a wider font than the style's", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, {
    ancho: 1100, alto: 700,
    // Stands in for a system whose fallback font is much wider.
    preparar: (p) => p.addInitScript(() => {
      new MutationObserver((_, o) => {
        if (!document.head) return;
        const estilo = document.createElement("style");
        estilo.textContent = "#marca b { letter-spacing: 0.6em !important; }";
        document.head.append(estilo);
        o.disconnect();
      }).observe(document, { childList: true, subtree: true });
    }),
  });
  const [derecha, borde, tamano] = await pagina.evaluate(() => {
    const b = document.querySelector("#marca b");
    return [b.getBoundingClientRect().right, document.getElementById("lateral").getBoundingClientRect().right, parseFloat(getComputedStyle(b).fontSize)];
  });
  assert.ok(derecha <= borde - 1, derecha + " > " + borde);
  assert.ok(tamano < 21 && tamano > 8, String(tamano));
  await cerrar();
});

// A screen smaller than the page's minimum: the window is smaller still, and
// the page scrolls to what is beyond its edges instead of cutting it off.
test("below the minimum size the page scrolls instead of clipping", async () => {
  const { pagina, cerrar } = await abrirPagina(entorno, { ancho: 1000, alto: 560 });
  try {
    await pagina.waitForSelector(".fila");
    const medidas = () => pagina.evaluate(() => ({
      ancho: document.scrollingElement.scrollWidth, alto: document.scrollingElement.scrollHeight,
      x: window.scrollX, y: window.scrollY,
    }));
    const m = await medidas();
    assert.ok(m.ancho >= 1100 && m.alto >= 700, `the page keeps its minimum: ${JSON.stringify(m)}`);
    // Every control of the top right corner comes into view once scrolled to it.
    await pagina.evaluate(() => window.scrollTo(10000, 0));
    const fuera = await pagina.evaluate(() =>
      [...document.querySelectorAll("button, input")].filter((e) => e.offsetParent !== null).filter((e) => {
        const r = e.getBoundingClientRect();
        return r.right > document.scrollingElement.scrollWidth - window.scrollX || r.left + window.scrollX < 0;
      }).map((e) => e.outerHTML.slice(0, 80)));
    assert.deepEqual(fuera, []);
    assert.ok((await medidas()).x > 0, "scrolled sideways");
  } finally {
    await cerrar();
  }
});

test("a banner with many pictures shows those that fit beside a readable text, from the first on", async () => {
  const c = copia(CATALOGO);
  c.banner.imagenes = ["img/banner-1.webp", "b/2.webp", "b/3.webp", "b/4.webp", "b/5.webp"];
  for (const [ancho, alto] of TAMANOS) {
    const { pagina, cerrar } = await abrirPagina(entorno, { catalogo: c, ancho, alto });
    // The banner's size is observed after its frame's layout.
    await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const r = await pagina.evaluate(() => {
      const banner = document.getElementById("banner").getBoundingClientRect();
      const fotos = [...document.querySelectorAll("#banner img")].map((f) => f.getBoundingClientRect());
      const vistas = fotos.map((f) => f.width > 0 && f.left >= banner.left && f.right <= banner.right);
      return { texto: document.querySelector("#banner .texto").getBoundingClientRect().width, vistas };
    });
    const cuantas = r.vistas.filter(Boolean).length;
    assert.ok(r.texto >= 300, ancho + ": texto de " + r.texto + " px");
    assert.ok(cuantas >= 1, ancho + ": ninguna foto");
    assert.deepEqual(r.vistas, r.vistas.map((_, n) => n < cuantas), ancho + ": " + JSON.stringify(r.vistas));
    await cerrar();
  }
});

test("a name with a direction override reverses nothing around it in the updates notice and toast", async () => {
  const c = copia(CATALOGO);
  c.plugins[0].nombre = "\u202EOrtsiger";
  c.plugins[1].version = "2.0.0";
  const { pagina, cerrar } = await abrirPagina(entorno, {
    catalogo: c,
    config: { estado: { instalados: { "Torvela.vst3": "1.9.0", "Quendra.vst3": "1.0" } } },
  });
  for (const donde of ["#avisos .aviso-act .texto", "#toast span"]) {
    const piezas = await pagina.locator(donde).evaluate((el) =>
      [...el.querySelectorAll("bdi")].map((b) => ({ texto: b.textContent, izquierda: b.getBoundingClientRect().left })),
    );
    assert.deepEqual(piezas.map((p) => p.texto), ["\u202EOrtsiger", "1.10.0", "Quendra", "2.0.0"], donde);
    // Each piece stands to the right of the one before it, as written.
    for (let n = 1; n < piezas.length; n++) assert.ok(piezas[n].izquierda > piezas[n - 1].izquierda, donde + ": " + JSON.stringify(piezas));
  }
  await cerrar();
});

test("a toast keeps clear of the rows' buttons at every window size", async () => {
  for (const [ancho, alto] of TAMANOS) {
    const { pagina, cerrar } = await abrirPagina(entorno, { ancho, alto, config: { estado: { instalados: { "Torvela.vst3": "1.9.0" } } } });
    await pagina.waitForSelector("#toast");
    const pisadas = await pagina.evaluate(() => {
      const t = document.getElementById("toast").getBoundingClientRect();
      return [...document.querySelectorAll(".fila button")]
        .map((b) => [b.getAttribute("aria-label"), b.getBoundingClientRect()])
        .filter(([, r]) => r.width > 0 && r.right > t.left && r.left < t.right)
        .map(([nombre]) => nombre);
    });
    assert.deepEqual(pisadas, [], ancho + "×" + alto);
    await cerrar();
  }
});
