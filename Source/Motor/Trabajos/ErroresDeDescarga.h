#pragma once

// The sentences a download ends with. Inline arrays: one address in the whole
// program, so that a sentence handed on can still be told which it is.
namespace center
{

inline constexpr char errorDeDatos[] = "Datos del plugin incompletos.";
inline constexpr char errorDeDireccion[] =
    "La dirección de descarga no es válida: solo se descarga por http:// o https://.";
inline constexpr char errorDeConexion[] = "No se pudo conectar para descargar. Revisa tu internet.";
inline constexpr char errorDeEscritura[] = "No se pudo escribir el archivo temporal.";
// Said with the sizes and the folder (IntentoDeDescarga::detalle).
inline constexpr char errorSinLugar[] = "No hay lugar para descargar el plugin.";
inline constexpr char errorDeCorte[] = "La descarga se cortó. Prueba de nuevo.";
inline constexpr char errorCancelado[] = "Cancelado.";
inline constexpr char errorDeProxy[] =
    "El proxy de tu red no dejó pasar la descarga. Revisa la configuración del proxy.";
inline constexpr char errorDeProxyClave[] =
    "El proxy de tu red pide usuario y contraseña. Añádelos a la dirección del proxy.";
inline constexpr char errorDeTamano[] =
    "El servidor mandó más bytes de los que tiene el paquete firmado: se descartó la descarga.";
inline constexpr char errorDeRedireccionInterna[] =
    "La descarga se desvió a una dirección de tu red local o de este equipo: no se sigue.";
inline constexpr char errorDeResumen[] =
    "El archivo descargado no coincide con el original (verificación SHA-256). Prueba de nuevo.";

} // namespace center
