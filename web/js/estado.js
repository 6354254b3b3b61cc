// The page's one state record, and the same-folder test that follows its platform.

import { textoInicial } from "./puente.js";
import { ajeno, texto } from "./textos.js";

// The platform word for texts ("Linux", "Windows") and the platform's rule for
// telling whether two paths name the same folder both come from the native side.
const PLATAFORMAS = { linux: "Linux", windows: "Windows", macos: "macOS" };
const plataformaInicial = textoInicial("__juce__platform");

// The views (S.vista) and their titles.
const VISTAS = {
  todos: "Plugins",
  mios: "Mis plugins",
  act: "Actualizaciones",
  nuevo: "Novedades",
  inst: "Instrumentos",
};

// Several jobs started together (a move to a new folder, several updates)
// end with one toast that counts them: the batch keeps which have not ended
// and what the others did.
class Tanda {
  enCurso = new Set(); // skus
  hechos = 0;
  fallos = []; // "name: reason" as a sentence's pieces, in the order they ended

  // Starts a batch afresh.
  empezar(skus) {
    this.hechos = 0;
    this.fallos = [];
    this.sumar(skus);
  }

  // Adds to the batch under way.
  sumar(skus) {
    for (const sku of skus) this.enCurso.add(sku);
  }

  // One job has ended; a message says it failed. True when it was the
  // batch's last one.
  anotar(sku, nombre, mensaje) {
    this.enCurso.delete(sku);
    if (mensaje === null) this.hechos += 1;
    else this.fallos.push([ajeno(nombre), ": ", ajeno(mensaje)]);
    return this.enCurso.size === 0;
  }

  // A job that leaves the batch without having run; true when the batch
  // had it and has no other left.
  dejar(sku) {
    return this.enCurso.delete(sku) && this.enCurso.size === 0;
  }

  // What the batch did, leaving it empty for the next one.
  cerrar() {
    const hecho = { hechos: this.hechos, fallos: this.fallos };
    this.hechos = 0;
    this.fallos = [];
    return hecho;
  }
}

const S = {
  catalogo: null,
  instalados: new Map(), // bundle name → installed version text
  ubicaciones: new Map(), // bundle name → list of folder paths
  retenidos: new Map(), // sku → the version the user keeps it at
  guardadas: new Map(), // bundle name → kept versions it can go back to, newest first
  desactivados: new Set(), // bundle names turned off (in the version store)
  retirados: [], // installed plug-ins the catalogue no longer names: {sku, nombre, bundle, retirado: true}
  carpeta: textoInicial("carpeta"),
  plataforma: Object.hasOwn(PLATAFORMAS, plataformaInicial.toLowerCase())
    ? PLATAFORMAS[plataformaInicial.toLowerCase()]
    : plataformaInicial,
  sesion: null,
  yo: null,
  vista: "todos",
  seg: "todos",
  categoria: "",
  texto: "",
  progreso: new Map(), // sku → {fase, avance, tarea?}
  errores: new Map(), // sku → message
  sinRed: false,
  movida: new Tanda(), // the batch of moves under way
  actualizacion: new Tanda(), // the batch of updates under way
  desinstalando: new Set(), // skus whose uninstall has not answered yet
  // The move batch under the names the page's tests read and set.
  get moviendo() {
    return this.movida.enCurso;
  },
  get movidos() {
    return this.movida.hechos;
  },
  set movidos(n) {
    this.movida.hechos = n;
  },
  get fallosMover() {
    return this.movida.fallos;
  },
  set fallosMover(fallos) {
    this.movida.fallos = fallos;
  },
};

// Same-folder test: trailing separators never count; letter case counts only
// where the file system tells it apart (everywhere but Windows).
function misma(a, b) {
  const limpia = (r) => {
    const t = String(r ?? "");
    return t.replace(/[\\/]+$/, "") || t.slice(0, 1); // the root keeps its one separator
  };
  const ignorarMayusculas = S.plataforma === "Windows" || S.plataforma === "";
  const x = limpia(a), y = limpia(b);
  return ignorarMayusculas ? x.toLowerCase() === y.toLowerCase() : x === y;
}

export { S, VISTAS, misma };
