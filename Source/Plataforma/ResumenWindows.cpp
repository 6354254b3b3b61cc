/*
 * Keeps the running digest in a CNG hash object, with one flag that records the first failure and
 * makes the final text empty.
 */
#include "Plataforma/Resumen.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace center::plataforma
{

struct ResumenSha256::Estado
{
    BCRYPT_ALG_HANDLE algoritmo = nullptr;
    BCRYPT_HASH_HANDLE resumen = nullptr;
    bool bien = false;

    Estado()
    {
        // The hash is created only if the provider opened; a handle that was not obtained stays
        // null for the destructor.
        bien = BCryptOpenAlgorithmProvider(&algoritmo, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
               BCryptCreateHash(algoritmo, &resumen, nullptr, 0, nullptr, 0, 0) == 0;
    }

    ~Estado()
    {
        // The hash goes before the provider it was created from.
        if (resumen != nullptr)
            BCryptDestroyHash(resumen);
        if (algoritmo != nullptr)
            BCryptCloseAlgorithmProvider(algoritmo, 0);
    }
};

ResumenSha256::ResumenSha256() : estado(std::make_unique<Estado>()) {}

ResumenSha256::~ResumenSha256() = default;

void ResumenSha256::anadir(const void* datos, size_t cuantos)
{
    // BCryptHashData takes at most 4 GiB per call.
    auto* p = static_cast<PUCHAR>(const_cast<void*>(datos));
    while (estado->bien && cuantos > 0)
    {
        // Pieces of at most 1 GiB keep the cast to ULONG exact: 2.5 GiB goes in as 1, 1 and 0.5.
        const auto trozo = static_cast<ULONG>(std::min<size_t>(cuantos, 1u << 30));
        estado->bien = BCryptHashData(estado->resumen, p, trozo, 0) == 0;
        p += trozo;
        cuantos -= trozo;
    }
}

juce::String ResumenSha256::terminar()
{
    unsigned char valor[32];
    const bool bien = estado->bien && BCryptFinishHash(estado->resumen, valor, sizeof(valor), 0) == 0;
    // A finished hash object cannot be used again, so the next digest gets a new one.
    estado = std::make_unique<Estado>();
    return bien ? juce::String::toHexString(valor, static_cast<int>(sizeof(valor)), 0).toLowerCase()
                : juce::String();
}

} // namespace center::plataforma
