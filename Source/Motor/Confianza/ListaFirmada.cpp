/*
 * Turns the raw bytes of a package list into entries that can be looked up, and checks files
 * against them. The path runs through verificarListaFirmada: it bounds the sizes, tries the
 * signature with each key, and then hands the same bytes to ListaFirmada::leer, which gives up the
 * whole list at the first thing out of place. Reading and lookups share one map, whose text key
 * comes from claveDeEntrada in both. Whether a list is older than one accepted before is a
 * separate step: the caller runs compararConLaAceptada and keeps the record itself.
 */
#include "Motor/Confianza/ListaFirmada.h"

#include "Json/Json.h"
#include "Plataforma/Resumen.h"

#include <sodium.h>

namespace center
{

namespace
{
constexpr int formatoConocido = 1;
constexpr int entradasMaximas = 100000;
constexpr int largoMaximoDeTexto = 255;
// The 1 is widened before the shift, since a 32-bit int cannot be shifted by 40. The result is 1
// TiB, and a size of exactly that is still accepted.
constexpr juce::int64 tamanoMaximo = juce::int64(1) << 40;

// The separator is character 1, which esTextoDeEntrada refuses in the fields of a list. Without it
// ("ab", "c") and ("a", "bc") would join into the same key and one package could answer for
// another.
juce::String claveDeEntrada(const juce::String& sku, const juce::String& bundle, const juce::String& version)
{
    // NUL cannot appear in any of the three (they are checked printable).
    return sku + juce::String::charToString(1) + bundle + juce::String::charToString(1) + version;
}

// Non-empty, at most `largoMaximoDeTexto` characters, no control characters.
bool esTextoDeEntrada(const juce::var& valor)
{
    // The type is tested before toString(), which would turn a number into text and let "version":
    // 2 pass as "2".
    if (!valor.isString())
        return false;
    const auto texto = valor.toString();
    if (texto.isEmpty() || texto.length() > largoMaximoDeTexto)
        return false;
    for (auto c : texto)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Equal counts plus each name present leave no room for an extra member: an entry with the five
// expected names and a sixth has size 6 and fails at once. The names passed in must be distinct
// for this to hold.
bool soloEstosMiembros(juce::DynamicObject& objeto, std::initializer_list<const char*> nombres)
{
    const auto& propiedades = objeto.getProperties();
    if (propiedades.size() != static_cast<int>(nombres.size()))
        return false;
    for (const auto* nombre : nombres)
        if (!propiedades.contains(juce::Identifier(nombre)))
            return false;
    return true;
}

std::optional<EntradaFirmada> leerEntrada(const juce::var& valor)
{
    auto* objeto = valor.getDynamicObject();
    if (objeto == nullptr || !soloEstosMiembros(*objeto, {"sku", "bundle", "version", "sha256", "tamano"}))
        return std::nullopt;
    const auto sku = objeto->getProperty("sku");
    const auto bundle = objeto->getProperty("bundle");
    const auto version = objeto->getProperty("version");
    const auto sha256 = objeto->getProperty("sha256");
    const auto tamano = objeto->getProperty("tamano");
    // The type tests stand before the conversions. A size written with a decimal point is read as
    // a double, so it is refused here instead of being rounded by the cast below.
    if (!esTextoDeEntrada(sku) || !esTextoDeEntrada(bundle) || !esTextoDeEntrada(version) ||
        !sha256.isString() || !esDigestoSha256(sha256.toString()) || !(tamano.isInt() || tamano.isInt64()))
        return std::nullopt;
    const auto bytes = static_cast<juce::int64>(tamano);
    if (bytes <= 0 || bytes > tamanoMaximo)
        return std::nullopt;
    return EntradaFirmada{sku.toString(), bundle.toString(), version.toString(), sha256.toString(), bytes};
}

// Reads exactly `cuantos` digits from `desde`; "2027" builds up as 2, 20, 202, 2027. A sign or a
// blank is refused, which a general number parser would let through. On failure `valor` may hold a
// partial number, so callers must look at the result first.
bool digitos(const juce::String& texto, int desde, int cuantos, int& valor)
{
    valor = 0;
    for (int i = desde; i < desde + cuantos; ++i)
    {
        const auto c = texto[i];
        if (c < '0' || c > '9')
            return false;
        valor = valor * 10 + static_cast<int>(c - '0');
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
juce::int64 diasDesde1970(int ano, int mes, int dia)
{
    // Years are counted from March, so that the leap day falls at the end: January and February
    // belong to the year before. The division into eras of 400 years expects a year that is not
    // negative, which segundosDeEmision ensures.
    const int a = ano - (mes <= 2 ? 1 : 0);
    const int era = a / 400;
    const int anoDeEra = a - era * 400;
    // Day within the March-based year, from 0. For 2027-01-04: a = 2026, era 5, anoDeEra 26, and
    // the month counts as 10, so 1532 / 5 + 4 - 1 = 309.
    const int diaDelAno = (153 * (mes + (mes > 2 ? -3 : 9)) + 2) / 5 + dia - 1;
    const int diaDeEra = anoDeEra * 365 + anoDeEra / 4 - anoDeEra / 100 + diaDelAno;
    // 146097 is the number of days in 400 years, and the last term makes 1970-01-01 day 0. For
    // 2027-01-04: 5 * 146097 + 9805 - 719468 = 20822.
    return static_cast<juce::int64>(era) * 146097 + diaDeEra - 719468;
}

// `mes` indexes the table, so it must already be known to lie in 1 to 12.
int diasDelMes(int ano, int mes)
{
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bisiesto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    return mes == 2 && bisiesto ? 29 : dias[mes - 1];
}

// One JSON object and nothing after it but blanks, every string in double
// quotes: JUCE's parser stops after the first value and takes single quotes.
bool esUnSoloObjeto(const char* texto, size_t cuantos)
{
    size_t i = 0;
    while (i < cuantos && juce::CharacterFunctions::isWhitespace(texto[i]))
        ++i;
    if (i == cuantos || texto[i] != '{')
        return false;
    // Depth counts braces and brackets together; whether each closes its own kind is not checked
    // here.
    int profundidad = 0;
    bool enTexto = false;
    for (; i < cuantos; ++i)
    {
        const char c = texto[i];
        if (enTexto)
        {
            // The character after a backslash is skipped, so that an escaped quote does not end
            // the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                enTexto = false;
            continue;
        }
        // Reached outside strings alone, so the braces in {"a": "}"} do not disturb the depth.
        if (c == '"')
            enTexto = true;
        else if (c == '\'')
            return false;
        else if (c == '{' || c == '[')
            ++profundidad;
        else if ((c == '}' || c == ']') && --profundidad == 0)
            break;
    }
    // Steps over the closing brace before looking at the rest. When the object never closed, i is
    // already at the end, this loop does nothing, and the depth above zero gives the refusal
    // below.
    for (++i; i < cuantos; ++i)
        if (!juce::CharacterFunctions::isWhitespace(texto[i]))
            return false;
    return profundidad == 0;
}

// Each byte comes from two digits: "0a" gives 0 * 16 + 10 = 10. Neither length nor digits are
// checked, so `hex` must hold at least 64 hex digits.
ClaveDeFirma claveDeHex(const char* hex)
{
    ClaveDeFirma clave{};
    for (size_t i = 0; i < tamanoDeClave; ++i)
        clave[i] = static_cast<unsigned char>(
            juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(hex[2 * i])) * 16 +
            juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(hex[2 * i + 1])));
    return clave;
}

juce::String hexDeClave(const ClaveDeFirma& clave)
{
    // Group size 0 writes the bytes without blanks between them.
    return juce::String::toHexString(clave.data(), static_cast<int>(clave.size()), 0);
}
} // namespace

juce::String fraseDeConfianza(FalloDeConfianza fallo)
{
    // There is no default case, so a compiler can warn when a new failure kind has no sentence.
    // The texts go through fromUTF8 because several hold accented letters, which the plain String
    // constructor does not take.
    switch (fallo)
    {
    case FalloDeConfianza::ninguno:
        return {};
    case FalloDeConfianza::listaNoDisponible:
        return juce::String::fromUTF8("No se pudo obtener la lista firmada de paquetes del servicio. "
                                      "Revisa tu internet y prueba de nuevo.");
    case FalloDeConfianza::firmaNoValida:
        return juce::String::fromUTF8("La lista de paquetes no lleva una firma válida del fabricante: "
                                      "no se instala nada de ella.");
    case FalloDeConfianza::listaMalFormada:
        return juce::String::fromUTF8(
            "La lista firmada de paquetes no se puede leer: no se instala nada de ella.");
    case FalloDeConfianza::listaAntigua:
        return juce::String::fromUTF8(
            "La lista de paquetes es más antigua que otra ya aceptada en este equipo "
            "(puede ser una copia vieja o manipulada): no se instala nada de ella.");
    case FalloDeConfianza::digestoNoValido:
        return juce::String::fromUTF8(
            "El catálogo no da una huella SHA-256 válida para este paquete: no se instala.");
    case FalloDeConfianza::paqueteNoFirmado:
        return juce::String::fromUTF8(
            "Este paquete no está en la lista firmada del fabricante, o el catálogo no "
            "coincide con ella: no se instala.");
    case FalloDeConfianza::archivoDistinto:
        return juce::String::fromUTF8("El paquete no coincide con el firmado por el fabricante (tamaño o "
                                      "huella SHA-256): no se instala.");
    }
    return {};
}

bool esDigestoSha256(const juce::String& texto)
{
    // The length test also rules out the empty text, for which containsOnly is true. Upper case is
    // refused because digests are compared as text, and one digest must have one spelling.
    return texto.length() == 64 && texto.containsOnly("0123456789abcdef");
}

std::optional<juce::int64> segundosDeEmision(const juce::String& texto)
{
    // Exactly "YYYY-MM-DDTHH:MM:SSZ": one spelling per instant, so that the
    // newest accepted can be compared and stored without surprises.
    if (texto.length() != 20 || texto[4] != '-' || texto[7] != '-' || texto[10] != 'T' || texto[13] != ':' ||
        texto[16] != ':' || texto[19] != 'Z')
        return std::nullopt;
    int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
    if (!digitos(texto, 0, 4, ano) || !digitos(texto, 5, 2, mes) || !digitos(texto, 8, 2, dia) ||
        !digitos(texto, 11, 2, hora) || !digitos(texto, 14, 2, minuto) || !digitos(texto, 17, 2, segundo))
        return std::nullopt;
    // The month is bounded before diasDelMes uses it; the order of these tests matters. A leap
    // second written as :60 is refused.
    if (ano < 1970 || mes < 1 || mes > 12 || dia < 1 || dia > diasDelMes(ano, mes) || hora > 23 ||
        minuto > 59 || segundo > 59)
        return std::nullopt;
    // The day count is 64-bit, so the product is too. 2027-01-04T16:44:46Z gives 20822 * 86400 +
    // 60286 = 1799081086.
    return diasDesde1970(ano, mes, dia) * 86400 + hora * 3600 + minuto * 60 + segundo;
}

const EntradaFirmada* ListaFirmada::buscar(const juce::String& sku, const juce::String& bundle,
                                           const juce::String& version, const juce::String& sha256) const
{
    if (!esDigestoSha256(sha256))
        return nullptr;
    const auto encontrada = entradas.find(claveDeEntrada(sku, bundle, version));
    if (encontrada == entradas.end() || encontrada->second.sha256 != sha256)
        return nullptr;
    // Points into this list's own map, so the caller must not keep it beyond the life of the list.
    return &encontrada->second;
}

const EntradaFirmada* ListaFirmada::buscarVersion(const juce::String& sku, const juce::String& bundle,
                                                  const juce::String& version) const
{
    // Same key as `buscar` but no digest test: a hit says that the version is listed, not that a
    // given package is the listed one.
    const auto encontrada = entradas.find(claveDeEntrada(sku, bundle, version));
    return encontrada == entradas.end() ? nullptr : &encontrada->second;
}

std::optional<ListaFirmada> ListaFirmada::leer(const void* datos, size_t cuantos)
{
    // The upper bound also keeps the casts to int below within range.
    if (cuantos == 0 || cuantos > listaMaxima)
        return std::nullopt;
    const auto* texto = static_cast<const char*>(datos);
    if (!juce::CharPointer_UTF8::isValidString(texto, static_cast<int>(cuantos)))
        return std::nullopt;
    // Text functions take a zero byte as the end, so what follows it would be covered by the
    // signature and yet never read.
    for (size_t i = 0; i < cuantos; ++i)
        if (texto[i] == 0)
            return std::nullopt;
    // Done on the raw bytes, ahead of the parser, which would ignore anything after the first
    // value.
    if (!esUnSoloObjeto(texto, cuantos))
        return std::nullopt;
    // Objects inside an array inside an object: nothing deeper is a list.
    const auto preparado = prepararJson(juce::String::fromUTF8(texto, static_cast<int>(cuantos)), 3);
    if (!preparado)
        return std::nullopt;
    juce::var documento;
    if (juce::JSON::parse(*preparado, documento).failed())
        return std::nullopt;
    auto* raiz = documento.getDynamicObject();
    if (raiz == nullptr || !soloEstosMiembros(*raiz, {"formato", "emitido", "paquetes"}))
        return std::nullopt;

    ListaFirmada lista;
    const auto formato = raiz->getProperty("formato");
    if (!formato.isInt() || static_cast<int>(formato) != formatoConocido)
        return std::nullopt;
    lista.formato = formatoConocido;
    const auto emitido = raiz->getProperty("emitido");
    const auto segundos = emitido.isString() ? segundosDeEmision(emitido.toString()) : std::nullopt;
    if (!segundos)
        return std::nullopt;
    // Both forms are kept: the text is what a caller records, the number is what gets compared.
    lista.emitido = emitido.toString();
    lista.emitidoEnSegundos = *segundos;

    // getArray() is null for anything but an array. An empty array is accepted and gives a list in
    // which no lookup succeeds.
    const auto* paquetes = raiz->getProperty("paquetes").getArray();
    if (paquetes == nullptr || paquetes->size() > entradasMaximas)
        return std::nullopt;
    for (const auto& valor : *paquetes)
    {
        auto entrada = leerEntrada(valor);
        if (!entrada)
            return std::nullopt;
        // The key is built before the entry is moved into the map, since the move may leave its
        // strings empty.
        const auto clave = claveDeEntrada(entrada->sku, entrada->bundle, entrada->version);
        // Two entries for one package would leave the choice to whoever reads.
        if (!lista.entradas.emplace(clave, std::move(*entrada)).second)
            return std::nullopt;
    }
    return lista;
}

const std::vector<ClaveDeFirma>& clavesDeConfianza()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this first call thread-safe.
    static const std::vector<ClaveDeFirma> claves = []
    {
        std::vector<ClaveDeFirma> resultado;
        // The build writes them as "hex,hex,..." (checked by CMake: 64 hex digits each).
        for (const auto& hex : juce::StringArray::fromTokens(VELMORAND_CLAVES_DE_FIRMA, ",", ""))
            if (hex.length() == 64 && hex.containsOnly("0123456789abcdefABCDEF"))
                resultado.push_back(claveDeHex(hex.toLowerCase().toRawUTF8()));
        // A token that is not 64 hex digits is left out without notice. If none remain the result
        // is empty, and no signature can then be accepted.
        return resultado;
    }();
    return claves;
}

bool esCompilacionDeDesarrollo()
{
    const auto desarrollo = claveDeHex(VELMORAND_CLAVE_DE_DESARROLLO);
    // Bytes are compared, not text, so the case in which the hex was written makes no difference.
    for (const auto& clave : clavesDeConfianza())
        if (clave == desarrollo)
            return true;
    return false;
}

juce::StringArray descripcionDeClaves()
{
    const auto desarrollo = claveDeHex(VELMORAND_CLAVE_DE_DESARROLLO);
    juce::StringArray lineas;
    for (const auto& clave : clavesDeConfianza())
        lineas.add(hexDeClave(clave) + (clave == desarrollo ? " (desarrollo)" : ""));
    return lineas;
}

ListaVerificada verificarListaFirmada(const juce::MemoryBlock& lista, const juce::MemoryBlock& firma)
{
    return verificarListaFirmada(lista, firma, clavesDeConfianza());
}

ListaVerificada verificarListaFirmada(const juce::MemoryBlock& lista, const juce::MemoryBlock& firma,
                                      const std::vector<ClaveDeFirma>& claves)
{
    ListaVerificada r;
    // Set ahead of the checks, so that each early return below reports it, including a failed
    // start of libsodium.
    r.fallo = FalloDeConfianza::firmaNoValida;
    // The signature size must be tested first because the verify call takes no length for it and
    // reads 64 bytes. sodium_init returns 1 when the library is already running, so only a
    // negative value is a failure.
    if (firma.getSize() != tamanoDeFirma || lista.getSize() == 0 || lista.getSize() > listaMaxima ||
        sodium_init() < 0)
        return r;
    bool firmada = false;
    // One matching key is enough, which lets a build trust several at a time. The verify call
    // returns 0 on success.
    for (const auto& clave : claves)
        if (crypto_sign_verify_detached(static_cast<const unsigned char*>(firma.getData()),
                                        static_cast<const unsigned char*>(lista.getData()), lista.getSize(),
                                        clave.data()) == 0)
        {
            firmada = true;
            break;
        }
    if (!firmada)
        return r;
    auto leida = ListaFirmada::leer(lista.getData(), lista.getSize());
    if (!leida)
    {
        r.fallo = FalloDeConfianza::listaMalFormada;
        return r;
    }
    r.fallo = FalloDeConfianza::ninguno;
    r.lista = std::move(*leida);
    return r;
}

FalloDeConfianza comprobarArchivoFirmado(const juce::File& archivo, const EntradaFirmada& entrada)
{
    // existsAsFile follows links, so a link has to be refused by name. Comparing the size first
    // spares hashing a file that cannot match.
    if (!archivo.existsAsFile() || archivo.isSymbolicLink() || archivo.getSize() != entrada.tamano)
        return FalloDeConfianza::archivoDistinto;
    return plataforma::resumenSha256(archivo) == entrada.sha256 ? FalloDeConfianza::ninguno
                                                                : FalloDeConfianza::archivoDistinto;
}

FalloDeConfianza compararConLaAceptada(const ListaFirmada& lista, const juce::String& aceptada, bool& avanza)
{
    const auto guardada = segundosDeEmision(aceptada);
    // Without a readable record any list is accepted and `avanza` is true. With one, a newer list
    // sets it, an equal time is accepted with `avanza` false, and an older list is refused with
    // `avanza` false.
    avanza = !guardada || lista.emitidoEnSegundos > *guardada;
    if (guardada && lista.emitidoEnSegundos < *guardada)
        return FalloDeConfianza::listaAntigua;
    return FalloDeConfianza::ninguno;
}

} // namespace center
