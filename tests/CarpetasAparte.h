#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <utility>

// Points every standard place of the program (home, configuration, runtime and
// temporary folders, the computer-wide VST3 folder) at a folder of its own
// under `raiz`, so that nothing run there reaches the user's real folders.
inline void apuntarCarpetasA(const juce::File& raiz)
{
    for (const auto& [variable, carpeta] : {std::pair<const char*, const char*>{"HOME", "casa"},
                                            {"XDG_CONFIG_HOME", "config"},
                                            {"XDG_RUNTIME_DIR", "runtime"},
                                            {"TMPDIR", "tmp"},
                                            {"VELMORAND_VST3_SISTEMA", "sistema"}})
    {
        raiz.getChildFile(carpeta).createDirectory();
        ::setenv(variable, raiz.getChildFile(carpeta).getFullPathName().toRawUTF8(), 1);
    }
}
