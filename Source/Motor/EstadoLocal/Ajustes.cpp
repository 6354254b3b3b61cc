/*
 * Checks, stores and describes the choice of install folder as documents for the page. Both
 * guardarAjustes and comprobarAjustes put the request through `validar`, then build the same
 * settings document and add the outcome to it; they differ in whether the choice is written. The
 * stored configuration is read afresh in each call, so no state is held here between calls.
 */
#include "Motor/EstadoLocal/Ajustes.h"

#include "Plataforma/Archivos.h"
#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

namespace
{
// Either `error` is empty and `modo` is filled, or `error` stands alone. `carpeta` is filled for
// the mode "otra" and empty for the standard ones.
struct Eleccion
{
    juce::String modo;
    juce::String carpeta;
    juce::String error;
};

// A "." or ".." step: the file class resolves some of them and leaves others,
// so the text may name another folder than it shows (the root, or one relative
// to the working folder), and no bundle path under it is ever accepted.
bool tienePasosRelativos(const juce::String& ruta)
{
    juce::StringArray pasos;
    // Whole steps are compared: "/a/../b" splits into "a", ".." and "b" and is caught, while a
    // name such as ".vst3" passes.
    pasos.addTokens(ruta, juce::String("/") + juce::String::charToString(plataforma::separador()), {});
    return pasos.contains(".") || pasos.contains("..");
}

// The choice as it will be stored, or the sentence of the first failed check.
Eleccion validar(const juce::String& modo, const juce::String& carpeta)
{
    if (modo == "sistema")
        return {"sistema", {}, {}};
    // Any unknown mode, the empty text of an incomplete request included, falls back to the user's
    // folder without an error.
    if (modo != "otra")
        return {"usuario", {}, {}};

    // The text is tested before a File is made from it, because the File may already have resolved
    // the steps looked for here.
    if (!plataforma::esRutaAbsoluta(carpeta) || tienePasosRelativos(carpeta))
        return {{}, {}, "Elige una carpeta."};
    const auto carpetaElegida = plataforma::archivoDeRuta(carpeta);
    const auto ruta = carpetaElegida.getFullPathName();
    // A plug-in's own folder, not one that holds plug-ins. Where the per-user
    // folder is itself named ".vst3" (~/.vst3 on Linux), a folder of that name
    // holds plug-ins; elsewhere the ending alone decides.
    const auto nombre = carpetaElegida.getFileName();
    if (nombre.endsWithIgnoreCase(".vst3") && !nombre.equalsIgnoreCase(carpetaVst3Usuario().getFileName()))
        return {{}, {}, "Esa es la carpeta de un plugin: elige la carpeta que lo contiene."};
    // A root is recognised by being its own parent.
    if (plataforma::mismaRuta(plataforma::padreDeTexto(ruta), ruta))
        return {{}, {}, juce::String::fromUTF8("Elige una carpeta, no la raíz del disco.")};
    if (!carpetaElegida.isDirectory())
        return {{}, {}, "Esa carpeta no existe."};

    // By identity: a link to a standard folder is that folder.
    if (plataforma::mismoArchivo(carpetaElegida, carpetaVst3Sistema()))
        return {"sistema", {}, {}};
    // A standard folder picked by hand becomes its mode, with no path stored.
    if (plataforma::mismoArchivo(carpetaElegida, carpetaVst3Usuario()))
        return {"usuario", {}, {}};
    return {"otra", ruta, {}};
}

// Writes into the object that `documento` shares, so the caller's copy changes too. The pointer is
// not tested: `documento` must hold an object.
juce::var conResultado(const juce::var& documento, const juce::String& error)
{
    auto* objeto = documento.getDynamicObject();
    objeto->setProperty("ok", error.isEmpty());
    if (error.isNotEmpty())
        objeto->setProperty("error", error);
    return documento;
}
} // namespace

juce::var opcionDeCarpeta(const juce::String& ruta)
{
    auto* opcion = new juce::DynamicObject();
    opcion->setProperty("ruta", ruta);
    // The test for an empty path comes first, so necesitaAdmin is never asked about no folder.
    opcion->setProperty("requiereAdmin", ruta.isNotEmpty() && necesitaAdmin(ruta));
    return juce::var(opcion);
}

juce::var documentoDeAjustes(const Configuracion& configuracion)
{
    // When another mode is active, the option shows the last of the earlier folders, so that the
    // page can offer it again. It stays empty when there is none.
    juce::String otra;
    if (configuracion.modo == "otra")
        otra = configuracion.carpeta;
    else if (!configuracion.anteriores.isEmpty())
        otra = configuracion.anteriores[configuracion.anteriores.size() - 1];
    if (otra.isNotEmpty())
        otra = plataforma::archivoDeRuta(otra).getFullPathName();

    auto* opciones = new juce::DynamicObject();
    opciones->setProperty("sistema", opcionDeCarpeta(carpetaVst3Sistema().getFullPathName()));
    opciones->setProperty("usuario", opcionDeCarpeta(carpetaVst3Usuario().getFullPathName()));
    opciones->setProperty("otra", opcionDeCarpeta(otra));

    auto* documento = new juce::DynamicObject();
    documento->setProperty("modo", configuracion.modo);
    documento->setProperty("carpeta", carpetaDeInstalacion(configuracion).getFullPathName());
    // Tells whether a settings file exists on disk, not whether this `configuracion` came from it:
    // a choice under test can show true or false.
    documento->setProperty("configurado", archivoDeConfiguracion().existsAsFile());
    documento->setProperty("plataforma", plataforma::nombrePlataforma());
    documento->setProperty("opciones", juce::var(opciones));
    return juce::var(documento);
}

juce::var ajustes(const Argumentos&)
{
    return documentoDeAjustes(leerConfiguracion());
}

juce::var guardarAjustes(const Argumentos& argumentos)
{
    const auto peticion = argumento(argumentos, 0);
    const auto carpeta = peticion["carpeta"].toString();
    const auto modo = peticion["modo"].toString();

    const auto eleccion = validar(modo, carpeta);
    auto error = eleccion.error;
    if (error.isEmpty())
        error = guardarConfiguracion(eleccion.modo, eleccion.carpeta);
    // Read again after the attempt, so the document shows what is really stored, also when a check
    // or the write failed.
    return conResultado(documentoDeAjustes(leerConfiguracion()), error);
}

juce::var comprobarAjustes(const Argumentos& argumentos)
{
    const auto peticion = argumento(argumentos, 0);
    const auto eleccion = validar(peticion["modo"].toString(), peticion["carpeta"].toString());
    // Starts from the stored record so that the earlier folders survive into the preview. With a
    // failed check nothing is replaced, and the document describes the stored settings beside the
    // error.
    auto configuracion = leerConfiguracion();
    if (eleccion.error.isEmpty())
    {
        configuracion.modo = eleccion.modo;
        configuracion.carpeta = eleccion.carpeta;
    }
    return conResultado(documentoDeAjustes(configuracion), eleccion.error);
}

juce::File carpetaInicialDelDialogo(const juce::var& inicio)
{
    const auto texto = inicio.isVoid() ? juce::String() : inicio.toString();
    if (plataforma::esRutaAbsoluta(texto))
        if (const auto carpeta = plataforma::archivoDeRuta(texto); carpeta.isDirectory())
            return carpeta;
    if (const auto documentos = plataforma::carpetaDocumentos(); documentos.isDirectory())
        return documentos;
    return {};
}

juce::var respuestaDeCarpetaElegida(const juce::File& elegida)
{
    const auto ruta = elegida.getFullPathName();
    // A cancelled dialog gives a negative answer without `ruta`. A path that is not a folder also
    // gives a negative one, but `ruta` and `requiereAdmin` are still filled in.
    auto respuesta = resultado(ruta.isNotEmpty() && elegida.isDirectory());
    if (ruta.isNotEmpty())
    {
        auto* objeto = respuesta.getDynamicObject();
        objeto->setProperty("ruta", ruta);
        objeto->setProperty("requiereAdmin", necesitaAdmin(ruta));
    }
    return respuesta;
}

} // namespace center
