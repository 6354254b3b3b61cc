#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What the command line writes: results on standard output, sentences of
// failure on standard error, machine-readable lines with --json, and progress
// bars on standard error when it is a terminal.
namespace center::ordenes
{

void escribirLinea(const juce::String& linea);
void escribirError(const juce::String& linea);
// One JSON value on one line of standard output.
void escribirLineaJson(const juce::var& valor);

bool salidaDeErroresEsTerminal();
bool entradaEsTerminal();

// False when the terminal cannot move its cursor (TERM=dumb) or the user
// asked for plain output (NO_COLOR set and not empty): no bars are drawn.
bool barrasPermitidas();

// One bar per job: name, phase, percentage and speed, redrawn in place.
class Barras
{
public:
    // `tamano`: the package's size in bytes when known (0 otherwise), for the speed.
    int agregar(const juce::String& nombre, juce::int64 tamano);
    void actualizar(int indice, const juce::String& fase, double avance);
    // Draws now when something changed since the last drawing, or when
    // `siempre`; otherwise at most ten times a second.
    void dibujar(bool siempre = false);

private:
    struct Barra
    {
        juce::String nombre, fase;
        double avance = 0.0;
        juce::int64 tamano = 0;
        double inicio = 0.0, bytesPorSegundo = 0.0;
    };
    std::vector<Barra> barras;
    int dibujadas = 0;
    double ultimoDibujo = 0.0;
    bool cambio = false;
};

// The phase as the window's rows word it.
juce::String nombreDeFase(const juce::String& fase);

} // namespace center::ordenes
