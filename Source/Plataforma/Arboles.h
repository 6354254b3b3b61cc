#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Whole folder trees: deleting, copying and creating them. On Linux every walk
// goes through descriptors (a folder swapped for a link half-way is removed
// as a link, never followed), because these walks run as root in the elevated
// copy and in folders other users may write.
namespace center::plataforma
{

// Users, by number, whose entries a walk may touch; empty means anyone's.
using Duenos = std::vector<juce::int64>;

// The users whose leftovers this process may clean up: itself and, when it
// runs as the administrator on someone's behalf, that user too. Empty on
// Windows, where the file system's permissions decide.
Duenos duenosPropios();

// The owner of the entry itself (a link is not followed); nothing when it
// cannot be examined, or on Windows.
std::optional<juce::int64> duenoDe(const juce::File& ruta);

// Deletes a file, a link (never followed) or a folder with everything in it,
// depth first. Entries of users outside `duenos` are left where they are.
// Goes on after an entry that resists and reports false at the end.
bool borrarArbol(const juce::File& ruta, const Duenos& duenos = {});

// The most the elevated copy copies in one tree for someone, counting each file at the size it claims.
constexpr juce::int64 tamanoMaximoDeCopia = juce::int64{4} << 30;

// Copies the folder tree `origen` to `destino`, which must not exist yet:
// files and folders, hidden ones too; links are recreated as links. The copy
// fails at the first entry that cannot be copied, at devices and pipes, and at
// any entry of `origen` whose owner is not in `duenosDelOrigen`; what was made
// stays for the caller to delete.
// Made as the administrator, the copy belongs to root and has fixed modes
// (folders 0755, files 0644, or 0755 when the source file had any execute
// bit; never set-ID or sticky bits), set on each open entry before anything
// is written into it. On someone's behalf it also fails at any link and past
// `tamanoMaximoDeCopia`, and keeps the holes of sparse files.
bool copiarArbol(const juce::File& origen, const juce::File& destino, const Duenos& duenosDelOrigen = {});

// Creates a folder with any missing parents; as the administrator they have
// mode 0755.
bool crearCarpetas(const juce::File& carpeta);

} // namespace center::plataforma
