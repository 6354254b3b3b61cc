// Static server for the page tests: the real page files from web/, the
// framework's module joined into one file as the build packs it, and the
// native stand-in at /mock.js (which the program never serves).
import http from "node:http";
import fs from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const aqui = path.dirname(fileURLToPath(import.meta.url));
const raiz = path.resolve(aqui, "../..");
const web = path.join(raiz, "web");
const modulo = path.join(raiz, "node_modules/juce-framework-frontend-mirror");

const TIPOS = {
  ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
  ".webp": "image/webp", ".json": "application/json",
};

async function juceJs() {
  const interop = await fs.readFile(path.join(modulo, "check_native_interop.js"), "utf8");
  const indice = await fs.readFile(path.join(modulo, "index.js"), "utf8");
  return interop + "\n" + indice.replace(/^import\s+["']\.\/check_native_interop\.js["'];?\s*$/m, "");
}

export async function arrancarServidor() {
  const servidor = http.createServer(async (pet, res) => {
    const ruta = decodeURIComponent(new URL(pet.url, "http://x").pathname);
    try {
      let cuerpo, archivo;
      if (ruta === "/juce.js") {
        cuerpo = await juceJs();
        archivo = ruta;
      } else if (ruta === "/mock.js") {
        archivo = path.join(aqui, "mock.js");
      } else {
        archivo = path.join(web, ruta === "/" ? "index.html" : ruta);
        if (!archivo.startsWith(web + path.sep)) throw new Error("fuera");
      }
      cuerpo ??= await fs.readFile(archivo);
      res.writeHead(200, { "content-type": TIPOS[path.extname(archivo)] ?? "application/octet-stream", "cache-control": "no-store" });
      res.end(cuerpo);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => servidor.listen(0, "127.0.0.1", r));
  return { url: "http://127.0.0.1:" + servidor.address().port, cerrar: () => new Promise((r) => servidor.close(r)) };
}
