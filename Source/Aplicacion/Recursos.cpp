#include "Aplicacion/Recursos.h"

#include <BinaryData.h>

#include <cstring>

namespace center
{

namespace
{
// The packed data of a file, by the name it was packed from.
const char* datosDe(const char* archivo, int& tamano)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (std::strcmp(BinaryData::originalFilenames[i], archivo) == 0)
            return BinaryData::getNamedResource(BinaryData::namedResourceList[i], tamano);
    return nullptr;
}
} // namespace

std::optional<VistaWeb::Recurso> buscarRecurso(const juce::String& pedida)
{
    const auto ruta = pedida.upToFirstOccurrenceOf("?", false, false);
    for (const auto& fila : tablaDeRecursos)
    {
        // Byte-wise, with letter case: "/Index.html" is not the page.
        if (std::strcmp(ruta.toRawUTF8(), fila.ruta) != 0)
            continue;
        int tamano = 0;
        const char* datos = datosDe(fila.archivo, tamano);
        if (datos == nullptr)
            return std::nullopt;
        VistaWeb::Recurso recurso;
        const auto* bytes = reinterpret_cast<const std::byte*>(datos);
        recurso.datos.assign(bytes, bytes + tamano);
        recurso.tipoMime = fila.tipoMime;
        return recurso;
    }
    return std::nullopt;
}

} // namespace center
