#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A folder written only beneath itself. Every place inside it is a list of
// steps, each one checked and walked from the folder's descriptor without
// following links, so no name given from outside can reach anything else.
namespace center::plataforma
{

// A step that may stand in a path beneath a folder: not empty, not "." or
// "..", without "/", "\", NUL or other control characters.
bool esPasoValido(const juce::String& paso);

// Whether `nombre` is a temporary file `Recinto::escribir` makes (left behind
// when a process stops halfway).
bool esTemporalDeRecinto(const juce::String& nombre);

struct EstadoDeArchivo
{
    juce::int64 tamano = 0;
    juce::int64 modificado = 0; // nanoseconds since the epoch
};

class Recinto
{
public:
    // The folder at `carpeta` (made with its parents when missing); nothing
    // when it cannot be opened as a folder.
    static std::unique_ptr<Recinto> abrir(const juce::File& carpeta);
    ~Recinto();

    Recinto(const Recinto&) = delete;
    Recinto& operator=(const Recinto&) = delete;

    juce::File carpeta() const;

    enum class Candado
    {
        tomado,    // this object holds it now (also when it already did)
        ocupado,   // another holds it
        imposible, // its file cannot be made or opened
    };

    // Takes the folder's lock, held by the file at `pasos` inside it, without
    // waiting. Let go when the object goes.
    Candado tomarCandado(const juce::StringArray& pasos);

    // The regular file at `pasos` (a link or anything else reads as absent).
    std::optional<EstadoDeArchivo> estado(const juce::StringArray& pasos) const;

    // Makes every step of `pasos` a folder where missing.
    bool crearCarpetas(const juce::StringArray& pasos);

    // Renames the file at `origen` over `destino`, making the destination's
    // folders first: the old file or the new one, never half of either.
    bool mover(const juce::StringArray& origen, const juce::StringArray& destino);

    // Replaces the file at `pasos` whole with `datos` (a temporary name in
    // the same folder, flushed, then renamed).
    bool escribir(const juce::StringArray& pasos, const void* datos, size_t tamano);

    // The bytes of the regular file at `pasos`; nothing past `maximo` bytes.
    std::optional<juce::MemoryBlock> leer(const juce::StringArray& pasos, size_t maximo) const;

    // Every byte of the regular file at `pasos`, in pieces; false when it
    // could not be read whole.
    bool recorrer(const juce::StringArray& pasos,
                  const std::function<void(const char*, size_t)>& trozo) const;

    // Removes the file at `pasos`.
    bool borrar(const juce::StringArray& pasos);

    // The regular files beneath the folder `pasos`, each as its steps below
    // it; folders emptied by `borrar` may be removed with `quitarVacias`.
    std::vector<juce::StringArray> archivos(const juce::StringArray& pasos) const;

    // Removes the empty folders beneath `pasos` (not `pasos` itself).
    void quitarVacias(const juce::StringArray& pasos);

private:
    struct Impl;
    explicit Recinto(std::unique_ptr<Impl> i);
    std::unique_ptr<Impl> impl;
};

} // namespace center::plataforma
