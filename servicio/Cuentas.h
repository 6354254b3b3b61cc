#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Customer accounts, sign-in by password or by a six-digit code sent "by
// e-mail" (written to a mailbox file), and the sessions' bearer tokens.
// Passwords are kept as libsodium hashes; codes and tokens only as digests.
namespace center
{

struct Respuesta
{
    int estado = 200;
    juce::var cuerpo; // void: no body at all
};

struct AjustesDeCuentas
{
    juce::File carpeta;
    std::string correoDemo;
    std::string contrasenaDemo;
    std::string nombreDemo;
    int vidaDelCodigo = 300; // seconds
    std::function<void(const std::string&)> registrar;
};

class Cuentas
{
public:
    explicit Cuentas(AjustesDeCuentas ajustes);

    // Makes sure the demo account exists with the configured password. Slow
    // (password hashing): run it off the start-up path; the sign-in calls wait.
    void prepararDemo();

    Respuesta pedirCodigo(const juce::var& cuerpo);
    Respuesta entrar(const juce::var& cuerpo);
    Respuesta yo(const std::string& autorizacion);

    // Revokes the sessions of one account, or of all when `email` is empty;
    // answers how many.
    int caducar(const std::string& email);

    // Adds or replaces an account; answers an empty text or the reason.
    std::string guardarCuenta(const std::string& email, const std::string& nombre,
                              const std::string& contrasena, bool activa);

    static std::string normalizarCorreo(const juce::String& texto);
    static bool esCorreoValido(const std::string& email);

private:
    juce::var leer(const char* nombre, const char* lista) const;
    void escribir(const char* nombre, const char* lista, const juce::var& elementos);
    void esperarDemo();
    std::string guardarCuentaSinCerrojo(const std::string& email, const std::string& nombre,
                                        const std::string& contrasena, bool activa);

    AjustesDeCuentas ajustes;
    std::mutex cerrojo;
    std::condition_variable demoLista;
    bool demoPreparada = false;
    std::string hashDeRelleno; // verified against for unknown addresses, so they take as long
};

} // namespace center
