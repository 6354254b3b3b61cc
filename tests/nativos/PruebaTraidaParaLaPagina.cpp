/*
 * Tests the page's requests to the service in two steps: first the path filter alone, then whole
 * requests against a local server. The helper pedir() turns the callback into a return value by
 * running the message loop until the answer arrives. An answer carries estado and cuerpo; a
 * failure carries ok as false and an error text, without cuerpo.
 */
#include "BucleDeMensajes.h"
#include "ServidorDePrueba.h"

#include "Puente/TraidaParaLaPagina.h"

#include <gtest/gtest.h>

#include <optional>

using namespace center;

namespace
{
// One call, its answer once the message loop has brought it.
juce::var pedir(TraidaParaLaPagina& traida, const juce::var& ruta)
{
    // The optional tells "no answer yet" from an answer that is itself a void var.
    std::optional<juce::var> respuesta;
    traida.pedir({ruta}, [&respuesta](const juce::var& v) { respuesta = v; });
    EXPECT_TRUE(bucle_de_mensajes::atenderHasta([&] { return respuesta.has_value(); }, 20000));
    // If the wait runs out, a void var is returned, so the callers' checks on status or error text
    // fail without reading an empty optional.
    return respuesta.value_or(juce::var());
}
} // namespace

// Only the service's catalogue data, by a plain path the page cannot bend.
TEST(TraidaParaLaPagina, RutasAdmitidas)
{
    for (auto* ruta : {"/v1/center/catalogo", "/v1/center/paquetes.firma", "/v1/center/medios/a-b_c.webp"})
        EXPECT_TRUE(TraidaParaLaPagina::rutaAdmitida(ruta)) << ruta;
    // A right prefix is not enough: "/v1/center/" names nothing after it, "%2e%2e" decodes to
    // "..", and a leading "//otro" would be read as a host when resolved as a URL.
    for (auto* ruta :
         {"", "/", "/v1/yo", "/v1/sesion/entrar", "/v1/center/", "/v1/center", "v1/center/catalogo",
          "/v1/center/../yo", "/v1/center/./catalogo", "/v1/center//catalogo", "/v1/center/a?b=1",
          "/v1/center/%2e%2e/yo", "/v1/center/a b", "/v1/center/a#b", "//otro/v1/center/x", "/v1/center/\\x"})
        EXPECT_FALSE(TraidaParaLaPagina::rutaAdmitida(ruta)) << ruta;
}

// Through the engine's client (its agent), the status and the body as they
// came; a refused path and a service that does not answer are sentences.
TEST(TraidaParaLaPagina, TraeDelServicioDelMotor)
{
    ServidorDePrueba servidor;
    servidor.http.Get("/v1/center/catalogo", [](const httplib::Request&, httplib::Response& r)
                      { r.set_content("{\"plugins\": [\"ñ\"]}", "application/json"); });
    servidor.http.Get("/v1/center/falta", [](const httplib::Request&, httplib::Response& r)
                      { r.status = 404, r.set_content("{\"error\": \"No está.\"}", "application/json"); });
    servidor.iniciar();
    TraidaParaLaPagina traida([&servidor] { return juce::String(servidor.direccion("/")); });

    auto r = pedir(traida, "/v1/center/catalogo");
    EXPECT_EQ(static_cast<int>(r["estado"]), 200);
    EXPECT_EQ(r["cuerpo"].toString(), juce::String::fromUTF8("{\"plugins\": [\"ñ\"]}"));
    EXPECT_TRUE(juce::String(servidor.agentesRecibidos()).startsWith("1:VelmorandCenter/"))
        << servidor.agentesRecibidos();

    // A 404 still comes back as estado and cuerpo, unlike the refused path below.
    r = pedir(traida, "/v1/center/falta");
    EXPECT_EQ(static_cast<int>(r["estado"]), 404);
    EXPECT_EQ(r["cuerpo"].toString(), "{\"error\": \"No está.\"}");

    r = pedir(traida, "/v1/yo");
    EXPECT_FALSE(static_cast<bool>(r["ok"]));
    EXPECT_EQ(r["error"].toString(), "Pedido al servicio no admitido.");
    EXPECT_FALSE(r.hasProperty("cuerpo"));

    // The same path answered 200 above, so the stopped server is what makes this request fail.
    servidor.detener();
    r = pedir(traida, "/v1/center/catalogo");
    EXPECT_FALSE(static_cast<bool>(r["ok"]));
    EXPECT_TRUE(r["error"].toString().isNotEmpty());
    EXPECT_FALSE(r.hasProperty("cuerpo"));
}
