/*
 * Keeps the session as one protected file. Saving builds the JSON text, protects it and replaces
 * the file; reading goes the opposite way and gives a void value as soon as the file cannot be
 * read or unprotected. Both directions pass the same description and share one size limit, so a
 * change to either affects saving and reading together.
 */
#include "Motor/EstadoLocal/Sesion.h"

#include "Json/Json.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Proteccion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

namespace
{
const juce::String descripcion = "Velmorand Center";
constexpr size_t tamanoMaximo = 1 << 20;
const char* const errorDemasiadoGrande = "La sesión es demasiado grande para guardarla.";

// Reads the whole file; nothing when it is not a regular file, cannot be read
// to its end or is empty. A session is a few hundred bytes; anything far
// larger is not ours.
std::optional<juce::MemoryBlock> leerEntero(const juce::File& archivo)
{
    auto datos = plataforma::leerArchivoRegular(archivo, tamanoMaximo);
    if (!datos || datos->isEmpty())
        return std::nullopt;
    return datos;
}

void borrarMemoria(juce::MemoryBlock& bloque)
{
    if (bloque.getSize() > 0)
        bloque.fillWith(0);
}
} // namespace

juce::File archivoDeSesion()
{
    return carpetaDeDatos().getChildFile("sesion.bin");
}

juce::var sesion(const Argumentos&)
{
    auto protegido = leerEntero(archivoDeSesion());
    if (!protegido)
        return {};
    auto claro = plataforma::desproteger(*protegido, descripcion);
    if (!claro)
        return {};
    const auto texto = juce::String::fromUTF8(static_cast<const char*>(claro->getData()),
                                              static_cast<int>(claro->getSize()));
    // The string already has its own copy of the bytes; wiping the block any earlier would leave
    // nothing to parse.
    borrarMemoria(*claro);
    return analizarJson(texto);
}

juce::var guardarSesion(const Argumentos& argumentos)
{
    if (argumentos.size() < 2)
        return resultado(false);

    auto* registro = new juce::DynamicObject();
    registro->setProperty("token", argumentos.getReference(0).toString());
    registro->setProperty("email", argumentos.getReference(1).toString());
    const auto texto = juce::JSON::toString(juce::var(registro), true);
    // What `sesion` could not read back would be a silent sign-out.
    if (texto.getNumBytesAsUTF8() > tamanoMaximo)
        return resultado(false, juce::String::fromUTF8(errorDemasiadoGrande));

    juce::MemoryBlock claro(texto.toRawUTF8(), texto.getNumBytesAsUTF8());
    auto protegido = plataforma::proteger(claro, descripcion);
    borrarMemoria(claro);
    if (!protegido)
        return resultado(false);
    // Measured again after protection, because this is the size that `leerEntero` holds against
    // the limit, and it need not equal that of the plain text.
    if (protegido->getSize() > tamanoMaximo)
        return resultado(false, juce::String::fromUTF8(errorDemasiadoGrande));

    const auto archivo = archivoDeSesion();
    // The data folder may not exist yet at the first save. The checks above come before this, so a
    // refused session does not touch the disk.
    if (!archivo.getParentDirectory().createDirectory())
        return resultado(false);
    return resultado(
        plataforma::reemplazarArchivo(archivo, protegido->getData(), protegido->getSize(), true));
}

juce::var cerrarSesion(const Argumentos&)
{
    archivoDeSesion().deleteFile();
    return resultado(true);
}

} // namespace center
