#include "Plataforma/Resumen.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

namespace center::plataforma
{

juce::String resumenSha256(const juce::File& archivo)
{
    juce::FileInputStream entrada(archivo);
    if (!entrada.openedOk())
        return {};

    BCRYPT_ALG_HANDLE algoritmo = nullptr;
    if (BCryptOpenAlgorithmProvider(&algoritmo, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return {};
    BCRYPT_HASH_HANDLE resumen = nullptr;
    juce::String texto;
    if (BCryptCreateHash(algoritmo, &resumen, nullptr, 0, nullptr, 0, 0) == 0)
    {
        std::vector<char> bufer(1 << 20);
        bool bien = true;
        for (;;)
        {
            const int n = entrada.read(bufer.data(), static_cast<int>(bufer.size()));
            if (n < 0)
                bien = false;
            if (n <= 0)
                break;
            if (BCryptHashData(resumen, reinterpret_cast<PUCHAR>(bufer.data()), static_cast<ULONG>(n), 0) !=
                0)
            {
                bien = false;
                break;
            }
        }
        unsigned char valor[32];
        if (bien && !entrada.getStatus().failed() && BCryptFinishHash(resumen, valor, sizeof(valor), 0) == 0)
            texto = juce::String::toHexString(valor, static_cast<int>(sizeof(valor)), 0).toLowerCase();
        BCryptDestroyHash(resumen);
    }
    BCryptCloseAlgorithmProvider(algoritmo, 0);
    return texto;
}

} // namespace center::plataforma
