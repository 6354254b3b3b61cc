#pragma once

#include <juce_graphics/juce_graphics.h>

// The main window's look before the page paints, and its sizes: one place
// for the window, its content and the web view.
namespace center::ventana
{

// The page's own background, so nothing flashes while it loads.
inline const juce::Colour colorDeFondo{7, 8, 10};

inline constexpr int anchoInicial = 1360;
inline constexpr int altoInicial = 860;

// Below this the page's layout no longer fits.
inline constexpr int anchoMinimo = 1100;
inline constexpr int altoMinimo = 700;

inline constexpr int anchoMaximo = 4000;
inline constexpr int altoMaximo = 3000;

} // namespace center::ventana
