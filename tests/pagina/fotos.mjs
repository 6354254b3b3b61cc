// Screenshots of the page for looking at its style: the catalogue with its
// notices, banner, rows in every state and the dialogs, at three window sizes.
// Usage: node tests/pagina/fotos.mjs [folder]   (default: build/fotos, git-ignored)
import fs from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { arrancar, abrirPagina, API } from "./comun.mjs";

const aqui = path.dirname(fileURLToPath(import.meta.url));
const raiz = path.resolve(aqui, "../..");
const salida = path.resolve(process.argv[2] ?? path.join(raiz, "build/fotos"));
await fs.mkdir(salida, { recursive: true });

const TAMANOS = [
  [1360, 860],
  [1100, 700],
  [1920, 1080],
];

const plugin = (sku, nombre, descripcion, categoria, version, extra = {}) => ({
  sku, nombre, descripcion, categoria, version,
  bundle: nombre + ".vst3", archivo: "paquetes/" + nombre + ".zip", sha256: "00",
  imagen: "miniaturas/" + sku + ".webp", tamano: 9437184 + nombre.length * 731000,
  nuevo: false, instrumento: false, ...extra,
});

const CATALOGO = {
  categorias: ["REVERB", "SINTES", "DINAMICA"],
  banner: {
    kicker: "NUEVO EN VELMORAND",
    titulo: "Sauvrenik: saturación con alma",
    texto: "Un saturador de cinta con dos medidores VU y tres perillas que lo dicen todo.",
    boton: "Ver novedades",
    imagenes: ["img/banner-torvela.webp", "img/banner-quendra.webp", "img/banner-sauvrenik.webp"],
    accion: "nuevo",
  },
  center: { version: "1.1.0", archivo: "center/VelmorandCenter-1.1.0.exe" },
  plugins: [
    plugin("torvela", "Torvela", "Reverb de sala con cola larga y pre-delay", "REVERB", "1.3.0",
      { novedades: "Menos CPU.\nNuevo modo de sala grande.\nCorrige el corte al cambiar de preset." }),
    plugin("brisa", "Brisa", "Reverb de placa brillante", "REVERB", "2.0.1"),
    plugin("quendra", "Quendra", "Sintetizador de tabla de ondas", "SINTES", "2.1.0", { nuevo: true, instrumento: true }),
    plugin("orla", "Orla", "Sinte analógico de dos osciladores", "SINTES", "1.0.0", { instrumento: true }),
    plugin("sauvrenik", "Sauvrenik", "Saturación de cinta con medidores VU", "DINAMICA", "1.0.0", { nuevo: true }),
    plugin("cauce", "Cauce", "Compresor óptico para voces", "DINAMICA", "1.4.2", { imagen: "" }), // the drawn placeholder
  ],
};

const MINIATURAS = { torvela: "banner-torvela", brisa: "banner-torvela", quendra: "banner-quendra", orla: "banner-quendra", sauvrenik: "banner-sauvrenik", cauce: "banner-sauvrenik" };

const config = {
  trabajos: "manual",
  sesion: { token: "tok-demo", email: "lucia@correo.com" },
  estado: {
    carpeta: "/home/prueba/.vst3",
    instalados: { "Torvela.vst3": "1.2.0", "Quendra.vst3": "2.0.0", "Cauce.vst3": "1.4.2", "Brisa.vst3": "2.0.1" },
    ubicaciones: {
      "Torvela.vst3": ["/home/prueba/.vst3"], "Quendra.vst3": ["/home/prueba/.vst3"],
      "Cauce.vst3": ["/usr/local/lib/vst3"], "Brisa.vst3": ["/home/prueba/.vst3"],
    },
  },
};

const entorno = await arrancar();
const escritas = [];
try {
  for (const [ancho, alto] of TAMANOS) {
    const { pagina, cerrar } = await abrirPagina(entorno, {
      ancho, alto, config, catalogo: CATALOGO,
      servicio: { "/v1/yo": { status: 200, json: { nombre: "Lucía Ferreyra" } } },
    });
    await pagina.route(API + "/v1/descargas/miniaturas/**", async (r) => {
      const sku = path.basename(new URL(r.request().url()).pathname, ".webp");
      const cuerpo = await fs.readFile(path.join(raiz, "web/img", (MINIATURAS[sku] ?? "banner-torvela") + ".webp"));
      return r.fulfill({ status: 200, headers: { "content-type": "image/webp", "access-control-allow-origin": "*" }, body: cuerpo });
    });
    await pagina.reload();
    await pagina.waitForFunction(() => document.querySelectorAll(".fila").length > 0);
    // Rows in the other states: an install downloading, a failed one.
    await pagina.evaluate(() => {
      window.__mock.emitir({ sku: "orla", fase: "descargando", avance: 0.46, mensaje: "", tarea: "instalar" });
      window.__mock.emitir({ sku: "sauvrenik", fase: "error", avance: 0, mensaje: "No se pudo descargar el paquete: se cortó la conexión.", tarea: "instalar" });
    });
    await pagina.waitForSelector(".fila[data-sku=sauvrenik] .error-fila");
    await pagina.evaluate(() => document.getElementById("toast")?.remove());
    await pagina.waitForTimeout(300);
    const foto = async (nombre) => {
      const archivo = path.join(salida, `${ancho}x${alto}-${nombre}.png`);
      await pagina.screenshot({ path: archivo });
      escritas.push(archivo);
    };
    await foto("1-pagina");

    await pagina.click('.fila[data-sku="torvela"] [data-menu]');
    await pagina.evaluate(() => {
      window.__mock.emitir({ sku: "brisa", fase: "listo", avance: 1, mensaje: "", tarea: "instalar" });
    });
    await pagina.waitForSelector("#toast");
    await pagina.waitForTimeout(300);
    await foto("2-menu-y-aviso");
    await pagina.mouse.click(5, alto - 5);
    await pagina.evaluate(() => document.getElementById("toast")?.remove());

    await pagina.click("#cuenta");
    await pagina.waitForSelector(".cuenta-datos");
    await foto("3-cuenta");
    await pagina.click("#cSalir");
    await pagina.evaluate(() => document.getElementById("toast")?.remove());

    await pagina.click("#cuenta");
    await pagina.fill("#sEmail", "lucia@gmial.com");
    await pagina.fill("#sPass", "secreto");
    await pagina.click("#sOk");
    await foto("4-sesion");
    await pagina.click('[data-modo="codigo"]');
    await foto("5-sesion-codigo");
    await pagina.keyboard.press("Escape");

    await pagina.click("#ajustes");
    await pagina.waitForSelector("#aOk");
    await pagina.click('.opcion[data-carpeta="sistema"]');
    await pagina.check("#aMover");
    await pagina.waitForTimeout(250);
    await foto("6-ajustes");
    await pagina.keyboard.press("Escape");

    await pagina.click('[data-accion="verNovedades"]');
    await pagina.waitForSelector(".novedades");
    await foto("7-novedades");
    await pagina.keyboard.press("Escape");

    // The focus ring, reached with the keyboard, and the row menu opened with it.
    await pagina.locator('[data-menu="quendra"]').focus();
    await pagina.keyboard.press("Shift+Tab");
    await foto("8-foco");
    await pagina.keyboard.press("Tab");
    await pagina.keyboard.press("Enter");
    await pagina.keyboard.press("ArrowDown");
    await foto("9-menu-teclado");
    await cerrar();
  }
} finally {
  await entorno.terminar();
}
for (const e of escritas) console.log(e);
