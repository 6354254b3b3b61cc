#include "Aplicacion/Recursos.h"

#include <BinaryData.h>

#include <cstring>

namespace center
{

const FilaDeRecurso tablaDeRecursos[26] = {
    {"/", "index_html", "text/html"},
    {"/index.html", "index_html", "text/html"},
    {"/js/ajustes.js", "ajustes_js", "text/javascript"},
    {"/js/capas.js", "capas_js", "text/javascript"},
    {"/js/carga.js", "carga_js", "text/javascript"},
    {"/js/catalogo.js", "catalogo_js", "text/javascript"},
    {"/js/estado.js", "estado_js", "text/javascript"},
    {"/js/fila.js", "fila_js", "text/javascript"},
    {"/js/fuentes.js", "fuentes_js", "text/javascript"},
    {"/js/inicio.js", "inicio_js", "text/javascript"},
    {"/js/iconos.js", "iconos_js", "text/javascript"},
    {"/js/lista.js", "lista_js", "text/javascript"},
    {"/js/menu.js", "menu_js", "text/javascript"},
    {"/js/puente.js", "puente_js", "text/javascript"},
    {"/js/servicio.js", "servicio_js", "text/javascript"},
    {"/js/sesion.js", "sesion_js", "text/javascript"},
    {"/js/textos.js", "textos_js", "text/javascript"},
    {"/js/trabajos.js", "trabajos_js", "text/javascript"},
    {"/js/versiones.js", "versiones_js", "text/javascript"},
    {"/js/vista.js", "vista_js", "text/javascript"},
    {"/juce.js", "juce_js", "text/javascript"},
    {"/estilo.css", "estilo_css", "text/css"},
    {"/img/emblema.webp", "emblema_webp", "image/webp"},
    {"/img/banner-torvela.webp", "bannertorvela_webp", "image/webp"},
    {"/img/banner-quendra.webp", "bannerquendra_webp", "image/webp"},
    {"/img/banner-sauvrenik.webp", "bannersauvrenik_webp", "image/webp"},
};

std::optional<VistaWeb::Recurso> buscarRecurso(const juce::String& pedida)
{
    const auto ruta = pedida.upToFirstOccurrenceOf("?", false, false);
    for (const auto& fila : tablaDeRecursos)
    {
        // Byte-wise, with letter case: "/Index.html" is not the page.
        if (std::strcmp(ruta.toRawUTF8(), fila.ruta) != 0)
            continue;
        int tamano = 0;
        const char* datos = BinaryData::getNamedResource(fila.recurso, tamano);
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
