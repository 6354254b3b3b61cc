/*
 * Checks the lookup of packed web resources from two sides: a fixed list of requests with the
 * answer each must get, and a walk over the build's own table. Both compare the served bytes with
 * the source files read at run time from the folder in VELMORAND_PRUEBA_WEB, so a source edited
 * after the build makes them fail. The joined `/juce.js` is judged by its text instead.
 */
#include "Aplicacion/Recursos.h"

#include <gtest/gtest.h>

namespace
{
// The explicit length keeps zero bytes, which pictures contain.
std::string bytes(const center::VistaWeb::Recurso& r)
{
    return std::string(reinterpret_cast<const char*>(r.datos.data()), r.datos.size());
}

// A file that can't be read gives an empty string, so it shows up as a mismatch with the served
// bytes, not as a read error.
std::string archivo(const juce::String& ruta)
{
    juce::MemoryBlock datos;
    juce::File(ruta).loadFileAsData(datos);
    return std::string(static_cast<const char*>(datos.getData()), datos.getSize());
}

struct Caso
{
    const char* pedida;
    const char* archivoFuente; // under web/, or the built juce.js; null: not served
    const char* tipo;
};
} // namespace

TEST(Recursos, SirveLaTablaExactaYNadaMas)
{
    const juce::String web = VELMORAND_PRUEBA_WEB;
    // The query is cut before the lookup: "/index.html?v=3&x=/app.js" is answered as
    // "/index.html", whatever path follows the "?". The rest must match exactly, with its case and
    // leading slash, and an empty path does not stand for "/".
    const Caso casos[] = {
        {"/", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/index.html?v=3&x=/app.js", "index.html", "text/html"},
        {"/?desde=inicio", "index.html", "text/html"},
        {"/js/inicio.js", "js/inicio.js", "text/javascript"},
        {"/js/puente.js?v=2", "js/puente.js", "text/javascript"},
        {"/app.js", nullptr, nullptr},
        {"/puente.js", nullptr, nullptr},
        {"/estilo.css", "estilo.css", "text/css"},
        {"/img/emblema.webp?1", "img/emblema.webp", "image/webp"},
        {"/img/banner-torvela.webp", "img/banner-torvela.webp", "image/webp"},
        {"/Index.html", nullptr, nullptr},
        {"/INDEX.HTML", nullptr, nullptr},
        {"/img/EMBLEMA.WEBP", nullptr, nullptr},
        {"/mock.js", nullptr, nullptr},
        {"/index.html/", nullptr, nullptr},
        {"index.html", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"/img/fuentes/emblema.svg", nullptr, nullptr},
        {"/../index.html", nullptr, nullptr},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.pedida);
        const auto recurso = center::buscarRecurso(caso.pedida);
        if (caso.archivoFuente == nullptr)
        {
            EXPECT_FALSE(recurso.has_value());
            continue;
        }
        const auto fuente = web + "/" + caso.archivoFuente;
        if (!juce::File(fuente).existsAsFile())
            continue; // a picture not drawn yet is not packed
        // Stops the whole test, later rows included, because the lines below dereference the
        // optional.
        ASSERT_TRUE(recurso.has_value());
        EXPECT_EQ(recurso->tipoMime, caso.tipo);
        EXPECT_EQ(bytes(*recurso), archivo(fuente));
    }
}

TEST(Recursos, JuceJsEsElModuloDelMarcoEnUnSoloArchivo)
{
    const auto recurso = center::buscarRecurso("/juce.js");
    ASSERT_TRUE(recurso.has_value());
    EXPECT_EQ(recurso->tipoMime, "text/javascript");
    const auto texto = bytes(*recurso);
    EXPECT_NE(texto.find("export {"), std::string::npos);
    EXPECT_NE(texto.find("function getNativeFunction"), std::string::npos);
    EXPECT_NE(texto.find("class Backend"), std::string::npos); // the interop check, joined in
    // The closing quote limits the search to a quoted module name, as an import left in the joined
    // file would have.
    EXPECT_EQ(texto.find("check_native_interop.js\""), std::string::npos);
    // The interop check comes first: the module uses what it defines.
    EXPECT_LT(texto.find("class Backend"), texto.find("function getNativeFunction"));
}

// Every row of the table the build made answers with its own file's bytes.
TEST(Recursos, CadaFilaSirveSuArchivo)
{
    const juce::String web = VELMORAND_PRUEBA_WEB;
    // With an empty table the loop would pass without checking anything.
    ASSERT_GT(center::tablaDeRecursos.cuantas, 0u);
    for (const auto& fila : center::tablaDeRecursos)
    {
        SCOPED_TRACE(fila.ruta);
        const auto recurso = center::buscarRecurso(fila.ruta);
        ASSERT_TRUE(recurso.has_value());
        EXPECT_EQ(recurso->tipoMime, fila.tipoMime);
        const juce::String ruta = fila.ruta;
        // Paths in the table carry their leading slash, so they join straight onto the folder;
        // only "/" needs a file name supplied.
        const auto fuente = web + (ruta == "/" ? juce::String("/index.html") : ruta);
        if (ruta != "/juce.js")
        {
            EXPECT_EQ(bytes(*recurso), archivo(fuente));
        }
        if (ruta.endsWith(".js"))
        {
            EXPECT_EQ(recurso->tipoMime, "text/javascript");
        }
    }
}
