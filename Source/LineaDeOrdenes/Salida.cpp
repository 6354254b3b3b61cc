/*
 * Writes the command line's text, JSON lines and progress bars to the standard streams. Everything
 * but the bars goes through one helper that adds the line end and flushes. The bars keep their
 * state between calls: updates change a bar and mark it, and a drawing moves the cursor back over
 * the rows of the previous one and writes them all again.
 */
#include "LineaDeOrdenes/Salida.h"

#include "Plataforma/Entorno.h"

#include <cstdio>
#include <unistd.h>

namespace center::ordenes
{

namespace
{
void escribir(std::FILE* destino, const juce::String& linea)
{
    // Flushed at each line: standard output is buffered when it goes to a pipe or a file, and a
    // script reading it would otherwise get the lines late.
    std::fputs((linea + "\n").toRawUTF8(), destino);
    std::fflush(destino);
}

juce::String megasPorSegundo(double bytes)
{
    return juce::String(bytes / (1024.0 * 1024.0), 1) + " MiB/s";
}
} // namespace

void escribirLinea(const juce::String& linea)
{
    escribir(stdout, linea);
}

void escribirError(const juce::String& linea)
{
    escribir(stderr, linea);
}

void escribirLineaJson(const juce::var& valor)
{
    // The second argument asks JUCE for the whole value on one line, so a reader can take one JSON
    // value per line.
    escribir(stdout, juce::JSON::toString(valor, true));
}

bool salidaDeErroresEsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool entradaEsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool barrasPermitidas()
{
    const auto termino = plataforma::leerVariable("TERM");
    const auto sinColor = plataforma::leerVariable("NO_COLOR");
    // A NO_COLOR that is set but empty does not count, and a missing TERM does not forbid the
    // bars.
    return !(sinColor && sinColor->isNotEmpty()) && !(termino && *termino == "dumb");
}

juce::String nombreDeFase(const juce::String& fase)
{
    static const std::pair<const char*, const char*> nombres[] = {
        {"cola", "En espera"},
        {"descargando", "Descargando"},
        {"verificando", "Verificando"},
        {"instalando", "Instalando"},
        {"permiso", "Pidiendo permiso"},
        {"moviendo", "Moviendo"},
        {"listo", "Listo"},
        {"error", "Error"},
        {"esperando", "Esperando turno"},
        {"copiando", "Copiando"},
    };
    for (const auto& [clave, nombre] : nombres)
        if (fase == clave)
            return juce::String::fromUTF8(nombre);
    // A phase outside the table is shown under its own key.
    return fase;
}

int Barras::agregar(const juce::String& nombre, juce::int64 tamano)
{
    Barra b;
    b.nombre = nombre;
    b.fase = "cola";
    b.tamano = tamano;
    barras.push_back(b);
    cambio = true;
    return static_cast<int>(barras.size()) - 1;
}

void Barras::actualizar(int indice, const juce::String& fase, double avance)
{
    // An index outside the list is ignored, such as the -1 that stands for a job with no bar.
    if (indice < 0 || indice >= static_cast<int>(barras.size()))
        return;
    auto& b = barras[static_cast<size_t>(indice)];
    const auto ahora = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    if (fase == "descargando")
    {
        // The first download report only starts the clock. Later ones give the average since then:
        // 0.5 of a 100 MiB package after 10 seconds is 5.0 MiB/s. With size 0 no speed is worked
        // out.
        if (b.fase != "descargando")
            b.inicio = ahora;
        else if (ahora > b.inicio && b.tamano > 0)
            b.bytesPorSegundo = avance * static_cast<double>(b.tamano) / (ahora - b.inicio);
    }
    b.fase = fase;
    b.avance = avance;
    cambio = true;
}

void Barras::dibujar(bool siempre)
{
    const auto ahora = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    // A change skipped for coming too soon stays marked, so a later call draws it.
    if (!siempre && (!cambio || ahora - ultimoDibujo < 0.1))
        return;
    ultimoDibujo = ahora;
    cambio = false;
    juce::String texto;
    // Moves the cursor up as many rows as were drawn last time; the first drawing has none to go
    // over.
    if (dibujadas > 0)
        texto << "\x1b[" << dibujadas << "A";
    constexpr int ancho = 24;
    for (const auto& b : barras)
    {
        // Rounds to the nearest of 24 cells: 0.33 gives 7.92 + 0.5, so 8 cells. The limits keep
        // both repeat counts below from going negative.
        const int llenas = juce::jlimit(0, ancho, static_cast<int>(b.avance * ancho + 0.5));
        // Clears the row before writing, since a shorter text would leave the end of the old one.
        // Names are filled or cut to 16 characters to keep the columns in line.
        texto << "\r\x1b[2K" << b.nombre.paddedRight(' ', 16).substring(0, 16) << " "
              << nombreDeFase(b.fase).paddedRight(' ', 17) << " ["
              << juce::String::repeatedString("#", llenas)
              << juce::String::repeatedString(".", ancho - llenas) << "] "
              << juce::String(juce::roundToInt(b.avance * 100.0)).paddedLeft(' ', 3) << " %";
        if (b.fase == "descargando" && b.bytesPorSegundo > 0.0)
            texto << "  " << megasPorSegundo(b.bytesPorSegundo);
        texto << "\n";
    }
    dibujadas = static_cast<int>(barras.size());
    std::fputs(texto.toRawUTF8(), stderr);
    std::fflush(stderr);
}

} // namespace center::ordenes
