#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// File-system calls whose exact behaviour the engine relies on.
namespace center::plataforma
{

// Renames a file or folder within its volume. Fails when something already
// exists at the target or when the source cannot be renamed (on Windows while
// a file inside is open).
bool renombrar(const juce::File& origen, const juce::File& destino);

// Copies one regular file, replacing none: the caller removes an existing
// target first. Keeps the file's permission bits, never set-ID or sticky bits
// (as root on Linux: 0755 with any execute bit, else 0644).
bool copiarArchivo(const juce::File& origen, const juce::File& destino);

// True when the path itself (not what it points to) is a symbolic link or a
// junction.
bool esEnlace(const juce::File& ruta);

// Recreates the symbolic link `origen` at `destino` with the same target.
bool copiarEnlace(const juce::File& origen, const juce::File& destino);

// Removes a file or an empty folder, or a link without following it.
bool borrarEntrada(const juce::File& ruta);

// What a file or folder is whatever its path's spelling (links, junctions,
// case, doubled separators): device and inode on Linux, volume serial and
// file index on Windows. Links on the way are followed.
struct Identidad
{
    juce::uint64 volumen = 0;
    juce::uint64 indice = 0;
    bool operator==(const Identidad& otra) const { return volumen == otra.volumen && indice == otra.indice; }
    bool operator!=(const Identidad& otra) const { return !(*this == otra); }
};

// Nothing when the path does not lead to anything.
std::optional<Identidad> identidadDe(const juce::File& ruta);

// Whether two paths reach one file or folder: by identity when both exist,
// else by their text as the file system reads it.
bool mismoArchivo(const juce::File& a, const juce::File& b);

} // namespace center::plataforma

namespace center::plataforma
{

// Replaces a file whole: the bytes go to a temporary file beside it, are
// flushed to the disk, and the temporary file is renamed over the target, so a
// crash leaves the old file or the new one. `soloUsuario` gives the file mode
// 0600 (the session and its key); otherwise the usual mode for new files.
bool reemplazarArchivo(const juce::File& destino, const void* datos, size_t tamano, bool soloUsuario = false);

// The bytes of a regular file: opened without following a link at its name and
// checked once open, so that a pipe, a socket, a device, a folder or a link
// reads as absent and never blocks. Nothing too when it cannot be read whole
// or holds more than `maximo` bytes.
std::optional<juce::MemoryBlock> leerArchivoRegular(const juce::File& archivo, size_t maximo);

} // namespace center::plataforma
