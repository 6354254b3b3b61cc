#pragma once

#include "CarpetasAparte.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>

// Points every standard place of the program at a fresh folder of its own, so
// that no input ever reaches the user's real folders.
inline juce::File entornoDeFuzz(const char* nombre)
{
    const auto raiz =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile(juce::String(nombre) + "-" + juce::String(juce::Time::currentTimeMillis()) + "-" +
                          juce::String(juce::Random::getSystemRandom().nextInt()));
    raiz.deleteRecursively();
    // Gone again when the run ends normally; a finding leaves it to look at.
    static juce::File paraBorrar;
    paraBorrar = raiz;
    std::atexit([] { paraBorrar.deleteRecursively(false); });
    apuntarCarpetasA(raiz);
    return raiz;
}

// Stops the run as a finding: libFuzzer saves the input that did it.
#define EXIGIR(condicion)                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condicion))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "falla: %s (%s:%d)\n", #condicion, __FILE__, __LINE__);                     \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
