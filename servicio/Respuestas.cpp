/*
 * Converts between HTTP bodies and JSON for the service's routes, and wraps each handler so that
 * the request's deadline ends before its work begins.
 */
#include "Respuestas.h"

#include "Json/Json.h"
#include "Plazos.h"

namespace center
{

void responder(httplib::Response& res, int estado, const juce::var& cuerpo)
{
    res.status = estado;
    res.set_content(juce::JSON::toString(cuerpo, true).toStdString(), "application/json; charset=utf-8");
}

void responder(httplib::Response& res, const Respuesta& r)
{
    responder(res, r.estado, r.cuerpo);
}

juce::var conError(const std::string& texto)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("error", juce::String(texto)); // UTF-8
    return juce::var(o);
}

juce::var cuerpoJson(const httplib::Request& req)
{
    const auto v = analizarJson(juce::String::fromUTF8(req.body.data(), static_cast<int>(req.body.size())));
    // Arrays, bare values and broken JSON all become void, so callers need a single isVoid test.
    return v.isObject() ? v : juce::var();
}

httplib::Server::Handler atendido(httplib::Server::Handler manejador)
{
    return [manejador = std::move(manejador)](const httplib::Request& req, httplib::Response& res)
    {
        // Called before the handler, so slow work there doesn't count against the request's
        // arrival time.
        PlazoDePedidos::pedidoCompleto();
        manejador(req, res);
    };
}

} // namespace center
