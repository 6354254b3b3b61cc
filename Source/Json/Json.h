#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// JSON text that comes from outside the process: files, the page's messages,
// request bodies. JUCE's parser recurses once per level without a bound and
// decodes each half of an escaped surrogate pair on its own; everything is
// read here instead, so that a hostile nesting is refused before JUCE sees it
// and every character comes back as it was written.
namespace center
{

// Deeper than this is malformed: the program's own files and messages nest a
// handful of levels.
constexpr int profundidadMaximaJson = 48;

// The text made ready for JUCE's parser, scanned once without recursion:
// nothing when arrays and objects nest deeper than `profundidadMaxima`; else
// the text with every escaped surrogate pair written as its one character and
// every lone surrogate escape as U+FFFD.
std::optional<juce::String> prepararJson(const juce::String& texto,
                                         int profundidadMaxima = profundidadMaximaJson);

// Any JSON value; text that does not parse, or nests too deep, gives void.
juce::var analizarJson(const juce::String& texto);

// A message from the page. One that nests too deep is not read, but when its
// top level still names a call (`eventId` and the `payload`'s `resultId`),
// that call comes back with no name and no arguments, so that it is answered
// instead of left waiting; otherwise void.
juce::var analizarMensajeDeLaPagina(const juce::String& texto);

} // namespace center
