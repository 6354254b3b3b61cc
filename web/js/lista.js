// The list of plug-ins: built once per catalogue, then kept and brought up to date.

import { conservarFoco } from "./capas.js";
import { categorias, esMio, info, plugins, porSku } from "./catalogo.js";
import { S } from "./estado.js";
import { estadoHtml, filaHtml } from "./fila.js";
import { $, texto } from "./textos.js";

// Runs fn once the next frame has been drawn. A hidden page draws no frames,
// so a timer runs it there.
function despuesDelCuadro(fn) {
  let hecho = false;
  const una = () => {
    if (hecho) return;
    hecho = true;
    setTimeout(fn, 0);
  };
  requestAnimationFrame(una);
  setTimeout(una, 100);
}

// The searched text of an entry, kept while its fields stay.
const buscables = new WeakMap();
function dondeBuscar(p) {
  const g = buscables.get(p);
  if (g && g.nombre === p.nombre && g.descripcion === p.descripcion && g.categoria === p.categoria && g.coleccion === p.coleccion)
    return g.texto;
  const donde = [p.nombre, p.descripcion, p.categoria, p.coleccion].map(texto).join(" ").toLowerCase();
  buscables.set(p, { nombre: p.nombre, descripcion: p.descripcion, categoria: p.categoria, coleccion: p.coleccion, texto: donde });
  return donde;
}

// Run on every keystroke over the whole catalogue: each test is as cheap as
// it can be. The list groups plug-ins under the catalogue's categories; one
// whose category is not listed is not shown. A catalogue with no categories
// at all groups nothing and lists every plug-in.
function visibles() {
  const buscado = S.texto.trim().toLowerCase();
  const cs = categorias();
  const listadas = new Set(cs);
  const pasan = plugins().filter((p) => {
    if (cs.length > 0 && !listadas.has(texto(p.categoria))) return false;
    const i = info(p);
    if (S.vista === "mios" && !esMio(p, i)) return false;
    if (S.vista === "act" && !i.pendiente) return false;
    if (S.vista === "nuevo" && p.nuevo !== true) return false;
    if (S.vista === "inst" && p.instrumento !== true) return false;
    if (S.seg === "mios" && !esMio(p, i)) return false;
    if (S.seg === "sin" && esMio(p, i)) return false;
    if (S.categoria !== "" && texto(p.categoria) !== S.categoria) return false;
    if (buscado !== "" && !dondeBuscar(p).includes(buscado)) return false;
    return true;
  });
  // Withdrawn plug-ins are shown only among the user's own, under no category.
  if (S.vista === "mios" && S.seg !== "sin" && S.categoria === "")
    for (const p of S.retirados) if (buscado === "" || dondeBuscar(p).includes(buscado)) pasan.push(p);
  return pasan;
}

// The heading of the withdrawn plug-ins' rows, after the catalogue's.
const RETIRADOS = "RETIRADOS DEL CATÁLOGO";

// The list is built once per catalogue and then kept. Each plug-in has one
// row node; a repaint changes only what changed in it (its status cell, or the
// whole row), and the filters take rows out of the list and put them back. So
// a repaint keeps the list's place without reading it. Rows sit in blocks of
// at most PARTE under their category's heading: a change in one row lays out
// only its block, and blocks off screen are neither styled nor laid out
// (estilo.css). The rows of a first build (or of a filter that shows rows
// never shown) are made in parts: those down to the screen at once, the rest
// in later tasks. A newer repaint takes over an older one's remaining parts.
const PRIMERA_PARTE = 24;
// Until the list and a row have been measured.
const FILAS_DE_UNA_PANTALLA = 10;
const PARTE = 40;
// A shorter list is laid out whole, which is quick, and its blocks then
// stand exactly as tall as their rows. In a longer one a block far from the
// screen is brought up to date only when it comes near (pendiente): every
// row costs the engine its boxes, whether or not it is ever seen, so the
// whole list is in place, as tall as its rows, from the first frame, and a
// filter changes only what is near the screen.
const FILAS_PARA_SALTAR = 1000;
const PRESUPUESTO_PARTE = 20; // ms of building per task after the first frame

const L = {
  de: undefined, // the catalogue the blocks were made for
  retirados: undefined, // and the withdrawn plug-ins
  clave: null, // and its order
  piezas: [], // in display order: headings {el, bloques} and blocks {el, filas, pieza}
  viejas: [], // pieces of an older order, still in the list
  filas: new Map(), // sku → {p, el, fija, estado, repaso}
  repaso: 0, // counts whole repaints: a row left out of one is checked before it shows again
  turno: 0,
  saltar: false, // whether blocks far from the screen skip their layout
  enPantalla: new Set(), // blocks on screen, as the observer last saw them
  pasan: new Set(), // the entries the filters showed at the last repaint
  observador: null,
  medida: null, // the row whose height the blocks far away take
  medidor: null,
  altoFila: 0, // px, as last measured, with the gap below
  altoLista: 0,
};

function observarBloques() {
  if (L.observador || typeof IntersectionObserver === "undefined") return;
  L.observador = new IntersectionObserver(
    (entradas) => {
      let hechos = false;
      for (const e of entradas) {
        const bloque = e.target.bloque;
        if (e.isIntersecting) L.enPantalla.add(bloque);
        else L.enPantalla.delete(bloque);
        // Blocks made ahead of the list they go into are seen once in it.
        if (bloque.el.parentNode === $("lista")) bloque.visto = true;
        if (e.isIntersecting && bloque.pendiente && bloque.el.parentNode === $("lista")) {
          ponerAlDia(bloque, L.pasan);
          hechos = true;
        }
        if (L.saltar) e.target.classList.toggle("lejos", !e.isIntersecting); // changes nothing when it stays
      }
      if (hechos) medirFila($("lista"));
    },
    { root: $("lista"), rootMargin: "100% 0px" },
  );
}

// A block far from the screen stands as tall as its rows: the height of a
// row, with its gap, is taken from a row on screen once it is laid out.
function medirFila(lista) {
  const fila = lista.querySelector(".bloque:not(.lejos) > .fila");
  if (!fila || fila === L.medida) return;
  L.medidor ??= new ResizeObserver((entradas) => {
    for (const e of entradas) if (e.target === lista) L.altoLista = e.contentRect.height;
    const ultima = entradas.findLast((x) => x.target !== lista);
    if (!ultima) return;
    const alto = ultima.borderBoxSize?.[0]?.blockSize ?? ultima.target.offsetHeight;
    if (!(alto > 0) || !ultima.target.isConnected) return;
    L.altoFila = alto + parseFloat(getComputedStyle(ultima.target).marginBottom || "0");
    const valor = L.altoFila + "px";
    if (getComputedStyle(lista).getPropertyValue("--alto-fila").trim() !== valor) lista.style.setProperty("--alto-fila", valor);
  });
  if (L.medida) L.medidor.unobserve(L.medida);
  else L.medidor.observe(lista); // its height, for how many rows a screen shows
  L.medida = fila;
  L.medidor.observe(fila);
}

// The rows a screen of the list shows, and one more part-shown.
function filasDeUnaPantalla() {
  return L.altoLista > 0 && L.altoFila > 0 ? Math.ceil(L.altoLista / L.altoFila) + 1 : FILAS_DE_UNA_PANTALLA;
}

// The headings and blocks for the catalogue's order; kept while that order stays.
function armarBloques() {
  if (L.de === S.catalogo && L.retirados === S.retirados) return;
  const cs = categorias();
  const grupos = [];
  if (cs.length === 0) grupos.push([null, plugins()]);
  else {
    const porCategoria = new Map(cs.map((c) => [c, []]));
    for (const p of plugins()) porCategoria.get(texto(p.categoria))?.push(p);
    for (const [c, ps] of porCategoria) if (ps.length > 0) grupos.push([c, ps]);
  }
  if (S.retirados.length > 0) grupos.push([RETIRADOS, S.retirados]);
  const clave = JSON.stringify(grupos.map(([c, ps]) => [c, ps.map((p) => texto(p.sku))]));
  L.de = S.catalogo;
  L.retirados = S.retirados;
  if (clave === L.clave) {
    // The same order from a newer catalogue: the rows stay, each checked against its new entry.
    for (const f of L.filas.values()) {
      f.p = porSku(f.p.sku);
      f.repaso = -1;
    }
    return;
  }
  // The old pieces stay on screen until the list is painted from the new ones.
  L.viejas.push(...L.piezas);
  L.observador?.disconnect();
  L.enPantalla.clear();
  L.clave = clave;
  L.piezas = [];
  L.saltar = grupos.reduce((n, [, ps]) => n + ps.length, 0) > FILAS_PARA_SALTAR && typeof IntersectionObserver !== "undefined";
  const vistas = new Set();
  for (const [c, ps] of grupos) {
    let cabeza = null;
    if (c !== null) {
      cabeza = { el: document.createElement("div"), bloques: [] };
      cabeza.el.className = "cat";
      cabeza.el.setAttribute("role", "heading");
      cabeza.el.setAttribute("aria-level", "2");
      cabeza.el.textContent = c;
      L.piezas.push(cabeza);
    }
    // The list's first block is the first part alone: the first frame lays out no more.
    for (let n = 0, tam; n < ps.length; n += tam) {
      tam = L.piezas.some((x) => x.filas) ? PARTE : PRIMERA_PARTE;
      const bloque = { el: document.createElement("div"), filas: [], cabeza, mostradas: -1, pendiente: L.saltar };
      bloque.el.className = L.saltar ? "bloque lejos pendiente" : "bloque";
      bloque.el.bloque = bloque;
      for (const p of ps.slice(n, n + tam)) {
        const sku = texto(p.sku);
        vistas.add(sku);
        let f = L.filas.get(sku);
        if (!f) L.filas.set(sku, (f = { p, el: null, fija: null, estado: null, repaso: -1 }));
        f.p = p;
        f.repaso = -1;
        bloque.filas.push(f);
      }
      cabeza?.bloques.push(bloque);
      L.piezas.push(bloque);
    }
  }
  for (const sku of [...L.filas.keys()]) if (!vistas.has(sku)) L.filas.delete(sku);
  observarBloques();
  for (const pieza of L.piezas) if (pieza.filas) L.observador?.observe(pieza.el);
}

// A row's node brought up to date: the status cell alone when only it changed.
function revisarFila(f) {
  if (f.repaso === L.repaso) return;
  f.repaso = L.repaso;
  const i = info(f.p);
  const fija = filaHtml(f.p, i, "");
  const estado = estadoHtml(f.p, i);
  if (f.el && fija === f.fija) {
    if (estado !== f.estado) {
      f.el.querySelector(".estado").innerHTML = estado;
      f.estado = estado;
    }
    return;
  }
  f.fija = fija;
  f.estado = estado;
  if (!f.el) return;
  const nueva = nodoDeFila(filaHtml(f.p, i, estado));
  f.el.replaceWith(nueva); // a node out of the list stays out
  f.el = nueva;
}

// Parsed in the page's own document: nodes from a template's would be adopted one by one.
const plantilla = document.createElement("div");
function nodoDeFila(html) {
  plantilla.innerHTML = html;
  const el = plantilla.firstElementChild;
  el.remove();
  return el;
}

// Makes the missing nodes of the block's rows that pass, all in one parse.
function hacerFilas(bloque, pasan) {
  const faltan = bloque.filas.filter((f) => !f.el && pasan.has(f.p));
  if (faltan.length === 0) return;
  for (const f of faltan) revisarFila(f);
  plantilla.innerHTML = faltan.map((f) => filaHtml(f.p, info(f.p), f.estado)).join("");
  const nodos = [...plantilla.children];
  faltan.forEach((f, n) => (f.el = nodos[n]));
}

// Puts the block's passing rows in it, in order, and takes the others out,
// moving no row that stays.
function ordenarBloque(bloque, pasan) {
  let siguiente = null;
  let mostradas = 0;
  for (let n = bloque.filas.length - 1; n >= 0; n--) {
    const f = bloque.filas[n];
    if (!f.el) continue;
    if (pasan.has(f.p)) {
      revisarFila(f);
      if (f.el.parentNode !== bloque.el || f.el.nextSibling !== siguiente) bloque.el.insertBefore(f.el, siguiente);
      siguiente = f.el;
      mostradas++;
    } else if (f.el.parentNode === bloque.el) {
      f.el.remove();
    }
  }
  ponerCuenta(bloque, mostradas);
  return mostradas;
}

// How many rows the block stands for: its height while it is far or waits.
function ponerCuenta(bloque, cuenta) {
  if (cuenta === bloque.mostradas) return;
  bloque.mostradas = cuenta;
  bloque.el.style.setProperty("--filas", String(cuenta));
}

// The block made to show what the filters show, and shown.
function ponerAlDia(bloque, pasan) {
  hacerFilas(bloque, pasan);
  const mostradas = ordenarBloque(bloque, pasan);
  if (bloque.pendiente) {
    bloque.pendiente = false;
    bloque.el.classList.remove("pendiente");
  }
  return mostradas;
}

// A block far from the screen keeps what it holds, hidden, until it comes
// near; meanwhile it stands as tall as the rows it will show.
function dejarPendiente(bloque, cuenta) {
  if (!bloque.pendiente) {
    bloque.pendiente = true;
    bloque.el.classList.add("pendiente");
  }
  ponerCuenta(bloque, cuenta);
}

// Puts the piece into the list or takes it out, at its place among the others.
function colocar(lista, n, dentro) {
  const el = L.piezas[n].el;
  if (!dentro) {
    if (el.parentNode === lista) el.remove();
    return;
  }
  if (el.parentNode === lista) return;
  let despues = null;
  for (let k = n + 1; k < L.piezas.length && !despues; k++) if (L.piezas[k].el.parentNode === lista) despues = L.piezas[k].el;
  lista.insertBefore(el, despues);
}

function quitarViejas() {
  for (const pieza of L.viejas) pieza.el.remove();
  L.viejas = [];
}

function mensajeDeLista(lista, mensaje) {
  quitarViejas();
  for (const pieza of L.piezas) pieza.el.remove();
  lista.innerHTML = '<div class="vacio">' + mensaje + "</div>";
}

// completa: a whole repaint, which checks every row's content; without it
// (the search box, the category selector) only what the filters show changes.
function pintarLista(completa = true) {
  const turno = ++L.turno;
  const lista = $("lista");
  if (completa) L.repaso++;
  if (!S.catalogo) {
    mensajeDeLista(lista, "No se pudo cargar el catálogo. Revisa tu internet y toca «Buscar actualizaciones».");
    return;
  }
  const pasan = new Set(visibles());
  L.pasan = pasan;
  if (pasan.size === 0) {
    const vacio =
      S.vista === "act"
        ? "Todo al día: no hay actualizaciones."
        : S.texto !== ""
          ? "No hay plugins con ese nombre."
          : "No hay plugins acá todavía.";
    mensajeDeLista(lista, vacio);
    return;
  }
  armarBloques();
  quitarViejas();
  // A message, when there is one, is all the list holds: no need to search the rows for it.
  if (lista.firstElementChild?.classList.contains("vacio")) lista.firstElementChild.remove();
  const pendientes = ponerBloques(lista, pasan, completa);
  medirFila(lista);
  if (pendientes.length > 0) despuesDelCuadro(() => seguirBloques(lista, pasan, pendientes, turno));
}

// Blocks are brought up to date at once for the first part and down to
// the last block on screen (or a screen's height from it); the others in
// later tasks: returns those, in order.
function ponerBloques(lista, pasan, completa) {
  // A filter changes what is on screen anyway: only the first part is
  // brought up to date before its frame.
  let ultimaEnPantalla = -1;
  L.piezas.forEach((pieza, n) => {
    if (completa && L.enPantalla.has(pieza) && pieza.el.parentNode === lista) ultimaEnPantalla = n;
  });
  const ronda = {
    lista,
    pasan,
    completa,
    ultimaEnPantalla,
    // A filter shows other rows anyway: a screen's worth is made before its
    // frame, the others as the observer finds them near.
    primeras: completa ? PRIMERA_PARTE : filasDeUnaPantalla(),
    hechas: 0, // rows brought up to date before the frame
    cambiadas: 0, // of those, in blocks whose rows changed
    pendientes: [],
    vacias: [],
  };
  const cabezas = new Map();
  L.piezas.forEach((pieza, n) => {
    if (!pieza.filas) return;
    const pasanAqui = ponerBloque(ronda, pieza, n);
    if (pieza.cabeza) cabezas.set(pieza.cabeza, (cabezas.get(pieza.cabeza) ?? false) || pasanAqui);
  });
  L.piezas.forEach((pieza, n) => {
    if (!pieza.filas) colocar(lista, n, cabezas.get(pieza) === true);
  });
  // A far block with nothing to show stays, as tall as nothing, while its
  // heading does: taking blocks out and putting them back costs a filter
  // more than the blocks themselves.
  for (const n of ronda.vacias) {
    const cabeza = L.piezas[n].cabeza;
    if (cabeza !== null && cabezas.get(cabeza) !== true) ronda.pendientes.push(n);
  }
  return ronda.pendientes;
}

// How many of the block's rows pass, and whether it shows just those already.
function pasanEnBloque(pieza, pasan) {
  let cuenta = 0;
  let yaLasMuestra = !pieza.pendiente;
  for (const f of pieza.filas) {
    const pasa = pasan.has(f.p);
    if (pasa) cuenta++;
    if (yaLasMuestra && pasa !== (f.el !== null && f.el.parentNode === pieza.el)) yaLasMuestra = false;
  }
  return { cuenta, yaLasMuestra };
}

// One block in a repaint: brought up to date now, left waiting until it
// comes near, or kept for a later task. True when any of its rows pass.
function ponerBloque(ronda, pieza, n) {
  const { lista, pasan, completa } = ronda;
  const { cuenta, yaLasMuestra } = pasanEnBloque(pieza, pasan);
  const pasanAqui = cuenta > 0;
  // In a long list the blocks above the screen keep their height while they
  // wait, so the place holds without them. Of those near it, the ones
  // whose rows change are put right now only up to a part's worth: a
  // filter moves them all, and the observer finds those still near.
  const ahora = L.saltar
    ? ronda.hechas < ronda.primeras || (L.enPantalla.has(pieza) && (yaLasMuestra || ronda.cambiadas < ronda.primeras))
    : ronda.hechas < PRIMERA_PARTE || n <= ronda.ultimaEnPantalla;
  if (L.saltar && !ahora) {
    // Its rows are put right when it comes near; one with nothing to show
    // is hidden at once and leaves later.
    if (!yaLasMuestra || completa) dejarPendiente(pieza, cuenta);
    if (pasanAqui) colocar(lista, n, true);
    else if (pieza.el.parentNode === lista) ronda.vacias.push(n);
    if (L.enPantalla.has(pieza)) {
      // Seen afresh: the observer says nothing of a block that stays near.
      L.observador.unobserve(pieza.el);
      L.observador.observe(pieza.el);
    }
  } else if (!ahora) {
    // Later, below what the frame shows (taking a block out of the list
    // costs as much as its update). A block that already shows what it
    // should is left alone, but for its rows' content on a whole repaint.
    const dentro = pieza.el.parentNode === lista;
    const enOrden = dentro ? pieza.filas.every((f) => pasan.has(f.p) === (f.el?.parentNode === pieza.el)) : !pasanAqui;
    if (!enOrden || (completa && dentro)) ronda.pendientes.push(n);
  } else if (!pasanAqui) {
    // A block with nothing to show leaves whole: its rows are put right
    // when it shows again.
    colocar(lista, n, false);
  } else {
    // The first part is on screen before the observer can say so.
    if (ronda.hechas < PRIMERA_PARTE && !pieza.visto) pieza.el.classList.toggle("lejos", false);
    const mostradas = ponerAlDia(pieza, pasan);
    ronda.hechas += mostradas;
    if (!yaLasMuestra) ronda.cambiadas += mostradas;
    colocar(lista, n, true);
  }
  return pasanAqui;
}

// The blocks a repaint left for later, a budget's worth per task, unless a
// newer repaint has taken over.
function seguirBloques(lista, pasan, pendientes, turno) {
  if (turno !== L.turno) return;
  const hasta = performance.now() + PRESUPUESTO_PARTE;
  while (pendientes.length > 0 && performance.now() < hasta) {
    const n = pendientes.shift();
    const pieza = L.piezas[n];
    if (!pieza.filas.some((f) => pasan.has(f.p))) {
      colocar(lista, n, false);
      continue;
    }
    colocar(lista, n, ponerAlDia(pieza, pasan) > 0);
  }
  if (pendientes.length > 0) setTimeout(() => seguirBloques(lista, pasan, pendientes, turno), 0);
}

// The row's node is found whether or not the filters show it now.
function repintarFila(sku) {
  const p = porSku(sku);
  const f = L.filas.get(texto(sku));
  if (!p || !f?.el || f.p !== p) return;
  // The whole row when more than its status changed (its error line).
  f.repaso = undefined;
  conservarFoco(() => revisarFila(f));
}

export { armarBloques, despuesDelCuadro, dondeBuscar, pintarLista, repintarFila };
