#include "LineaDeOrdenes/Espejo.h"

#include "LineaDeOrdenes/Catalogo.h"
#include "LineaDeOrdenes/Salida.h"
#include "LineaDeOrdenes/Trabajos.h"
#include "Motor/Trabajos/DescargaConReintentos.h"
#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Motor/Trabajos/TraidaEnMemoria.h"
#include "Plataforma/Recinto.h"
#include "Plataforma/Resumen.h"
#include "Plataforma/Senales.h"

#include <juce_events/juce_events.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <map>
#include <set>
#include <vector>

namespace center::ordenes
{

namespace
{
const char* const errorDeEscritura = "No se pudo escribir en el espejo.";
const char* const errorDeRespuesta = "El servicio respondió con el error %d.";
const char* const errorInseguro = "La dirección no se puede copiar al espejo: ";
const char* const errorDeCandado =
    "No se pudo bloquear la carpeta del espejo: revisa que puedas escribir en ella.";
const char* const esperaDeCandado = "Esperando a que termine otro espejo en esta carpeta…";

// The mirror's own files, never served (the nginx configuration answers only
// under v1/): its lock, the record of verified files and the downloads under way.
const juce::StringArray pasosDelCandado{".velmorand-espejo", "candado"};
const juce::StringArray pasosDelRegistro{".velmorand-espejo", "verificados.json"};
const juce::StringArray pasosDelTrabajo{".velmorand-espejo", "trabajo"};
const juce::StringArray pasosDelCatalogo{"v1", "center", "catalogo"};
// The signed package list and its signature: copied byte for byte.
const char* const firmados[] = {"paquetes", "paquetes.firma"};
constexpr size_t tamanoMaximoFirmado = 64u << 20;

// One step of an address with its %XX escapes decoded byte by byte: nothing
// when a byte is NUL, "/", "\\" or another control character, or when the
// bytes are not UTF-8 (a lenient decoder would read an overlong "/" there).
std::optional<juce::String> decodificarPaso(const juce::String& paso)
{
    std::string bytes;
    const std::string crudo = paso.toStdString();
    for (size_t i = 0; i < crudo.size(); ++i)
    {
        auto b = static_cast<unsigned char>(crudo[i]);
        if (b == '%')
        {
            if (i + 2 >= crudo.size() || !std::isxdigit(static_cast<unsigned char>(crudo[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(crudo[i + 2])))
                return std::nullopt;
            b = static_cast<unsigned char>(std::stoi(crudo.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        if (b < 0x20 || b == 0x7f || b == '/' || b == '\\')
            return std::nullopt;
        bytes.push_back(static_cast<char>(b));
    }
    if (!juce::CharPointer_UTF8::isValidString(bytes.c_str(), static_cast<int>(bytes.size())))
        return std::nullopt;
    return juce::String::fromUTF8(bytes.c_str(), static_cast<int>(bytes.size()));
}

juce::StringArray conPrefijo(const juce::StringArray& prefijo, const juce::StringArray& pasos)
{
    juce::StringArray r(prefijo);
    r.addArray(pasos);
    return r;
}

juce::StringArray enDescargas(const juce::StringArray& pasos)
{
    return conPrefijo({"v1", "descargas"}, pasos);
}

// What the record keeps of a file it verified: a file of the same size and
// modification time is not read again.
struct Verificado
{
    juce::int64 tamano = 0, modificado = 0;
    juce::String sha256; // packages only
};

class Registro
{
public:
    void cargar(const plataforma::Recinto& recinto)
    {
        const auto datos = recinto.leer(pasosDelRegistro, 64u << 20);
        if (!datos)
            return;
        const auto documento = juce::JSON::parse(datos->toString());
        if (auto* o = documento.getDynamicObject())
            for (const auto& p : o->getProperties())
                archivos[p.name.toString()] = {static_cast<juce::int64>(p.value["tamano"]),
                                               static_cast<juce::int64>(p.value["modificado"]),
                                               p.value["sha256"].toString()};
    }

    bool guardar(plataforma::Recinto& recinto) const
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [ruta, v] : archivos)
        {
            auto* e = new juce::DynamicObject();
            e->setProperty("tamano", v.tamano);
            e->setProperty("modificado", v.modificado);
            if (v.sha256.isNotEmpty())
                e->setProperty("sha256", v.sha256);
            o->setProperty(ruta, juce::var(e));
        }
        const auto texto = juce::JSON::toString(juce::var(o), true).toStdString();
        return recinto.escribir(pasosDelRegistro, texto.data(), texto.size());
    }

    // The file at `pasos` is as it was when verified (with that digest when one is given).
    bool vigente(const plataforma::Recinto& recinto, const juce::StringArray& pasos,
                 const juce::String& sha256) const
    {
        const auto e = recinto.estado(pasos);
        const auto v = archivos.find(pasos.joinIntoString("/"));
        return e && v != archivos.end() && v->second.tamano == e->tamano &&
               v->second.modificado == e->modificado && (sha256.isEmpty() || v->second.sha256 == sha256);
    }

    void anotar(const plataforma::Recinto& recinto, const juce::StringArray& pasos,
                const juce::String& sha256)
    {
        if (const auto e = recinto.estado(pasos))
            archivos[pasos.joinIntoString("/")] = {e->tamano, e->modificado, sha256};
    }

    void olvidar(const juce::StringArray& pasos) { archivos.erase(pasos.joinIntoString("/")); }

private:
    std::map<juce::String, Verificado> archivos;
};

enum class Fin
{
    pendiente,
    presente,
    copiada,
    fallida,
};

// One file of the mirror.
struct Pieza
{
    juce::StringArray pasos; // beneath the mirror's folder
    juce::String direccion;  // where it is fetched from
    juce::String sha256;     // packages: the digest it must have
    Fin fin = Fin::pendiente;

    bool enElEspejo() const { return fin == Fin::presente || fin == Fin::copiada; }
    juce::String nombre() const { return pasos.joinIntoString("/"); }
};

constexpr int sinPieza = -1;

// The mirror's copy of each catalogue address: the field is rewritten to the
// relative path when it was absolute. Addresses the mirror cannot hold are
// said once and left out of the copied catalogue.
class Recoleccion
{
public:
    explicit Recoleccion(const juce::String& a) : api(a) {}

    // The piece for `valor`, or `sinPieza` for an address the page takes as it
    // is (none, or "./"), or `inseguraPieza` for one the mirror cannot hold.
    int anotar(juce::var& valor, const juce::String& sha256 = {})
    {
        const auto direccion = valor.toString();
        if (direccion.isEmpty() || direccion.startsWith("./"))
            return sinPieza;
        const auto pasos = pasosEnElEspejo(direccion);
        if (!pasos)
        {
            avisos.add(juce::String::fromUTF8(errorInseguro) + direccion);
            return insegura;
        }
        valor = pasos->joinIntoString("/");
        const auto completos = enDescargas(*pasos);
        for (size_t i = 0; i < piezas.size(); ++i)
            if (piezas[i].pasos == completos)
                return static_cast<int>(i);
        piezas.push_back({completos, direccionDeDescarga(api, direccion), sha256.toLowerCase()});
        return static_cast<int>(piezas.size() - 1);
    }

    int anotarCampo(const juce::var& objeto, const char* campo, const juce::String& sha256 = {})
    {
        auto* o = objeto.getDynamicObject();
        if (o == nullptr || !o->hasProperty(campo))
            return sinPieza;
        auto valor = o->getProperty(campo);
        const auto i = anotar(valor, sha256);
        o->setProperty(campo, valor);
        return i;
    }

    // Whether the mirror holds the file for piece `i` (`sinPieza` holds nothing to hold).
    bool tiene(int i) const
    {
        return i == sinPieza || (i >= 0 && piezas[static_cast<size_t>(i)].enElEspejo());
    }

    static constexpr int insegura = -2;
    juce::String api;
    std::vector<Pieza> piezas;
    juce::StringArray avisos;
};

// The fields of one catalogue entry and their pieces.
struct Entrada
{
    juce::var plugin;
    int paquete = sinPieza, imagen = sinPieza, video = sinPieza;
};

class HiloDelEspejo : public juce::Thread
{
public:
    HiloDelEspejo(Recoleccion& r, plataforma::Recinto& c, Registro& g, const OpcionesDeEspejo& o)
        : juce::Thread("Velmorand Center - espejo"), recoleccion(r), recinto(c), registro(g), opciones(o)
    {
    }

    void detener()
    {
        signalThreadShouldExit();
        waitForThreadToExit(-1);
    }

    int descargados = 0, presentes = 0, fallidos = 0;
    juce::int64 leidos = 0; // bytes read again to verify what was already there
    bool bloqueado = false;

private:
    void run() override
    {
        if (esperarAlCandado())
        {
            registro.cargar(recinto);
            prepararTrabajo();
            for (auto& pieza : recoleccion.piezas)
            {
                if (threadShouldExit())
                    break;
                copiar(pieza);
            }
        }
        juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }

    // One run at a time per mirror folder: the other waits.
    bool esperarAlCandado()
    {
        bool dicho = false;
        while (!threadShouldExit())
        {
            const auto candado = recinto.tomarCandado(pasosDelCandado);
            if (candado == plataforma::Recinto::Candado::tomado)
                return bloqueado = true;
            if (candado == plataforma::Recinto::Candado::imposible)
                break;
            if (!dicho)
                escribirError(juce::String::fromUTF8(esperaDeCandado));
            dicho = true;
            wait(50);
        }
        return false;
    }

    // What an earlier run left half-done goes, but the parts of packages
    // still named, which a new download goes on from.
    void prepararTrabajo()
    {
        std::set<juce::String> enUso;
        for (const auto& p : recoleccion.piezas)
            if (p.sha256.isNotEmpty())
                for (const auto* extension : {".parcial", ".validador"})
                    enUso.insert("nuevo-" + p.sha256 + extension);
        for (const auto& archivo : recinto.archivos(pasosDelTrabajo))
            if (archivo.size() != 1 || enUso.count(archivo[0]) == 0)
                recinto.borrar(conPrefijo(pasosDelTrabajo, archivo));
        // A run stopped while it replaced the catalogue or the record left its temporary file.
        for (const auto* ultimo : {&pasosDelCatalogo, &pasosDelRegistro})
        {
            const juce::StringArray padre(ultimo->begin(), ultimo->size() - 1);
            for (const auto& archivo : recinto.archivos(padre))
                if (archivo.size() == 1 && plataforma::esTemporalDeRecinto(archivo[0]))
                    recinto.borrar(conPrefijo(padre, archivo));
        }
    }

    bool yaEsta(const Pieza& pieza)
    {
        if (!opciones.verificar || pieza.sha256.isEmpty())
            if (registro.vigente(recinto, pieza.pasos, pieza.sha256))
                return true;
        if (pieza.sha256.isEmpty() || !recinto.estado(pieza.pasos))
            return false;
        plataforma::ResumenSha256 resumen;
        const bool leido = recinto.recorrer(pieza.pasos,
                                            [&](const char* datos, size_t n)
                                            {
                                                resumen.anadir(datos, n);
                                                leidos += static_cast<juce::int64>(n);
                                            });
        if (!leido || resumen.terminar() != pieza.sha256)
            return false;
        registro.anotar(recinto, pieza.pasos, pieza.sha256);
        return true;
    }

    void copiar(Pieza& pieza)
    {
        if (yaEsta(pieza))
        {
            pieza.fin = Fin::presente;
            ++presentes;
            contar(pieza, "presente", {});
            return;
        }
        const auto error = descargar(pieza);
        if (threadShouldExit())
            return;
        pieza.fin = error.isEmpty() ? Fin::copiada : Fin::fallida;
        if (error.isEmpty())
        {
            registro.anotar(recinto, pieza.pasos, pieza.sha256);
            ++descargados;
        }
        else
        {
            // What was there before stays, but it counts as verified no more.
            registro.olvidar(pieza.pasos);
            ++fallidos;
        }
        contar(pieza, error.isEmpty() ? "listo" : "error", error);
    }

    // The engine's transfer into the mirror's own work folder (its redirect
    // checks, resumption, the digest as it is written, the declared length or
    // a clean end for the rest), then renamed into place whole.
    juce::String descargar(const Pieza& pieza)
    {
        if (!recinto.crearCarpetas(pasosDelTrabajo))
            return juce::String::fromUTF8(errorDeEscritura);
        const juce::String nombre = "pieza-" + juce::String(++numero);
        EncargoDeDescarga encargo;
        encargo.direccion = pieza.direccion;
        encargo.sha256 = pieza.sha256;
        encargo.carpetaDeParciales = recinto.carpeta().getChildFile(pasosDelTrabajo.joinIntoString("/"));
        encargo.destino = encargo.carpetaDeParciales.getChildFile(nombre);
        encargo.debeParar = [this] { return threadShouldExit(); };
        int estado = 0;
        encargo.alResponder = [&estado](int e) { estado = e; };
        if (!opciones.json && salidaDeErroresEsTerminal())
            encargo.alAvanzar =
                [this, corto = pieza.pasos[pieza.pasos.size() - 1]](const juce::String& fase, double avance)
            {
                barras = Barras();
                barras.actualizar(barras.agregar(corto, 0), fase, avance);
                barras.dibujar(true);
                std::fputs("\x1b[1A", stderr);
                barraDibujada = true;
            };
        const auto fin = descargarArchivo(encargo);
        const auto trabajo = conPrefijo(pasosDelTrabajo, {nombre});
        if (estado != 0 && (estado < 200 || estado > 299))
        {
            recinto.borrar(trabajo);
            return juce::String::fromUTF8(errorDeRespuesta).replace("%d", juce::String(estado));
        }
        if (!fin.bien())
            return fin.frase();
        if (!recinto.mover(trabajo, pieza.pasos))
        {
            recinto.borrar(trabajo);
            return juce::String::fromUTF8(errorDeEscritura);
        }
        return {};
    }

    void contar(const Pieza& pieza, const juce::String& fase, const juce::String& error)
    {
        if (barraDibujada)
        {
            // The line goes where the bar of this file was.
            std::fputs("\x1b[2K", stderr);
            std::fflush(stderr);
            barraDibujada = false;
        }
        if (opciones.json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty("archivo", pieza.nombre());
            o->setProperty("fase", fase);
            o->setProperty("mensaje", error);
            escribirLineaJson(juce::var(o));
        }
        else if (error.isNotEmpty())
            escribirError("No se pudo copiar " + pieza.nombre() + ": " + error);
        else if (fase == "listo")
            escribirLinea("Copiado: " + pieza.nombre());
    }

    Recoleccion& recoleccion;
    plataforma::Recinto& recinto;
    Registro& registro;
    const OpcionesDeEspejo& opciones;
    Barras barras;
    bool barraDibujada = false;
    int numero = 0;
};

// The signed package list and its signature, when the service has them,
// byte for byte into `copias` (relative name to bytes). False when the
// service has one and it could not be fetched.
bool traerFirmados(const juce::String& api, std::map<juce::String, juce::MemoryBlock>& copias)
{
    bool bien = true;
    for (const auto* nombre : firmados)
    {
        const auto r = traerEnMemoria(api + "/v1/center/" + nombre, tamanoMaximoFirmado);
        const bool llego = r.fallo == FalloDeDescarga::ninguno;
        if (llego && r.estado >= 200 && r.estado <= 299)
            copias[nombre] = r.cuerpo;
        else if (!llego || r.estado != 404)
        {
            escribirError(
                "No se pudo copiar v1/center/" + juce::String(nombre) + ": " +
                (!llego ? fraseDeDescarga(r.fallo)
                        : juce::String::fromUTF8(errorDeRespuesta).replace("%d", juce::String(r.estado))));
            bien = false;
        }
    }
    // Both or neither: a list without its signature is of no use to anyone.
    if (bien && copias.size() == 1)
    {
        escribirError(juce::String::fromUTF8("El servicio tiene la lista de paquetes firmada sin su firma, o "
                                             "la firma sin la lista."));
        bien = false;
    }
    if (copias.size() != 2)
        copias.clear();
    return bien;
}

juce::var copiaProfunda(const juce::var& v)
{
    return juce::JSON::parse(juce::JSON::toString(v, true));
}

// The entry as the copy serves it: a media file the mirror lacks is left out,
// so the page shows its placeholder instead of a missing picture.
juce::var sinLoQueFalta(const Entrada& e, const Recoleccion& r)
{
    auto* o = e.plugin.getDynamicObject();
    if (!r.tiene(e.imagen))
        o->removeProperty("imagen");
    if (!r.tiene(e.video))
        o->removeProperty("video");
    return e.plugin;
}

// An entry of the catalogue the mirror served before, when every package it
// names is still there as verified.
bool sigueEntero(const juce::var& anterior, const plataforma::Recinto& recinto, const Registro& registro)
{
    const auto archivo = texto(anterior, "archivo");
    const auto pasos = pasosEnElEspejo(archivo);
    return archivo.isNotEmpty() && pasos &&
           registro.vigente(recinto, enDescargas(*pasos), texto(anterior, "sha256"));
}

// Removes from v1/descargas what the served catalogue no longer names.
int podar(plataforma::Recinto& recinto, Registro& registro, const juce::var& servido, bool json)
{
    std::set<juce::String> nombrados;
    auto nombrar = [&](const juce::var& v)
    {
        if (const auto pasos = pasosEnElEspejo(v.toString()))
            nombrados.insert(pasos->joinIntoString("/"));
    };
    if (auto* plugins = servido["plugins"].getArray())
        for (const auto& p : *plugins)
            for (const auto* campo : {"archivo", "imagen", "video"})
                nombrar(p[campo]);
    if (auto* imagenes = servido["banner"]["imagenes"].getArray())
        for (const auto& imagen : *imagenes)
            nombrar(imagen);
    nombrar(servido["center"]["archivo"]);

    int podados = 0;
    for (const auto& archivo : recinto.archivos({"v1", "descargas"}))
    {
        if (nombrados.count(archivo.joinIntoString("/")) > 0)
            continue;
        const auto pasos = enDescargas(archivo);
        if (!recinto.borrar(pasos))
            continue;
        registro.olvidar(pasos);
        ++podados;
        if (json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty("archivo", pasos.joinIntoString("/"));
            o->setProperty("fase", "podado");
            escribirLineaJson(juce::var(o));
        }
        else
            escribirLinea("Podado: " + pasos.joinIntoString("/"));
    }
    recinto.quitarVacias({"v1", "descargas"});
    return podados;
}
} // namespace

std::optional<juce::StringArray> pasosEnElEspejo(const juce::String& direccion)
{
    juce::StringArray pasos;
    const auto dosPuntos = direccion.indexOfChar(':');
    const auto barra = direccion.indexOfChar('/');
    const bool conEsquema = dosPuntos >= 0 && (barra < 0 || dosPuntos < barra);
    const auto esquema = conEsquema ? direccion.substring(0, dosPuntos) : juce::String();
    if (esquema.equalsIgnoreCase("http") || esquema.equalsIgnoreCase("https"))
    {
        const auto resto = direccion.substring(dosPuntos + 1);
        if (!resto.startsWith("//"))
            return std::nullopt;
        const auto sinEsquema = resto.substring(2)
                                    .upToFirstOccurrenceOf("?", false, false)
                                    .upToFirstOccurrenceOf("#", false, false);
        const auto anfitrion = sinEsquema.upToFirstOccurrenceOf("/", false, false)
                                   .fromLastOccurrenceOf("@", false, false)
                                   .toLowerCase()
                                   .replaceCharacter(':', '_');
        if (anfitrion.isEmpty() || !anfitrion.containsOnly("abcdefghijklmnopqrstuvwxyz0123456789.-_[]"))
            return std::nullopt;
        pasos.add("externo");
        pasos.add(anfitrion);
        juce::StringArray camino;
        camino.addTokens(sinEsquema.fromFirstOccurrenceOf("/", false, false), "/", {});
        if (camino.isEmpty())
            return std::nullopt;
        // Each step as the server reads it: decoded, and then it must still be one step.
        for (const auto& paso : camino)
        {
            const auto decodificado = decodificarPaso(paso);
            if (!decodificado)
                return std::nullopt;
            pasos.add(*decodificado);
        }
    }
    else if (conEsquema || direccion.startsWith("./"))
        return std::nullopt; // another scheme, or the page's own files
    else
        pasos.addTokens(direccion, "/", {}); // relative: the page encodes each step as it is
    for (const auto& paso : pasos)
        if (!plataforma::esPasoValido(paso))
            return std::nullopt;
    return pasos;
}

int espejo(const juce::String& api, const juce::String& carpetaPedida, const OpcionesDeEspejo& opciones)
{
    const auto c = traerCatalogo(api);
    if (c.error.isNotEmpty())
    {
        escribirError(c.error);
        return salidaSinCatalogo;
    }
    const auto carpeta = juce::File::getCurrentWorkingDirectory().getChildFile(carpetaPedida);
    auto recinto = plataforma::Recinto::abrir(carpeta);
    if (recinto == nullptr)
    {
        escribirError(juce::String::fromUTF8(errorDeEscritura));
        return salidaTrabajoFallido;
    }

    // Every address of the catalogue that the page fetches from the service.
    const auto documento = c.documento;
    Recoleccion recoleccion(api);
    std::vector<Entrada> entradas;
    for (const auto& p : *documento["plugins"].getArray())
        entradas.push_back({p, recoleccion.anotarCampo(p, "archivo", texto(p, "sha256")),
                            recoleccion.anotarCampo(p, "imagen"), recoleccion.anotarCampo(p, "video")});
    std::vector<int> banner;
    if (auto* imagenes = documento["banner"]["imagenes"].getArray())
        for (auto& imagen : *imagenes)
            banner.push_back(imagen.toString().startsWith("img/banner") ? sinPieza // packed with the page
                                                                        : recoleccion.anotar(imagen));
    const auto instalador = recoleccion.anotarCampo(documento["center"], "archivo");
    for (const auto& aviso : recoleccion.avisos)
        escribirError(aviso);

    Registro registro;
    HiloDelEspejo hilo(recoleccion, *recinto, registro, opciones);
    int codigoDeLaSenal = 0;
    plataforma::AvisoDeSalida avisoDeSalida(
        [&](plataforma::MotivoDeSalida motivo)
        {
            codigoDeLaSenal = motivo == plataforma::MotivoDeSalida::interrupcion ? salidaInterrumpido
                              : motivo == plataforma::MotivoDeSalida::colgado    ? salidaColgado
                                                                                 : salidaTerminado;
            hilo.detener();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    hilo.startThread();
    juce::MessageManager::getInstance()->runDispatchLoop();
    hilo.detener();

    int codigo = codigoDeLaSenal;
    if (codigo == 0 && !hilo.bloqueado)
    {
        escribirError(juce::String::fromUTF8(errorDeCandado));
        codigo = salidaTrabajoFallido;
    }
    if (codigo != 0)
    {
        if (hilo.bloqueado)
            registro.guardar(*recinto); // what was verified stays so
        return codigo;                  // a stopped copy publishes nothing
    }

    // Without the maker's signed list (when the service has one) the new
    // catalogue could name what clients cannot check: the previous one stays whole.
    std::map<juce::String, juce::MemoryBlock> copias;
    if (!traerFirmados(api, copias))
    {
        registro.guardar(*recinto);
        escribirError(juce::String::fromUTF8("El espejo sigue sirviendo el catálogo anterior."));
        return salidaTrabajoFallido;
    }

    // The served catalogue names only what the mirror holds whole: an entry
    // whose package could not be copied stays as the mirror served it before,
    // or is left out until it can be.
    const auto anterior = juce::JSON::parse(
        recinto->leer(pasosDelCatalogo, 64u << 20).value_or(juce::MemoryBlock()).toString());
    std::map<juce::String, juce::var> anteriores;
    if (auto* plugins = anterior["plugins"].getArray())
        for (const auto& p : *plugins)
            anteriores.emplace(texto(p, "sku"), p);
    juce::Array<juce::var> servidos;
    for (const auto& e : entradas)
    {
        if (e.paquete != Recoleccion::insegura && recoleccion.tiene(e.paquete))
        {
            servidos.add(sinLoQueFalta(e, recoleccion));
            continue;
        }
        const auto sku = texto(e.plugin, "sku");
        const auto previa = anteriores.find(sku);
        if (previa != anteriores.end() && sigueEntero(previa->second, *recinto, registro))
        {
            servidos.add(previa->second);
            escribirError("El espejo sigue ofreciendo " + sku + " " + texto(previa->second, "version") +
                          " hasta que se copie " + texto(e.plugin, "version") + ".");
        }
        else
            escribirError("El espejo no ofrece " + sku + " hasta que se copie su paquete.");
    }
    auto servido = copiaProfunda(documento);
    servido.getDynamicObject()->setProperty("plugins", servidos);
    if (auto* imagenes = servido["banner"]["imagenes"].getArray())
        for (int i = static_cast<int>(banner.size()); --i >= 0;)
            if (banner[static_cast<size_t>(i)] == Recoleccion::insegura ||
                !recoleccion.tiene(banner[static_cast<size_t>(i)]))
                imagenes->remove(i);
    if (instalador == Recoleccion::insegura || !recoleccion.tiene(instalador))
    {
        // The program's own installer: the one served before, or none.
        const auto previo = anterior["center"];
        const auto pasos = pasosEnElEspejo(previo["archivo"].toString());
        if (pasos && recinto->estado(enDescargas(*pasos)))
            servido.getDynamicObject()->setProperty("center", previo);
        else
            servido.getDynamicObject()->removeProperty("center");
    }

    // The list before the catalogue: it signs every package the catalogue may name.
    bool escrito = true;
    for (const auto& [nombre, datos] : copias)
        escrito = escrito && recinto->escribir({"v1", "center", nombre}, datos.getData(), datos.getSize());
    const auto contenido = juce::JSON::toString(servido, true).toStdString();
    escrito = escrito && recinto->escribir(pasosDelCatalogo, contenido.data(), contenido.size());
    if (!escrito)
    {
        escribirError(juce::String::fromUTF8(errorDeEscritura));
        codigo = salidaTrabajoFallido;
    }
    const int podados = escrito && opciones.podar ? podar(*recinto, registro, servido, opciones.json) : 0;
    registro.guardar(*recinto);
    const int fallidos = hilo.fallidos + recoleccion.avisos.size();
    if (codigo == 0 && fallidos > 0)
        codigo = salidaTrabajoFallido;
    if (opciones.json)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("resumen", true);
        o->setProperty("codigo", codigo);
        o->setProperty("descargados", hilo.descargados);
        o->setProperty("presentes", hilo.presentes);
        o->setProperty("fallidos", fallidos);
        o->setProperty("podados", podados);
        o->setProperty("leidos", hilo.leidos);
        o->setProperty("firmados", !copias.empty());
        escribirLineaJson(juce::var(o));
    }
    else
        escribirLinea("Espejo en " + carpeta.getFullPathName() + ": " + juce::String(hilo.descargados) +
                      " copiados, " + juce::String(hilo.presentes) + " ya estaban, " +
                      juce::String(fallidos) + " con error" +
                      (opciones.podar ? ", " + juce::String(podados) + " podados." : "."));
    return codigo;
}

} // namespace center::ordenes
