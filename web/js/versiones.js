// Version comparison, as the native side reads versions.

import { texto } from "./textos.js";

// Each dot-separated part is read as the native side reads it, so that both
// agree on what is newer: leading blanks, a sign and the leading decimal
// digits (none: 0), held at the ends of the 64-bit range. A missing part, and
// a missing version, count as 0.
const MAYOR_PARTE = 2n ** 63n - 1n;
function parteDeVersion(parte) {
  const m = /^[ \t\n\v\f\r]*([+-]?)([0-9]*)/.exec(parte);
  const cifras = m[2].replace(/^0+/, "");
  let n = cifras.length > 19 ? MAYOR_PARTE : BigInt(cifras || "0");
  if (n > MAYOR_PARTE) n = MAYOR_PARTE;
  return m[1] === "-" ? -n : n;
}
// Parts of plain digits that a double holds exactly compare as numbers, without big integers.
const CIFRAS = /^[0-9]{1,15}$/;
function compararVersiones(a, b) {
  const partes = (v) => (texto(v) === "" ? [] : texto(v).split("."));
  const pa = partes(a), pb = partes(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const s = i < pa.length ? pa[i] : "0";
    const t = i < pb.length ? pb[i] : "0";
    const simples = CIFRAS.test(s) && CIFRAS.test(t);
    const x = simples ? Number(s) : parteDeVersion(s);
    const y = simples ? Number(t) : parteDeVersion(t);
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

export { compararVersiones };
