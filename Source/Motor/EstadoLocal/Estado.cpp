#include "Motor/EstadoLocal/Estado.h"

#include "Plataforma/Rutas.h"

#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include "Plataforma/Listado.h"

#include <limits>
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
    listada.completa = plataforma::listarCarpeta(carpeta, entradas);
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

std::vector<juce::String> nombresPedidos(const juce::Array<juce::var>& lista)
{
    std::vector<juce::String> nombres;
    NombresVistos vistos;
    for (const auto& elemento : lista)
    {
        const auto nombre = elemento.toString();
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

// JUCE adds a member to an object only after looking for its name among all
// the members before it, n² comparisons for a document of n names. Where the
// names are known to be unique the list is reached directly: an explicit
// instantiation may name a private member, and this one hands it out.
using MiembrosDeObjeto = juce::Array<juce::NamedValueSet::NamedValue>;
MiembrosDeObjeto& miembrosDe(juce::NamedValueSet& conjunto);
template <MiembrosDeObjeto juce::NamedValueSet::*Lista> struct AccesoALosMiembros
{
    friend MiembrosDeObjeto& miembrosDe(juce::NamedValueSet& conjunto) { return conjunto.*Lista; }
};
template struct AccesoALosMiembros<&juce::NamedValueSet::values>;

MiembrosDeObjeto& miembrosDe(juce::DynamicObject& objeto)
{
    return miembrosDe(objeto.getProperties());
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
        valor = valor <= (mayor - cifra) / 10 ? valor * 10 + cifra : mayor;
        ++p;
    }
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
            partes.add(version.substring(inicio));
            return partes;
        }
        partes.add(version.substring(inicio, punto));
        inicio = punto + 1;
    }
}
} // namespace

const BundleInstalado* EstadoEnDisco::buscar(const juce::String& nombre) const
{
    const auto donde = indice.find(nombre);
    return donde == indice.end() ? nullptr : &bundles[donde->second];
}

EstadoEnDisco leerEstadoEnDisco(const Argumentos& argumentos)
{
    std::vector<CarpetaListada> carpetas;
    for (const auto& carpeta : carpetasDondeBuscar())
        carpetas.push_back(listar(carpeta));
    const auto lista = argumento(argumentos, 1);
    const auto nombres = argumentos.size() >= 2 && lista.isArray() ? nombresPedidos(*lista.getArray())
                                                                   : nombresEnDisco(carpetas);

    EstadoEnDisco enDisco;
    enDisco.carpeta = carpetaDeInstalacion().getFullPathName();
    enDisco.bundles.reserve(nombres.size());
    enDisco.indice.reserve(nombres.size());
    for (const auto& nombre : nombres)
    {
        BundleInstalado bundle{nombre, {}, {}};
        bool enLaDeInstalacion = false;
        for (size_t i = 0; i < carpetas.size(); ++i)
        {
            if (!carpetas[i].tiene(nombre))
                continue;
            bundle.carpetas.add(carpetas[i].carpeta.getFullPathName());
            const auto esta = leerVersion(plataforma::rutaHija(carpetas[i].carpeta, nombre));
            // The install folder's copy is the one hosts load; otherwise the
            // highest version found, the earlier folder winning a tie.
            if (i == 0)
            {
                bundle.version = esta;
                enLaDeInstalacion = true;
            }
            else if (!enLaDeInstalacion &&
                     (bundle.carpetas.size() == 1 || compararVersiones(esta, bundle.version) == 1))
            {
                bundle.version = esta;
            }
        }
        if (bundle.carpetas.isEmpty())
            continue;
        enDisco.indice.emplace(nombre, enDisco.bundles.size());
        enDisco.bundles.push_back(std::move(bundle));
    }
    return enDisco;
}

juce::var documentoDeEstado(const EstadoEnDisco& enDisco)
{
    auto* instalados = new juce::DynamicObject();
    auto* ubicaciones = new juce::DynamicObject();
    juce::var instaladosVar(instalados), ubicacionesVar(ubicaciones);
    // The names are unique already: appended without JUCE's search for each
    // one among those before it.
    auto& versiones = miembrosDe(*instalados);
    auto& carpetas = miembrosDe(*ubicaciones);
    versiones.ensureStorageAllocated(static_cast<int>(enDisco.bundles.size()));
    carpetas.ensureStorageAllocated(static_cast<int>(enDisco.bundles.size()));
    for (const auto& bundle : enDisco.bundles)
    {
        const juce::Identifier nombre(bundle.nombre);
        juce::Array<juce::var> donde;
        donde.ensureStorageAllocated(bundle.carpetas.size());
        for (const auto& c : bundle.carpetas)
            donde.add(c);
        versiones.add({nombre, bundle.version});
        carpetas.add({nombre, std::move(donde)});
    }

    auto* documento = new juce::DynamicObject();
    juce::var documentoVar(documento);
    documento->setProperty("instalados", instaladosVar);
    documento->setProperty("ubicaciones", ubicacionesVar);
    documento->setProperty("carpeta", enDisco.carpeta);
    return documentoVar;
}

juce::var estado(const Argumentos& argumentos)
{
    return documentoDeEstado(leerEstadoEnDisco(argumentos));
}

juce::String leerVersion(const juce::File& bundle)
{
    // Searched as text, as hosts do: the first quoted "Version" key wins.
    const auto texto =
        leerTexto(bundle.getChildFile("Contents").getChildFile("Resources").getChildFile("moduleinfo.json"));
    const int clave = texto.indexOf("\"Version\"");
    if (clave < 0)
        return {};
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
        const auto x = i < partesA.size() ? enteroInicial(partesA[i]) : 0;
        const auto y = i < partesB.size() ? enteroInicial(partesB[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace center
