#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace center
{

// The answer of a bridge function: `ok`, and `error` only when not empty.
juce::var resultado(bool ok, const juce::String& error = {});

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
