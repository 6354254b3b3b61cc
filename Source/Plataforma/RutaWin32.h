#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The form of a path the Windows half's own file calls pass to Win32.
namespace center::plataforma
{

// A full path in the \\?\ form, which the file system takes as it is, past
// the old limit of 260 characters (a bundle deep inside a long user folder);
// a drive root "D:" is the root "D:\", not the drive's current folder. The
// file class's paths are already absolute with backslashes only, as that
// form needs; anything else is passed as it is.
inline std::wstring rutaWin32(const juce::File& ruta)
{
    auto texto = ruta.getFullPathName();
    if (texto.length() == 2 && texto[1] == ':')
        texto << '\\';
    if (texto.length() >= 3 && texto[1] == ':' && texto[2] == '\\')
        return L"\\\\?\\" + std::wstring(texto.toWideCharPointer());
    if (texto.startsWith("\\\\") && !texto.startsWith("\\\\?\\") && !texto.startsWith("\\\\.\\"))
        return L"\\\\?\\UNC\\" + std::wstring(texto.substring(2).toWideCharPointer());
    return texto.toWideCharPointer();
}

} // namespace center::plataforma
