#pragma once

#include <juce_core/juce_core.h>

namespace center::plataforma
{

// SHA-256 of a whole file as 64 lower-case hexadecimal digits; empty text when
// the file cannot be read. The system's own implementation: JUCE's reads 64
// bytes per call and is several times slower on large packages.
juce::String resumenSha256(const juce::File& archivo);

} // namespace center::plataforma
