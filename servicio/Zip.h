#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reproducible ZIP archives: entries stored (no compression) in the order
// given, with one fixed time stamp and fixed Unix modes (0755 for folders and
// executable files, 0644 for other files), so that the same
// contents always give the same bytes and the same digest.
namespace center
{

struct EntradaZip
{
    std::string nombre; // path inside the archive; folders end in "/"
    std::string datos;  // empty for folders
    bool ejecutable = false;
};

// A large last entry whose bytes the caller streams: only its size and CRC-32
// are needed to write the archive around it.
struct EntradaExterna
{
    std::string nombre;
    std::uint64_t tamano = 0;
    std::uint32_t crc = 0;
};

// The archive as three consecutive pieces: the bytes before the external
// entry's data (everything when there is none), that data, and the rest.
struct ZipArmado
{
    std::string prefijo;
    std::uint64_t tamanoExterno = 0;
    std::string sufijo;

    std::uint64_t tamano() const { return prefijo.size() + tamanoExterno + sufijo.size(); }
};

// Plain ZIP without ZIP64: the archive must stay below 4 GiB.
constexpr std::uint64_t tamanoMaximoZip = 0xFFFFFFFFull - (1u << 20);

ZipArmado armarZip(const std::vector<EntradaZip>& entradas, const EntradaExterna* externa = nullptr);

} // namespace center
