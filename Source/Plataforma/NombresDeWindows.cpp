/*
 * Tests one path segment against the Windows naming rules and words the first one it breaks. The
 * order picks the message when several apply: the ending, the colon, the other characters and last
 * the device names.
 */
#include "Plataforma/NombresDeWindows.h"

namespace center::plataforma
{

namespace
{
bool esDispositivo(const juce::String& segmento)
{
    // The part before the first dot, without the spaces Windows drops there.
    const auto base = segmento.upToFirstOccurrenceOf(".", false, false).trimEnd().toUpperCase();
    for (const char* nombre : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == nombre)
            return true;
    // "com1.txt" gives the base "COM1", four long with the digit 1, and is a device; "COM10" is
    // five long and passes.
    if (base.length() != 4 || !(base.startsWith("COM") || base.startsWith("LPT")))
        return false;
    const auto cifra = base[3];
    // COM0 and LPT0 are names like any other; the superscript digits are devices too.
    return (cifra >= '1' && cifra <= '9') || cifra == 0xb9 || cifra == 0xb2 || cifra == 0xb3;
}
} // namespace

std::optional<juce::String> problemaEnWindows(const juce::String& segmento)
{
    const auto prefijo = juce::String::fromUTF8("tiene un nombre que Windows ");
    if (segmento.endsWithChar('.') || segmento.endsWithChar(' '))
        return prefijo + juce::String::fromUTF8("no admite (termina en punto o en espacio)");
    if (segmento.containsChar(':'))
        return prefijo +
               juce::String::fromUTF8("no admite (con «:» escribiría en un flujo oculto de otro archivo)");
    for (auto p = segmento.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || juce::String("<>\"/\\|?*").containsChar(c))
            return prefijo + juce::String::fromUTF8("no admite (lleva un carácter reservado)");
    }
    // The message quotes the base in its own letter case: "con.txt" shows "(con)". An empty
    // segment breaks no rule and gets nothing.
    if (esDispositivo(segmento))
        return prefijo + juce::String::fromUTF8("reserva para un dispositivo (") +
               segmento.upToFirstOccurrenceOf(".", false, false).trimEnd() + ")";
    return std::nullopt;
}

} // namespace center::plataforma
