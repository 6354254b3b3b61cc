/*
 * Checks the path filter that stands between the page and the download service, then the fetch
 * that relies on it. The first test feeds rutaEnElServicio a table of requested paths and expects
 * either the path to use on the service or nothing. The second starts a local HTTP server and
 * calls traer against it, counting requests. That count separates a refusal made before any
 * network traffic from a failure the server itself reported.
 */
#include "ServidorDePrueba.h"

#include "Puente/MediosParaLaPagina.h"

#include <gtest/gtest.h>

using namespace center;

// Only the catalogue's pictures and videos under the service's downloads,
// by a path whose steps, escapes undone, cannot leave them.
TEST(MediosParaLaPagina, RutasAdmitidas)
{
    struct Caso
    {
        const char* pedida;
        const char* enElServicio; // null: refused
    };
    // An accepted path loses only its leading /medios and keeps its escapes: quendra%202.WEBP
    // comes out with %20 intact, and the upper-case extension is accepted. The refusals include a
    // bare .webp with no name before it, a doubly escaped %252e, an incomplete escape such as %zz,
    // an empty step and a query string.
    for (const auto& [pedida, enElServicio] : std::initializer_list<Caso>{
             {"/medios/v1/descargas/miniaturas/torvela.webp", "/v1/descargas/miniaturas/torvela.webp"},
             {"/medios/v1/descargas/banners/quendra%202.WEBP", "/v1/descargas/banners/quendra%202.WEBP"},
             {"/medios/v1/descargas/videos/a(1).mp4", "/v1/descargas/videos/a(1).mp4"},
             {"/medios/v1/descargas/paquetes/Torvela%201.10.zip", nullptr},
             {"/medios/v1/descargas/miniaturas/.webp", nullptr},
             {"/medios/v1/descargas/../center/catalogo.png", nullptr},
             {"/medios/v1/descargas/a/%2e%2e/b.png", nullptr},
             {"/medios/v1/descargas/a%2f..%2fb.png", nullptr},
             {"/medios/v1/descargas/a%5cb.png", nullptr},
             {"/medios/v1/descargas/a%252e%252e/b.png", nullptr},
             {"/medios/v1/descargas/a%0a.png", nullptr},
             {"/medios/v1/descargas/a%zz.png", nullptr},
             {"/medios/v1/descargas//b.png", nullptr},
             {"/medios/v1/descargas/b.png?x=1", nullptr},
             {"/medios/v1/center/catalogo.png", nullptr},
             {"/medios//otro.lan/v1/descargas/b.png", nullptr},
             {"/medios/http://otro.lan/v1/descargas/b.png", nullptr},
             {"/v1/descargas/b.png", nullptr},
         })
    {
        const auto ruta = medios::rutaEnElServicio(pedida);
        if (enElServicio == nullptr)
            EXPECT_FALSE(ruta.has_value()) << pedida;
        else
            EXPECT_EQ(ruta.value_or("(rechazada)"), juce::String(enElServicio)) << pedida;
    }
}

// Read through the engine's client with the file's media type; a refused
// path never reaches the service, and an error answer is no picture.
TEST(MediosParaLaPagina, TraeDelServicio)
{
    ServidorDePrueba servidor;
    // The length is given because the data holds a zero byte; built from the pointer alone, the
    // string would end after the first 8 bytes.
    const std::string imagen("\x89PNG\r\n\x1a\n\0\1\2", 11);
    int pedidas = 0;
    servidor.http.Get(R"(/v1/descargas/.*)",
                      [&](const httplib::Request& p, httplib::Response& r)
                      {
                          ++pedidas;
                          // httplib undoes the escapes before filling in path, so the request for
                          // a%20b.png is matched here with a plain space.
                          if (p.path == "/v1/descargas/miniaturas/a b.png")
                              r.set_content(imagen, "application/octet-stream");
                          else
                              r.status = 404;
                      });
    servidor.iniciar();
    const juce::String direccion(servidor.direccion("/"));

    // The server labels the bytes application/octet-stream, so the image/png expected below has to
    // come from the .png name and not from the answer.
    const auto medio = medios::traer(direccion, "/medios/v1/descargas/miniaturas/a%20b.png");
    ASSERT_TRUE(medio.has_value());
    EXPECT_EQ(medio->tipoMime, "image/png");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(medio->datos.data()), medio->datos.size()), imagen);
    EXPECT_TRUE(juce::String(servidor.agentesRecibidos()).startsWith("1:VelmorandCenter/"))
        << servidor.agentesRecibidos();

    EXPECT_FALSE(medios::traer(direccion, "/medios/v1/descargas/miniaturas/falta.png").has_value());
    // The missing picture did reach the server and got a 404, which makes two requests; the two
    // refused paths below must leave the count at 2.
    EXPECT_EQ(pedidas, 2);
    EXPECT_FALSE(medios::traer(direccion, "/medios/v1/descargas/a/%2e%2e/b.png").has_value());
    EXPECT_FALSE(medios::traer(direccion, "/medios/v1/descargas/paquetes/a.zip").has_value());
    EXPECT_EQ(pedidas, 2);
}
