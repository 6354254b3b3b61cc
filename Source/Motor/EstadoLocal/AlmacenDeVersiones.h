#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

// Where replaced and turned-off bundles wait: a folder in the user's data
// folder, outside every plug-in folder (hosts search those recursively), and
// so on the same file system as the user's own plug-in folder as a rule.
//
//   versiones/guardadas/NAME.vst3/MILLISECONDS/NAME.vst3   a replaced version
//   versiones/desactivadas/NAME.vst3/NAME.vst3             a turned-off bundle
//   versiones/desactivadas/NAME.vst3/carpeta.txt           the folder it came from
//
// An entry is whole once its bundle is under its own name; entries are made
// under a ".parcial" name and renamed, and anything else found is ignored.
namespace center
{

juce::File carpetaDelAlmacen();

// Root's store, for the computer-wide folders, laid out the same way and
// written only by the elevated copy (no "carpeta.txt": a bundle turned off
// there goes back to the computer-wide folder). None on Windows yet.
juce::File carpetaDelAlmacenDelEquipo();

// One kept version of a bundle.
struct VersionGuardada
{
    juce::String bundle, version;
    juce::File ruta; // the stored bundle itself
    juce::int64 cuando = 0;
    juce::int64 bytes = 0;
};

// The kept versions of one bundle name, newest first.
std::vector<VersionGuardada> versionesGuardadas(const juce::String& bundle,
                                                const juce::File& base = carpetaDelAlmacen());

// Every kept version, newest first.
std::vector<VersionGuardada> todasLasGuardadas(const juce::File& base = carpetaDelAlmacen());

// Where a bundle that is about to be replaced goes: a new entry's path (with
// `crear`, the bundle's folder in the store is made; the entry is not).
// Nothing when the name is not a bundle's or the folder cannot be made.
std::optional<juce::File> lugarParaGuardar(const juce::String& bundle,
                                           const juce::File& base = carpetaDelAlmacen(), bool crear = true);

// Moves `bundle` (set aside in its plug-in folder) to `destino`, a path from
// `lugarParaGuardar`: one rename on the same file system, else a copy under a
// temporary name and a rename. False when it could not be kept; then
// `bundle` is where it was. As the administrator on someone's behalf only a
// bundle of root's is kept.
bool guardarBundle(const juce::File& bundle, const juce::File& destino);

// The bound on the kept versions' total size, in bytes (the configuration's,
// else `limitePorDefecto`). Turned-off bundles do not count and are never
// deleted.
constexpr juce::int64 limitePorDefecto = juce::int64{2} << 30;
juce::int64 limiteDelAlmacen();

// A move into or out of the store cut short is put right as one in a plug-in
// folder is: a bundle set aside in an entry takes its name again.
void repararAlmacen(const juce::File& base = carpetaDelAlmacen());

// Deletes what is not wanted (after `repararAlmacen`): older copies of a
// version kept again, beyond the two newest versions of each bundle,
// then the oldest until the total is within `limite`, and half-made or empty
// entries.
void podarAlmacen(const juce::File& base = carpetaDelAlmacen(), juce::int64 limite = limiteDelAlmacen());

// Turned-off bundles, in either store.
juce::File lugarDesactivado(const juce::String& bundle, const juce::File& base = carpetaDelAlmacen());
bool estaDesactivadoEn(const juce::String& bundle, const juce::File& base);
bool estaDesactivado(const juce::String& bundle);
// The store that holds it turned off, or nothing.
std::optional<juce::File> almacenDelDesactivado(const juce::String& bundle);
juce::StringArray bundlesDesactivados();
// The folder a bundle turned off in the user's store came from (empty when
// not known).
juce::String carpetaDeOrigen(const juce::String& bundle);
bool anotarCarpetaDeOrigen(const juce::String& bundle, const juce::String& carpeta);

// For the `estado` document: {"desactivados": [NAME…], "guardadas": {NAME:
// [VERSION…], newest first}}, each bundle's versions from the store that
// serves where it is installed (root's when `enElEquipo` says so).
juce::var documentoDelAlmacen(const std::function<bool(const juce::String& bundle)>& enElEquipo);

} // namespace center
