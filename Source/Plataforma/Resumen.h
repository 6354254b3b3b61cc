#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace center::plataforma
{

// SHA-256 of a whole file as 64 lower-case hexadecimal digits; empty text when
// the file cannot be read. The system's own implementation: JUCE's reads 64
// bytes per call and is several times slower on large packages.
juce::String resumenSha256(const juce::File& archivo);

// SHA-256 of bytes given piece by piece, as they are written.
class ResumenSha256
{
public:
    ResumenSha256();
    ~ResumenSha256();
    ResumenSha256(const ResumenSha256&) = delete;
    ResumenSha256& operator=(const ResumenSha256&) = delete;

    void anadir(const void* datos, size_t cuantos);
    // 64 lower-case hexadecimal digits; empty when the system failed on the way.
    // The digest starts again empty afterwards.
    juce::String terminar();

private:
    struct Estado;
    std::unique_ptr<Estado> estado;
};

} // namespace center::plataforma
