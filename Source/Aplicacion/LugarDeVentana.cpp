#include "Aplicacion/LugarDeVentana.h"

#include "Aplicacion/MedidasDeVentana.h"
#include "Motor/EstadoLocal/ArchivoJson.h"

namespace center::ventana
{

namespace
{
juce::Rectangle<int> areaDelPuntero(const std::vector<juce::Rectangle<int>>& areas, juce::Point<int> puntero)
{
    for (const auto& area : areas)
        if (area.contains(puntero))
            return area;
    return areas.empty() ? juce::Rectangle<int>(0, 0, anchoInicial, altoInicial) : areas.front();
}
} // namespace

juce::Rectangle<int> dentroDelArea(juce::Rectangle<int> contenido, const juce::BorderSize<int>& marco,
                                   juce::Rectangle<int> area, int menorAncho, int menorAlto)
{
    const auto interior = marco.subtractedFrom(area);
    contenido.setSize(
        juce::jlimit(menorAncho, juce::jmax(menorAncho, interior.getWidth()), contenido.getWidth()),
        juce::jlimit(menorAlto, juce::jmax(menorAlto, interior.getHeight()), contenido.getHeight()));
    // Left and top win when it cannot fit: the title bar stays reachable.
    contenido.setPosition(
        juce::jmax(interior.getX(), juce::jmin(contenido.getX(), interior.getRight() - contenido.getWidth())),
        juce::jmax(interior.getY(),
                   juce::jmin(contenido.getY(), interior.getBottom() - contenido.getHeight())));
    return contenido;
}

bool conElMarco(Apertura& apertura, const juce::BorderSize<int>& marco)
{
    apertura.marco = marco;
    const auto interior = marco.subtractedFrom(apertura.area);
    const int ancho = juce::jmax(1, juce::jmin(anchoMinimo, interior.getWidth()));
    const int alto = juce::jmax(1, juce::jmin(altoMinimo, interior.getHeight()));
    if (interior.getWidth() < anchoMinimo || interior.getHeight() < altoMinimo)
        apertura.maximizada = true;
    const bool cambia = ancho != apertura.anchoMinimo || alto != apertura.altoMinimo;
    apertura.anchoMinimo = ancho;
    apertura.altoMinimo = alto;
    return cambia;
}

Apertura calcularApertura(const std::optional<LugarGuardado>& guardado,
                          const std::vector<juce::Rectangle<int>>& areas, juce::Point<int> puntero)
{
    Apertura a;
    a.area = areaDelPuntero(areas, puntero);
    a.maximizada = guardado && guardado->maximizada;
    conElMarco(a, guardado ? guardado->marco : juce::BorderSize<int>());
    const auto interior = a.marco.subtractedFrom(a.area);

    const bool guardadoCabe =
        guardado && !guardado->normal.isEmpty() && interior.contains(guardado->normal) &&
        guardado->normal.getWidth() >= a.anchoMinimo && guardado->normal.getHeight() >= a.altoMinimo;
    if (guardadoCabe)
    {
        a.contenido = guardado->normal;
        a.recordada = true;
        return a;
    }
    auto tamano = guardado && !guardado->normal.isEmpty() ? guardado->normal.withZeroOrigin()
                                                          : juce::Rectangle<int>(anchoInicial, altoInicial);
    tamano.setSize(juce::jlimit(a.anchoMinimo, anchoMaximo, tamano.getWidth()),
                   juce::jlimit(a.altoMinimo, altoMaximo, tamano.getHeight()));
    a.contenido =
        dentroDelArea(tamano.withCentre(interior.getCentre()), {}, interior, a.anchoMinimo, a.altoMinimo);
    return a;
}

std::optional<LugarGuardado> leerLugar(const juce::File& archivo)
{
    const auto v = leerJson(archivo);
    if (!v.isObject())
        return std::nullopt;
    const auto entero = [&v](const char* clave, int minimo, int maximo) -> std::optional<int>
    {
        const auto valor = v.getProperty(clave, {});
        if (!valor.isInt() && !valor.isInt64())
            return std::nullopt;
        const auto n = static_cast<juce::int64>(valor);
        if (n < minimo || n > maximo)
            return std::nullopt;
        return static_cast<int>(n);
    };
    const auto x = entero("x", -100000, 100000), y = entero("y", -100000, 100000);
    const auto ancho = entero("ancho", 1, anchoMaximo), alto = entero("alto", 1, altoMaximo);
    if (!x || !y || !ancho || !alto)
        return std::nullopt;
    LugarGuardado lugar;
    lugar.normal = {*x, *y, *ancho, *alto};
    lugar.maximizada = static_cast<bool>(v.getProperty("maximizada", false));
    const auto marco = v.getProperty("marco", {});
    if (const auto* lados = marco.getArray(); lados != nullptr && lados->size() == 4)
    {
        int n[4] = {};
        for (int i = 0; i < 4; ++i)
            n[i] = juce::jlimit(0, 200, static_cast<int>((*lados)[i]));
        lugar.marco = {n[0], n[1], n[2], n[3]};
    }
    return lugar;
}

bool guardarLugar(const juce::File& archivo, const LugarGuardado& lugar)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("x", lugar.normal.getX());
    o->setProperty("y", lugar.normal.getY());
    o->setProperty("ancho", lugar.normal.getWidth());
    o->setProperty("alto", lugar.normal.getHeight());
    o->setProperty("maximizada", lugar.maximizada);
    o->setProperty("marco", juce::Array<juce::var>{lugar.marco.getTop(), lugar.marco.getLeft(),
                                                   lugar.marco.getBottom(), lugar.marco.getRight()});
    return archivo.getParentDirectory().createDirectory() && escribirJson(archivo, juce::var(o));
}

} // namespace center::ventana
