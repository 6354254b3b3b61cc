/*
 * Passes the stored session between the engine and the page: a read becomes an object, a write or
 * an erase becomes a result record. Nothing is cached here, so each call goes to the engine's
 * storage.
 */
#include "Puente/SesionDeLaPagina.h"

namespace center
{

juce::var sesion(const Argumentos&)
{
    const auto datos = leerSesion();
    if (!datos)
        return {};
    // The returned var keeps the reference that owns this object.
    auto* registro = new juce::DynamicObject();
    registro->setProperty("token", datos->token);
    registro->setProperty("email", datos->email);
    return juce::var(registro);
}

juce::var guardarSesion(const Argumentos& argumentos)
{
    if (argumentos.size() < 2)
        return resultado(false);
    const auto fallo =
        escribirSesion({argumentos.getReference(0).toString(), argumentos.getReference(1).toString()});
    return resultado(fallo == FalloDeSesion::ninguno, fraseDeSesion(fallo));
}

juce::var cerrarSesion(const Argumentos&)
{
    borrarSesion();
    return resultado(true);
}

} // namespace center
