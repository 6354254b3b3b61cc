#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace center
{

// The answer of a bridge function: `ok`, and `error` only when not empty.
// Header-only: the engine answers in this form without linking the bridge.
inline juce::var resultado(bool ok, const juce::String& error = {})
{
    auto* objeto = new juce::DynamicObject();
    objeto->setProperty("ok", ok);
    if (error.isNotEmpty())
        objeto->setProperty("error", error);
    return juce::var(objeto);
}

// What the page passed (element 0 is its first argument) and the completion
// that answers the call, once, on the message thread.
using Argumentos = juce::Array<juce::var>;
using Completar = std::function<void(const juce::var&)>;
using FuncionNativa = std::function<void(const Argumentos&, Completar)>;

// A missing argument reads as a void value.
inline juce::var argumento(const Argumentos& args, int i)
{
    return juce::isPositiveAndBelow(i, args.size()) ? args.getReference(i) : juce::var();
}

} // namespace center
