/*
 * Keeps the running digest in an OpenSSL context whose first failure sticks: later pieces are
 * skipped and the final text is empty.
 */
#include "Plataforma/Resumen.h"

#include <openssl/evp.h>

namespace center::plataforma
{

struct ResumenSha256::Estado
{
    EVP_MD_CTX* contexto = EVP_MD_CTX_new();
    bool bien = contexto != nullptr && EVP_DigestInit_ex(contexto, EVP_sha256(), nullptr) == 1;

    ~Estado() { EVP_MD_CTX_free(contexto); }
};

ResumenSha256::ResumenSha256() : estado(std::make_unique<Estado>()) {}

ResumenSha256::~ResumenSha256() = default;

void ResumenSha256::anadir(const void* datos, size_t cuantos)
{
    if (estado->bien && cuantos > 0)
        estado->bien = EVP_DigestUpdate(estado->contexto, datos, cuantos) == 1;
}

juce::String ResumenSha256::terminar()
{
    unsigned char resumen[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    const bool bien = estado->bien && EVP_DigestFinal_ex(estado->contexto, resumen, &largo) == 1;
    // A finished context takes no more data without a new start, so a fresh state replaces it,
    // which also clears an earlier failure.
    estado = std::make_unique<Estado>();
    return bien ? juce::String::toHexString(resumen, static_cast<int>(largo), 0).toLowerCase()
                : juce::String();
}

} // namespace center::plataforma
