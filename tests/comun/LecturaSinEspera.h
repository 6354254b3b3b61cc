#pragma once

#include <chrono>
#include <fcntl.h>
#include <future>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

// Runs `leer` (which reads the named pipe at `ruta`) on its own thread. When
// it has not come back after 10 s, a writer is opened on the pipe so the
// reader goes and the test can end, the test is failed, and nothing is given.
template <typename Lectura>
auto leerSinQuedarseEnLaTuberia(const std::string& ruta, Lectura leer) -> std::optional<decltype(leer())>
{
    auto lectura = std::async(std::launch::async, leer);
    if (lectura.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return lectura.get();
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "la lectura no vuelve";
    lectura.wait();
    ::close(fd);
    return std::nullopt;
}
