#pragma once

#include "Paquetes.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The demonstration catalogue: the plug-ins, their published versions and
// packages, the banner and the application's own entry. Versions can be
// published while the service runs, so updates can be shown.
namespace center
{

struct VersionDePlugin
{
    std::string version;
    std::string novedades;
};

struct PluginDemo
{
    std::string sku, nombre, descripcion, categoria, coleccion, bundle;
    std::vector<std::string> anteriores;
    std::string carpetaEnPaquete; // when set, the bundle lies one level down and `ruta` names it
    bool nuevo = false, instrumento = false;
    std::string web, video, subcategorias;
    std::uint64_t relleno = 0;
    std::vector<VersionDePlugin> versiones; // in order of publication; the last is current
};

// What the catalogue tells wrong on purpose.
struct Distorsion
{
    bool digestoErroneo = false;
    std::string sku; // empty: every plug-in
};

class Catalogo
{
public:
    // `plugins` holds real bundles as VERSION/NAME.vst3: a version found there
    // is packed from it, every other one is a placeholder.
    explicit Catalogo(juce::File plugins = {});

    juce::var documento(const Distorsion& distorsion);

    // Every package the catalogue may name, as the signed list describes it
    // (sku, bundle, version, sha256, tamano): each published version of each
    // plug-in, and the large test package while there is one.
    juce::Array<juce::var> paquetesPublicados();

    // A package, the installer or the large test package by its path under
    // "/v1/descargas/"; null when there is none.
    std::shared_ptr<const Paquete> paquete(const std::string& ruta);

    // A thumbnail by its path under "/v1/descargas/"; none when unknown.
    std::optional<std::string> miniatura(const std::string& ruta) const;

    // Each returns an empty text or the reason for refusing.
    std::string publicar(const std::string& sku, const std::string& version, const std::string& novedades);
    std::string publicarCenter(const std::string& version);

    // Adds the large test package of `mib` MiB to the catalogue (0 takes it
    // away); answers its path, digest and size.
    juce::var grande(std::uint64_t mib, std::string& error);

    void reiniciar();

    // What was published while running, to keep it across restarts.
    juce::var publicado() const;
    void restaurar(const juce::var& publicado);

    static std::string archivoDe(const PluginDemo& p, const std::string& version);
    static std::string rutaDeGrande(std::uint64_t mib);

private:
    std::shared_ptr<const Paquete> paqueteDe(const std::string& ruta, const DatosDeBundle& datos);
    DatosDeBundle datosDe(const PluginDemo& p, const std::string& version) const;
    std::shared_ptr<const Paquete> grandeDe(std::uint64_t mib);

    const juce::File carpetaDePlugins;
    mutable std::mutex cerrojo;
    std::vector<PluginDemo> plugins;
    std::string versionCenter;
    std::uint64_t mibGrande = 0;

    std::mutex cerrojoPaquetes;
    std::map<std::string, std::shared_ptr<const Paquete>> paquetes;
};

bool esVersionValida(const std::string& version);

} // namespace center
