#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The names Windows refuses for a file or folder, or reads as something else.
// Plain rules, checked on every platform's build; the platform layer applies
// them on Windows (problemaDelNombre in Rutas.h).
namespace center::plataforma
{

// What is wrong with one path segment on Windows, as the end of a Spanish
// sentence about the entry ("tiene un nombre que Windows reserva …"); nothing
// when Windows takes it as it is. Refused: a final dot or space (Windows drops
// them, so "a." would be "a"), a colon (an NTFS stream: "x:oculto" writes into
// "x"), the other reserved characters < > " / \ | ? * and control characters,
// and the device names CON, PRN, AUX, NUL, COM1–COM9 and LPT1–LPT9, also with
// an extension ("con.txt") and in any letter case.
std::optional<juce::String> problemaEnWindows(const juce::String& segmento);

} // namespace center::plataforma
