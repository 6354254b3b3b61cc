#pragma once

// A package of one bundle and a package list signed with the development
// service's key (or a random one), for the tests of the elevated copy.
#include <juce_core/juce_core.h>

#include <sodium.h>

namespace paqueteDePrueba
{
// The development key's seed, as the development service keeps it.
inline juce::String semillaDeDesarrollo()
{
    return juce::File(VELMORAND_FUENTES)
        .getChildFile("servicio/clave-de-desarrollo.semilla")
        .loadFileAsString()
        .trim();
}

inline juce::MemoryBlock firmar(const juce::MemoryBlock& lista, const juce::String& semillaHex)
{
    if (sodium_init() < 0)
        return {};
    unsigned char semilla[crypto_sign_SEEDBYTES]{}, publica[crypto_sign_PUBLICKEYBYTES]{},
        secreta[crypto_sign_SECRETKEYBYTES]{};
    if (semillaHex.isEmpty())
        randombytes_buf(semilla, sizeof(semilla));
    else
        sodium_hex2bin(semilla, sizeof(semilla), semillaHex.toRawUTF8(),
                       static_cast<size_t>(semillaHex.length()), nullptr, nullptr, nullptr);
    crypto_sign_seed_keypair(publica, secreta, semilla);
    juce::MemoryBlock firma(crypto_sign_BYTES);
    crypto_sign_detached(static_cast<unsigned char*>(firma.getData()), nullptr,
                         static_cast<const unsigned char*>(lista.getData()), lista.getSize(), secreta);
    return firma;
}

inline juce::MemoryBlock zipDelBundle()
{
    juce::MemoryOutputStream zip;
    juce::ZipFile::Builder constructor;
    const juce::String info = "{\"Version\": \"1.0.0\"}";
    constructor.addEntry(new juce::MemoryInputStream(info.toRawUTF8(), info.getNumBytesAsUTF8(), true), 6,
                         "Plug.vst3/Contents/Resources/moduleinfo.json", juce::Time::getCurrentTime());
    constructor.writeToStream(zip, nullptr);
    return zip.getMemoryBlock();
}

// The list's text: one entry for "plug", Plug.vst3.
inline juce::MemoryBlock lista(const juce::String& sha, juce::int64 tamano,
                               const juce::String& version = "1.0.0",
                               const juce::String& emitido = "2027-01-04T16:00:00Z")
{
    const auto texto = "{\"formato\": 1, \"emitido\": \"" + emitido +
                       "\", \"paquetes\": [{\"sku\": "
                       "\"plug\", \"bundle\": \"Plug.vst3\", \"version\": \"" +
                       version + "\", \"sha256\": \"" + sha + "\", \"tamano\": " + juce::String(tamano) +
                       "}]}";
    return {texto.toRawUTF8(), texto.getNumBytesAsUTF8()};
}

} // namespace paqueteDePrueba
