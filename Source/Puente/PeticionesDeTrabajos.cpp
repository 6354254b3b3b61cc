/*
 * Turns the page's untyped arguments into the installer's types and the installer's replies into
 * the page's answers. The functions keep no state: each reads its arguments, calls Instalador and
 * completes. Installs, moves and version changes are answered once handed over, an uninstall only
 * when the installer calls back.
 */
#include "Puente/PeticionesDeTrabajos.h"

#include "Motor/Trabajos/CambioDeVersion.h"

namespace center
{
namespace
{
juce::String miembro(const juce::var& objeto, const char* nombre)
{
    // A missing member, or a value that is not an object, gives a void var and so an empty text:
    // callers cannot tell absent from empty.
    return objeto.getProperty(nombre, {}).toString();
}
} // namespace

DatosPlugin datosDeLaPagina(const juce::var& objeto)
{
    DatosPlugin d;
    d.sku = miembro(objeto, "sku");
    d.nombre = miembro(objeto, "nombre");
    d.url = miembro(objeto, "url");
    d.sha256 = miembro(objeto, "sha256");
    d.bundle = miembro(objeto, "bundle");
    d.ruta = miembro(objeto, "ruta");
    d.archivo = miembro(objeto, "archivo");
    d.version = miembro(objeto, "version");
    d.servicio = miembro(objeto, "servicio");
    d.siHaceFalta = static_cast<bool>(objeto.getProperty("siHaceFalta", false));
    // The array belongs to `objeto`, which keeps it alive after the temporary var is gone. A
    // missing or non-list member leaves `anteriores` empty.
    if (const auto* anteriores = objeto.getProperty("anteriores", {}).getArray())
        for (const auto& elemento : *anteriores)
            d.anteriores.add(elemento.toString());
    return d;
}

void instalarDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos, const Completar& completar)
{
    // Guards getReference(0) below, which needs an element to refer to.
    if (argumentos.isEmpty())
    {
        completar(resultado(false, "Falta el plugin."));
        return;
    }
    instalador.instalar(datosDeLaPagina(argumentos.getReference(0)));
    completar(resultado(true));
}

void desinstalarDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos, Completar completar)
{
    // A lone name is a list of one.
    const auto primero = argumento(argumentos, 0);
    juce::StringArray nombres;
    if (const auto* lista = primero.getArray())
        for (const auto& nombre : *lista)
            nombres.add(nombre.toString());
    else
        nombres.add(primero.toString());
    // The completion is moved into the callback because it has to outlive this call. An empty
    // message means success and gives just ok; any other becomes the error text beside ok false.
    instalador.desinstalar(nombres, [completar = std::move(completar)](const juce::String& mensaje)
                           { completar(resultado(mensaje.isEmpty(), mensaje)); });
}

void moverDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos, const Completar& completar)
{
    // Anything but a list leaves this empty, and the installer is still asked, so the answer
    // carries "cantidad" either way.
    std::vector<DatosPlugin> plugins;
    if (const auto* lista = argumento(argumentos, 0).getArray())
        for (const auto& elemento : *lista)
            plugins.push_back(datosDeLaPagina(elemento));
    auto respuesta = resultado(true);
    // resultado always builds a DynamicObject, so the pointer is not null here, and the property
    // lands in the object `respuesta` shares.
    respuesta.getDynamicObject()->setProperty("cantidad", instalador.mover(plugins));
    completar(respuesta);
}

void cancelarDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos, const Completar& completar)
{
    completar(
        instalador.cancelar(argumento(argumentos, 0).toString())
            ? resultado(true)
            : resultado(false, juce::String::fromUTF8("No hay nada que cancelar: ese trabajo ya terminó.")));
}

void cambiarVersionDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos,
                                 const Completar& completar)
{
    const auto peticion = argumento(argumentos, 0);
    const auto accion = miembro(peticion, "accion");
    // Only the members that describe a change are read; url, sha256 and the other fields keep
    // their defaults.
    DatosPlugin datos;
    datos.sku = miembro(peticion, "sku");
    datos.nombre = miembro(peticion, "nombre");
    datos.bundle = miembro(peticion, "bundle");
    datos.version = miembro(peticion, "version");
    // Any other `accion`, or none, falls to claseInstalar. tareaDeCambio decides whether a job
    // comes out of the class and the data; when none does, the page gets the error below and
    // nothing is queued.
    auto tarea = tareaDeCambio(accion == "revertir"     ? claseRevertir
                               : accion == "desactivar" ? claseDesactivar
                               : accion == "activar"    ? claseActivar
                                                        : claseInstalar,
                               datos);
    if (!tarea)
    {
        completar(resultado(false, "Falta el plugin."));
        return;
    }
    instalador.encolar(std::move(*tarea));
    completar(resultado(true));
}

} // namespace center
