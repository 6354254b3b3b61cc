#include "Motor/Trabajos/Descarga.h"

#include "Plataforma/Entorno.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Resumen.h"
#include "Plataforma/Transferencia.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace center
{

namespace
{
constexpr int tiempoDeConexionMs = 20000;
constexpr int redireccionesMaximas = 5;
constexpr juce::uint32 esperaEntreAvisosMs = 120;

const char* const errorDeDatos = "Datos del plugin incompletos.";
const char* const errorDeDireccion =
    "La dirección de descarga no es válida: solo se descarga por http:// o https://.";
const char* const errorDeConexion = "No se pudo conectar para descargar. Revisa tu internet.";
const char* const errorDeEscritura = "No se pudo escribir el archivo temporal.";
const char* const errorDeCorte = "La descarga se cortó. Prueba de nuevo.";
const char* const errorCancelado = "Cancelado.";
const char* const errorDeProxy =
    "El proxy de tu red no dejó pasar la descarga. Revisa la configuración del proxy.";
const char* const errorDeProxyClave =
    "El proxy de tu red pide usuario y contraseña. Añádelos a la dirección del proxy.";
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

namespace
{
constexpr size_t tamanoDeBloque = 128 * 1024;
constexpr int reanudacionesAutomaticas = 3;
constexpr int esperaEntreIntentosMs = 1000;
constexpr juce::int64 vidaDeUnParcialMs = 7LL * 24 * 60 * 60 * 1000;
// Longer than a transfer goes without writing (a stall, the wait between
// attempts, a connection set-up): a partial file changed this recently may be
// another copy's download under way.
constexpr juce::int64 parcialEnUsoMs = 2LL * 60 * 1000;
const char* const extensionDeParcial = ".parcial";
const char* const extensionDeValidador = ".validador";

bool esDigesto(const juce::String& texto)
{
    return texto.length() == 64 && texto.containsOnly("0123456789abcdef");
}

// The body gathered into large writes, and its digest taken on a second
// thread that reads back what was written (from the page cache, moments
// later): the receiving callback only stores, hashing runs beside the
// transfer instead of after it, and the digest is of the bytes in the file.
class EscrituraResumida
{
public:
    explicit EscrituraResumida(bool conResumen) : resumir(conResumen) { reunidos.reserve(tamanoDeBloque); }

    ~EscrituraResumida()
    {
        cerrar();
        terminarHilo();
    }

    // Starts the file again from zero, or keeps its first `desde` bytes (they
    // go into the digest first) and appends after them.
    bool abrir(const juce::File& archivo, juce::int64 desde)
    {
        if (desde == 0 && archivo.exists() && !archivo.deleteFile())
            return false;
        salida = std::make_unique<juce::FileOutputStream>(archivo, 0);
        if (!salida->openedOk() || salida->getPosition() != desde)
        {
            salida.reset();
            return false;
        }
        escritos = desde;
        if (resumir)
        {
            entrada = std::make_unique<juce::FileInputStream>(archivo);
            if (!entrada->openedOk())
                return false;
            hilo = std::thread([this] { resumirLoEscrito(); });
        }
        return true;
    }

    bool anadir(const char* datos, size_t cuantos)
    {
        if (!bien)
            return false;
        // Large pieces go straight to the file; small ones are gathered first.
        if (reunidos.empty() && cuantos >= tamanoDeBloque / 2)
            return escribir(datos, cuantos);
        while (cuantos > 0)
        {
            const auto cabe = std::min(cuantos, tamanoDeBloque - reunidos.size());
            reunidos.insert(reunidos.end(), datos, datos + cabe);
            datos += cabe;
            cuantos -= cabe;
            if (reunidos.size() == tamanoDeBloque && !vaciar())
                return false;
        }
        return true;
    }

    // Stores what is gathered and closes the file; false when a write failed.
    bool cerrar()
    {
        if (salida != nullptr)
        {
            vaciar();
            salida.reset();
        }
        return bien;
    }

    // After `cerrar`: the digest of every byte in the file.
    juce::String resumen()
    {
        terminarHilo();
        return bien && leidoBien ? digesto.terminar() : juce::String();
    }

private:
    const bool resumir;
    bool bien = true;
    std::unique_ptr<juce::FileOutputStream> salida;
    std::vector<char> reunidos;

    std::unique_ptr<juce::FileInputStream> entrada;
    plataforma::ResumenSha256 digesto;
    bool leidoBien = true; // the second thread's, read after it ends
    std::mutex candado;
    std::condition_variable cambio;
    juce::int64 escritos = 0; // guarded by `candado` once the thread runs
    bool sinMas = false;
    std::thread hilo;

    bool vaciar()
    {
        const bool hecho = reunidos.empty() || escribir(reunidos.data(), reunidos.size());
        reunidos.clear();
        return hecho;
    }

    bool escribir(const char* datos, size_t cuantos)
    {
        if (salida == nullptr || !salida->write(datos, cuantos))
        {
            bien = false;
            return false;
        }
        {
            const std::lock_guard<std::mutex> cierre(candado);
            escritos += static_cast<juce::int64>(cuantos);
        }
        cambio.notify_one();
        return true;
    }

    void resumirLoEscrito()
    {
        std::vector<char> bufer(tamanoDeBloque);
        juce::int64 leidos = 0;
        for (;;)
        {
            juce::int64 hasta = 0;
            {
                std::unique_lock<std::mutex> cierre(candado);
                cambio.wait(cierre, [&] { return sinMas || escritos > leidos; });
                hasta = escritos;
                if (hasta == leidos)
                    return;
            }
            while (leidos < hasta)
            {
                const auto pedir = static_cast<int>(std::min<juce::int64>(hasta - leidos, tamanoDeBloque));
                const int n = entrada->read(bufer.data(), pedir);
                if (n <= 0)
                {
                    leidoBien = false;
                    return;
                }
                digesto.anadir(bufer.data(), static_cast<size_t>(n));
                leidos += n;
            }
        }
    }

    void terminarHilo()
    {
        if (!hilo.joinable())
            return;
        {
            const std::lock_guard<std::mutex> cierre(candado);
            sinMas = true;
        }
        cambio.notify_one();
        hilo.join();
    }
};

// How one attempt ended.
enum class FinDeIntento
{
    completo,
    cortado,
    rangoRechazado, // 416: the partial file does not fit the package any more
    error,          // the sentence is in `IntentoDeDescarga::error`
};

struct IntentoDeDescarga
{
    FinDeIntento fin = FinDeIntento::error;
    const char* error = nullptr;
    juce::int64 recibidos = 0; // bytes of body this attempt stored
    bool reanudado = false;    // it appended to a partial file
    juce::String resumen;      // when complete and a digest was asked for
};

IntentoDeDescarga fracaso(const char* mensaje)
{
    IntentoDeDescarga r;
    r.error = mensaje;
    return r;
}

// A validator that can stand in If-Range: a strong ETag, else the date.
juce::String validadorDe(const plataforma::CabecerasHttp& c)
{
    if (c.etiqueta.isNotEmpty() && !c.etiqueta.startsWith("W/"))
        return c.etiqueta;
    return c.modificado;
}

bool sinSaltosDeLinea(const juce::String& texto)
{
    return !texto.containsAnyOf("\r\n") && texto.length() < 1000;
}

IntentoDeDescarga intentar(const EncargoDeDescarga& encargo, const juce::File& parcial, bool reanudable)
{
    const auto notaDeValidador = parcial.withFileExtension(extensionDeValidador);
    juce::int64 desde = 0;
    juce::String validador;
    if (reanudable && parcial.existsAsFile())
    {
        validador = notaDeValidador.loadFileAsString();
        if (validador.isNotEmpty() && sinSaltosDeLinea(validador))
            desde = parcial.getSize();
    }

    IntentoDeDescarga r;
    EscrituraResumida escritura(encargo.sha256.isNotEmpty());
    auto actual = encargo.direccion;
    for (int saltos = 0;; ++saltos)
    {
        plataforma::PeticionHttp peticion;
        // Unchanged but for what may not stand bare in a request line: signed
        // addresses keep their exact query.
        peticion.direccion = direccionParaPedir(actual);
        peticion.agente = "VelmorandCenter/" VELMORAND_VERSION;
        peticion.tiempoDeConexionMs = tiempoDeConexionMs;
        peticion.desde = desde;
        peticion.validador = validador;

        bool redireccion = false;
        bool abierta = false;
        const char* problema = nullptr;
        juce::String destino;
        juce::int64 total = -1, recibidoTotal = 0;
        auto ultimoAviso = juce::Time::getMillisecondCounter();

        plataforma::ReceptorHttp receptor;
        receptor.debeParar = encargo.debeParar;
        receptor.alResponder = [&](const plataforma::CabecerasHttp& c)
        {
            if (c.estado >= 300 && c.estado <= 399 && c.ubicacion.isNotEmpty())
            {
                redireccion = true;
                destino = c.ubicacion;
                return true; // its short body is read and dropped, so the connection stays
            }
            if (c.estado == 416 && desde > 0)
            {
                r.fin = FinDeIntento::rangoRechazado;
                return false;
            }
            if (c.estado == 407)
            {
                problema = errorDeProxyClave;
                return false;
            }
            // Anything else is the body: an error page fails the digest or the unpacking.
            const bool anade = desde > 0 && c.estado == 206 && c.inicioDelRango == desde;
            const auto nuevo = validadorDe(c);
            if (!anade)
            {
                // Started over: the old validator goes first and the new one is
                // stored before any byte, so a partial file is never paired
                // with another answer's validator.
                notaDeValidador.deleteFile();
                if (!parcial.getParentDirectory().createDirectory() || !escritura.abrir(parcial, 0))
                {
                    problema = errorDeEscritura;
                    return false;
                }
                if (reanudable && nuevo.isNotEmpty() && sinSaltosDeLinea(nuevo))
                    notaDeValidador.replaceWithText(nuevo);
            }
            else if (!escritura.abrir(parcial, desde))
            {
                problema = errorDeEscritura;
                return false;
            }
            abierta = true;
            r.reanudado = anade;
            recibidoTotal = anade ? desde : 0;
            total = c.largo > 0 ? recibidoTotal + c.largo : -1;
            return true;
        };
        receptor.alRecibir = [&](const char* datos, size_t cuantos)
        {
            if (redireccion)
                return true;
            if (!escritura.anadir(datos, cuantos))
            {
                problema = errorDeEscritura;
                return false;
            }
            r.recibidos += static_cast<juce::int64>(cuantos);
            recibidoTotal += static_cast<juce::int64>(cuantos);
            const auto ahora = juce::Time::getMillisecondCounter();
            if (total > 0 && static_cast<juce::uint32>(ahora - ultimoAviso) > esperaEntreAvisosMs &&
                encargo.alAvanzar)
            {
                encargo.alAvanzar("descargando",
                                  static_cast<double>(recibidoTotal) / static_cast<double>(total));
                // Counted from when the event was handed over: a receiver that
                // stamps it on arrival sees the same spacing or more.
                ultimoAviso = juce::Time::getMillisecondCounter();
            }
            return true;
        };

        const auto fin = plataforma::pedirHttp(peticion, receptor);
        const bool escrita = escritura.cerrar();
        if (problema != nullptr)
            return fracaso(problema);
        switch (fin)
        {
        case plataforma::FinDePeticion::cancelada:
            return fracaso(errorCancelado);
        case plataforma::FinDePeticion::sinConexion:
            return fracaso(errorDeConexion);
        case plataforma::FinDePeticion::proxyRechaza:
            return fracaso(errorDeProxy);
        case plataforma::FinDePeticion::proxyPideClave:
            return fracaso(errorDeProxyClave);
        case plataforma::FinDePeticion::abandonada:
            if (r.fin == FinDeIntento::rangoRechazado)
                return r;
            return fracaso(errorDeConexion);
        case plataforma::FinDePeticion::cortada:
            r.fin = FinDeIntento::cortado;
            return r;
        case plataforma::FinDePeticion::respondida:
            break;
        }
        if (!redireccion)
        {
            if (!abierta || !escrita)
                return fracaso(errorDeEscritura);
            if (total > 0 && recibidoTotal != total)
            {
                r.fin = FinDeIntento::cortado;
                return r;
            }
            r.fin = FinDeIntento::completo;
            r.resumen = escritura.resumen();
            return r;
        }
        if (saltos >= redireccionesMaximas)
            return fracaso(errorDeConexion);
        actual = resolverDireccion(actual, destino);
        if (!esDireccionDeDescarga(actual))
            return fracaso(errorDeDireccion);
    }
}

// A second, in steps short enough for a stop to be seen at once.
bool esperarSinParada(const EncargoDeDescarga& encargo)
{
    const auto hasta = juce::Time::getMillisecondCounter() + esperaEntreIntentosMs;
    while (static_cast<juce::int32>(hasta - juce::Time::getMillisecondCounter()) > 0)
    {
        if (encargo.debeParar && encargo.debeParar())
            return false;
        juce::Thread::sleep(20);
    }
    return true;
}
} // namespace

juce::File archivoParcial(const EncargoDeDescarga& encargo)
{
    const auto carpeta = encargo.carpetaDeParciales == juce::File() ? encargo.destino.getParentDirectory()
                                                                    : encargo.carpetaDeParciales;
    const auto clave = esDigesto(encargo.sha256)
                           ? encargo.sha256
                           : encargo.destino.getFileName().retainCharacters(
                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_. ");
    return carpeta.getChildFile("nuevo-" + clave + extensionDeParcial);
}

juce::String descargarArchivo(const EncargoDeDescarga& encargo)
{
    if (!esDireccionDeDescarga(encargo.direccion))
        return juce::String::fromUTF8(errorDeDireccion);
    const bool reanudable = esDigesto(encargo.sha256);
    const auto parcial = archivoParcial(encargo);
    const auto notaDeValidador = parcial.withFileExtension(extensionDeValidador);
    auto parar = [&encargo] { return encargo.debeParar && encargo.debeParar(); };

    int reanudaciones = 0;
    bool empezadoDeNuevo = false;
    bool huboCorte = false;
    for (;;)
    {
        if (parar())
            return juce::String::fromUTF8(errorCancelado);
        const auto r = intentar(encargo, parcial, reanudable);
        switch (r.fin)
        {
        case FinDeIntento::error:
            // A line that came back dead after a cut is still that cut.
            return juce::String::fromUTF8(huboCorte && r.error == errorDeConexion ? errorDeCorte : r.error);
        case FinDeIntento::rangoRechazado:
            parcial.deleteFile();
            notaDeValidador.deleteFile();
            if (empezadoDeNuevo)
                return juce::String::fromUTF8(errorDeCorte);
            empezadoDeNuevo = true;
            continue;
        case FinDeIntento::cortado:
            huboCorte = true;
            // Only bytes tied to a digest are worth keeping for another try.
            if (!reanudable || r.recibidos == 0 || reanudaciones >= reanudacionesAutomaticas)
                return juce::String::fromUTF8(errorDeCorte);
            ++reanudaciones;
            if (!esperarSinParada(encargo))
                return juce::String::fromUTF8(errorCancelado);
            continue;
        case FinDeIntento::completo:
            break;
        }

        if (encargo.alAvanzar)
            encargo.alAvanzar("verificando", 1.0);
        if (encargo.sha256.isNotEmpty() && r.resumen != encargo.sha256)
        {
            parcial.deleteFile();
            notaDeValidador.deleteFile();
            // Bytes kept from an earlier answer may be what differs: once more
            // from zero before the package itself is blamed.
            if (r.reanudado && !empezadoDeNuevo)
            {
                empezadoDeNuevo = true;
                if (encargo.alAvanzar)
                    encargo.alAvanzar("descargando", 0.0);
                continue;
            }
            return juce::String::fromUTF8(errorDeResumen);
        }
        notaDeValidador.deleteFile();
        if (encargo.destino.exists() && !encargo.destino.deleteFile())
            return juce::String::fromUTF8(errorDeEscritura);
        if (!parcial.moveFileTo(encargo.destino))
            return juce::String::fromUTF8(errorDeEscritura);
        return {};
    }
}

void limpiarParciales(const juce::File& carpeta, const juce::StringArray& enUso)
{
    const auto ahora = juce::Time::getCurrentTime();
    for (const auto& entrada :
         juce::RangedDirectoryIterator(carpeta, false, "nuevo-*", juce::File::findFiles))
    {
        const auto archivo = entrada.getFile();
        const auto extension = archivo.getFileExtension();
        if (extension != extensionDeParcial && extension != extensionDeValidador)
            continue;
        const auto clave =
            archivo.getFileNameWithoutExtension().fromFirstOccurrenceOf("nuevo-", false, false);
        const auto parcial = archivo.withFileExtension(extensionDeParcial);
        const auto edad = (ahora - parcial.getLastModificationTime()).inMilliseconds();
        if (edad > vidaDeUnParcialMs || (!enUso.contains(clave) && edad > parcialEnUsoMs))
            archivo.deleteFile();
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

    // A failure here shows up when the package file cannot be written.
    const auto preparada = plataforma::prepararCarpetaDeTrabajo();
    const bool carpetaLista = preparada.has_value();
    const auto carpeta = preparada.value_or(carpetaDeTrabajo());

    // "", "." and ".." would name the work folder or its parent: never write or
    // delete there.
    const auto nombre = nombreDePaquete(datos);
    if (nombre.isEmpty() || nombre.containsOnly("."))
        return fallo(errorDeEscritura);

    seguimiento.aviso(tarea, "descargando", 0.0);

    EncargoDeDescarga encargo;
    encargo.direccion = datos.url;
    encargo.destino = carpeta.getChildFile(nombre);
    encargo.sha256 = datos.sha256;
    encargo.carpetaDeParciales = carpeta;
    encargo.alAvanzar = [&](const juce::String& fase, double avance)
    { seguimiento.aviso(tarea, fase, avance); };
    encargo.debeParar = [&seguimiento] { return seguimiento.pararSolicitado(); };
    const auto error = carpetaLista ? descargarArchivo(encargo) : juce::String::fromUTF8(errorDeEscritura);
    if (error.isNotEmpty())
        return {{}, error};

    seguimiento.aviso(tarea, "instalando", 1.0);
    return {encargo.destino.getFullPathName(), {}};
}

} // namespace center
