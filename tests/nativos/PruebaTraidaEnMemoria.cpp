/*
 * Calls traerEnMemoria against a local server whose routes each give one kind of answer, and
 * compares status, failure, oversize flag and length with a table. The routes are registered
 * first, then the server starts, then the rows run in turn. An HTTP error status counts as an
 * answer, not as a failure.
 */
#include "ServidorDePrueba.h"

#include "Motor/Trabajos/TraidaEnMemoria.h"

#include <gtest/gtest.h>

using namespace center;

// Small answers over the packages' client: redirects followed and checked,
// the status handed back, the body bounded whether its length is declared or
// not.
TEST(TraidaEnMemoria, RedireccionesEstadoYTamano)
{
    ServidorDePrueba servidor;
    const std::string cuerpo(3000, 'c');
    servidor.http.Get("/cuerpo", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(cuerpo, "application/json"); });
    // Sent in chunks there is no Content-Length, so the limit can only be applied to the bytes as
    // they arrive.
    servidor.http.Get("/troceado",
                      [&](const httplib::Request&, httplib::Response& r)
                      {
                          r.set_chunked_content_provider("application/json",
                                                         [&](size_t, httplib::DataSink& d)
                                                         {
                                                             d.write(cuerpo.data(), cuerpo.size());
                                                             d.done();
                                                             return true;
                                                         });
                      });
    servidor.http.Get("/falta", [](const httplib::Request&, httplib::Response& r)
                      { r.status = 404, r.set_content("no", "text/plain"); });
    // A relative target resolves against the request's own path: from /relativa, "cuerpo" becomes
    // /cuerpo, hence 200 and 3000 bytes.
    servidor.http.Get("/relativa",
                      [](const httplib::Request&, httplib::Response& r) { r.set_redirect("cuerpo"); });
    servidor.http.Get("/ftp", [](const httplib::Request&, httplib::Response& r)
                      { r.set_redirect("ftp://127.0.0.1/cuerpo"); });
    // Each hop leads to the next number, /cadena/0 to /cadena/1 and so on without end. Only the
    // client's own stop can finish it, and the row expects the 302 with conexion.
    servidor.http.Get(R"(/cadena/(\d+))", [](const httplib::Request& q, httplib::Response& r)
                      { r.set_redirect("/cadena/" + std::to_string(std::stoi(q.matches[1]) + 1)); });
    servidor.iniciar();

    struct Caso
    {
        std::string ruta;
        // The limit is inclusive: the 3000-byte body passes with 3000 and is cut with 2999.
        size_t maximo;
        int estado;
        FalloDeDescarga fallo;
        size_t largo;
        bool grande;
    };
    const Caso casos[] = {
        {"/cuerpo", 3000, 200, FalloDeDescarga::ninguno, 3000, false},
        {"/troceado", 3000, 200, FalloDeDescarga::ninguno, 3000, false},
        {"/relativa", 3000, 200, FalloDeDescarga::ninguno, 3000, false},
        {"/falta", 3000, 404, FalloDeDescarga::ninguno, 2, false},
        {"/cuerpo", 2999, 200, FalloDeDescarga::corte, 0, true},
        {"/troceado", 2999, 200, FalloDeDescarga::corte, 0, true},
        {"/ftp", 3000, 302, FalloDeDescarga::direccion, 0, false},
        {"/cadena/0", 3000, 302, FalloDeDescarga::conexion, 0, false},
    };
    for (const auto& caso : casos)
    {
        // /cuerpo and /troceado appear twice, so the limit is needed to tell which row failed.
        SCOPED_TRACE(caso.ruta + " " + std::to_string(caso.maximo));
        const auto r = traerEnMemoria(servidor.direccion(caso.ruta), caso.maximo);
        EXPECT_EQ(r.estado, caso.estado);
        EXPECT_EQ(r.fallo, caso.fallo);
        EXPECT_EQ(r.demasiadoGrande, caso.grande);
        // The length is compared only for complete answers; the 0 in the failing rows is not
        // checked.
        if (caso.fallo == FalloDeDescarga::ninguno)
        {
            EXPECT_EQ(r.cuerpo.getSize(), caso.largo);
        }
    }
    // The scheme is checked on the first address too, not just on redirects as in /ftp.
    EXPECT_EQ(traerEnMemoria("file:///etc/passwd", 3000).fallo, FalloDeDescarga::direccion);
}
