#include "LineaDeOrdenes/Espejo.h"

#include "LineaDeOrdenes/Catalogo.h"
#include "LineaDeOrdenes/Salida.h"
#include "LineaDeOrdenes/Trabajos.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/Trabajos/AperturaConRedirecciones.h"
#include "Motor/Trabajos/Descarga.h"
#include "Motor/Trabajos/Seguimiento.h"
#include "Plataforma/Resumen.h"
#include "Plataforma/Senales.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <vector>

namespace center::ordenes
{

namespace
{
const char* const errorDeEscritura = "No se pudo escribir en el espejo.";
const char* const errorDeRespuesta = "El servicio respondió con el error %d.";
const char* const errorDeCorte = "La descarga se cortó. Prueba de nuevo.";
const char* const errorInseguro = "La dirección no se puede copiar al espejo: ";

bool esPasoSeguro(const juce::String& paso)
{
    if (paso.isEmpty() || paso == "." || paso == ".." || paso.containsChar('\\'))
        return false;
    for (auto c : paso)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

juce::String unirPasos(const juce::StringArray& pasos)
{
    for (const auto& paso : pasos)
        if (!esPasoSeguro(paso))
            return {};
    return pasos.joinIntoString("/");
}

// One file of the mirror.
struct Pieza
{
    juce::String local;     // under the mirror's "v1/descargas/"
    juce::String direccion; // where it is fetched from
    juce::String sha256;    // packages: the digest it must have
};

// The mirror's copy of one catalogue address; the field is rewritten to the
// relative path when it was absolute. Addresses the mirror cannot hold stay
// as they are, said once.
class Recoleccion
{
public:
    explicit Recoleccion(const juce::String& a) : api(a) {}

    juce::var anotar(const juce::var& valor, const juce::String& sha256 = {})
    {
        const auto direccion = valor.toString();
        if (direccion.isEmpty() || direccion.startsWith("./"))
            return valor;
        const auto local = rutaEnElEspejo(direccion);
        if (local.isEmpty())
        {
            avisos.add(juce::String::fromUTF8(errorInseguro) + direccion);
            return valor;
        }
        bool repetida = false;
        for (const auto& p : piezas)
            repetida = repetida || p.local == local;
        if (!repetida)
            piezas.push_back({local, direccionDeDescarga(api, direccion), sha256.toLowerCase()});
        return local;
    }

    void anotarCampo(const juce::var& objeto, const char* campo, const juce::String& sha256 = {})
    {
        if (auto* o = objeto.getDynamicObject(); o != nullptr && o->hasProperty(campo))
            o->setProperty(campo, anotar(o->getProperty(campo), sha256));
    }

    juce::String api;
    std::vector<Pieza> piezas;
    juce::StringArray avisos;
};

bool reemplazarCon(const juce::File& temporal, const juce::File& destino)
{
    // Whole or not at all: a rename within the folder.
    if (std::rename(temporal.getFullPathName().toRawUTF8(), destino.getFullPathName().toRawUTF8()) == 0)
        return true;
    temporal.deleteFile();
    return false;
}

class HiloDelEspejo : public juce::Thread
{
public:
    HiloDelEspejo(Recoleccion& r, juce::File c, bool j)
        : juce::Thread("Velmorand Center - espejo"), recoleccion(r), carpeta(std::move(c)), json(j)
    {
    }

    void detener()
    {
        signalThreadShouldExit();
        interruptor.interrumpir();
        waitForThreadToExit(-1);
    }

    int descargados = 0, presentes = 0, fallidos = 0;

private:
    void run() override
    {
        for (const auto& pieza : recoleccion.piezas)
        {
            if (threadShouldExit())
                break;
            const auto destino = carpeta.getChildFile("v1/descargas").getChildFile(pieza.local);
            if (yaEsta(pieza, destino))
            {
                ++presentes;
                contar(pieza, "presente", {});
                continue;
            }
            const auto error = destino.getParentDirectory().createDirectory()
                                   ? (pieza.sha256.isNotEmpty() ? copiarPaquete(pieza, destino)
                                                                : copiarMedio(pieza, destino))
                                   : juce::String::fromUTF8(errorDeEscritura);
            if (threadShouldExit())
                break;
            if (error.isEmpty())
                ++descargados;
            else
                ++fallidos;
            contar(pieza, error.isEmpty() ? "listo" : "error", error);
        }
        juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }

    bool yaEsta(const Pieza& pieza, const juce::File& destino) const
    {
        if (!destino.existsAsFile())
            return false;
        return pieza.sha256.isEmpty() || plataforma::resumenSha256(destino) == pieza.sha256;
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
        if (json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty("archivo", "v1/descargas/" + pieza.local);
            o->setProperty("fase", fase);
            o->setProperty("mensaje", error);
            escribirLineaJson(juce::var(o));
        }
        else if (error.isNotEmpty())
            escribirError("No se pudo copiar v1/descargas/" + pieza.local + ": " + error);
        else if (fase == "listo")
            escribirLinea("Copiado: v1/descargas/" + pieza.local);
    }

    Seguimiento seguimientoDe(const Pieza& pieza)
    {
        Seguimiento s;
        s.debeParar = [this] { return threadShouldExit(); };
        s.interruptor = &interruptor;
        if (!json && salidaDeErroresEsTerminal())
            s.alAvanzar = [this, nombre = pieza.local.fromLastOccurrenceOf("/", false, false)](
                              const Tarea&, const juce::String& fase, double avance)
            {
                barras = Barras();
                // The download's last phase hands the package on: here it is copied in.
                barras.actualizar(barras.agregar(nombre, 0), fase == "instalando" ? "copiando" : fase,
                                  avance);
                barras.dibujar(true);
                std::fputs("\x1b[1A", stderr);
                barraDibujada = true;
            };
        return s;
    }

    // The engine's download (its checks, the digest), then moved in whole.
    juce::String copiarPaquete(const Pieza& pieza, const juce::File& destino)
    {
        Tarea tarea;
        tarea.etiqueta = tarea.datos.sku = "espejo";
        tarea.datos.url = pieza.direccion;
        tarea.datos.sha256 = pieza.sha256;
        tarea.datos.archivo = pieza.local.fromLastOccurrenceOf("/", false, false);
        const auto r = descargar(tarea, seguimientoDe(pieza));
        if (r.error.isNotEmpty())
            return r.error;
        const juce::File paquete(r.archivo);
        const auto temporal = destino.getSiblingFile(destino.getFileName() + ".parcial");
        const bool bien = paquete.moveFileTo(temporal) || paquete.copyFileTo(temporal);
        paquete.deleteFile();
        return bien && reemplazarCon(temporal, destino) ? juce::String()
                                                        : juce::String::fromUTF8(errorDeEscritura);
    }

    juce::String copiarMedio(const Pieza& pieza, const juce::File& destino)
    {
        juce::String error;
        auto flujo = abrirSiguiendoRedirecciones(pieza.direccion, error);
        if (flujo == nullptr)
            return error;
        auto* web = dynamic_cast<juce::WebInputStream*>(flujo.get());
        if (web != nullptr && (web->getStatusCode() < 200 || web->getStatusCode() > 299))
            return juce::String::fromUTF8(errorDeRespuesta).replace("%d", juce::String(web->getStatusCode()));
        interruptor.vigilar(web);
        const auto temporal = destino.getSiblingFile(destino.getFileName() + ".parcial");
        temporal.deleteFile();
        juce::int64 recibido = 0;
        {
            juce::FileOutputStream salida(temporal);
            if (!salida.openedOk())
            {
                interruptor.vigilar(nullptr);
                return juce::String::fromUTF8(errorDeEscritura);
            }
            recibido = salida.writeFromInputStream(*flujo, -1);
            salida.flush();
            if (salida.getStatus().failed())
                recibido = -1;
        }
        interruptor.vigilar(nullptr);
        const auto total = flujo->getTotalLength();
        if (threadShouldExit() || recibido < 0 || (total >= 0 && recibido != total))
        {
            temporal.deleteFile();
            return juce::String::fromUTF8(recibido < 0 ? errorDeEscritura : errorDeCorte);
        }
        return reemplazarCon(temporal, destino) ? juce::String() : juce::String::fromUTF8(errorDeEscritura);
    }

    Recoleccion& recoleccion;
    juce::File carpeta;
    bool json;
    Interruptor interruptor;
    Barras barras;
    bool barraDibujada = false;
};
} // namespace

juce::String rutaEnElEspejo(const juce::String& direccion)
{
    juce::StringArray pasos;
    if (direccion.startsWith("http:") || direccion.startsWith("https:"))
    {
        const auto resto = direccion.fromFirstOccurrenceOf(":", false, false);
        if (!resto.startsWith("//"))
            return {};
        const auto sinEsquema = resto.substring(2)
                                    .upToFirstOccurrenceOf("?", false, false)
                                    .upToFirstOccurrenceOf("#", false, false);
        const auto anfitrion = sinEsquema.upToFirstOccurrenceOf("/", false, false)
                                   .fromLastOccurrenceOf("@", false, false)
                                   .toLowerCase()
                                   .replaceCharacter(':', '_');
        if (anfitrion.isEmpty() || !anfitrion.containsOnly("abcdefghijklmnopqrstuvwxyz0123456789.-_[]"))
            return {};
        pasos.add("externo");
        pasos.add(anfitrion);
        juce::StringArray camino;
        camino.addTokens(sinEsquema.fromFirstOccurrenceOf("/", false, false), "/", {});
        for (const auto& paso : camino)
            pasos.add(juce::URL::removeEscapeChars(paso));
        if (camino.isEmpty())
            return {};
        return unirPasos(pasos);
    }
    if (direccion.startsWith("./"))
        return {};
    pasos.addTokens(direccion, "/", {});
    return unirPasos(pasos);
}

int espejo(const juce::String& api, const juce::String& carpetaPedida, bool json)
{
    const auto c = traerCatalogo(api);
    if (c.error.isNotEmpty())
    {
        escribirError(c.error);
        return salidaSinCatalogo;
    }
    const auto carpeta = juce::File::getCurrentWorkingDirectory().getChildFile(carpetaPedida);
    if (!carpeta.createDirectory())
    {
        escribirError(juce::String::fromUTF8(errorDeEscritura));
        return salidaTrabajoFallido;
    }

    // Every address of the catalogue that the page fetches from the service.
    const auto documento = c.documento;
    Recoleccion recoleccion(api);
    for (const auto& p : *documento["plugins"].getArray())
    {
        recoleccion.anotarCampo(p, "archivo", texto(p, "sha256"));
        recoleccion.anotarCampo(p, "imagen");
        recoleccion.anotarCampo(p, "video");
    }
    if (auto* imagenes = documento["banner"]["imagenes"].getArray())
        for (auto& imagen : *imagenes)
            if (!imagen.toString().startsWith("img/banner")) // packed with the page
                imagen = recoleccion.anotar(imagen);
    recoleccion.anotarCampo(documento["center"], "archivo");
    for (const auto& aviso : recoleccion.avisos)
        escribirError(aviso);

    HiloDelEspejo hilo(recoleccion, carpeta, json);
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
    // The catalogue last, so that a mirror never names what it has not got
    // because the copy was stopped.
    if (codigo == 0 && (!carpeta.getChildFile("v1/center").createDirectory() ||
                        !center::escribirJson(carpeta.getChildFile("v1/center/catalogo"), documento)))
    {
        escribirError(juce::String::fromUTF8(errorDeEscritura));
        codigo = salidaTrabajoFallido;
    }
    if (codigo == 0 && hilo.fallidos > 0)
        codigo = salidaTrabajoFallido;
    if (json)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("resumen", true);
        o->setProperty("codigo", codigo);
        o->setProperty("descargados", hilo.descargados);
        o->setProperty("presentes", hilo.presentes);
        o->setProperty("fallidos", hilo.fallidos);
        escribirLineaJson(juce::var(o));
    }
    else if (codigo == 0 || codigo == salidaTrabajoFallido)
        escribirLinea("Espejo en " + carpeta.getFullPathName() + ": " + juce::String(hilo.descargados) +
                      " copiados, " + juce::String(hilo.presentes) + " ya estaban, " +
                      juce::String(hilo.fallidos) + " con error.");
    return codigo;
}

} // namespace center::ordenes
