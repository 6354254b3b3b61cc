/*
 * Assembles a ZIP in memory, leaving a gap for one entry whose data the caller may supply
 * separately. Each entry's local header and contents are written while a record of it is kept; the
 * records are then replayed in the same order as the central directory, followed by the end
 * record. With an external entry, its local header closes the prefix and the directory moves to
 * the suffix.
 */
#include "Zip.h"

#include <zlib.h>

namespace center
{
namespace
{

// 1 January 2025, 12:00:00 in MS-DOS form.
constexpr std::uint16_t horaFija = 12u << 11;
// Years count from 1980 in the top seven bits, then month and day: (45 << 9) + 32 + 1 = 0x5A21.
constexpr std::uint16_t fechaFija = static_cast<std::uint16_t>(((2025u - 1980u) << 9) | (1u << 5) | 1u);

void poner16(std::string& s, std::uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void poner32(std::string& s, std::uint64_t v)
{
    // The low half goes first, as ZIP is little-endian. Bits above 32 are dropped, so sizes and
    // offsets must fit.
    poner16(s, static_cast<std::uint32_t>(v & 0xFFFF));
    poner16(s, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

struct Registro
{
    std::string nombre;
    std::uint32_t crc;
    std::uint64_t tamano;
    std::uint64_t desplazamiento;
    bool carpeta;
    bool ejecutable;
};

// The fields both headers share, from the version needed to the name's length.
void camposComunes(std::string& s, const Registro& r)
{
    poner16(s, 20);     // version needed
    poner16(s, 0x0800); // names are UTF-8
    poner16(s, 0);      // stored
    poner16(s, horaFija);
    poner16(s, fechaFija);
    poner32(s, r.crc);
    poner32(s, r.tamano);
    poner32(s, r.tamano);
    poner16(s, static_cast<std::uint32_t>(r.nombre.size()));
}

void cabeceraLocal(std::string& s, const Registro& r)
{
    poner32(s, 0x04034b50);
    camposComunes(s, r);
    poner16(s, 0);
    s += r.nombre;
}

void cabeceraCentral(std::string& s, const Registro& r)
{
    poner32(s, 0x02014b50);
    poner16(s, (3u << 8) | 20u); // made on Unix, so the modes below are read
    camposComunes(s, r);
    poner16(s, 0); // extra
    poner16(s, 0); // comment
    poner16(s, 0); // disk
    poner16(s, 0); // internal attributes
    const std::uint32_t modo = r.carpeta ? 040755u : r.ejecutable ? 0100755u : 0100644u;
    // The Unix mode takes the high 16 bits and the MS-DOS folder flag the low ones: a folder gives
    // 0x41ED0010.
    poner32(s, (static_cast<std::uint64_t>(modo) << 16) | (r.carpeta ? 0x10u : 0u));
    poner32(s, r.desplazamiento);
    s += r.nombre;
}

} // namespace

ZipArmado armarZip(const std::vector<EntradaZip>& entradas, const EntradaExterna* externa)
{
    ZipArmado zip;
    std::vector<Registro> registros;
    std::string& salida = zip.prefijo;

    for (const auto& e : entradas)
    {
        const bool carpeta = !e.nombre.empty() && e.nombre.back() == '/';
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(e.datos.data()), static_cast<uInt>(e.datos.size())));
        // The offset is read before the header is appended, so it points at the header's first
        // byte.
        Registro r{e.nombre, crc, e.datos.size(), salida.size(), carpeta, e.ejecutable};
        cabeceraLocal(salida, r);
        salida += e.datos;
        registros.push_back(r);
    }

    std::uint64_t desplazamientoCentral = salida.size();
    if (externa != nullptr)
    {
        Registro r{externa->nombre, externa->crc, externa->tamano, salida.size(), false, false};
        cabeceraLocal(salida, r);
        registros.push_back(r);
        zip.tamanoExterno = externa->tamano;
        // Offsets must count the external bytes although they are not in memory: a 100-byte prefix
        // and 1000 external bytes put the directory at 1100.
        desplazamientoCentral = salida.size() + externa->tamano;
    }

    // Without an external entry this is the same string as salida, already holding the entries, so
    // the directory's size is measured from inicioCentral.
    std::string& resto = externa != nullptr ? zip.sufijo : zip.prefijo;
    const std::size_t inicioCentral = resto.size();
    for (const auto& r : registros)
        cabeceraCentral(resto, r);
    const std::size_t tamanoCentral = resto.size() - inicioCentral;

    poner32(resto, 0x06054b50);
    poner16(resto, 0);
    poner16(resto, 0);
    poner16(resto, static_cast<std::uint32_t>(registros.size()));
    poner16(resto, static_cast<std::uint32_t>(registros.size()));
    poner32(resto, tamanoCentral);
    poner32(resto, desplazamientoCentral);
    poner16(resto, 0);
    return zip;
}

} // namespace center
