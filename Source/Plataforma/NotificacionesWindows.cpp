/*
 * Accepts notifications and does nothing with them, keeping neither the callback nor the texts.
 */
#include "Plataforma/Notificaciones.h"

namespace center::plataforma
{

struct Notificador::Impl
{
};

Notificador::Notificador(std::function<void()>) {}

Notificador::~Notificador() = default;

void Notificador::mostrar(const juce::String&, const juce::String&) {}

} // namespace center::plataforma
