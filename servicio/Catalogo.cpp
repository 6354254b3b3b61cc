/*
 * Keeps the demonstration catalogue in memory, describes it as JSON and hands out the packages it
 * names. `documento` and `paquetesPublicados` copy what they need under `cerrojo`, release it and
 * then ask `paqueteDe` for packages, which are built on first use and kept by path under
 * `cerrojoPaquetes`. A digest in the document and the bytes later served under that path thus come
 * from one object. No method holds both locks together. Publishing only appends to a plug-in's
 * versions, and `publicado` and `restaurar` rely on that to save and replay what was added to the
 * built-in list.
 */
#include "Catalogo.h"

#include <regex>

namespace center
{
namespace
{

const char* const categorias[] = {"DINÁMICA", "ESPACIO", "SATURACIÓN", "INSTRUMENTOS"};
const char* const categoriaDePrueba = "PRUEBAS";
const char* const versionCenterInicial = "1.1.0";

constexpr std::uint64_t kib = 1024;

// Builds a fresh list on each call. `publicado` compares the live list with a new one by position
// and by number of versions, so the order must be the same each time, and each entry needs at
// least one version because `documento` reads the last.
std::vector<PluginDemo> pluginsDeDemostracion()
{
    // Fields: sku, nombre, descripcion, categoria, coleccion, bundle, anteriores, carpetaEnPaquete, nuevo,
    // instrumento, web, video, subcategorias, relleno, versiones.
    // clang-format off
    return {
        {"orl-01", "Orla", "Compresor óptico de dos etapas con sidechain.", "DINÁMICA", "Colección Esencial",
         "Orla.vst3", {"Orla Comp.vst3"}, "", false, false, "https://velmorand.com/plugins/orla/", "",
         "Fx|Dynamics", 3300 * kib,
         {{"1.1.0", "Primera versión con sidechain externo."},
          {"1.2.0", "Nuevo detector RMS.\nMenos consumo de CPU con el sidechain activo.\nCorrige un clic al cambiar de preset."}}},
        {"brs-02", "Brisal", "Limitador transparente con oversampling 8x.", "DINÁMICA", "Colección Esencial",
         "Brisal.vst3", {}, "", true, false, "https://velmorand.com/plugins/brisal/", "",
         "Fx|Dynamics", 2100 * kib, {{"2.0.1", "Nuevo modo de liberación adaptativa."}}},
        {"qdo-03", "Quedo", "Puerta de ruido y expansor con histéresis.", "DINÁMICA", "",
         "Quedo.vst3", {}, "", false, false, "", "",
         "Fx|Dynamics", 1200 * kib, {{"1.0.4", ""}}},
        {"trv-04", "Torvela", "Reverb de sala con cola ajustable y pre-delay.", "ESPACIO", "Colección Espacios",
         "Torvela.vst3", {"TorvelaReverb.vst3"}, "", false, false, "https://velmorand.com/plugins/torvela/", "",
         "Fx|Reverb", 5200 * kib,
         {{"1.9.0", "Salas nuevas."}, {"1.10.0", "Caída más natural en salas chicas.\nPre-delay sincronizado al tempo."}}},
        {"nmb-05", "Nimbara", "Reverb de placas y muelles.", "ESPACIO", "Colección Espacios",
         "Nimbara.vst3", {}, "", false, false, "https://velmorand.com/plugins/nimbara/", "videos/nimbara.webm",
         "Fx|Reverb", 6400 * kib,
         {{"3.1.0", "Algoritmo de placa nuevo.\nPresets rehechos.\nMira el video para escuchar los cambios."}}},
        {"ecl-06", "Eco Largo", "Delay de cinta con modulación y congelado.", "ESPACIO", "Colección Espacios",
         "Eco Largo.vst3", {"EcoLargo.vst3"}, "", false, false, "https://velmorand.com/plugins/eco-largo/", "",
         "Fx|Delay", 2800 * kib, {{"1.5.2", "El congelado ya no corta las colas."}}},
        {"sln-07", "Salina", "Chorus y ensanchador estéreo de tres voces.", "ESPACIO", "",
         "Salina.vst3", {}, "", true, false, "", "",
         "Fx|Modulation", 900 * kib, {{"1.0.0", ""}}},
        {"svr-08", "Sauvrenik", "Saturación de consola con medidores VU y calor ajustable.", "SATURACIÓN", "Colección Esencial",
         "Sauvrenik.vst3", {}, "", false, false, "https://velmorand.com/plugins/sauvrenik/", "",
         "Fx|Distortion", 1800 * kib, {{"1.2.0", "Modo de dos etapas en serie."}}},
        {"cbr-09", "Cobre", "Emulación de cinta de media pulgada.", "SATURACIÓN", "",
         "Cobre.vst3", {}, "Cobre", false, false, "https://velmorand.com/plugins/cobre/", "",
         "Fx|Distortion", 4100 * kib, {{"1.1.0", "Ruido de cinta opcional."}}},
        {"asc-10", "Ascua", "Distorsión y fuzz con filtro resonante.", "SATURACIÓN", "",
         "Ascua.vst3", {}, "", true, false, "", "",
         "Fx|Distortion", 700 * kib, {{"0.9.1", ""}}},
        {"qnd-11", "Quendra", "Sintetizador analógico virtual con filtro de cuatro polos.", "INSTRUMENTOS", "Colección Instrumentos",
         "Quendra.vst3", {}, "", true, true, "https://velmorand.com/plugins/quendra/", "",
         "Instrument|Synth", 9200 * kib, {{"2.0.0", "Cincuenta presets nuevos.\nFiltro con auto-oscilación."}}},
        {"vel-12", "Velo", "Pads evolutivos con granulador.", "INSTRUMENTOS", "Colección Instrumentos",
         "Velo.vst3", {}, "", true, true, "https://velmorand.com/plugins/velo/", "",
         "Instrument|Synth", 7600 * kib, {{"2.0.0", "Nuevo motor granular.\nInterfaz redimensionable."}}},
        {"tmb-13", "Tambora", "Batería acústica multimuestreada.", "INSTRUMENTOS", "Colección Instrumentos",
         "Tambora.vst3", {}, "", false, true, "", "",
         "Instrument|Drum", 12800 * kib, {{"1.0.2", ""}}},
    };
    // clang-format on
}

juce::Array<juce::var> lista(const std::vector<std::string>& textos)
{
    juce::Array<juce::var> a;
    for (const auto& t : textos)
        a.add(juce::String(t));
    return a;
}

std::string sinExtension(const std::string& bundle)
{
    // Cuts at the last dot: "Eco Largo.vst3" gives "Eco Largo", and a name without a dot comes
    // back whole.
    const auto punto = bundle.rfind('.');
    return punto == std::string::npos ? bundle : bundle.substr(0, punto);
}

// A digest that has the right form but belongs to no package.
std::string estropear(std::string hex)
{
    // A final '0' becomes '1' and any other digit becomes '0', so the result differs from the
    // input at the same length. An empty digest stays empty.
    if (!hex.empty())
        hex.back() = hex.back() == '0' ? '1' : '0';
    return hex;
}

} // namespace

// Accepts one to four groups of one to six digits joined by dots, and the whole text has to match:
// "7" and "1.10.0" pass, while "", "1..2" and "1.2.3.4.5" do not. Versions end up in folder names
// and download paths, so slashes and ".." must stay out.
bool esVersionValida(const std::string& version)
{
    static const std::regex forma(R"(\d{1,6}(\.\d{1,6}){0,3})");
    return std::regex_match(version, forma);
}

Catalogo::Catalogo(juce::File plugins_)
    : carpetaDePlugins(std::move(plugins_)), plugins(pluginsDeDemostracion()),
      versionCenter(versionCenterInicial)
{
}

// Takes no lock: it reads its arguments and the constant `carpetaDePlugins`, so it works on a
// copied plug-in or, as in `paquete`, on a live one with `cerrojo` held. `bundleReal` stays empty
// when no folder is found.
DatosDeBundle Catalogo::datosDe(const PluginDemo& p, const std::string& version) const
{
    DatosDeBundle d{p.nombre, p.bundle, version, p.carpetaEnPaquete, p.subcategorias, p.relleno, {}};
    // Only a plain version names a folder: it never climbs out of the bundles' folder.
    if (carpetaDePlugins != juce::File() && esVersionValida(version))
    {
        // For Torvela 1.10.0 this is 1.10.0/Torvela.vst3 under the plug-ins' folder. A plain file
        // of that name is ignored, as a real bundle has to be a directory.
        const auto real = carpetaDePlugins.getChildFile(version).getChildFile(p.bundle);
        if (real.isDirectory())
            d.bundleReal = real;
    }
    return d;
}

// Gives "trv-04/Torvela-1.10.0.zip" for Torvela 1.10.0. The text is both the download path in the
// document and the cache key, and `paquete` finds a version by building it again and comparing, so
// a change of form reaches all three.
std::string Catalogo::archivoDe(const PluginDemo& p, const std::string& version)
{
    return p.sku + "/" + sinExtension(p.bundle) + "-" + version + ".zip";
}

// Has to keep matching the `deGrande` pattern in `paquete`, which reads the size back out of the
// path: 64 gives "grande/Grande-64MiB.zip".
std::string Catalogo::rutaDeGrande(std::uint64_t mib)
{
    return "grande/Grande-" + std::to_string(mib) + "MiB.zip";
}

// The path alone identifies a package: on a hit `datos` is not looked at, so one path must stand
// for the same contents throughout. Entries are never removed, not even by `reiniciar`, so a real
// bundle altered on disk after its first use is still served as first packed until the service
// restarts.
std::shared_ptr<const Paquete> Catalogo::paqueteDe(const std::string& ruta, const DatosDeBundle& datos)
{
    {
        std::lock_guard<std::mutex> l(cerrojoPaquetes);
        const auto it = paquetes.find(ruta);
        if (it != paquetes.end())
            return it->second;
    }
    // Built outside the lock: the digest of a large package takes a while.
    auto p = armarPaqueteDeBundle(datos);
    // Another thread may have built the same path meanwhile. `emplace` then keeps the entry
    // already there and this copy is dropped, so both callers return the same object.
    std::lock_guard<std::mutex> l(cerrojoPaquetes);
    return paquetes.emplace(ruta, std::move(p)).first->second;
}

std::shared_ptr<const Paquete> Catalogo::grandeDe(std::uint64_t mib)
{
    return paqueteDe(rutaDeGrande(mib), {"Grande", "Grande.vst3", "1.0.0", "", "Fx", mib * bytesPorMiB, {}});
}

juce::Array<juce::var> Catalogo::paquetesPublicados()
{
    std::vector<PluginDemo> copia;
    std::uint64_t mib = 0;
    {
        std::lock_guard<std::mutex> l(cerrojo);
        copia = plugins;
        mib = mibGrande;
    }
    juce::Array<juce::var> entradas;
    auto agregar = [&](const std::string& sku, const std::string& bundle, const std::string& version,
                       const Paquete& paquete)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", juce::String(sku));
        o->setProperty("bundle", juce::String(bundle));
        o->setProperty("version", juce::String(version));
        o->setProperty("sha256", juce::String(paquete.sha256));
        o->setProperty("tamano", static_cast<juce::int64>(paquete.tamano()));
        entradas.add(juce::var(o));
    };
    // Lists older versions too: Orla gives 1.1.0 and 1.2.0, where `documento` shows 1.2.0 alone.
    // Packages not yet in the cache are built here, so a first call can be slow.
    for (const auto& p : copia)
        for (const auto& v : p.versiones)
            agregar(p.sku, p.bundle, v.version, *paqueteDe(archivoDe(p, v.version), datosDe(p, v.version)));
    if (mib > 0)
        agregar("grande", "Grande.vst3", "1.0.0", *grandeDe(mib));
    return entradas;
}

juce::var Catalogo::documento(const Distorsion& distorsion)
{
    std::vector<PluginDemo> copia;
    std::string center;
    std::uint64_t mib = 0;
    {
        std::lock_guard<std::mutex> l(cerrojo);
        copia = plugins;
        center = versionCenter;
        mib = mibGrande;
    }

    juce::Array<juce::var> lista_plugins;
    // Writes one plug-in entry. Optional texts and lists with nothing in them are left out rather
    // than sent empty.
    auto agregar =
        [&](const PluginDemo& p, const std::string& version, const std::string& novedades, const Paquete& paq)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", juce::String(p.sku));
        o->setProperty("nombre", juce::String(p.nombre));
        o->setProperty("descripcion", juce::String(p.descripcion));
        o->setProperty("categoria", juce::String(p.categoria));
        if (!p.coleccion.empty())
            o->setProperty("coleccion", juce::String(p.coleccion));
        o->setProperty("version", juce::String(version));
        o->setProperty("bundle", juce::String(p.bundle));
        if (!p.anteriores.empty())
            o->setProperty("anteriores", lista(p.anteriores));
        // The large package needs its own path: `archivoDe` would give "grande/Grande-1.0.0.zip",
        // which `paquete` does not recognise.
        o->setProperty("archivo",
                       juce::String(p.sku == "grande" ? rutaDeGrande(mib) : archivoDe(p, version)));
        // With an empty `sku` the digest is spoiled in each entry, the large package's included;
        // with "trv-04", in Torvela's alone. The cached package and the list from
        // `paquetesPublicados` keep the true digest, so the download itself does not change.
        const bool mal = distorsion.digestoErroneo && (distorsion.sku.empty() || distorsion.sku == p.sku);
        o->setProperty("sha256", juce::String(mal ? estropear(paq.sha256) : paq.sha256));
        if (!p.carpetaEnPaquete.empty())
            o->setProperty("ruta", juce::String(p.carpetaEnPaquete + "/" + p.bundle));
        o->setProperty("imagen", juce::String("imagenes/" + p.sku + ".svg"));
        o->setProperty("tamano", static_cast<juce::int64>(paq.tamano()));
        o->setProperty("nuevo", p.nuevo);
        o->setProperty("instrumento", p.instrumento);
        if (!novedades.empty())
            o->setProperty("novedades", juce::String(novedades));
        if (!p.video.empty())
            o->setProperty("video", juce::String(p.video));
        if (!p.web.empty())
            o->setProperty("web", juce::String(p.web));
        lista_plugins.add(juce::var(o));
    };

    for (const auto& p : copia)
    {
        // `back()` needs a non-empty list, which holds because the built-in entries each have a
        // version and publishing only adds.
        const auto& actual = p.versiones.back();
        agregar(p, actual.version, actual.novedades,
                *paqueteDe(archivoDe(p, actual.version), datosDe(p, actual.version)));
    }

    std::vector<std::string> cats(std::begin(categorias), std::end(categorias));
    if (mib > 0)
    {
        // The large package is not in `plugins`, so an entry is made up for this answer alone, and
        // its category is added to the copied list.
        PluginDemo g;
        g.sku = "grande";
        g.nombre = "Grande";
        g.descripcion = "Paquete de " + std::to_string(mib) + " MiB para medir descargas.";
        g.categoria = categoriaDePrueba;
        g.bundle = "Grande.vst3";
        agregar(g, "1.0.0", "", *grandeDe(mib));
        cats.push_back(categoriaDePrueba);
    }

    auto* banner = new juce::DynamicObject();
    banner->setProperty("kicker", juce::String::fromUTF8("NUEVO EN VELMORAND"));
    banner->setProperty("titulo", juce::String::fromUTF8("Sonido de estudio, en tu DAW"));
    banner->setProperty("texto",
                        juce::String::fromUTF8("Torvela, Quendra y Sauvrenik: reverb de sala, sintetizador y "
                                               "saturación. Instálalos en un clic y pruébalos gratis."));
    banner->setProperty("boton", juce::String::fromUTF8("Ver novedades"));
    banner->setProperty("imagenes", lista({"img/banner-torvela.webp", "img/banner-quendra.webp",
                                           "img/banner-sauvrenik.webp"}));
    banner->setProperty("accion", "nuevo");

    auto* app = new juce::DynamicObject();
    app->setProperty("version", juce::String(center));
    // `archivo` is the Windows installer, as catalogues before per-platform
    // installers have it; `archivos` names one per platform. Both are the
    // same placeholder here.
    app->setProperty("archivo", juce::String("center/VelmorandCenter-" + center + ".zip"));
    auto* archivos = new juce::DynamicObject();
    // These names have to match the `deCenter` pattern in `paquete`, which builds the installer
    // when its path is first requested.
    archivos->setProperty("windows", juce::String("center/VelmorandCenter-" + center + ".zip"));
    archivos->setProperty("linux", juce::String("center/velmorand-center_" + center + "_amd64.deb"));
    app->setProperty("archivos", juce::var(archivos));

    auto* doc = new juce::DynamicObject();
    doc->setProperty("plugins", lista_plugins);
    doc->setProperty("categorias", lista(cats));
    doc->setProperty("banner", juce::var(banner));
    doc->setProperty("center", juce::var(app));
    return juce::var(doc);
}

// Tries three kinds of path in turn: large package, installer, plug-in version. The first two are
// recognised by form alone, so they are served even when the catalogue does not name them; a
// plug-in version must have been published.
std::shared_ptr<const Paquete> Catalogo::paquete(const std::string& ruta)
{
    static const std::regex deGrande(R"(grande/Grande-(\d{1,5})MiB\.zip)");
    static const std::regex deCenter(
        R"(center/(?:VelmorandCenter-([0-9.]+)\.zip|velmorand-center_([0-9.]+)_amd64\.deb))");
    std::smatch m;
    if (std::regex_match(ruta, m, deGrande))
    {
        const auto mib = std::stoull(m[1].str());
        // The pattern allows five digits at most, so `stoull` cannot overflow. Zero and sizes at
        // or over the ZIP limit are refused before anything is built.
        if (mib == 0 || mib * bytesPorMiB >= tamanoMaximoZip)
            return nullptr;
        return grandeDe(mib);
    }
    if (std::regex_match(ruta, m, deCenter))
    {
        // Just one of the two groups matches: the first for the .zip, the second for the .deb.
        // `[0-9.]+` also lets "1..2" through, which the next check refuses.
        const auto version = m[1].matched ? m[1].str() : m[2].str();
        if (!esVersionValida(version))
            return nullptr;
        std::lock_guard<std::mutex> l(cerrojoPaquetes);
        // `p` refers to the slot in the map, so the assignment fills the cache. Unlike
        // `paqueteDe`, this builds with the lock held: simultaneous requests for one installer
        // build it once, while other package look-ups wait.
        auto& p = paquetes[ruta];
        if (!p)
            p = armarPaqueteDeInstalador(version);
        return p;
    }

    // The match is copied out so that packing happens after `cerrojo` is released. The sku opens
    // the path and a plug-in's versions do not repeat, so at most one version matches.
    std::optional<DatosDeBundle> datos;
    {
        std::lock_guard<std::mutex> l(cerrojo);
        for (const auto& p : plugins)
            for (const auto& v : p.versiones)
                if (archivoDe(p, v.version) == ruta)
                    datos = datosDe(p, v.version);
    }
    return datos ? paqueteDe(ruta, *datos) : nullptr;
}

std::optional<std::string> Catalogo::miniatura(const std::string& ruta) const
{
    std::lock_guard<std::mutex> l(cerrojo);
    for (const auto& p : plugins)
        if (ruta == "imagenes/" + p.sku + ".svg")
            return miniaturaSvg(p.sku, p.nombre, p.categoria);
    if (ruta == "imagenes/grande.svg")
        return miniaturaSvg("grande", "Grande", categoriaDePrueba);
    return std::nullopt;
}

std::string Catalogo::publicar(const std::string& sku, const std::string& version,
                               const std::string& novedades)
{
    if (!esVersionValida(version))
        return "La versión debe ser de números separados por puntos.";
    std::lock_guard<std::mutex> l(cerrojo);
    for (auto& p : plugins)
        if (p.sku == sku)
        {
            for (const auto& v : p.versiones)
                if (v.version == version)
                    return "Esa versión ya está publicada.";
            // Goes at the end and so becomes current at once, even with a lower number: publishing
            // 1.0.0 for Torvela after 1.10.0 makes the document show 1.0.0. Duplicates are
            // compared as text, so "1.2" and "1.2.0" are two versions.
            p.versiones.push_back({version, novedades});
            return {};
        }
    return "No hay ningún plugin con ese sku.";
}

std::string Catalogo::publicarCenter(const std::string& version)
{
    if (!esVersionValida(version))
        return "La versión debe ser de números separados por puntos.";
    std::lock_guard<std::mutex> l(cerrojo);
    versionCenter = version;
    return {};
}

juce::var Catalogo::grande(std::uint64_t mib, std::string& error)
{
    // The product can wrap around in 64 bits and look small; the second test catches such sizes
    // and keeps the number within the five digits `deGrande` accepts.
    if (mib * bytesPorMiB >= tamanoMaximoZip || mib > 99999)
    {
        error =
            "El paquete grande llega hasta " + std::to_string(tamanoMaximoZip / bytesPorMiB - 1) + " MiB.";
        return {};
    }
    {
        std::lock_guard<std::mutex> l(cerrojo);
        mibGrande = mib;
    }
    // For 0 the answer is still an object, though empty, because the control route adds `ok` to
    // it.
    auto* o = new juce::DynamicObject();
    if (mib > 0)
    {
        const auto p = grandeDe(mib);
        o->setProperty("archivo", juce::String(rutaDeGrande(mib)));
        o->setProperty("sha256", juce::String(p->sha256));
        o->setProperty("tamano", static_cast<juce::int64>(p->tamano()));
    }
    return juce::var(o);
}

// The package cache is left alone, so a version published again after this gets the package built
// earlier.
void Catalogo::reiniciar()
{
    std::lock_guard<std::mutex> l(cerrojo);
    plugins = pluginsDeDemostracion();
    versionCenter = versionCenterInicial;
    mibGrande = 0;
}

juce::var Catalogo::publicado() const
{
    std::lock_guard<std::mutex> l(cerrojo);
    const auto demo = pluginsDeDemostracion();
    auto* versiones = new juce::DynamicObject();
    // Walking both lists by index works because `plugins` starts as this same list and never gains
    // or loses entries. Orla has two built-in versions, so after 1.3.0 is published the inner loop
    // starts at 2 and saves that one alone.
    for (std::size_t i = 0; i < plugins.size(); ++i)
    {
        juce::Array<juce::var> nuevas;
        for (std::size_t j = demo[i].versiones.size(); j < plugins[i].versiones.size(); ++j)
        {
            auto* v = new juce::DynamicObject();
            v->setProperty("version", juce::String(plugins[i].versiones[j].version));
            v->setProperty("novedades", juce::String(plugins[i].versiones[j].novedades));
            nuevas.add(juce::var(v));
        }
        if (!nuevas.isEmpty())
            versiones->setProperty(juce::String(plugins[i].sku), nuevas);
    }
    auto* o = new juce::DynamicObject();
    o->setProperty("versiones", juce::var(versiones));
    o->setProperty("center", juce::String(versionCenter));
    o->setProperty("grande", static_cast<juce::int64>(mibGrande));
    return juce::var(o);
}

// Replays saved changes over the built-in list through `publicar` and `publicarCenter`, so they
// pass the same checks as new ones. Refusals are ignored: a saved version that the built-in list
// already has is skipped. An empty `juce::var` amounts to a plain reset.
void Catalogo::restaurar(const juce::var& publicado)
{
    reiniciar();
    if (auto* versiones = publicado["versiones"].getDynamicObject())
        for (const auto& par : versiones->getProperties())
            if (auto* lista_ = par.value.getArray())
                for (const auto& v : *lista_)
                    publicar(par.name.toString().toStdString(), v["version"].toString().toStdString(),
                             v["novedades"].toString().toStdString());
    const auto center = publicado["center"].toString().toStdString();
    if (!center.empty())
        publicarCenter(center);
    // Locked only from here on: the calls above take `cerrojo` themselves, and one thread cannot
    // take a std::mutex twice.
    std::lock_guard<std::mutex> l(cerrojo);
    // A missing field reads as 0, and a negative one is raised to 0 before the cast to unsigned.
    mibGrande =
        static_cast<std::uint64_t>(std::max<juce::int64>(0, static_cast<juce::int64>(publicado["grande"])));
    if (mibGrande * bytesPorMiB >= tamanoMaximoZip)
        mibGrande = 0;
}

} // namespace center
