#pragma once

#include <juce_core/juce_core.h>

#include <sodium.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>

// The signed package list the service publishes beside its catalogue
// (`v1/center/paquetes` and `v1/center/paquetes.firma`, see
// Source/Motor/Confianza/ListaFirmada.h for the format): built from the
// catalogue's packages and signed with an Ed25519 key made from a seed.
namespace center
{

// A seed file: 64 hex digits (blanks around them ignored); nothing otherwise.
std::optional<std::array<unsigned char, crypto_sign_SEEDBYTES>> leerSemilla(const std::string& texto);

class FirmanteDeLista
{
public:
    // `emitido`: the first list's issue time, "YYYY-MM-DDTHH:MM:SSZ"; empty:
    // the one kept in `registro` when the entries are still those it names
    // (a restart does not make mirrors' copies look old), else now. A list
    // with other entries is issued at the time it is made, never before the
    // previous one, and noted in `registro` (when given).
    FirmanteDeLista(const std::array<unsigned char, crypto_sign_SEEDBYTES>& semilla, std::string emitido,
                    juce::File registro = {});

    struct Firmada
    {
        std::string lista, firma; // the list's bytes, its raw 64-byte signature
    };

    // The list of these entries (sku, bundle, version, sha256, tamano), signed.
    Firmada firmar(const juce::Array<juce::var>& paquetes);

    std::string clavePublicaHex() const;

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publica{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secreta{};
    std::mutex cerrojo;
    std::string emitido;
    juce::int64 emitidoEnSegundos = 0;
    std::string entradasFirmadas; // the entries of the last list, to tell a change
    Firmada ultima;
    juce::File registro;
    std::string resumenRegistrado; // the entries' digest `registro` held at start
};

// "YYYY-MM-DDTHH:MM:SSZ" for a time in seconds since 1970.
std::string textoDeEmision(juce::int64 segundos);

} // namespace center
