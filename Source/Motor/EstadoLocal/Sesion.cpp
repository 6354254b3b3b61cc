/*
 * Stores the session as JSON text that is protected before it reaches the disk, and reads it back
 * by the reverse steps. Reading gives nothing as soon as one step fails, while writing names the
 * kind of failure. One size limit governs both directions, and the file is replaced only after the
 * new content has been protected and measured.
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

juce::String fraseDeSesion(FalloDeSesion fallo)
{
    // The sentence has an accented letter, so it must be decoded as UTF-8; JUCE's plain
    // constructor expects ASCII.
    return fallo == FalloDeSesion::demasiadoGrande ? juce::String::fromUTF8(errorDemasiadoGrande)
                                                   : juce::String();
}

std::optional<DatosDeSesion> leerSesion()
{
    auto protegido = leerEntero(archivoDeSesion());
    if (!protegido)
        return std::nullopt;
    auto claro = plataforma::desproteger(*protegido, descripcion);
    if (!claro)
        return std::nullopt;
    const auto texto = juce::String::fromUTF8(static_cast<const char*>(claro->getData()),
                                              static_cast<int>(claro->getSize()));
    // Must follow the decoding: `texto` has its own copy by now, so zeroing the block does not
    // touch what is parsed next.
    borrarMemoria(*claro);
    const auto registro = analizarJson(texto);
    if (!registro.isObject())
        return std::nullopt;
    // A member missing from the object comes back as empty text, so a session read here may have
    // an empty token or e-mail.
    return DatosDeSesion{registro["token"].toString(), registro["email"].toString()};
}

FalloDeSesion escribirSesion(const DatosDeSesion& datos)
{
    auto* registro = new juce::DynamicObject();
    registro->setProperty("token", datos.token);
    registro->setProperty("email", datos.email);
    const auto texto = juce::JSON::toString(juce::var(registro), true);
    // What `leerSesion` could not read back would be a silent sign-out.
    if (texto.getNumBytesAsUTF8() > tamanoMaximo)
        return FalloDeSesion::demasiadoGrande;

    juce::MemoryBlock claro(texto.toRawUTF8(), texto.getNumBytesAsUTF8());
    auto protegido = plataforma::proteger(claro, descripcion);
    borrarMemoria(claro);
    if (!protegido)
        return FalloDeSesion::sinEscribir;
    // Reading applies the limit to the file, that is to the protected bytes, which may outnumber
    // the text's. A text just under 1048576 bytes can pass the first check and still fail here.
    if (protegido->getSize() > tamanoMaximo)
        return FalloDeSesion::demasiadoGrande;

    // Up to this point nothing on disk has changed, so the earlier returns leave the stored
    // session alone.
    const auto archivo = archivoDeSesion();
    if (!archivo.getParentDirectory().createDirectory())
        return FalloDeSesion::sinEscribir;
    return plataforma::reemplazarArchivo(archivo, protegido->getData(), protegido->getSize(), true)
               ? FalloDeSesion::ninguno
               : FalloDeSesion::sinEscribir;
}

void borrarSesion()
{
    archivoDeSesion().deleteFile();
}

} // namespace center
