// Keeping a plug-in at its version: "Actualizar todo" and the count of
// updates leave it alone; its own row still updates it.

import { aviso } from "./capas.js";
import { info, refrescarLocal } from "./catalogo.js";
import { nativo } from "./puente.js";
import { ajeno, texto } from "./textos.js";
import { pintar } from "./vista.js";

async function cambiar(llamada, p, hecho) {
  let r = null;
  try {
    r = await llamada();
  } catch {
    r = null;
  }
  if (r?.ok !== true) {
    aviso(["No se pudo cambiar ", ajeno(p.nombre)], ajeno(texto(r?.error) || "El programa no respondió."), "mal");
    return;
  }
  await refrescarLocal();
  pintar();
  aviso(hecho, "", "bien");
}

function mantenerVersion(p) {
  const version = texto(info(p).versionInstalada);
  return cambiar(() => nativo.retenerVersion(texto(p.sku), version), p, [
    "Se mantiene ", ajeno(p.nombre), " ", ajeno(version), ": «Actualizar todo» lo deja así",
  ]);
}

function dejarDeMantener(p) {
  return cambiar(() => nativo.soltarVersion(texto(p.sku)), p, [ajeno(p.nombre), " vuelve a actualizarse con los demás"]);
}

export { dejarDeMantener, mantenerVersion };
