#include "Plataforma/Resumen.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace center::plataforma
{

juce::String resumenSha256(const juce::File& archivo)
{
    juce::FileInputStream entrada(archivo);
    if (!entrada.openedOk())
        return {};

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> contexto(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (contexto == nullptr || EVP_DigestInit_ex(contexto.get(), EVP_sha256(), nullptr) != 1)
        return {};

    std::vector<char> bufer(1 << 20);
    for (;;)
    {
        const int n = entrada.read(bufer.data(), static_cast<int>(bufer.size()));
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(contexto.get(), bufer.data(), static_cast<size_t>(n)) != 1)
            return {};
    }
    if (entrada.getStatus().failed())
        return {};

    unsigned char resumen[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    if (EVP_DigestFinal_ex(contexto.get(), resumen, &largo) != 1)
        return {};
    return juce::String::toHexString(resumen, static_cast<int>(largo), 0).toLowerCase();
}

} // namespace center::plataforma
