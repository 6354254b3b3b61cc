#pragma once

#include <juce_core/juce_core.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#endif

// A folder of the temporary folder that did not exist before and that no other
// process can be handed: tests run side by side in many processes, and JUCE's
// temporary name is looked up first and made later, in two steps.
inline juce::File carpetaNueva(const juce::String& prefijo)
{
    const auto temporal = juce::File::getSpecialLocation(juce::File::tempDirectory);
    // A test may point the temporary folder somewhere not made yet.
    if (!temporal.createDirectory())
        return {};
#ifdef _WIN32
    for (int intento = 0;; ++intento)
    {
        const auto carpeta = temporal.getChildFile(prefijo + "-" + juce::String(GetCurrentProcessId()) + "-" +
                                                   juce::String::toHexString(juce::Random().nextInt64()) +
                                                   juce::String(intento));
        // Fails when the name is taken: then another one.
        if (CreateDirectoryW(carpeta.getFullPathName().toWideCharPointer(), nullptr))
            return carpeta;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
#else
    std::string plantilla = temporal.getChildFile(prefijo + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp(plantilla.data()) == nullptr)
        return {};
    // As a folder made the usual way: some tests reach it as another user.
    ::chmod(plantilla.c_str(), 0755);
    return juce::File(juce::String::fromUTF8(plantilla.c_str()));
#endif
}
