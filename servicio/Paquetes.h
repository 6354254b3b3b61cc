#pragma once

#include "Zip.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// The packages the service hands out: ZIP archives of demonstration VST3
// bundles, either built plug-ins or placeholders. Their bulk is filler
// generated on the fly (a fixed pseudo-random mebibyte repeated), so a package
// of any size is streamed without being held in memory, and the same package
// always has the same bytes and digest.
namespace center
{

struct Paquete
{
    ZipArmado zip;
    std::string sha256; // lower-case hex of the whole archive
    // Where in the archive a byte of the bundle's module file (Contents/<arch>/NAME.so)
    // lies, halfway through its data; 0 when the package has none.
    std::uint64_t enElModulo = 0;

    std::uint64_t tamano() const { return zip.tamano(); }

    // One contiguous piece of the archive starting at `desde`, at most `maximo`
    // bytes long; empty past the end.
    std::pair<const char*, std::size_t> trozo(std::uint64_t desde, std::size_t maximo) const;
};

struct DatosDeBundle
{
    std::string nombre;           // display name, as in the module information
    std::string bundle;           // folder name, "Name.vst3"
    std::string version;          // written into Contents/Resources/moduleinfo.json
    std::string carpetaEnPaquete; // folder holding the bundle inside the archive, or empty
    std::string subcategorias;    // VST3 sub-categories, e.g. "Fx|Dynamics"
    std::uint64_t relleno = 0;    // bytes of filler inside the bundle
    juce::File bundleReal;        // a built bundle packed as it is; none: a placeholder bundle
};

constexpr std::uint64_t bytesPorMiB = 1u << 20;

std::string sha256Hex(const std::string& datos);

// The module information file of a bundle in the layout the VST3 SDK writes.
std::string moduleinfo(const std::string& nombre, const std::string& version,
                       const std::string& subcategorias);

std::shared_ptr<const Paquete> armarPaqueteDeBundle(const DatosDeBundle& datos);

// The package of the application's installer (a labelled placeholder).
std::shared_ptr<const Paquete> armarPaqueteDeInstalador(const std::string& version);

// A thumbnail drawn for a plug-in: an SVG picture with its initials.
std::string miniaturaSvg(const std::string& sku, const std::string& nombre, const std::string& categoria);

} // namespace center
