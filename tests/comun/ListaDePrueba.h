#pragma once

// A package list signed with the development key (the default key a build
// trusts), for tests that serve their own packages: the list and its signature
// as the service publishes them, and the two routes on a test's HTTP server.

#include <httplib.h>
#include <juce_core/juce_core.h>
#include <sodium.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lista_de_prueba
{

struct Paquete
{
    juce::String sku, bundle, version, sha256;
    juce::int64 tamano = 0;
};

struct Firmada
{
    std::string lista, firma;
};

inline Firmada firmar(const std::vector<Paquete>& paquetes,
                      const juce::String& emitido = "2027-01-01T00:00:00Z")
{
    juce::Array<juce::var> entradas;
    for (const auto& p : paquetes)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", p.sku);
        o->setProperty("bundle", p.bundle);
        o->setProperty("version", p.version);
        o->setProperty("sha256", p.sha256);
        o->setProperty("tamano", p.tamano);
        entradas.add(juce::var(o));
    }
    auto* documento = new juce::DynamicObject();
    documento->setProperty("formato", 1);
    documento->setProperty("emitido", emitido);
    documento->setProperty("paquetes", entradas);
    Firmada f;
    f.lista = juce::JSON::toString(juce::var(documento), false).toStdString();

    unsigned char semilla[crypto_sign_SEEDBYTES], publica[crypto_sign_PUBLICKEYBYTES],
        secreta[crypto_sign_SECRETKEYBYTES];
    const juce::String hex(VELMORAND_SEMILLA_DE_DESARROLLO);
    for (int i = 0; i < static_cast<int>(sizeof semilla); ++i)
        semilla[i] = static_cast<unsigned char>(hex.substring(2 * i, 2 * i + 2).getHexValue32());
    if (sodium_init() < 0)
        return f;
    crypto_sign_seed_keypair(publica, secreta, semilla);
    f.firma.resize(crypto_sign_BYTES);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(f.firma.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(f.lista.data()), f.lista.size(), secreta);
    return f;
}

// Serves, at /v1/center/paquetes and its ".firma", the list of the packages
// `paquetes` holds at each request.
class Publicacion
{
public:
    // Only a well-formed entry, and one per (sku, bundle, version): the last given.
    void anadir(const Paquete& p)
    {
        if (p.sha256.length() != 64 || !p.sha256.containsOnly("0123456789abcdef"))
            return;
        const std::lock_guard<std::mutex> cierre(candado);
        for (auto& q : paquetes)
            if (q.sku == p.sku && q.bundle == p.bundle && q.version == p.version)
            {
                q = p;
                return;
            }
        paquetes.push_back(p);
    }

    void servirEn(httplib::Server& http)
    {
        http.Get("/v1/center/paquetes", [this](const httplib::Request&, httplib::Response& r)
                 { r.set_content(actual().lista, "application/json"); });
        http.Get("/v1/center/paquetes.firma", [this](const httplib::Request&, httplib::Response& r)
                 { r.set_content(actual().firma, "application/octet-stream"); });
    }

private:
    Firmada actual()
    {
        const std::lock_guard<std::mutex> cierre(candado);
        return firmar(paquetes);
    }

    std::mutex candado;
    std::vector<Paquete> paquetes;
};

} // namespace lista_de_prueba
