// Provisional page: shows what the native side hands over and the answer of `estado`.
import { getNativeFunction } from "./juce.js";

const datos = window.__JUCE__.initialisationData;
const primero = (clave) => (datos[clave] || [])[0];

document.getElementById("datos").textContent =
  "Versión " + primero("version") + " · " + (primero("equipo") || "") + " · " + (primero("api") || "sin servicio");

const funciones = datos.__juce__functions || [];
const salida = document.getElementById("estado");
if (funciones.includes("estado")) {
  getNativeFunction("estado")([], []).then((r) => {
    salida.textContent = JSON.stringify(r, null, 2);
  });
} else {
  salida.textContent = "Funciones nativas: " + (funciones.join(", ") || "ninguna");
}

window.__JUCE__.backend.addEventListener("progreso", (p) => {
  salida.textContent = "progreso " + JSON.stringify(p);
});
