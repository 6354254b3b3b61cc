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

// An answer whose JSON text the bridge wrote itself, in one pass (a document
// of thousands of names, which JUCE's objects would build in n² steps): held
// in a var, and handed to the page as it is.
struct JsonEscrito : juce::ReferenceCountedObject
{
    explicit JsonEscrito(juce::String t) : texto(std::move(t)) {}
    const juce::String texto;
};

inline juce::var jsonEscrito(juce::String texto)
{
    return juce::var(new JsonEscrito(std::move(texto)));
}

// The written text the answer holds, or null when it is an ordinary value.
inline const JsonEscrito* comoJsonEscrito(const juce::var& valor)
{
    return dynamic_cast<const JsonEscrito*>(valor.getObject());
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
