#pragma once

#include <cstddef>

// Media built into the service (see medios/).
namespace center
{

extern const unsigned char videoDeDemostracion[]; // medios/nimbara.webm
extern const std::size_t tamanoVideoDeDemostracion;

} // namespace center
