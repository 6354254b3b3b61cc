#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>
#include <string>

// The misbehaviours the control interface asks the service for, and how they
// read from and write to JSON (the control call and control.json alike).
namespace center
{

struct Fallos
{
    std::int64_t descargaLenta = 0; // bytes per second; 0 = full speed
    bool descargaCortada = false;   // half the declared length, then the connection closes
    bool digestoErroneo = false;    // the catalogue names a digest no package has
    bool moduloEstropeado = false;  // one byte of the bundle's module changed on the way
    std::string sku;                // the four above only for this plug-in; empty = all
    std::set<std::string> error500; // "catalogo", "yo", "sesion", "descargas": 500 without a body
    std::set<std::string> demora;   // the same names: the answer waits demoraMs first
    int demoraMs = 25000;
};

// Applies the misbehaviours named in `v` over `f`; an empty text or the
// reason one is wrong.
std::string leerFallos(const juce::var& v, Fallos& f);
juce::var fallosComoJson(const Fallos& f);

} // namespace center
