/*
 * Checks that a signed package list is trusted only when its signature and its format both hold.
 * Each test of the signature or the format makes fresh libsodium key pairs, signs the exact bytes
 * of a JSON text, and hands list, signature and accepted public keys to the verifier, so no stored
 * key or signature file is needed. The remaining tests cover the issue time and what the build
 * says about its own keys.
 */
#include "Motor/Confianza/ListaFirmada.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sodium.h>

namespace
{
using center::FalloDeConfianza;

struct ParDeClaves
{
    center::ClaveDeFirma publica{};
    unsigned char secreta[crypto_sign_SECRETKEYBYTES]{};
};

// sodium_init returns 0 the first time and 1 once the library is ready, so later calls in the same
// process pass too; only -1 is a failure.
ParDeClaves clavesNuevas()
{
    EXPECT_GE(sodium_init(), 0);
    ParDeClaves par;
    crypto_sign_keypair(par.publica.data(), par.secreta);
    return par;
}

// The length comes from size(), not from a terminator, so the malformed list that ends in a NUL
// byte keeps it.
juce::MemoryBlock bloque(const std::string& texto)
{
    return {texto.data(), texto.size()};
}

// Signs whatever bytes it gets, well formed or not. The length output is null because a detached
// signature is always crypto_sign_BYTES (64) long.
juce::MemoryBlock firmar(const juce::MemoryBlock& lista, const ParDeClaves& par)
{
    juce::MemoryBlock firma(crypto_sign_BYTES);
    crypto_sign_detached(static_cast<unsigned char*>(firma.getData()), nullptr,
                         static_cast<const unsigned char*>(lista.getData()), lista.getSize(), par.secreta);
    return firma;
}

const std::string digesto(64, 'a');

// Puts the given text inside the brackets of an otherwise valid list, so a case can spoil one
// package and nothing around it.
std::string entrada(const std::string& miembros)
{
    return R"({"formato": 1, "emitido": "2027-01-04T16:00:00Z", "paquetes": [)" + miembros + "]}";
}

// Must stay below digesto: globals in one source file are initialised in order, and this one reads
// it.
const std::string buena = entrada(R"({"sku": "eco", "bundle": "Eco.vst3", "version": "1.2.0", "sha256": ")" +
                                  digesto + R"(", "tamano": 1234})");
} // namespace

TEST(ListaFirmada, VerificaYEncuentraSoloLaEntradaExacta)
{
    const auto par = clavesNuevas();
    const auto lista = bloque(buena);
    const auto r = center::verificarListaFirmada(lista, firmar(lista, par), {par.publica});
    ASSERT_EQ(r.fallo, FalloDeConfianza::ninguno);
    EXPECT_EQ(r.lista.emitido, "2027-01-04T16:00:00Z");
    const auto* e = r.lista.buscar("eco", "Eco.vst3", "1.2.0", juce::String(digesto));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tamano, 1234);
    // Each of the four must match; an empty digest is never a match.
    EXPECT_EQ(r.lista.buscar("eco", "Eco.vst3", "1.2.0", juce::String(std::string(64, 'b'))), nullptr);
    EXPECT_EQ(r.lista.buscar("eco", "Eco.vst3", "1.2.0", ""), nullptr);
    EXPECT_EQ(r.lista.buscar("eco", "Eco.vst3", "1.2.1", juce::String(digesto)), nullptr);
    EXPECT_EQ(r.lista.buscar("eco", "Otro.vst3", "1.2.0", juce::String(digesto)), nullptr);
    // Differs from the entry only in the capital letter: the sku is compared by case.
    EXPECT_EQ(r.lista.buscar("Eco", "Eco.vst3", "1.2.0", juce::String(digesto)), nullptr);
}

TEST(ListaFirmada, OtraClaveUnByteCambiadoOUnaFirmaCortaNoValen)
{
    const auto par = clavesNuevas();
    const auto otra = clavesNuevas();
    const auto lista = bloque(buena);
    EXPECT_EQ(center::verificarListaFirmada(lista, firmar(lista, otra), {par.publica}).fallo,
              FalloDeConfianza::firmaNoValida);
    auto cambiada = lista;
    // Flips one bit in the copy, turning the colon after the hour 16 into a semicolon; the
    // signature is still made over the untouched list.
    static_cast<char*>(cambiada.getData())[40] ^= 1;
    EXPECT_EQ(center::verificarListaFirmada(cambiada, firmar(lista, par), {par.publica}).fallo,
              FalloDeConfianza::firmaNoValida);
    auto corta = firmar(lista, par);
    // One byte short of 64. libsodium's detached check takes no signature length, so the size has
    // to be tested apart from it.
    corta.setSize(63);
    EXPECT_EQ(center::verificarListaFirmada(lista, corta, {par.publica}).fallo,
              FalloDeConfianza::firmaNoValida);
    // With no accepted keys, even a correct signature counts for nothing.
    EXPECT_EQ(center::verificarListaFirmada(lista, firmar(lista, par), {}).fallo,
              FalloDeConfianza::firmaNoValida);
    // Any of several trusted keys will do.
    EXPECT_EQ(center::verificarListaFirmada(lista, firmar(lista, par), {otra.publica, par.publica}).fallo,
              FalloDeConfianza::ninguno);
}

TEST(ListaFirmada, LasListasFirmadasPeroMalFormadasSeRechazan)
{
    const auto par = clavesNuevas();
    // Left without braces and without a size, so that each case below can add its own ending.
    const std::string e =
        R"("sku": "eco", "bundle": "Eco.vst3", "version": "1.2.0", "sha256": ")" + digesto + "\"";
    const std::vector<std::string> malas = {
        "",
        "[]",
        buena + " {}",
        buena + "x",
        "'" + buena,
        R"({"formato": 2, "emitido": "2027-01-04T16:00:00Z", "paquetes": []})",
        R"({"formato": "1", "emitido": "2027-01-04T16:00:00Z", "paquetes": []})",
        R"({"formato": 1, "emitido": "2027-01-04 16:00:00", "paquetes": []})",
        R"({"formato": 1, "emitido": "2027-02-30T16:00:00Z", "paquetes": []})",
        R"({"formato": 1, "emitido": "2027-01-04T16:00:00Z"})",
        R"({"formato": 1, "emitido": "2027-01-04T16:00:00Z", "paquetes": [], "extra": 1})",
        R"({"formato": 1, "emitido": "2027-01-04T16:00:00Z", "paquetes": {}})",
        entrada("{" + e + "}"),                 // no size
        entrada("{" + e + R"(, "tamano": 0})"), // empty package
        entrada("{" + e + R"(, "tamano": -5})"),
        entrada("{" + e + R"(, "tamano": 1.5})"),
        entrada("{" + e + R"(, "tamano": "12"})"),
        entrada("{" + e + R"(, "tamano": 12, "url": "x"})"), // an unknown member
        entrada(R"({"sku": "", "bundle": "Eco.vst3", "version": "1", "sha256": ")" + digesto +
                R"(", "tamano": 1})"),
        entrada(R"({"sku": "eco", "bundle": "Eco.vst3", "version": "1", "sha256": "", "tamano": 1})"),
        entrada(R"({"sku": "eco", "bundle": "Eco.vst3", "version": "1", "sha256": ")" + std::string(64, 'A') +
                R"(", "tamano": 1})"),
        entrada("{" + e + R"(, "tamano": 1}, {)" + e + R"(, "tamano": 2})"), // the same package twice
        entrada("[[{" + e + R"(, "tamano": 1}]])"),
        entrada("") + std::string(1, '\0'),
    };
    for (const auto& texto : malas)
    {
        const auto lista = bloque(texto);
        // Every list is properly signed with the accepted key, so a refusal can only come from its
        // content.
        const auto r = center::verificarListaFirmada(lista, firmar(lista, par), {par.publica});
        EXPECT_NE(r.fallo, FalloDeConfianza::ninguno) << texto;
    }
}

TEST(ListaFirmada, LaHoraDeEmisionSeLeeExacta)
{
    // Zero is a real time here, so failure is told by an empty optional and not by a special
    // number.
    EXPECT_EQ(center::segundosDeEmision("1970-01-01T00:00:00Z"), juce::int64(0));
    // 2000 is a leap year: 10957 days to its start plus 31 and 29 make 11017, times 86400 is
    // 951868800, plus one second.
    EXPECT_EQ(center::segundosDeEmision("2000-03-01T00:00:01Z"), juce::int64(951868801));
    EXPECT_EQ(center::segundosDeEmision("2024-02-29T23:59:59Z"), juce::int64(1709251199));
    // In turn: a leap day in a common year, hour 24, an offset in place of Z, a one-digit month, a
    // second before 1970, and nothing.
    for (const auto* mala : {"2023-02-29T00:00:00Z", "2027-01-04T24:00:00Z", "2027-01-04T16:00:00+00:00",
                             "2027-1-04T16:00:00Z", "1969-12-31T23:59:59Z", ""})
        EXPECT_FALSE(center::segundosDeEmision(mala).has_value()) << mala;
}

TEST(ListaFirmada, LaCompilacionDiceQueClavesAcepta)
{
    ASSERT_FALSE(center::clavesDeConfianza().empty());
    EXPECT_EQ(center::descripcionDeClaves().size(), static_cast<int>(center::clavesDeConfianza().size()));
    // The mark must appear in a development build and be absent from any other; either mismatch
    // fails.
    EXPECT_EQ(center::descripcionDeClaves().joinIntoString("\n").contains("(desarrollo)"),
              center::esCompilacionDeDesarrollo());
    for (auto fallo : {FalloDeConfianza::listaNoDisponible, FalloDeConfianza::firmaNoValida,
                       FalloDeConfianza::listaMalFormada, FalloDeConfianza::listaAntigua,
                       FalloDeConfianza::digestoNoValido, FalloDeConfianza::paqueteNoFirmado,
                       FalloDeConfianza::archivoDistinto})
        EXPECT_TRUE(center::fraseDeConfianza(fallo).endsWith(".")) << static_cast<int>(fallo);
}
