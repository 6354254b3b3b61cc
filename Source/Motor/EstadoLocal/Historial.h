#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What every job did, one JSON line each, in the user's data folder
// ("historial.jsonl", the older lines in "historial.1.jsonl" once it passes
// 1 MiB). Only what the user sees in the window: never an address or a token.
namespace center
{

struct EntradaDeHistorial
{
    juce::String origen; // "ventana" or "linea"
    juce::String accion; // instalar, actualizar, reinstalar, desinstalar, mover
    juce::String sku;    // the plug-in's sku ("" for an uninstall, which knows only the bundle)
    juce::String bundle;
    juce::String antes;   // the version in place before, "" when none
    juce::String despues; // the version in place after, "" when none
    juce::String carpeta; // where the job worked
    bool bien = false;
    juce::String mensaje; // the sentence of a failure
};

constexpr juce::int64 tamanoDelHistorial = 1 << 20;

juce::File archivoDelHistorial();

// Appends one line with the time; false when it could not be written.
bool anotarEnElHistorial(const EntradaDeHistorial& entrada, juce::Time hora = juce::Time::getCurrentTime());

// Every line that reads as an object, oldest first.
std::vector<juce::var> leerHistorial();

} // namespace center
