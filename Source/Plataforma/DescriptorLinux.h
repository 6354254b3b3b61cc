#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <optional>
#include <unistd.h>
#include <vector>

// For the Linux sources of the platform layer only.
namespace center::plataforma
{

// An open file descriptor, closed when it goes.
struct Descriptor
{
    int fd = -1;
    explicit Descriptor(int d = -1) : fd(d) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Everything left to read from `fd`; nothing on a read error or when it
// holds more than `maximo` bytes (a file that grew while being read).
inline std::optional<juce::MemoryBlock> leerHastaElFinal(int fd, size_t maximo)
{
    juce::MemoryBlock datos;
    std::vector<char> bufer(65536);
    for (;;)
    {
        const auto n = ::read(fd, bufer.data(), bufer.size());
        if (n == 0)
            return datos;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (datos.getSize() + static_cast<size_t>(n) > maximo)
            return std::nullopt;
        datos.append(bufer.data(), static_cast<size_t>(n));
    }
}

} // namespace center::plataforma
