#include "Plataforma/Proteccion.h"

#include <windows.h>

#include <dpapi.h>

namespace center::plataforma
{

namespace
{
// Copies what Windows gave and frees its buffer, wiping it first: it may hold
// the plain session.
juce::MemoryBlock tomar(DATA_BLOB& salida, bool borrar)
{
    juce::MemoryBlock bloque(salida.pbData, salida.cbData);
    if (borrar && salida.pbData != nullptr)
        SecureZeroMemory(salida.pbData, salida.cbData);
    LocalFree(salida.pbData);
    return bloque;
}
} // namespace

std::optional<juce::MemoryBlock> proteger(const juce::MemoryBlock& claro, const juce::String& descripcion)
{
    DATA_BLOB entrada{static_cast<DWORD>(claro.getSize()),
                      static_cast<BYTE*>(const_cast<void*>(claro.getData()))};
    DATA_BLOB salida{};
    // Bound to this user on this computer (no machine-wide flag), no extra
    // entropy, and never any dialog.
    if (!CryptProtectData(&entrada, descripcion.toWideCharPointer(), nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &salida))
        return std::nullopt;
    return tomar(salida, false);
}

std::optional<juce::MemoryBlock> desproteger(const juce::MemoryBlock& protegido, const juce::String&)
{
    // Windows keeps the description inside the blob; it is not asked for back.
    if (protegido.getSize() == 0)
        return std::nullopt;
    DATA_BLOB entrada{static_cast<DWORD>(protegido.getSize()),
                      static_cast<BYTE*>(const_cast<void*>(protegido.getData()))};
    DATA_BLOB salida{};
    if (!CryptUnprotectData(&entrada, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &salida))
        return std::nullopt;
    return tomar(salida, true);
}

} // namespace center::plataforma
