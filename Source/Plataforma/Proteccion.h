#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Protection of small secrets (the signed-in session) bound to the current user
// of this computer. On Windows it is the system's data protection for the user;
// elsewhere a key private to the user. The bytes that `proteger` gives are opaque
// and have no fixed layout.
namespace center::plataforma
{

// Protects `claro` with `descripcion` bound to the result. Nothing when the
// protection could not be made (no key could be created or read, the system
// refused). Never shows any user interface.
std::optional<juce::MemoryBlock> proteger(const juce::MemoryBlock& claro, const juce::String& descripcion);

// The original bytes of what `proteger` made for this same user. Nothing for
// bytes made by another user or on another computer, bytes altered in any way,
// empty or truncated bytes, or (where the platform checks it) another
// description. Never shows any user interface.
std::optional<juce::MemoryBlock> desproteger(const juce::MemoryBlock& protegido,
                                             const juce::String& descripcion);

} // namespace center::plataforma
