#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// SHA-256 from the system's own cryptography: OpenSSL's libcrypto on Linux,
// bcrypt on Windows. JUCE's SHA256 is several times slower on large packages.
namespace center::plataforma
{

class ResumenSha256
{
public:
    ResumenSha256();
    ~ResumenSha256();
    ResumenSha256(const ResumenSha256&) = delete;
    ResumenSha256& operator=(const ResumenSha256&) = delete;

    // False when the system refused; the digest is then unusable.
    bool anadir(const void* datos, size_t tamano);

    // The digest in lower-case hexadecimal (64 digits); empty text when the
    // system refused at any step. Call once.
    juce::String terminar();

private:
    struct Estado;
    std::unique_ptr<Estado> estado;
};

} // namespace center::plataforma
