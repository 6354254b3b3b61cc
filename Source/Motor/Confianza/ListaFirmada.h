#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

// The maker's signed package list: which packages may be installed at all.
//
// Files, beside the catalogue (`v1/center/paquetes` and `v1/center/paquetes.firma`):
// - the list, UTF-8 JSON: {"formato": 1, "emitido": "2027-01-04T16:44:46Z",
//   "paquetes": [{"sku", "bundle", "version", "sha256", "tamano"}, ...]},
//   `sha256` 64 lower-case hex digits, `tamano` the exact byte count (> 0);
//   no other members, no two entries for one (sku, bundle, version);
// - its signature: the raw 64 bytes of an Ed25519 detached signature
//   (libsodium's `crypto_sign_detached`) over the list's exact bytes.
//
// Interface:
// - `verificarListaFirmada(lista, firma)`: the signature is checked against
//   the keys this build trusts (`clavesDeConfianza`) before a byte is read,
//   then the list is read strictly; a failure kind or the list.
// - `ListaFirmada::buscar(sku, bundle, version, sha256)`: the signed entry
//   that matches all four, with its size; null otherwise.
// - `comprobarArchivoFirmado(archivo, entrada)`: a file's size and digest
//   against an entry (for whoever holds a downloaded package).
// - `fraseDeConfianza(fallo)`: the one Spanish sentence for each failure.
namespace center
{

enum class FalloDeConfianza
{
    ninguno,
    listaNoDisponible, // the list or its signature could not be fetched
    firmaNoValida,     // not 64 bytes, or no trusted key made it
    listaMalFormada,   // signed, but not a list this program reads
    listaAntigua,      // issued before the newest list this user has accepted
    digestoNoValido,   // the job's digest is empty or not 64 hex digits
    paqueteNoFirmado,  // no signed entry matches (sku, bundle, version, sha256)
    archivoDistinto,   // a file's size or digest is not the signed one
};

juce::String fraseDeConfianza(FalloDeConfianza fallo);

struct EntradaFirmada
{
    juce::String sku, bundle, version, sha256;
    juce::int64 tamano = 0;
};

class ListaFirmada
{
public:
    int formato = 0;
    juce::String emitido;              // as written: "YYYY-MM-DDTHH:MM:SSZ"
    juce::int64 emitidoEnSegundos = 0; // the same, seconds since 1970 (UTC)

    const EntradaFirmada* buscar(const juce::String& sku, const juce::String& bundle,
                                 const juce::String& version, const juce::String& sha256) const;
    // The entry of a version whatever its digest (to learn which package a
    // bundle on disk came from); null when the list does not sign it.
    const EntradaFirmada* buscarVersion(const juce::String& sku, const juce::String& bundle,
                                        const juce::String& version) const;
    size_t cuantas() const { return entradas.size(); }

    // Strict reading of the list's bytes (no signature check: see
    // `verificarListaFirmada`); nothing when anything is out of place.
    static std::optional<ListaFirmada> leer(const void* datos, size_t cuantos);

private:
    std::map<juce::String, EntradaFirmada> entradas; // keyed by sku, bundle, version
};

struct ListaVerificada
{
    FalloDeConfianza fallo = FalloDeConfianza::ninguno;
    ListaFirmada lista; // when `fallo` is `ninguno`
};

constexpr size_t tamanoDeFirma = 64;
constexpr size_t tamanoDeClave = 32;
constexpr size_t listaMaxima = 8u << 20;
using ClaveDeFirma = std::array<unsigned char, tamanoDeClave>;

// The public keys given at build time, and whether the development key is one.
const std::vector<ClaveDeFirma>& clavesDeConfianza();
bool esCompilacionDeDesarrollo();
// "hex (desarrollo)" per key, for --version and the like.
juce::StringArray descripcionDeClaves();

ListaVerificada verificarListaFirmada(const juce::MemoryBlock& lista, const juce::MemoryBlock& firma);
ListaVerificada verificarListaFirmada(const juce::MemoryBlock& lista, const juce::MemoryBlock& firma,
                                      const std::vector<ClaveDeFirma>& claves);

// A digest as the list writes it: 64 lower-case hex digits.
bool esDigestoSha256(const juce::String& texto);

// `archivoDistinto` unless the file is a regular file of exactly the signed
// size whose SHA-256 is the signed one.
FalloDeConfianza comprobarArchivoFirmado(const juce::File& archivo, const EntradaFirmada& entrada);

// `lista` against the newest issue time accepted before (as written; a text
// that does not read as one counts as none): `listaAntigua` when `lista` was
// issued before it, otherwise `ninguno`, with `avanza` set when the record
// is to hold `lista.emitido` from now on.
FalloDeConfianza compararConLaAceptada(const ListaFirmada& lista, const juce::String& aceptada, bool& avanza);

// "YYYY-MM-DDTHH:MM:SSZ" to seconds since 1970; nothing for any other text.
std::optional<juce::int64> segundosDeEmision(const juce::String& texto);

} // namespace center
