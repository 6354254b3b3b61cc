#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// Where the main window opens and what it remembers of its place between
// runs. Rectangles are the window's content in logical pixels (the native
// frame around it is given apart); no window is needed here.
namespace center::ventana
{

struct LugarGuardado
{
    juce::Rectangle<int> normal; // the content when not maximised
    bool maximizada = false;
    juce::BorderSize<int> marco; // the frame it had, the best guess before the window is shown
};

struct Apertura
{
    juce::Rectangle<int> contenido;
    bool maximizada = false;
    // The smallest content the window allows: the page's own minimum, or less
    // where the screen is smaller (the page scrolls then).
    int anchoMinimo = 0, altoMinimo = 0;
    juce::Rectangle<int> area;   // the usable area of the screen it opens on
    juce::BorderSize<int> marco; // the frame expected around it
    bool recordada = false;      // `contenido` is the remembered place itself
};

// Opens wholly on the screen that has the pointer (the first, when none
// has): at the remembered place when it lies wholly there, else at the
// remembered (or first-run) size centred there, shrunk to fit; maximised
// when remembered so, or when the screen is smaller than the page's minimum.
// `areas`: each screen's usable area (without panels).
Apertura calcularApertura(const std::optional<LugarGuardado>& guardado,
                          const std::vector<juce::Rectangle<int>>& areas, juce::Point<int> puntero);

// The opening once the real frame is known: the minimum and the maximised
// state for the room the frame leaves. True when the minimum changed.
bool conElMarco(Apertura& apertura, const juce::BorderSize<int>& marco);

// The window, frame included, moved (and shrunk) into the area when it
// leaves it; the content's rectangle is returned.
juce::Rectangle<int> dentroDelArea(juce::Rectangle<int> contenido, const juce::BorderSize<int>& marco,
                                   juce::Rectangle<int> area, int menorAncho, int menorAlto);

// The remembered place in a JSON file; nothing when missing or not readable
// as one.
std::optional<LugarGuardado> leerLugar(const juce::File& archivo);
bool guardarLugar(const juce::File& archivo, const LugarGuardado& lugar);

} // namespace center::ventana
