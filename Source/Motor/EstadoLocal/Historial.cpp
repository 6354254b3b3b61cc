/*
 * Keeps a log of jobs as JSON lines in the user's data folder. An entry is appended as one line;
 * once the current file has reached the size limit, it is first moved into the older file's place,
 * dropping what was there. Reading joins both files and passes over lines that are not objects.
 */
#include "Motor/EstadoLocal/Historial.h"

#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

namespace
{
juce::File anterior()
{
    return archivoDelHistorial().getSiblingFile("historial.1.jsonl");
}

void leerLineas(const juce::File& archivo, std::vector<juce::var>& lineas)
{
    juce::StringArray texto;
    archivo.readLines(texto);
    for (const auto& linea : texto)
        if (const auto v = juce::JSON::parse(linea); v.isObject())
            lineas.push_back(v);
}
} // namespace

juce::File archivoDelHistorial()
{
    return carpetaDeDatos().getChildFile("historial.jsonl");
}

bool anotarEnElHistorial(const EntradaDeHistorial& e, juce::Time hora)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("hora", hora.toISO8601(true));
    o->setProperty("origen", e.origen);
    o->setProperty("accion", e.accion);
    o->setProperty("sku", e.sku);
    o->setProperty("bundle", e.bundle);
    o->setProperty("antes", e.antes);
    o->setProperty("despues", e.despues);
    o->setProperty("carpeta", e.carpeta);
    o->setProperty("bien", e.bien);
    o->setProperty("mensaje", e.mensaje);
    // Single-line output, with line breaks inside values escaped by JSON, keeps one entry to one
    // line, as the reader expects.
    const auto linea = juce::JSON::toString(juce::var(o), true) + "\n";

    const auto archivo = archivoDelHistorial();
    if (!archivo.getParentDirectory().createDirectory())
        return false;
    // One older file is kept: the two together stay near 2 MiB.
    if (archivo.getSize() >= tamanoDelHistorial)
    {
        anterior().deleteFile();
        if (!archivo.moveFileTo(anterior()))
            return false;
    }
    juce::FileOutputStream salida(archivo); // appends
    if (!salida.openedOk() || !salida.writeText(linea, false, false, "\n"))
        return false;
    // A short line may still sit in the stream's buffer, so a failed write shows in the status
    // only after flushing.
    salida.flush();
    return salida.getStatus().wasOk();
}

std::vector<juce::var> leerHistorial()
{
    std::vector<juce::var> lineas;
    leerLineas(anterior(), lineas);
    leerLineas(archivoDelHistorial(), lineas);
    return lineas;
}

} // namespace center
