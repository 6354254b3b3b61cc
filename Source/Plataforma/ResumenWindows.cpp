#include "Plataforma/Resumen.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace center::plataforma
{

struct ResumenSha256::Estado
{
    BCRYPT_ALG_HANDLE algoritmo = nullptr;
    BCRYPT_HASH_HANDLE resumen = nullptr;
    // Windows allocates the hash object itself when given no buffer.
    bool bien = BCryptOpenAlgorithmProvider(&algoritmo, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
                BCryptCreateHash(algoritmo, &resumen, nullptr, 0, nullptr, 0, 0) >= 0;
    ~Estado()
    {
        if (resumen != nullptr)
            BCryptDestroyHash(resumen);
        if (algoritmo != nullptr)
            BCryptCloseAlgorithmProvider(algoritmo, 0);
    }
};

ResumenSha256::ResumenSha256() : estado(std::make_unique<Estado>()) {}

ResumenSha256::~ResumenSha256() = default;

bool ResumenSha256::anadir(const void* datos, size_t tamano)
{
    auto* p = static_cast<unsigned char*>(const_cast<void*>(datos));
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    while (estado->bien && tamano > 0)
    {
        const auto parte = static_cast<ULONG>(std::min<size_t>(tamano, std::numeric_limits<ULONG>::max()));
        estado->bien = BCryptHashData(estado->resumen, p, parte, 0) >= 0;
        p += parte;
        tamano -= parte;
    }
    return estado->bien;
}

juce::String ResumenSha256::terminar()
{
    unsigned char resumen[32];
    if (!estado->bien || BCryptFinishHash(estado->resumen, resumen, sizeof(resumen), 0) < 0)
        return {};
    estado->bien = false;
    return juce::String::toHexString(resumen, static_cast<int>(sizeof(resumen)), 0).toLowerCase();
}

} // namespace center::plataforma
