/*
 * Options are built by value: each `con...` method changes one member of a copy and returns it, so
 * calls chain and the original keeps its settings. `datosDeInicio` then gathers the data pairs and
 * function names into one object, which the VistaWeb constructor hands to the transport.
 */
#include "Plataforma/Entorno.h"
#include "VistaWeb/VistaWeb.h"

namespace center
{

VistaWeb::Opciones VistaWeb::Opciones::conProveedorDeRecursos(ProveedorDeRecursos nuevo) const
{
    auto copia = *this;
    copia.proveedorDeRecursos = std::move(nuevo);
    return copia;
}

VistaWeb::Opciones VistaWeb::Opciones::conProveedorDiferido(ProveedorDiferido nuevo) const
{
    auto copia = *this;
    copia.proveedorDiferido = std::move(nuevo);
    return copia;
}

VistaWeb::Opciones VistaWeb::Opciones::conDatoDeInicio(const juce::String& clave,
                                                       const juce::var& valor) const
{
    auto copia = *this;
    // Repeated keys are kept, in order; nothing is replaced.
    copia.datos.emplace_back(clave, valor);
    return copia;
}

VistaWeb::Opciones VistaWeb::Opciones::conFuncionNativa(const juce::String& nombre,
                                                        FuncionNativa funcion) const
{
    auto copia = *this;
    // With a repeated name, dispatch stops at the first match.
    copia.nativas.emplace_back(nombre, std::move(funcion));
    return copia;
}

VistaWeb::Opciones VistaWeb::Opciones::conCarpetaDeUsuario(const juce::File& nueva) const
{
    auto copia = *this;
    copia.carpeta = nueva;
    return copia;
}

VistaWeb::Opciones VistaWeb::Opciones::conColorDeFondo(juce::Colour color) const
{
    auto copia = *this;
    copia.fondo = color;
    return copia;
}

juce::var VistaWeb::Opciones::datosDeInicio() const
{
    auto* objeto = new juce::DynamicObject();
    // The var holds the reference that keeps `objeto` alive while the lambda uses the bare
    // pointer.
    juce::var resultado(objeto);
    auto anadir = [objeto](const juce::String& clave, const juce::var& valor)
    {
        // Every key maps to an array, even for one value: ("a", 1) then ("a", 2) gives "a": [1,
        // 2]. A key not seen yet starts from an empty list.
        auto lista = objeto->getProperty(clave);
        if (!lista.isArray())
            lista = juce::Array<juce::var>();
        lista.append(valor);
        objeto->setProperty(clave, lista);
    };
    for (auto& [clave, valor] : datos)
        anadir(clave, valor);

    // What the page module reads besides our own keys: the functions it may
    // bind, the platform it builds addresses for, and the lists of controls
    // it walks at start-up (empty here).
    juce::Array<juce::var> nombres;
    for (auto& [nombre, funcion] : nativas)
        nombres.add(nombre);
    // Set after the data, so these replace any datum under the same key.
    objeto->setProperty("__juce__functions", nombres);
    objeto->setProperty("__juce__platform",
                        juce::Array<juce::var>{plataforma::nombrePlataforma().toLowerCase()});
    for (auto* vacia :
         {"__juce__registeredGlobalEventIds", "__juce__sliders", "__juce__toggles", "__juce__comboBoxes"})
        objeto->setProperty(vacia, juce::Array<juce::var>());
    return resultado;
}

} // namespace center
