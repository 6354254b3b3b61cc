// Saves the page as the program paints it against a service, as static HTML
// beside copies of web/'s style sheet and pictures: a bare browser shows the
// same pixels from it without any script (bench/programa.py's floor).
// Usage: node bench/pagina-estatica.mjs API CARPETA ANCHO ALTO [VERSION]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { arrancar, abrirPagina, API } from "../tests/pagina/comun.mjs";

const [api, carpeta, ancho, alto, version] = process.argv.slice(2);
const web = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "web");
const catalogo = await (await fetch(api + "/v1/center/catalogo")).json();
const entorno = await arrancar();
try {
  const init = version ? { version: [version] } : {};
  const { pagina, cerrar } = await abrirPagina(entorno, { catalogo, ancho: Number(ancho), alto: Number(alto), config: { init } });
  await pagina.waitForFunction((n) => document.querySelectorAll(".fila").length === n, catalogo.plugins.length);
  // The state of the program at rest: no toast (it goes after 6 s), nothing focused.
  const html = await pagina.evaluate(() => {
    document.getElementById("toast")?.remove();
    document.activeElement?.blur?.();
    for (const s of document.querySelectorAll("script, link[href*='fonts.googleapis']")) s.remove();
    return "<!doctype html>\n" + document.documentElement.outerHTML;
  });
  await cerrar();
  fs.mkdirSync(carpeta, { recursive: true });
  fs.writeFileSync(path.join(carpeta, "index.html"), html.replaceAll(API, api));
  fs.copyFileSync(path.join(web, "estilo.css"), path.join(carpeta, "estilo.css"));
  fs.cpSync(path.join(web, "img"), path.join(carpeta, "img"), { recursive: true });
} finally {
  await entorno.terminar();
}
