// Page figures with a generated catalogue of 2,000 plug-ins:
//  - time from the catalogue's arrival to the first full paint of the list,
//  - the repaint of one progress event (rows touched, time),
//  - list-only repaints (category change, a search keystroke).
// Usage: node bench/pagina.mjs [runs]
import { arrancar, abrirPagina } from "../tests/pagina/comun.mjs";

const N = 2000;
const vueltas = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 7);
// --contenido: also try rows that skip layout while off screen (content-visibility).
const contenido = process.argv.includes("--contenido");
const categorias = ["REVERB", "DELAY", "DINAMICA", "EQ", "SATURACION", "MODULACION", "SINTES", "SAMPLERS", "BATERIAS", "UTILIDADES"];

function catalogoGenerado() {
  const plugins = [];
  const instalados = {};
  for (let i = 0; i < N; i++) {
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

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + " ms";

const { catalogo, instalados } = catalogoGenerado();
const entorno = await arrancar();
const primeras = [], guiones = [], completas = [], antesDeEstado = [];
let progreso, filtro, busqueda;
try {
  for (let v = 0; v < vueltas; v++) {
    const { pagina, cerrar } = await abrirPagina(entorno, {
      catalogo,
      config: { trabajos: "manual", estado: { instalados } },
      preparar: (p) =>
        p.addInitScript((cv) => {
          if (cv) {
            const e = document.createElement("style");
            e.textContent = ".fila{content-visibility:auto;contain-intrinsic-size:auto 92px}";
            document.addEventListener("DOMContentLoaded", () => document.head.append(e));
          }
          // The moment the catalogue's answer reaches the page, and the first
          // frame after the list holds its rows.
          const original = window.fetch;
          window.fetch = async (...a) => {
            const r = await original(...a);
            if (String(a[0]).endsWith("/v1/center/catalogo")) window.__llegada = performance.now();
            return r;
          };
          new MutationObserver((_, obs) => {
            if (!document.querySelector("#lista .fila")) return;
            obs.disconnect();
            window.__lista = performance.now();
            // Inside the frame: force the style and layout that the frame is
            // about to do anyway; what is left of it is painting.
            requestAnimationFrame(() => {
              document.body.offsetHeight;
              window.__pintada = performance.now();
            });
          }).observe(document, { subtree: true, childList: true });
        }, contenido),
    });
    await pagina.waitForFunction(() => window.__pintada !== undefined);
    const t = await pagina.evaluate(() => ({
      llegada: window.__llegada, lista: window.__lista, pintada: window.__pintada,
      estado: window.__mock.llamadasA("estado")[0].hora,
    }));
    antesDeEstado.push(t.estado - t.llegada);
    await pagina.waitForFunction((n) => document.querySelectorAll(".fila").length === n, N);
    const completa = await pagina.evaluate(() => performance.now());
    completas.push(completa - t.llegada);
    primeras.push(t.pintada - t.llegada);
    guiones.push(t.lista - t.llegada);

    if (v === vueltas - 1) {
      progreso = await pagina.evaluate(async () => {
        document.getElementById("toast")?.remove();
        const tocadas = [];
        let actual = new Set();
        const obs = new MutationObserver((ms) => {
          for (const m of ms) actual.add(m.target.closest?.(".fila")?.dataset.sku ?? "(fuera)");
        });
        obs.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        const tiempos = [];
        for (let i = 0; i < 200; i++) {
          const t0 = performance.now();
          window.__mock.emitir({ sku: "p" + (i * 7 % 2000), fase: "descargando", avance: i / 200, mensaje: "", tarea: "instalar" });
          tiempos.push(performance.now() - t0);
          await new Promise((r) => setTimeout(r, 0));
          obs.takeRecords().forEach((m) => actual.add(m.target.closest?.(".fila")?.dataset.sku ?? "(fuera)"));
          tocadas.push(actual.size);
          actual = new Set();
        }
        obs.disconnect();
        tiempos.sort((a, b) => a - b);
        return { maxFilas: Math.max(...tocadas), minFilas: Math.min(...tocadas), mediana: tiempos[100], peor: tiempos[199] };
      });
      // A list-only repaint, from the input event to the end of the frame's layout.
      const repintado = (accion) =>
        pagina.evaluate((a) => new Promise((r) => {
          const t = performance.now();
          if (a === "categoria") {
            const c = document.getElementById("categoria");
            c.value = "SINTES";
            c.dispatchEvent(new Event("change", { bubbles: true }));
          } else {
            const b = document.getElementById("buscar");
            b.value = "plugin 1";
            b.dispatchEvent(new Event("input", { bubbles: true }));
          }
          requestAnimationFrame(() => {
            document.body.offsetHeight;
            r(performance.now() - t);
          });
        }), accion);
      await pagina.waitForFunction((n) => document.querySelectorAll(".fila").length === n, N);
      filtro = await repintado("categoria");
      busqueda = await repintado("buscar");
    }
    await cerrar();
  }
} finally {
  await entorno.terminar();
}

console.log(`catálogo generado: ${N} plugins, ${categorias.length} categorías, ${Object.keys(instalados).length} instalados; ${vueltas} vueltas${contenido ? "; filas con content-visibility" : ""}`);
console.log(`llegada del catálogo → pedido de estado (lectura del cuerpo, JSON): mediana ${ms(mediana(antesDeEstado))}`);
console.log(`llegada del catálogo → lista armada (estado + pintar):  mediana ${ms(mediana(guiones))}  (mín ${ms(Math.min(...guiones))}, máx ${ms(Math.max(...guiones))})`);
console.log(`llegada del catálogo → primer cuadro pintado:           mediana ${ms(mediana(primeras))}  (mín ${ms(Math.min(...primeras))}, máx ${ms(Math.max(...primeras))})  objetivo ≤ 150 ms`);
console.log(`llegada del catálogo → las ${N} filas en la lista:         mediana ${ms(mediana(completas))}  (el resto se agrega por partes después del primer cuadro)`);
console.log(`evento de progreso: filas tocadas por evento ${progreso.minFilas}–${progreso.maxFilas}; repintado mediana ${progreso.mediana.toFixed(3)} ms, peor ${progreso.peor.toFixed(3)} ms (200 eventos)`);
console.log(`cambio de categoría → cuadro: ${ms(filtro)};  búsqueda "plugin 1" → cuadro: ${ms(busqueda)}`);
