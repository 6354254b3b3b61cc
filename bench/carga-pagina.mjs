// The page while 300 install jobs report their progress: the native side is
// played by the mock, which emits every job's whole sequence (cola, ten steps
// of descargando, verificando, instalando, listo) in queue order, one job
// every --ritmo=MS milliseconds (by default 160 ms, the engine's pace against
// the development service measured by BancoCarga), or with --ritmo=0 as fast
// as the page takes them. Meanwhile real clicks on the list's segments (each
// repaints the list) measure how long a click waits and how long until its
// frame, against the same clicks with nothing flowing.
// Usage: node bench/carga-pagina.mjs [jobs] [--ritmo=MS]
import { arrancar, abrirPagina } from "../tests/pagina/comun.mjs";

const N = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 300);
const ritmo = Number(process.argv.find((a) => a.startsWith("--ritmo="))?.slice(8) ?? 160);
const plugins = [];
for (let i = 0; i < N; i++)
  plugins.push({
    sku: `p${i}`, nombre: `Plugin ${i}`, descripcion: `Plugin número ${i}`, categoria: "REVERB", version: "1.0.0",
    bundle: `Plugin${i}.vst3`, archivo: `paquetes/Plugin${i}.zip`, sha256: "0".repeat(64), imagen: `m/p${i}.webp`,
    tamano: 1048576, nuevo: false, instrumento: false,
  });
const catalogo = { categorias: ["REVERB"], plugins, center: { version: "1.0.7", archivo: "c.exe" } };

const percentil = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))] ?? 0;
const ms = (x) => x.toFixed(1) + " ms";

// Clicks one segment button after the other until `seguir` says stop; each
// click's wait (from the input event to its handler) and its time to the next
// frame, measured inside the page.
async function clics(pagina, seguir, cuantos) {
  await pagina.evaluate(() => {
    window.__clics = [];
    document.getElementById("seg").addEventListener(
      "click",
      (e) => {
        const entrada = performance.now();
        requestAnimationFrame(() => window.__clics.push({ espera: entrada - e.timeStamp, cuadro: performance.now() - e.timeStamp }));
      },
      true,
    );
  });
  for (let n = 0; (seguir ? await seguir() : true) && n < cuantos; n++) {
    await pagina.click(`#seg [data-seg="${n % 2 ? "todos" : "sin"}"]`);
    await pagina.waitForTimeout(40);
  }
  return pagina.evaluate(() => window.__clics);
}

const entorno = await arrancar();
try {
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo, config: { trabajos: "manual" } });
  await pagina.evaluate(() => document.getElementById("toast")?.remove());
  const quietos = await clics(pagina, null, 40);

  // Every job queued at once, as a press on each row's button.
  await pagina.evaluate(() => document.querySelectorAll(".estado button").forEach((b) => b.click()));
  await pagina.waitForFunction((n) => window.__mock.llamadasA("instalar").length === n, N);
  const memoriaAntes = await pagina.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);

  // The native side's events, in queue order, a few per task.
  await pagina.evaluate(([n, ritmo]) => {
    const eventos = [];
    for (let i = 0; i < n; i++) {
      const sku = "p" + i;
      eventos.push({ sku, fase: "cola", avance: 0 });
      for (let k = 1; k <= 10; k++) eventos.push({ sku, fase: "descargando", avance: k / 10 });
      eventos.push({ sku, fase: "verificando", avance: 1 }, { sku, fase: "instalando", avance: 1 }, { sku, fase: "listo", avance: 1 });
    }
    window.__eventos = eventos.length;
    window.__emitidos = 0;
    window.__largas = [];
    new PerformanceObserver((l) => l.getEntries().forEach((e) => window.__largas.push(e.duration))).observe({ entryTypes: ["longtask"] });
    window.__inicio = performance.now();
    // Paced: each job's events spread over its share of time; else a few per task.
    const porEvento = ritmo / 14;
    const paso = () => {
      const debidos = ritmo > 0 ? Math.floor((performance.now() - window.__inicio) / porEvento) + 1 : window.__emitidos + 4;
      while (window.__emitidos < Math.min(debidos, eventos.length))
        window.__mock.emitir({ mensaje: "", tarea: "instalar", ...eventos[window.__emitidos++] });
      if (window.__emitidos < eventos.length) setTimeout(paso, ritmo > 0 ? Math.max(1, porEvento / 2) : 1);
      else window.__fin = performance.now();
    };
    setTimeout(paso, 0);
  }, [N, ritmo]);
  const enCarga = await clics(pagina, () => pagina.evaluate(() => window.__fin === undefined), 10000);
  await pagina.waitForFunction(() => window.__fin !== undefined);
  // The last "listo" asks for the state again; then no row is left in progress.
  await pagina.waitForFunction(() => document.querySelectorAll(".fila .prog").length === 0, null, { timeout: 30000 });
  const r = await pagina.evaluate(() => ({
    eventos: window.__eventos, duracion: window.__fin - window.__inicio, largas: window.__largas,
    memoria: performance.memory?.usedJSHeapSize ?? 0, estados: window.__mock.llamadasA("estado").length,
  }));
  await cerrar();

  const linea = (nombre, xs) =>
    `${nombre}: ${xs.length} clics; espera mediana ${ms(percentil(xs.map((c) => c.espera), 0.5))}, p95 ${ms(percentil(xs.map((c) => c.espera), 0.95))}, máx ${ms(percentil(xs.map((c) => c.espera), 1))}; ` +
    `hasta el cuadro mediana ${ms(percentil(xs.map((c) => c.cuadro), 0.5))}, p95 ${ms(percentil(xs.map((c) => c.cuadro), 0.95))}, máx ${ms(percentil(xs.map((c) => c.cuadro), 1))}`;
  console.log(`${N} trabajos encolados de una vez, ${ritmo > 0 ? "uno cada " + ritmo + " ms" : "eventos tan rápido como la página los toma"}; ${r.eventos} eventos de progreso en ${ms(r.duracion)} (${Math.round(r.eventos / (r.duracion / 1000))} eventos/s); ${r.estados} lecturas de estado`);
  console.log(linea("sin eventos", quietos));
  console.log(linea("con eventos", enCarga));
  console.log(`tareas largas (> 50 ms) mientras fluían: ${r.largas.length}${r.largas.length ? ", la peor " + ms(Math.max(...r.largas)) : ""}`);
  if (r.memoria) console.log(`montón de JavaScript: ${(memoriaAntes / 1048576).toFixed(1)} MiB antes, ${(r.memoria / 1048576).toFixed(1)} MiB después`);
} finally {
  await entorno.terminar();
}
