// Stand-in for the program's native side, for running the page in a plain
// browser. The program never packs it. A test configures it before the page
// loads (window.__mockConfig) and drives it afterwards through window.__mock.
//
// __mockConfig = {
//   init:      initialisation data (each value a one-element list, as the program sends it),
//   estado:    { instalados: {bundle: version}, ubicaciones: {bundle: [folders]}, carpeta,
//                retenidos: {sku: version held},
//                guardadas: {bundle: [kept versions, newest first]}, desactivados: {bundle: version},
//                retirados: [{sku, nombre, bundle}] what the native side recorded as installed },
//   sesion:    the stored session or null,
//   trabajos:  "auto" (jobs run through their phases on timers) or "manual" (only "cola"; the test emits the rest),
//   fallos:    { sku or bundle: message } jobs that end in error,
//   respuestas:{ function name: [answers in order] } fixed answers that win over the simulation,
//   retenidas: [function names] held from the start, as window.__mock.retener holds them,
// }
// window.__mock.retener(name) holds every later answer of that function until
// window.__mock.soltar(name): a slow native side, for answers that come late.

const config = window.__mockConfig ?? {};
const copia = (v) => JSON.parse(JSON.stringify(v ?? null));

const disco = {
  instalados: copia(config.estado?.instalados) ?? {},
  ubicaciones: copia(config.estado?.ubicaciones) ?? {},
  carpeta: config.estado?.carpeta ?? "/home/prueba/.vst3",
  modo: config.estado?.modo ?? "usuario",
  retenidos: copia(config.estado?.retenidos) ?? {},
  guardadas: copia(config.estado?.guardadas) ?? {},
  desactivados: copia(config.estado?.desactivados) ?? {},
  anotados: copia(config.estado?.retirados) ?? [],
  sistema: "/usr/local/lib/vst3",
  usuario: "/home/prueba/.vst3",
};
let sesionGuardada = copia(config.sesion ?? null);
const oyentes = new Map();
const llamadas = [];
const respuestas = copia(config.respuestas) ?? {};
const modoTrabajos = config.trabajos ?? "auto";
const fallos = config.fallos ?? {};
const retenidas = new Map(); // function name → {promesa, soltar}
function retener(nombre) {
  let soltar;
  const promesa = new Promise((r) => (soltar = r));
  retenidas.set(nombre, { promesa, soltar });
}
for (const nombre of config.retenidas ?? []) retener(nombre);

function emitir(payload, nombre = "progreso") {
  // The bridge delivers a parsed copy, never the sender's object.
  for (const fn of oyentes.get(nombre) ?? []) fn(copia(payload));
}

function evento(sku, fase, avance, mensaje = "", tarea = "instalar") {
  return { sku, fase, avance, mensaje, tarea };
}

const espera = (ms) => new Promise((r) => setTimeout(r, ms));

// Bundle names on disk are matched ignoring case, as the native scan does.
function buscar(nombre) {
  const buscado = String(nombre).toLowerCase();
  return Object.keys(disco.instalados).find((k) => k.toLowerCase() === buscado);
}

// Jobs whose cancel came: in "auto" they stop before their next phase.
const canceladas = new Set();

async function correrInstalacion(d) {
  const sku = String(d.sku ?? "");
  canceladas.delete(sku);
  emitir(evento(sku, "cola", 0));
  if (modoTrabajos !== "auto") return;
  await espera(5);
  for (const a of [0, 0.25, 0.5, 0.75, 1]) {
    if (canceladas.has(sku)) return;
    emitir(evento(sku, "descargando", a));
    await espera(5);
  }
  emitir(evento(sku, "verificando", 1));
  await espera(5);
  emitir(evento(sku, "instalando", 1));
  await espera(5);
  const fallo = fallos[sku] ?? fallos[d.bundle];
  if (fallo) {
    emitir(evento(sku, "error", 0, fallo));
    return;
  }
  for (const viejo of d.anteriores ?? []) {
    const k = buscar(viejo);
    if (k) {
      delete disco.instalados[k];
      delete disco.ubicaciones[k];
    }
  }
  disco.instalados[d.bundle] = String(d.version ?? "");
  disco.ubicaciones[d.bundle] = [disco.carpeta];
  // As the engine does: another version in place ends a hold.
  if (sku in disco.retenidos && disco.retenidos[sku] !== disco.instalados[d.bundle]) delete disco.retenidos[sku];
  emitir(evento(sku, "listo", 1));
}

async function correrMovida(sku, bundle) {
  emitir(evento(sku, "cola", 0, "", "mover"));
  if (modoTrabajos !== "auto") return;
  await espera(5);
  const fallo = fallos[sku] ?? fallos[bundle];
  if (fallo) {
    emitir(evento(sku, "error", 0, fallo, "mover"));
    return;
  }
  const k = buscar(bundle);
  if (k) disco.ubicaciones[k] = [disco.carpeta];
  emitir(evento(sku, "listo", 1, "", "mover"));
}

function opcion(ruta) {
  return { ruta, requiereAdmin: ruta === disco.sistema };
}

function ajustes() {
  return {
    modo: disco.modo,
    carpeta: disco.carpeta,
    configurado: true,
    plataforma: "Linux",
    opciones: {
      sistema: opcion(disco.sistema),
      usuario: opcion(disco.usuario),
      otra: disco.modo === "otra" ? opcion(disco.carpeta) : { ruta: "", requiereAdmin: false },
    },
  };
}

const simuladas = {
  estado(skus, nombres) {
    const instalados = {}, ubicaciones = {};
    const enDisco = new Map(Object.keys(disco.instalados).map((k) => [k.toLowerCase(), k]));
    for (const n of Array.isArray(nombres) ? nombres : []) {
      const k = enDisco.get(String(n).toLowerCase());
      if (k !== undefined && !(n in instalados)) {
        instalados[n] = disco.instalados[k];
        ubicaciones[n] = disco.ubicaciones[k] ?? [disco.carpeta];
      }
    }
    // Recorded plug-ins neither named nor asked about, while on disk.
    const pedidos = new Set((Array.isArray(nombres) ? nombres : []).map((n) => String(n).toLowerCase()));
    const retirados = disco.anotados.filter((a) => !skus?.includes(a.sku) && !pedidos.has(a.bundle.toLowerCase()) && buscar(a.bundle));
    for (const a of retirados) {
      instalados[a.bundle] = disco.instalados[buscar(a.bundle)];
      ubicaciones[a.bundle] = disco.ubicaciones[buscar(a.bundle)] ?? [disco.carpeta];
    }
    const almacen = { desactivados: Object.keys(disco.desactivados), guardadas: copia(disco.guardadas) };
    return { instalados, ubicaciones, carpeta: disco.carpeta, retenidos: copia(disco.retenidos), almacen, retirados };
  },
  retenerVersion(sku, version) {
    disco.retenidos[String(sku)] = String(version);
    return { ok: true };
  },
  soltarVersion(sku) {
    delete disco.retenidos[String(sku)];
    return { ok: true };
  },
  // The version store's jobs: the kept version and the installed one change places.
  cambiarVersion(d) {
    const sku = String(d?.sku ?? ""), bundle = String(d?.bundle ?? "");
    if (!sku || !bundle) return { ok: false, error: "Falta el plugin." };
    (async () => {
      emitir(evento(sku, "cola", 0, "", "version"));
      if (modoTrabajos !== "auto") return;
      await espera(5);
      if (fallos[sku]) return emitir(evento(sku, "error", 0, fallos[sku], "version"));
      const k = buscar(bundle) ?? bundle;
      if (d.accion === "revertir") {
        const kept = disco.guardadas[bundle] ?? [];
        const meta = d.version || kept[0];
        disco.guardadas[bundle] = [disco.instalados[k], ...kept.filter((v) => v !== meta)].slice(0, 2);
        disco.instalados[k] = meta;
      } else if (d.accion === "desactivar") {
        disco.desactivados[bundle] = disco.instalados[k];
        delete disco.instalados[k];
      } else if (d.accion === "activar") {
        disco.instalados[bundle] = disco.desactivados[bundle];
        delete disco.desactivados[bundle];
      }
      emitir(evento(sku, "listo", 1, "", "version"));
    })();
    return { ok: true };
  },
  instalar(d) {
    if (!d) return { ok: false, error: "Falta el plugin." };
    correrInstalacion(d);
    return { ok: true };
  },
  // One name, or all of a plug-in's names in one job: the first that fails
  // is the answer, and the others are removed all the same.
  async desinstalar(nombres) {
    await espera(5);
    let error = null;
    for (const nombre of Array.isArray(nombres) ? nombres : [nombres]) {
      const fallo = fallos[nombre];
      if (fallo) {
        error = error ?? fallo;
        continue;
      }
      const k = buscar(nombre);
      if (k) {
        delete disco.instalados[k];
        delete disco.ubicaciones[k];
      }
    }
    return error ? { ok: false, error } : { ok: true };
  },
  mover(elementos) {
    const l = Array.isArray(elementos) ? elementos : [];
    for (const e of l) correrMovida(String(e.sku), String(e.bundle));
    return { ok: true, cantidad: l.length };
  },
  ajustes,
  guardarAjustes(a) {
    const modo = a?.modo === "sistema" || a?.modo === "otra" ? a.modo : "usuario";
    if (modo === "otra" && !String(a?.carpeta ?? "").startsWith("/")) return { ...ajustes(), ok: false, error: "Elige una carpeta." };
    disco.modo = modo;
    disco.carpeta = modo === "otra" ? a.carpeta : disco[modo];
    return { ...ajustes(), ok: true };
  },
  elegirCarpeta() {
    return { ok: false };
  },
  sesion: () => sesionGuardada,
  guardarSesion(token, email) {
    sesionGuardada = { token, email };
    return { ok: true };
  },
  cerrarSesion() {
    sesionGuardada = null;
    return { ok: true };
  },
  // As a development build: https, or http below the service's own address.
  abrir: (direccion) => {
    const servicio = String(init.api?.[0] ?? "").replace(/\/+$/, "");
    const ok = typeof direccion === "string" && (direccion.startsWith("https://") || (servicio.startsWith("http://") && direccion.startsWith(servicio + "/")));
    return ok ? { ok } : { ok, error: "Esa dirección no se abre: solo se abren las que empiezan por https://." };
  },
  abrirCarpeta: () => ({ ok: true }),
  avisar: () => ({ ok: true }),
  // As the installer does: the job ends with "cancelado" and the disk is untouched.
  cancelar(sku) {
    canceladas.add(String(sku));
    emitir(evento(String(sku), "cancelado", 0, "Cancelado."));
    return { ok: true };
  },
  // The program's own fetch for the page; a test gives its answers.
  traer: () => ({ ok: false, error: "Sin respuesta de prueba." }),
};

export const init = config.init ?? {
  api: ["http://127.0.0.1:8787"],
  apiPorDefecto: ["http://127.0.0.1:8787"],
  sitio: ["https://velmorand.com"],
  version: ["1.0.7"],
  equipo: ["estudio"],
  carpeta: [disco.carpeta],
  __juce__platform: ["linux"],
};

export function nativo(nombre) {
  return (...args) => {
    const llamada = { nombre, args: copia(args), hora: performance.now(), respondida: false };
    llamadas.push(llamada);
    // Answers arrive later than the call, as they do over the bridge. A job's
    // "cola" event goes out before its call is answered, as the installer's does.
    const puerta = retenidas.get(nombre)?.promesa;
    return new Promise((resolver) =>
      setTimeout(async () => {
        if (puerta) await puerta;
        const fijas = respuestas[nombre];
        const r = Array.isArray(fijas) && fijas.length > 0 ? fijas.shift() : await simuladas[nombre]?.(...args);
        llamada.respondida = true;
        resolver(copia(r));
      }, 0),
    );
  };
}

export function escuchar(nombre, fn) {
  if (!oyentes.has(nombre)) oyentes.set(nombre, []);
  oyentes.get(nombre).push(fn);
}

window.__mock = {
  llamadas,
  disco,
  emitir,
  // Another event of the native side: emitirEvento("disco") when another copy ended a job.
  emitirEvento: (nombre, payload = null) => emitir(payload, nombre),
  llamadasA: (nombre) => llamadas.filter((l) => l.nombre === nombre),
  retener,
  soltar(nombre) {
    retenidas.get(nombre)?.soltar();
    retenidas.delete(nombre);
  },
};
