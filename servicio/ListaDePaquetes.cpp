/*
 * Turns the package entries into a JSON list with an issue time and signs its exact bytes with an
 * Ed25519 key derived from a seed. The constructor settles the first issue time from its argument,
 * the record file or the clock; firmar then hands back the last signed list while the entries stay
 * the same, and moves the time forward when they change. The record file carries the issue time
 * and the entries' digest across restarts.
 */
#include "ListaDePaquetes.h"

#include "Motor/Confianza/ListaFirmada.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Paquetes.h"

#include <ctime>

namespace center
{

std::optional<std::array<unsigned char, crypto_sign_SEEDBYTES>> leerSemilla(const std::string& texto)
{
    const auto hex = juce::String(texto).trim();
    if (hex.length() != 2 * crypto_sign_SEEDBYTES || !hex.containsOnly("0123456789abcdefABCDEF"))
        return std::nullopt;
    std::array<unsigned char, crypto_sign_SEEDBYTES> semilla{};
    // Two digits make a byte: byte 1 comes from the characters at positions 2 and 3.
    for (size_t i = 0; i < semilla.size(); ++i)
        semilla[i] = static_cast<unsigned char>(
            hex.substring(static_cast<int>(2 * i), static_cast<int>(2 * i + 2)).getHexValue32());
    return semilla;
}

std::string textoDeEmision(juce::int64 segundos)
{
    const auto t = static_cast<std::time_t>(segundos);
    std::tm partes{};
    gmtime_r(&t, &partes);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &partes);
    return texto;
}

FirmanteDeLista::FirmanteDeLista(const std::array<unsigned char, crypto_sign_SEEDBYTES>& semilla,
                                 std::string primera, juce::File registro_)
    : registro(std::move(registro_))
{
    // The same seed gives the same key pair, so the public key does not change with a restart.
    crypto_sign_seed_keypair(publica.data(), secreta.data(), semilla.data());
    auto segundos = segundosDeEmision(primera);
    // When primera gives a time the record is not read, so the first firmar keeps that time
    // whatever the entries are.
    if (!segundos && registro != juce::File())
    {
        const auto nota = leerJson(registro);
        segundos = segundosDeEmision(nota["emitido"].toString());
        resumenRegistrado = nota["entradas"].toString().toStdString();
    }
    emitidoEnSegundos = segundos ? *segundos : static_cast<juce::int64>(std::time(nullptr));
    emitido = textoDeEmision(emitidoEnSegundos);
}

FirmanteDeLista::Firmada FirmanteDeLista::firmar(const juce::Array<juce::var>& paquetes)
{
    // Changes are told by comparing this text, so the same packages in another order count as a
    // new list.
    const auto entradas = juce::JSON::toString(juce::var(paquetes), true).toStdString();
    const auto resumen = sha256Hex(entradas);
    std::lock_guard<std::mutex> l(cerrojo);
    if (!ultima.lista.empty() && entradas == entradasFirmadas)
        return ultima;
    // Before the first signing only the recorded digest can show a change; if it matches, or there
    // is none, the constructor's time stands. Two changes within one second still get different
    // times: 1000 is followed by 1001 at the earliest.
    if (!ultima.lista.empty() || (!resumenRegistrado.empty() && resumen != resumenRegistrado))
    {
        // Other packages: a new issue, later than the one clients may hold.
        emitidoEnSegundos = std::max(emitidoEnSegundos + 1, static_cast<juce::int64>(std::time(nullptr)));
        emitido = textoDeEmision(emitidoEnSegundos);
    }
    auto* documento = new juce::DynamicObject();
    documento->setProperty("formato", 1);
    documento->setProperty("emitido", juce::String(emitido));
    documento->setProperty("paquetes", paquetes);
    Firmada nueva;
    // The signature covers these bytes, line breaks included, so the list has to be sent out
    // unchanged to verify.
    nueva.lista = juce::JSON::toString(juce::var(documento), false).toStdString();
    nueva.firma.resize(crypto_sign_BYTES);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(nueva.firma.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(nueva.lista.data()), nueva.lista.size(),
                         secreta.data());
    entradasFirmadas = entradas;
    ultima = nueva;
    // From here on ultima is filled and entradasFirmadas does the comparing.
    resumenRegistrado.clear();
    if (registro != juce::File())
    {
        auto* nota = new juce::DynamicObject();
        nota->setProperty("emitido", juce::String(emitido));
        nota->setProperty("entradas", juce::String(resumen));
        escribirJson(registro, juce::var(nota));
    }
    return nueva;
}

std::string FirmanteDeLista::clavePublicaHex() const
{
    return juce::String::toHexString(publica.data(), static_cast<int>(publica.size()), 0).toStdString();
}

} // namespace center
