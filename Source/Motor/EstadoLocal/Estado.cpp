#include "Motor/EstadoLocal/Estado.h"

#include "Motor/EstadoLocal/AlmacenDeVersiones.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Elevacion.h"

#include "Plataforma/Rutas.h"

#include "Motor/EstadoLocal/Anotados.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include "Plataforma/Listado.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <unordered_set>

namespace center
{

namespace
{
// What one search folder holds, from one listing: its bundle folders (links
// to folders too) by the file system's own comparison of names.
struct CarpetaListada
{
    juce::File carpeta;
    bool completa = false;                                   // false: a name not listed may still be there
    std::unordered_map<juce::String, juce::String> porClave; // claveDeRuta(name) → name on disk
    std::vector<juce::String> enOrden;                       // the names as listed

    bool tiene(const juce::String& nombre) const
    {
        if (porClave.count(plataforma::claveDeRuta(nombre)) != 0)
            return true;
        return !completa && plataforma::rutaHija(carpeta, nombre).isDirectory();
    }
};

CarpetaListada listar(const juce::File& carpeta)
{
    CarpetaListada listada;
    listada.carpeta = carpeta;
    std::vector<plataforma::Entrada> entradas;
    // A folder that is not there holds nothing: only one that could not be
    // read whole is asked about name by name.
    listada.completa = plataforma::listarCarpeta(carpeta, entradas) || !carpeta.isDirectory();
    listada.porClave.reserve(entradas.size());
    for (const auto& entrada : entradas)
    {
        if (!entrada.nombre.endsWithIgnoreCase(".vst3"))
            continue;
        const bool esCarpeta = entrada.tipo == plataforma::TipoDeEntrada::carpeta ||
                               (entrada.tipo == plataforma::TipoDeEntrada::enlace &&
                                plataforma::rutaHija(carpeta, entrada.nombre).isDirectory());
        if (!esCarpeta)
            continue;
        listada.porClave.emplace(plataforma::claveDeRuta(entrada.nombre), entrada.nombre);
        listada.enOrden.push_back(entrada.nombre);
    }
    return listada;
}

// Names that differ only in letter case are one name: the first one stays.
class NombresVistos
{
public:
    bool anadir(const juce::String& nombre) { return vistos.insert(nombre.toUpperCase()).second; }

private:
    std::unordered_set<juce::String> vistos;
};

std::vector<juce::String> nombresPedidos(const juce::StringArray& lista)
{
    std::vector<juce::String> nombres;
    NombresVistos vistos;
    for (const auto& nombre : lista)
    {
        if (esNombreDeBundle(nombre) && vistos.anadir(nombre))
            nombres.push_back(nombre);
    }
    return nombres;
}

// Every bundle folder directly inside the search folders, hidden ones too.
std::vector<juce::String> nombresEnDisco(const std::vector<CarpetaListada>& carpetas)
{
    std::vector<juce::String> nombres;
    NombresVistos vistos;
    for (const auto& carpeta : carpetas)
        for (const auto& nombre : carpeta.enOrden)
            if (vistos.anadir(nombre))
                nombres.push_back(nombre);
    return nombres;
}

// A bundle folder found in one of the search folders, and its version.
struct Hallazgo
{
    size_t bundle;  // position in the answer
    size_t carpeta; // which search folder, 0 the install folder
    juce::File ruta;
    juce::String version;
};

// Reading thousands of small files is most of a large scan: spread over a
// few threads when there are many.
void leerVersiones(std::vector<Hallazgo>& hallazgos)
{
    constexpr size_t porHilo = 256;
    const auto hilos =
        juce::jmin<size_t>(4, std::max(1u, std::thread::hardware_concurrency()), hallazgos.size() / porHilo);
    std::atomic<size_t> siguiente{0};
    auto leer = [&]
    {
        for (size_t i; (i = siguiente.fetch_add(1)) < hallazgos.size();)
            hallazgos[i].version = leerVersion(hallazgos[i].ruta);
    };
    std::vector<std::thread> ayudantes;
    for (size_t i = 1; i < hilos; ++i)
        ayudantes.emplace_back(leer);
    leer();
    for (auto& ayudante : ayudantes)
        ayudante.join();
}

// Reads a signed decimal integer at the start of the text, as C's atoi does.
juce::int64 enteroInicial(const juce::String& parte)
{
    auto p = parte.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negativo = false;
    if (*p == '-' || *p == '+')
    {
        negativo = *p == '-';
        ++p;
    }
    // Digits beyond the range hold the value at its largest instead of
    // overflowing.
    juce::int64 valor = 0;
    constexpr auto mayor = std::numeric_limits<juce::int64>::max();
    while (*p >= '0' && *p <= '9')
    {
        const auto cifra = static_cast<juce::int64>(*p - '0');
        // The limit is tested before multiplying, since signed overflow is undefined. With
        // 922337203685477580 read so far, a 7 still fits and gives exactly the maximum; an 8 does
        // not, and the value stays at the maximum for all further digits.
        valor = valor <= (mayor - cifra) / 10 ? valor * 10 + cifra : mayor;
        ++p;
    }
    // The value never exceeds the maximum, so its negation always fits.
    return negativo ? -valor : valor;
}

juce::StringArray partesDeVersion(const juce::String& version)
{
    juce::StringArray partes;
    if (version.isEmpty())
        return partes;
    int inicio = 0;
    for (;;)
    {
        const int punto = version.indexOfChar(inicio, '.');
        if (punto < 0)
        {
            // The rest after the last dot is a part even when empty: "1." gives "1" and "", and
            // the empty one later reads as 0.
            partes.add(version.substring(inicio));
            return partes;
        }
        partes.add(version.substring(inicio, punto));
        inicio = punto + 1;
    }
}
} // namespace

bool EstadoEnDisco::esLaCarpeta(const juce::String& otra) const
{
    const auto hallada = sonLaCarpeta.find(otra);
    if (hallada != sonLaCarpeta.end())
        return hallada->second;
    const bool es =
        plataforma::mismoArchivo(plataforma::archivoDeRuta(otra), plataforma::archivoDeRuta(carpeta));
    sonLaCarpeta.emplace(otra, es);
    return es;
}

const BundleInstalado* EstadoEnDisco::buscar(const juce::String& nombre) const
{
    const auto donde = indice.find(nombre);
    return donde == indice.end() ? nullptr : &bundles[donde->second];
}

EstadoEnDisco leerEstadoEnDisco(const std::optional<juce::StringArray>& pedidos)
{
    std::vector<CarpetaListada> carpetas;
    for (const auto& carpeta : carpetasDondeBuscar())
        carpetas.push_back(listar(carpeta));
    const auto nombres = pedidos ? nombresPedidos(*pedidos) : nombresEnDisco(carpetas);

    EstadoEnDisco enDisco;
    enDisco.carpeta = carpetaDeInstalacion().getFullPathName();
    enDisco.bundles.reserve(nombres.size());
    enDisco.indice.reserve(nombres.size());
    std::vector<Hallazgo> hallazgos;
    for (const auto& nombre : nombres)
    {
        BundleInstalado bundle{nombre, {}, {}};
        for (size_t i = 0; i < carpetas.size(); ++i)
        {
            if (!carpetas[i].tiene(nombre))
                continue;
            bundle.carpetas.add(carpetas[i].carpeta.getFullPathName());
            hallazgos.push_back(
                {enDisco.bundles.size(), i, plataforma::rutaHija(carpetas[i].carpeta, nombre), {}});
        }
        if (bundle.carpetas.isEmpty())
            continue;
        enDisco.indice.emplace(nombre, enDisco.bundles.size());
        enDisco.bundles.push_back(std::move(bundle));
    }

    leerVersiones(hallazgos);
    // Found in the bundles' order, each one's folders in theirs.
    bool enLaDeInstalacion = false, primero = true;
    for (size_t h = 0; h < hallazgos.size(); ++h)
    {
        const auto& hallazgo = hallazgos[h];
        if (h > 0 && hallazgos[h - 1].bundle != hallazgo.bundle)
            enLaDeInstalacion = false, primero = true;
        auto& version = enDisco.bundles[hallazgo.bundle].version;
        // The install folder's copy is the one hosts load; otherwise the
        // highest version found, the earlier folder winning a tie.
        if (hallazgo.carpeta == 0)
        {
            version = hallazgo.version;
            enLaDeInstalacion = true;
        }
        else if (!enLaDeInstalacion && (primero || compararVersiones(hallazgo.version, version) == 1))
        {
            version = hallazgo.version;
        }
        primero = false;
    }
    return enDisco;
}

ContenidoDelAlmacen almacenParaElEstado(const EstadoEnDisco& enDisco)
{
    // A bundle goes back from the store of the folder hosts load it from.
    auto delEquipo = plataforma::carpetasDelEquipo();
    delEquipo.add(carpetaVst3Sistema());
    return contenidoDelAlmacen(
        [&](const juce::String& nombre)
        {
            const auto* b = enDisco.buscar(nombre);
            if (b == nullptr || b->carpetas.isEmpty())
                return false;
            const auto carpeta = plataforma::archivoDeRuta(b->carpetas[0]);
            for (const auto& c : delEquipo)
                if (plataforma::mismoArchivo(c, carpeta))
                    return true;
            return false;
        });
}

EstadoConRetirados leerEstadoConRetirados(const juce::StringArray& skus, const juce::StringArray& nombres)
{
    // What this user installed that the catalogue asked about no longer names
    // is read too, and listed apart while it is on disk: the page shows it
    // as withdrawn, to be uninstalled.
    auto fuera = anotadosFueraDe(skus, nombres);
    auto conLosRetirados = nombres;
    for (const auto& p : fuera)
        conLosRetirados.add(p.bundle);
    EstadoConRetirados estado{leerEstadoEnDisco(conLosRetirados), {}};
    for (auto& p : fuera)
        if (estado.enDisco.buscar(p.bundle) != nullptr)
            estado.retirados.push_back(std::move(p));
    return estado;
}

juce::String leerVersion(const juce::File& bundle)
{
    // Searched as text, as hosts do: the first quoted "Version" key wins.
    const auto texto =
        leerTexto(bundle.getChildFile("Contents").getChildFile("Resources").getChildFile("moduleinfo.json"));
    const int clave = texto.indexOf("\"Version\"");
    if (clave < 0)
        return {};
    // Nine is the length of the key with its quotes, so the search starts just past it: in
    // "Version": "1.2.0" the next quote found opens the value.
    const int abre = texto.indexOfChar(clave + 9, '"');
    if (abre < 0)
        return {};
    const int cierra = texto.indexOfChar(abre + 1, '"');
    return (cierra < 0 ? texto.substring(abre + 1) : texto.substring(abre + 1, cierra)).trim();
}

int compararVersiones(const juce::String& a, const juce::String& b)
{
    const auto partesA = partesDeVersion(a);
    const auto partesB = partesDeVersion(b);
    const int cuantas = juce::jmax(partesA.size(), partesB.size());
    for (int i = 0; i < cuantas; ++i)
    {
        // A part the shorter version lacks counts as 0, so "1.2" equals "1.2.0". Text after the
        // digits is ignored, so "1.0-beta" equals "1.0".
        const auto x = i < partesA.size() ? enteroInicial(partesA[i]) : 0;
        const auto y = i < partesB.size() ? enteroInicial(partesB[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace center
