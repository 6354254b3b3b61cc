#include "Plataforma/Proteccion.h"

#include "Plataforma/Archivos.h"
#include "Plataforma/Entorno.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Authenticated encryption (XChaCha20-Poly1305) with a random key kept in a
// file only the user can read. The description is the associated data, so bytes
// made for another purpose do not open. Layout: nonce, then ciphertext and tag.
namespace center::plataforma
{

namespace
{
constexpr size_t tamanoClave = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t tamanoNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t tamanoEtiqueta = crypto_aead_xchacha20poly1305_ietf_ABYTES;

struct Clave
{
    std::array<unsigned char, tamanoClave> bytes{};
    ~Clave() { sodium_memzero(bytes.data(), bytes.size()); }
};

juce::File archivoDeClave()
{
    return carpetaDeDatosDelPrograma().getChildFile("clave-sesion");
}

// The key only when the file is a regular file of this user that nobody else
// can read or write, and exactly a key long.
bool leerClave(Clave& clave)
{
    const auto ruta = archivoDeClave().getFullPathName();
    // O_NONBLOCK: a pipe in its place would wait for a writer.
    const int fd = ::open(ruta.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    bool bien = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                (info.st_mode & 0077) == 0 && info.st_size == static_cast<off_t>(tamanoClave);
    size_t hecho = 0;
    while (bien && hecho < tamanoClave)
    {
        const auto n = ::read(fd, clave.bytes.data() + hecho, tamanoClave - hecho);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            bien = false;
        else
            hecho += static_cast<size_t>(n);
    }
    ::close(fd);
    return bien;
}

bool crearClave(Clave& clave)
{
    const auto archivo = archivoDeClave();
    if (!archivo.getParentDirectory().createDirectory())
        return false;
    randombytes_buf(clave.bytes.data(), clave.bytes.size());
    return reemplazarArchivo(archivo, clave.bytes.data(), clave.bytes.size(), true);
}

bool iniciar()
{
    static const bool listo = sodium_init() >= 0;
    return listo;
}
} // namespace

std::optional<juce::MemoryBlock> proteger(const juce::MemoryBlock& claro, const juce::String& descripcion)
{
    if (!iniciar())
        return std::nullopt;
    // A missing key, or one that others could have read or replaced, gives way
    // to a new one; what the old key protected no longer opens.
    Clave clave;
    if (!leerClave(clave) && !crearClave(clave))
        return std::nullopt;

    const auto* datosAsociados = reinterpret_cast<const unsigned char*>(descripcion.toRawUTF8());
    const auto tamanoAsociados = static_cast<unsigned long long>(descripcion.getNumBytesAsUTF8());

    juce::MemoryBlock salida(tamanoNonce + claro.getSize() + tamanoEtiqueta);
    auto* nonce = static_cast<unsigned char*>(salida.getData());
    randombytes_buf(nonce, tamanoNonce);
    unsigned long long tamanoCifrado = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            nonce + tamanoNonce, &tamanoCifrado, static_cast<const unsigned char*>(claro.getData()),
            claro.getSize(), datosAsociados, tamanoAsociados, nullptr, nonce, clave.bytes.data()) != 0)
        return std::nullopt;
    salida.setSize(tamanoNonce + static_cast<size_t>(tamanoCifrado));
    return salida;
}

std::optional<juce::MemoryBlock> desproteger(const juce::MemoryBlock& protegido,
                                             const juce::String& descripcion)
{
    if (!iniciar() || protegido.getSize() < tamanoNonce + tamanoEtiqueta)
        return std::nullopt;
    Clave clave;
    if (!leerClave(clave))
        return std::nullopt;

    const auto* datosAsociados = reinterpret_cast<const unsigned char*>(descripcion.toRawUTF8());
    const auto tamanoAsociados = static_cast<unsigned long long>(descripcion.getNumBytesAsUTF8());
    const auto* nonce = static_cast<const unsigned char*>(protegido.getData());
    const auto tamanoCifrado = protegido.getSize() - tamanoNonce;

    juce::MemoryBlock claro(tamanoCifrado - tamanoEtiqueta);
    unsigned long long tamanoClaro = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            static_cast<unsigned char*>(claro.getData()), &tamanoClaro, nullptr, nonce + tamanoNonce,
            tamanoCifrado, datosAsociados, tamanoAsociados, nonce, clave.bytes.data()) != 0)
        return std::nullopt;
    claro.setSize(static_cast<size_t>(tamanoClaro));
    return claro;
}

} // namespace center::plataforma
