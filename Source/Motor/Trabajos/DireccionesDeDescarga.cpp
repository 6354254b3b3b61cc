/*
 * Decides which addresses a download may ask for and prepares the request. `esDireccionDeDescarga`
 * judges the form of an address, `resolverDireccion` completes a redirect's target, and
 * `esRedireccionPermitida` judges the hop by the hosts as written. Since a name may still lead to
 * an internal address, `peticionPara` can add a check on the IP itself. Both checks share
 * `esHostInterno`, which reads IPv4 and IPv6 literals in their various spellings.
 */
#include "Motor/Trabajos/DireccionesDeDescarga.h"

#include <array>
#include <optional>
#include <vector>

namespace center
{

// Works on UTF-8 bytes, so one letter may give several escapes: "ñ" becomes "%C3%B1" and a space
// "%20". A "%" already there is left alone, so an escaped address is not escaped twice.
juce::String direccionParaPedir(const juce::String& direccion)
{
    juce::String resultado;
    for (auto* p = direccion.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte <= 0x20 || byte >= 0x7f)
            resultado << '%'
                      << juce::String::toHexString(static_cast<int>(byte)).toUpperCase().paddedLeft('0', 2);
        else
            resultado << static_cast<char>(byte);
    }
    return resultado;
}

bool esDireccionDeDescarga(const juce::String& direccion)
{
    // The HTTP client would also read local files and speak FTP, LDAP, SMB...
    // for whatever scheme it is given: only the scheme itself (in any case),
    // then "//" and a host made of printable characters.
    const auto dosPuntos = direccion.indexOfChar(':');
    if (dosPuntos <= 0)
        return false;
    const auto esquema = direccion.substring(0, dosPuntos);
    if (!esquema.equalsIgnoreCase("http") && !esquema.equalsIgnoreCase("https"))
        return false;
    const auto resto = direccion.substring(dosPuntos + 1);
    if (!resto.startsWith("//"))
        return false;
    // The host part ends at the first "/", "?" or "#". A backslash in it is refused because some
    // URL readers take it for a slash and would see a different host.
    const auto autoridad = resto.substring(2)
                               .upToFirstOccurrenceOf("/", false, false)
                               .upToFirstOccurrenceOf("?", false, false)
                               .upToFirstOccurrenceOf("#", false, false);
    if (autoridad.isEmpty() || autoridad.containsChar('\\'))
        return false;
    for (auto c : autoridad)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

// For a base path "/x/y?z", the target "w" gives "/x/w", "?q" gives "/x/y?q" and "/r" replaces the
// whole path; a target starting with "//" keeps only the scheme.
juce::String resolverDireccion(const juce::String& base, const juce::String& destino)
{
    const auto dosPuntos = destino.indexOfChar(':');
    const auto primerCorte = destino.indexOfAnyOf("/?#");
    // A colon counts as the end of a scheme only before any "/", "?" or "#": "a/b:c" is a relative
    // path.
    if (dosPuntos > 0 && (primerCorte < 0 || dosPuntos < primerCorte))
        return destino; // has a scheme of its own
    const auto esquema = base.upToFirstOccurrenceOf(":", false, false);
    if (destino.startsWith("//"))
        return esquema + ":" + destino;
    const auto resto = base.fromFirstOccurrenceOf("://", false, false);
    const auto finAutoridad = resto.indexOfAnyOf("/?#");
    const auto origen = esquema + "://" + (finAutoridad < 0 ? resto : resto.substring(0, finAutoridad));
    if (destino.startsWith("/"))
        return origen + destino;
    const auto ruta = finAutoridad < 0 ? juce::String("/")
                                       : resto.substring(finAutoridad)
                                             .upToFirstOccurrenceOf("?", false, false)
                                             .upToFirstOccurrenceOf("#", false, false);
    if (destino.startsWith("?"))
        return origen + ruta + destino;
    return origen + ruta.upToLastOccurrenceOf("/", true, false) + destino;
}

namespace
{
// An IPv4 address as inet_aton reads it (and so the HTTP client): one to four
// parts, each decimal, octal (leading 0) or hex (0x), the last filling the rest.
std::optional<juce::uint32> ipv4De(const juce::String& host)
{
    const auto partes = juce::StringArray::fromTokens(host, ".", "");
    if (partes.isEmpty() || partes.size() > 4)
        return std::nullopt;
    juce::uint64 valores[4] = {};
    for (int i = 0; i < partes.size(); ++i)
    {
        auto parte = partes[i];
        int base = 10;
        if (parte.startsWithIgnoreCase("0x"))
        {
            base = 16;
            parte = parte.substring(2);
        }
        else if (parte.length() > 1 && parte.startsWithChar('0'))
        {
            base = 8;
            parte = parte.substring(1);
        }
        // An empty part, as in "1..2", is no address, but a bare "0x" reads as zero.
        if (parte.isEmpty() && base != 16)
            return std::nullopt;
        juce::uint64 v = 0;
        for (auto c : parte)
        {
            const int d = juce::CharacterFunctions::getHexDigitValue(c);
            // The digit must fit the base, so "08" is refused. Testing `v` before it is multiplied
            // keeps it far inside 64 bits, however long the part is.
            if (d < 0 || d >= base || v > 0xffffffffULL)
                return std::nullopt;
            v = v * static_cast<juce::uint64>(base) + static_cast<juce::uint64>(d);
        }
        valores[i] = v;
    }
    const int n = partes.size();
    for (int i = 0; i < n - 1; ++i)
        if (valores[i] > 255)
            return std::nullopt;
    // The last part covers the bytes the others leave: with two parts it has 24 bits, so "127.1"
    // is 127 in the top byte and 1 below, 0x7f000001. With four parts its limit is 255.
    const juce::uint64 limiteDelUltimo = n == 1 ? 0xffffffffULL : (1ULL << (8 * (5 - n))) - 1;
    if (valores[n - 1] > limiteDelUltimo)
        return std::nullopt;
    juce::uint64 total = valores[n - 1];
    for (int i = 0; i < n - 1; ++i)
        total |= valores[i] << (8 * (3 - i));
    return static_cast<juce::uint32>(total);
}

bool esIpv4Interna(juce::uint32 a)
{
    // Compares only the leading `bits`. With 12 of them, 0xac1fffff still matches 0xac100000, as
    // both shift to 0xac1, while 0xac200000 gives 0xac2 and does not.
    const auto en = [a](juce::uint32 red, int bits) { return (a >> (32 - bits)) == (red >> (32 - bits)); };
    return en(0x00000000, 8) || en(0x7f000000, 8) || en(0x0a000000, 8) || en(0xac100000, 12) ||
           en(0xc0a80000, 16) || en(0xa9fe0000, 16) || en(0x64400000, 10);
}

// The sixteen bytes of an IPv6 address ("::" once, an IPv4 tail allowed, a
// zone "%..." dropped); nothing for anything else.
std::optional<std::array<juce::uint8, 16>> ipv6De(juce::String texto)
{
    texto = texto.upToFirstOccurrenceOf("%", false, false);
    if (!texto.containsChar(':'))
        return std::nullopt;
    // Groups before and after the "::" are kept apart, since the number of zeros between them is
    // known only once both sides are read.
    std::vector<juce::uint16> antes, despues;
    bool hayHueco = false;
    auto leer = [](const juce::String& trozo, std::vector<juce::uint16>& grupos, bool ultimo) -> bool
    {
        if (trozo.isEmpty())
            return true;
        const auto partes = juce::StringArray::fromTokens(trozo, ":", "");
        for (int i = 0; i < partes.size(); ++i)
        {
            const auto& p = partes[i];
            // A dotted tail may only be the last piece of the last run. Four parts are demanded
            // because `ipv4De` also takes shorter forms such as "127.1".
            if (ultimo && i == partes.size() - 1 && p.containsChar('.'))
            {
                const auto v4 = ipv4De(p);
                if (!v4 || juce::StringArray::fromTokens(p, ".", "").size() != 4)
                    return false;
                grupos.push_back(static_cast<juce::uint16>(*v4 >> 16));
                grupos.push_back(static_cast<juce::uint16>(*v4 & 0xffff));
                continue;
            }
            if (p.isEmpty() || p.length() > 4 || !p.containsOnly("0123456789abcdefABCDEF"))
                return false;
            grupos.push_back(static_cast<juce::uint16>(p.getHexValue32()));
        }
        return true;
    };
    const auto hueco = texto.indexOf("::");
    if (hueco >= 0)
    {
        hayHueco = true;
        // The search starts one character further on, so ":::" is refused as well as a second "::"
        // later.
        if (texto.indexOf(hueco + 1, "::") >= 0)
            return std::nullopt;
        if (!leer(texto.substring(0, hueco), antes, false) ||
            !leer(texto.substring(hueco + 2), despues, true))
            return std::nullopt;
    }
    else if (!leer(texto, antes, true))
        return std::nullopt;
    const auto total = antes.size() + despues.size();
    // Without a gap there must be exactly eight groups; with one, at most seven, as the gap stands
    // for at least one group.
    if (total > 8 || (!hayHueco && total != 8) || (hayHueco && total == 8))
        return std::nullopt;
    std::array<juce::uint8, 16> bytes{};
    size_t i = 0;
    for (auto g : antes)
    {
        bytes[i++] = static_cast<juce::uint8>(g >> 8);
        bytes[i++] = static_cast<juce::uint8>(g & 0xff);
    }
    // The groups after the gap are aligned to the end: two of them start at byte 12, and what lies
    // between stays zero.
    i = 16 - 2 * despues.size();
    for (auto g : despues)
    {
        bytes[i++] = static_cast<juce::uint8>(g >> 8);
        bytes[i++] = static_cast<juce::uint8>(g & 0xff);
    }
    return bytes;
}

bool esIpv6Interna(const std::array<juce::uint8, 16>& b)
{
    bool ceros = true;
    for (size_t i = 0; i < 10; ++i)
        ceros = ceros && b[i] == 0;
    // Mapped (::ffff:a.b.c.d) and compatible (::a.b.c.d) IPv4 addresses: as the IPv4 one.
    if (ceros && ((b[10] == 0xff && b[11] == 0xff) || (b[10] == 0 && b[11] == 0)))
    {
        const auto v4 =
            (juce::uint32(b[12]) << 24) | (juce::uint32(b[13]) << 16) | (juce::uint32(b[14]) << 8) | b[15];
        return esIpv4Interna(v4) || (b[10] == 0 && v4 <= 1); // "::" and "::1"
    }
    // The masks compare leading bits only: 0xfc and 0xfd both pass the first test, and the other
    // two together take every second byte from 0x80 up after 0xfe.
    return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) ||
           (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0);
}

// Narrower than `esHostInterno`: only the machine itself, not its network. Expects the host in
// lower case, as `hostDe` returns it.
bool esLoopback(const juce::String& host)
{
    if (host == "localhost" || host.endsWith(".localhost"))
        return true;
    if (const auto v4 = ipv4De(host))
        return (*v4 >> 24) == 127;
    if (const auto v6 = ipv6De(host))
    {
        bool ceros = true;
        for (size_t i = 0; i < 10; ++i)
            ceros = ceros && (*v6)[i] == 0;
        const bool mapeada = ceros && (*v6)[10] == 0xff && (*v6)[11] == 0xff;
        return (ceros && (*v6)[10] == 0 && (*v6)[11] == 0 && (*v6)[12] == 0 && (*v6)[13] == 0 &&
                (*v6)[14] == 0 && (*v6)[15] == 1) ||
               (mapeada && (*v6)[12] == 127);
    }
    return false;
}
} // namespace

// User data is cut before the port because it may hold a colon of its own: "//u:p@Host.:80/x"
// becomes "Host.:80", then "Host.", and finally "host". An IPv6 host loses its brackets but keeps
// its colons.
juce::String hostDe(const juce::String& direccion)
{
    auto autoridad = direccion.fromFirstOccurrenceOf("//", false, false)
                         .upToFirstOccurrenceOf("/", false, false)
                         .upToFirstOccurrenceOf("?", false, false)
                         .upToFirstOccurrenceOf("#", false, false)
                         .fromLastOccurrenceOf("@", false, false);
    juce::String host;
    if (autoridad.startsWithChar('['))
        host = autoridad.substring(1).upToFirstOccurrenceOf("]", false, false);
    else
        host = autoridad.containsChar(':') ? autoridad.upToLastOccurrenceOf(":", false, false) : autoridad;
    host = host.toLowerCase();
    if (host.endsWithChar('.'))
        host = host.dropLastCharacters(1);
    return host;
}

// An empty host counts as internal, so an address whose host cannot be read is not taken for an
// outside one. Any other name gives false without being looked up; its IP can be judged by
// `aceptaDestino`.
bool esHostInterno(const juce::String& host)
{
    if (host.isEmpty() || host == "localhost" || host.endsWith(".localhost"))
        return true;
    if (const auto v4 = ipv4De(host))
        return esIpv4Interna(*v4);
    if (const auto v6 = ipv6De(host))
        return esIpv6Interna(*v6);
    return false;
}

// No watch is needed when the host stays the same or the start is this machine. Ports play no
// part, because `hostDe` drops them.
bool debeVigilarseElDestino(const juce::String& desde, const juce::String& hacia)
{
    const auto origen = hostDe(desde);
    return !esLoopback(origen) && hostDe(hacia) != origen;
}

// An internal host may be reached from itself or from this machine, but not by a redirect from any
// other host.
bool esRedireccionPermitida(const juce::String& desde, const juce::String& hacia)
{
    const auto origen = hostDe(desde);
    const auto destino = hostDe(hacia);
    if (esLoopback(origen) || !esHostInterno(destino))
        return true;
    return destino == origen;
}

plataforma::PeticionHttp peticionPara(const juce::String& direccion, bool vigilarDestino)
{
    plataforma::PeticionHttp peticion;
    // Called with an IP, this uses the numeric side of `esHostInterno`. Without `vigilarDestino`
    // the callback stays unset.
    if (vigilarDestino)
        peticion.aceptaDestino = [](const juce::String& ip) { return !esHostInterno(ip); };
    // Unchanged but for what may not stand bare in a request line: signed
    // addresses keep their exact query.
    peticion.direccion = direccionParaPedir(direccion);
    // Adjoining literals are joined when compiling, so the version macro must be a string literal.
    peticion.agente = "VelmorandCenter/" VELMORAND_VERSION;
    peticion.tiempoDeConexionMs = tiempoDeConexionMs;
    return peticion;
}

} // namespace center
