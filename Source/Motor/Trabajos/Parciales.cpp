/*
 * Names the partial file of a download and clears out old ones. Both halves share the "nuevo-"
 * prefix and the extensions, so the cleanup can read back from a file's name the key that
 * archivoParcial put there.
 */
#include "Motor/Trabajos/Parciales.h"

namespace center
{
namespace
{
constexpr juce::int64 vidaDeUnParcialMs = 7LL * 24 * 60 * 60 * 1000;
// Longer than a transfer goes without writing (a stall, the wait between
// attempts, a connection set-up): a partial file changed this recently may be
// another copy's download under way.
constexpr juce::int64 parcialEnUsoMs = 2LL * 60 * 1000;
} // namespace

bool esDigesto(const juce::String& texto)
{
    return texto.length() == 64 && texto.containsOnly("0123456789abcdef");
}

juce::File archivoParcial(const EncargoDeDescarga& encargo)
{
    const auto carpeta = encargo.carpetaDeParciales == juce::File() ? encargo.destino.getParentDirectory()
                                                                    : encargo.carpetaDeParciales;
    // A digest ties the partial to exact content; without one, the destination's name, stripped of
    // separators and other characters, is the key.
    const auto clave = esDigesto(encargo.sha256)
                           ? encargo.sha256
                           : encargo.destino.getFileName().retainCharacters(
                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_. ");
    return carpeta.getChildFile("nuevo-" + clave + extensionDeParcial);
}

void limpiarParciales(const juce::File& carpeta, const juce::StringArray& enUso)
{
    const auto ahora = juce::Time::getCurrentTime();
    for (const auto& entrada :
         juce::RangedDirectoryIterator(carpeta, false, "nuevo-*", juce::File::findFiles))
    {
        const auto archivo = entrada.getFile();
        const auto extension = archivo.getFileExtension();
        if (extension != extensionDeParcial && extension != extensionDeValidador)
            continue;
        const auto clave =
            archivo.getFileNameWithoutExtension().fromFirstOccurrenceOf("nuevo-", false, false);
        // A validator is judged by its partial's age, so the pair goes together; with the partial
        // gone, the time reads as the epoch and the validator goes too.
        const auto parcial = archivo.withFileExtension(extensionDeParcial);
        const auto edad = (ahora - parcial.getLastModificationTime()).inMilliseconds();
        // Unlisted and three minutes old goes; listed and three days old stays; eight days old
        // goes either way.
        if (edad > vidaDeUnParcialMs || (!enUso.contains(clave) && edad > parcialEnUsoMs))
            archivo.deleteFile();
    }
}

} // namespace center
