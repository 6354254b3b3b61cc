#pragma once

#include <juce_core/juce_core.h>

namespace center
{

// SHA-256 of a whole file as 64 lower-case hexadecimal digits; empty text when
// the file cannot be read.
juce::String resumenSha256(const juce::File& archivo);

} // namespace center
