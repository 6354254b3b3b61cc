#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Builds ZIP packages for the tests, hostile ones included.
struct ContenidoDeZip
{
    juce::String nombre; // the name stored in the archive
    juce::String texto;  // the entry's content
    juce::File enlace;   // when set: a symbolic link to this path is stored
};

inline bool escribirZip(const juce::File& zip, const std::vector<ContenidoDeZip>& contenidos)
{
    juce::ZipFile::Builder constructor;
    juce::TemporaryFile enlaces;
    enlaces.getFile().createDirectory();
    int n = 0;
    for (const auto& c : contenidos)
    {
        if (c.enlace != juce::File())
        {
            auto enlace = enlaces.getFile().getChildFile("enlace" + juce::String(n++));
            if (!c.enlace.createSymbolicLink(enlace, true))
                return false;
            constructor.addFile(enlace, 0, c.nombre);
        }
        else
        {
            constructor.addEntry(
                new juce::MemoryInputStream(c.texto.toRawUTF8(), c.texto.getNumBytesAsUTF8(), true), 6,
                c.nombre, juce::Time::getCurrentTime());
        }
    }
    zip.deleteFile();
    juce::FileOutputStream salida(zip);
    return salida.openedOk() && constructor.writeToStream(salida, nullptr);
}

// The smallest plausible bundle: a module description and a binary.
inline std::vector<ContenidoDeZip> bundleDePrueba(const juce::String& carpeta,
                                                  const juce::String& version = "1.0.0")
{
    return {{carpeta + "/Contents/Resources/moduleinfo.json", "{\"Version\": \"" + version + "\"}", {}},
            {carpeta + "/Contents/x86_64-linux/Plug.so", "binario " + version, {}}};
}
