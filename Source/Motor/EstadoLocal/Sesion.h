#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The signed-in session (token and e-mail address), kept across runs in
// "sesion.bin" in the application data folder, protected for the current user.
// The token is never looked into, logged or shown.
namespace center
{

struct DatosDeSesion
{
    juce::String token, email;
};

// Why a session was not stored.
enum class FalloDeSesion
{
    ninguno,
    sinEscribir,     // it could not be protected or written (said with no sentence)
    demasiadoGrande, // it could not be read back
};

// The sentence for a failure; empty for `ninguno` and `sinEscribir`.
juce::String fraseDeSesion(FalloDeSesion fallo);

juce::File archivoDeSesion();

// The stored session, or nothing when there is none that can be read: a
// missing, empty, unreadable, altered or foreign file.
std::optional<DatosDeSesion> leerSesion();

// Replaces the stored session; on failure an earlier one stays as it was.
FalloDeSesion escribirSesion(const DatosDeSesion& datos);

// Forgets the session.
void borrarSesion();

} // namespace center
