#include "Motor/Trabajos/Descarga.h"

#include "Plataforma/Entorno.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Resumen.h"

#include <vector>

namespace center
{

namespace
{
constexpr int tiempoDeConexionMs = 20000;
constexpr int redireccionesMaximas = 5;
constexpr int tamanoDeLectura = 65536;
constexpr int bufferDeEscritura = 16384;
constexpr juce::uint32 esperaEntreAvisosMs = 120;

const char* const errorDeDatos = "Datos del plugin incompletos.";
const char* const errorDeDireccion =
    "La dirección de descarga no es válida: solo se descarga por http:// o https://.";
const char* const errorDeConexion = "No se pudo conectar para descargar. Revisa tu internet.";
const char* const errorDeEscritura = "No se pudo escribir el archivo temporal.";
const char* const errorDeCorte = "La descarga se cortó. Prueba de nuevo.";
const char* const errorCancelado = "Cancelado.";
const char* const errorDeResumen =
    "El archivo descargado no coincide con el original (verificación SHA-256). Prueba de nuevo.";

// The address as given, with only what may not stand bare in a request
// (blanks, control and non-ASCII characters) percent-encoded, as a browser does.
juce::String direccionParaPedir(const juce::String& direccion)
{
    juce::String resultado;
    for (auto* p = direccion.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte <= 0x20 || byte >= 0x7f)
            resultado << '%'
                      << juce::String::toHexString(static_cast<int>(byte)).toUpperCase().paddedLeft('0', 2);
        else
            resultado << static_cast<char>(byte);
    }
    return resultado;
}

ResultadoDeDescarga fallo(const char* mensaje)
{
    return {{}, juce::String::fromUTF8(mensaje)};
}
} // namespace

bool esDireccionDeDescarga(const juce::String& direccion)
{
    // The HTTP client would also read local files and speak FTP, LDAP, SMB...
    // for whatever scheme it is given: only the scheme itself (in any case),
    // then "//" and a host made of printable characters.
    const auto dosPuntos = direccion.indexOfChar(':');
    if (dosPuntos <= 0)
        return false;
    const auto esquema = direccion.substring(0, dosPuntos);
    if (!esquema.equalsIgnoreCase("http") && !esquema.equalsIgnoreCase("https"))
        return false;
    const auto resto = direccion.substring(dosPuntos + 1);
    if (!resto.startsWith("//"))
        return false;
    const auto autoridad = resto.substring(2)
                               .upToFirstOccurrenceOf("/", false, false)
                               .upToFirstOccurrenceOf("?", false, false)
                               .upToFirstOccurrenceOf("#", false, false);
    if (autoridad.isEmpty() || autoridad.containsChar('\\'))
        return false;
    for (auto c : autoridad)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

namespace
{
// Where a redirect leads, from the address that answered with it.
juce::String resolverDireccion(const juce::String& base, const juce::String& destino)
{
    const auto dosPuntos = destino.indexOfChar(':');
    const auto primerCorte = destino.indexOfAnyOf("/?#");
    if (dosPuntos > 0 && (primerCorte < 0 || dosPuntos < primerCorte))
        return destino; // has a scheme of its own
    const auto esquema = base.upToFirstOccurrenceOf(":", false, false);
    if (destino.startsWith("//"))
        return esquema + ":" + destino;
    const auto resto = base.fromFirstOccurrenceOf("://", false, false);
    const auto finAutoridad = resto.indexOfAnyOf("/?#");
    const auto origen = esquema + "://" + (finAutoridad < 0 ? resto : resto.substring(0, finAutoridad));
    if (destino.startsWith("/"))
        return origen + destino;
    const auto ruta = finAutoridad < 0 ? juce::String("/")
                                       : resto.substring(finAutoridad)
                                             .upToFirstOccurrenceOf("?", false, false)
                                             .upToFirstOccurrenceOf("#", false, false);
    if (destino.startsWith("?"))
        return origen + ruta + destino;
    return origen + ruta.upToLastOccurrenceOf("/", true, false) + destino;
}
} // namespace

std::unique_ptr<juce::InputStream> abrirSiguiendoRedirecciones(const juce::String& direccion,
                                                               juce::String& error)
{
    // The HTTP client would follow a redirect to FTP and more: redirects are
    // followed here, each address checked like the first.
    auto actual = direccion;
    for (int saltos = 0;; ++saltos)
    {
        int estado = 0;
        juce::StringPairArray cabeceras;
        const auto opciones = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                                  .withExtraHeaders("User-Agent: VelmorandCenter/" VELMORAND_VERSION)
                                  .withConnectionTimeoutMs(tiempoDeConexionMs)
                                  .withNumRedirectsToFollow(0)
                                  .withStatusCode(&estado)
                                  .withResponseHeaders(&cabeceras);
        // Unparsed: JUCE would decode the query and write it again, turning "+" into
        // "%20" and dropping a parameter without "=", which breaks signed addresses.
        auto flujo = juce::URL::createWithoutParsing(direccionParaPedir(actual)).createInputStream(opciones);
        const auto destino = cabeceras.getValue("Location", {}).trim();
        if (flujo == nullptr || estado < 300 || estado > 399 || destino.isEmpty())
        {
            // A server that answered and then cut the body before the first
            // read leaves no stream either: its status tells the two apart.
            if (flujo == nullptr)
                error = juce::String::fromUTF8(estado > 0 ? errorDeCorte : errorDeConexion);
            return flujo;
        }
        if (saltos >= redireccionesMaximas)
        {
            error = juce::String::fromUTF8(errorDeConexion);
            return nullptr;
        }
        actual = resolverDireccion(actual, destino);
        if (!esDireccionDeDescarga(actual))
        {
            error = juce::String::fromUTF8(errorDeDireccion);
            return nullptr;
        }
    }
}

juce::String nombreDePaquete(const DatosPlugin& datos)
{
    const auto nombre = datos.archivo.isNotEmpty() ? datos.archivo : datos.sku + ".zip";
    return nombre.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_. ");
}

ResultadoDeDescarga descargar(const Tarea& tarea, const Seguimiento& seguimiento)
{
    const auto& datos = tarea.datos;
    if (datos.url.isEmpty())
        return fallo(errorDeDatos);
    if (!esDireccionDeDescarga(datos.url))
        return fallo(errorDeDireccion);

    // A failure here shows up when the package file cannot be opened.
    const auto preparada = plataforma::prepararCarpetaDeTrabajo();
    const bool carpetaLista = preparada.has_value();
    const auto carpeta = preparada.value_or(carpetaDeTrabajo());

    // "", "." and ".." would name the work folder or its parent: never write or
    // delete there.
    const auto nombre = nombreDePaquete(datos);
    if (nombre.isEmpty() || nombre.containsOnly("."))
        return fallo(errorDeEscritura);
    const auto paquete = carpeta.getChildFile(nombre);

    seguimiento.aviso(tarea, "descargando", 0.0);

    juce::String error;
    auto flujo = abrirSiguiendoRedirecciones(datos.url, error);
    if (flujo == nullptr)
        return {{}, error};
    // The owner may cut the transfer from another thread until it is released.
    struct Vigilancia
    {
        Interruptor* interruptor;
        ~Vigilancia()
        {
            if (interruptor != nullptr)
                interruptor->vigilar(nullptr);
        }
    } vigilancia{seguimiento.interruptor};
    if (vigilancia.interruptor != nullptr)
        vigilancia.interruptor->vigilar(dynamic_cast<juce::WebInputStream*>(flujo.get()));

    if (!carpetaLista)
        return fallo(errorDeEscritura);
    // The transfer always starts from an empty file.
    paquete.deleteFile();
    {
        juce::FileOutputStream salida(paquete, bufferDeEscritura);
        if (!salida.openedOk())
            return fallo(errorDeEscritura);

        const auto total = flujo->getTotalLength();
        std::vector<char> bufer(tamanoDeLectura);
        juce::int64 recibido = 0;
        auto ultimoAviso = juce::Time::getMillisecondCounter();

        if (seguimiento.pararSolicitado())
            return fallo(errorCancelado);

        for (;;)
        {
            const int leidos = flujo->read(bufer.data(), tamanoDeLectura);
            if (leidos <= 0)
            {
                // A transfer cut by the owner ends here too.
                if (seguimiento.pararSolicitado())
                    return fallo(errorCancelado);
                // Closing writes what is buffered; JUCE's flush() would also
                // fsync a file that is read back at once and then deleted.
                if (total > 0 && recibido != total)
                    return fallo(errorDeCorte);
                break;
            }
            // A failed write is caught by the digest or the unpacking.
            salida.write(bufer.data(), static_cast<size_t>(leidos));
            recibido += leidos;

            const auto ahora = juce::Time::getMillisecondCounter();
            if (total > 0 && static_cast<juce::uint32>(ahora - ultimoAviso) > esperaEntreAvisosMs)
            {
                seguimiento.aviso(tarea, "descargando",
                                  static_cast<double>(recibido) / static_cast<double>(total));
                // Counted from when the event was handed over: a receiver that
                // stamps it on arrival sees the same spacing or more.
                ultimoAviso = juce::Time::getMillisecondCounter();
            }

            if (seguimiento.pararSolicitado())
                return fallo(errorCancelado);
        }
    }
    if (vigilancia.interruptor != nullptr)
        vigilancia.interruptor->vigilar(nullptr);
    flujo.reset();

    seguimiento.aviso(tarea, "verificando", 1.0);

    if (datos.sha256.isNotEmpty() && plataforma::resumenSha256(paquete) != datos.sha256)
    {
        paquete.deleteFile();
        return fallo(errorDeResumen);
    }

    seguimiento.aviso(tarea, "instalando", 1.0);
    return {paquete.getFullPathName(), {}};
}

} // namespace center
