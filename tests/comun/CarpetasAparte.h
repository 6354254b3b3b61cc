#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <utility>

// Every standard place of the program (home, configuration, runtime and
// temporary folders, the computer-wide VST3 folder): the variable that moves
// it and the name of its folder under a test's root.
struct CarpetaAparte
{
    const char* variable;
    const char* carpeta;
};
inline constexpr CarpetaAparte carpetasAparte[] = {
    {"HOME", "casa"},  {"XDG_CONFIG_HOME", "config"},         {"XDG_RUNTIME_DIR", "runtime"},
    {"TMPDIR", "tmp"}, {"VELMORAND_VST3_SISTEMA", "sistema"},
};

#ifndef _WIN32
// Points every one of them at a folder of its own under `raiz`, so that
// nothing run there reaches the user's real folders.
inline void apuntarCarpetasA(const juce::File& raiz)
{
    for (const auto& [variable, carpeta] : carpetasAparte)
    {
        raiz.getChildFile(carpeta).createDirectory();
        ::setenv(variable, raiz.getChildFile(carpeta).getFullPathName().toRawUTF8(), 1);
    }
    // The user's cache folder (the work folder's fallback) is then the one under HOME.
    ::unsetenv("XDG_CACHE_HOME");
}
#endif
