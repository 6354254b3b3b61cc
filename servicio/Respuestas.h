#pragma once

#include "Cuentas.h"

#include <httplib.h>

#include <string>

// How the service's handlers read a request and write an answer: JSON bodies
// in and out, an error as {"error": sentence}.
namespace center
{

void responder(httplib::Response& res, int estado, const juce::var& cuerpo);
void responder(httplib::Response& res, const Respuesta& r);
juce::var conError(const std::string& texto);

// The body as a JSON object; void when it is not one.
juce::var cuerpoJson(const httplib::Request& req);

// Every handler first says that its request arrived whole, which ends the
// connection's deadline.
httplib::Server::Handler atendido(httplib::Server::Handler manejador);

} // namespace center
