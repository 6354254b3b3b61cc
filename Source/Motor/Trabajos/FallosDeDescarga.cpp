/*
 * Turns a kind of failure into the Spanish sentence for it, through one switch that picks a
 * literal and one conversion at the end. It keeps no state, and FinDeDescarga::frase falls back on
 * it when it has no `detalle` of its own.
 */
#include "Motor/Trabajos/FallosDeDescarga.h"

namespace center
{

juce::String fraseDeDescarga(FalloDeDescarga fallo)
{
    // Stays empty for `ninguno`, and for a value outside the enumeration, so the pointer converted
    // below is never null.
    const char* frase = "";
    // Without a default, a compiler that warns about unhandled enumerators can point out a new
    // kind that has no sentence here.
    switch (fallo)
    {
    case FalloDeDescarga::ninguno:
        break;
    case FalloDeDescarga::datos:
        frase = "Datos del plugin incompletos.";
        break;
    case FalloDeDescarga::direccion:
        frase = "La dirección de descarga no es válida: solo se descarga por http:// o https://.";
        break;
    case FalloDeDescarga::conexion:
        frase = "No se pudo conectar para descargar. Revisa tu internet.";
        break;
    case FalloDeDescarga::escritura:
        frase = "No se pudo escribir el archivo temporal.";
        break;
    case FalloDeDescarga::sinLugar:
        frase = "No hay lugar para descargar el plugin.";
        break;
    case FalloDeDescarga::corte:
        frase = "La descarga se cortó. Prueba de nuevo.";
        break;
    case FalloDeDescarga::cancelado:
        frase = "Cancelado.";
        break;
    case FalloDeDescarga::proxy:
        frase = "El proxy de tu red no dejó pasar la descarga. Revisa la configuración del proxy.";
        break;
    case FalloDeDescarga::proxyClave:
        frase = "El proxy de tu red pide usuario y contraseña. Añádelos a la dirección del proxy.";
        break;
    case FalloDeDescarga::tamano:
        frase = "El servidor mandó más bytes de los que tiene el paquete firmado: se descartó la descarga.";
        break;
    case FalloDeDescarga::redireccionInterna:
        frase = "La descarga se desvió a una dirección de tu red local o de este equipo: no se sigue.";
        break;
    case FalloDeDescarga::digesto:
        frase = "El archivo descargado no coincide con el original (verificación SHA-256). Prueba de nuevo.";
        break;
    }
    // The literals hold accented letters, which juce::String's plain `const char*` constructor
    // does not decode as UTF-8.
    return juce::String::fromUTF8(frase);
}

} // namespace center
