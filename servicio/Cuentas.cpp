/*
 * Answers sign-in requests out of three JSON lists in the data folder: accounts, pending codes and
 * open sessions. Lists are not cached: an operation reads what it needs, builds a filtered copy
 * and writes the whole list back, all under `cerrojo`. A code issued by pedirCodigo is spent in
 * entrar, which hands out a bearer token that yo later finds by its digest. guardarCuenta, and
 * sign-in calls whose input passes the first checks, block until prepararDemo has finished, so
 * that one has to run on some thread.
 */
#include "Cuentas.h"

#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Paquetes.h"

#include <sodium.h>

#include <fcntl.h>
#include <regex>
#include <unistd.h>

namespace center
{
namespace
{

// Given both for an unknown address and for a wrong password, so the answer does not say which of
// the two failed.
const char* const noCoincideContrasena = "El correo y la contraseña no coinciden.";
const char* const noCoincideCodigo = "El correo y el código no coinciden.";
const char* const codigoVencido = "El código venció. Pide uno nuevo.";
const char* const cuentaDesactivada = "Tu cuenta está desactivada. Escríbenos a soporte@velmorand.com.";
const char* const sesionVencida = "Tu sesión venció. Entra de nuevo.";
const char* const correoInvalido = "Escribe un correo válido.";
constexpr int intentosPorCodigo = 5;
// The `ll` is needed: the product is 2,592,000,000, more than a 32-bit int holds.
constexpr juce::int64 vidaDeSesionMs = 30ll * 24 * 3600 * 1000; // a session lasts 30 days

// The var takes shared ownership of the raw object, so nothing here deletes it. The texts carry
// accents, hence fromUTF8 instead of the plain constructor, which expects ASCII.
Respuesta error(int estado, const char* texto)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("error", juce::String::fromUTF8(texto));
    return {estado, juce::var(o)};
}

// The result is a self-contained text with its own salt and cost limits, so verifying needs
// nothing else stored. It is empty when hashing fails, for example for lack of memory.
std::string hashDeContrasena(const std::string& contrasena)
{
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, contrasena.data(), contrasena.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return hash;
}

bool contrasenaCoincide(const std::string& hash, const std::string& contrasena)
{
    return !hash.empty() && crypto_pwhash_str_verify(hash.c_str(), contrasena.data(), contrasena.size()) == 0;
}

// Takes the same time wherever the first difference lies. sodium_memcmp reads the same number of
// bytes from both sides, so the sizes must be compared first.
bool mismoTexto(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The address is part of the digest, so the same six digits give different digests for two
// accounts. Issuing and checking must both pass the normalised address, or no code would match.
std::string huellaDeCodigo(const std::string& email, const std::string& codigo)
{
    return sha256Hex("codigo:" + email + ":" + codigo);
}

std::string huellaDeToken(const std::string& token)
{
    return sha256Hex("token:" + token);
}

// A missing field or one of another type reads as empty text, which the callers' own checks then
// refuse or fail to match.
std::string texto(const juce::var& v)
{
    return v.isString() ? v.toString().toStdString() : std::string();
}

// The first match, or void when there is none. The var returned shares the element's object, so it
// stays valid after a temporary `lista` is gone.
juce::var buscar(const juce::var& lista, const char* campo, const std::string& valor)
{
    if (auto* a = lista.getArray())
        for (const auto& e : *a)
            if (texto(e[campo]) == valor)
                return e;
    return {};
}

} // namespace

Cuentas::Cuentas(AjustesDeCuentas a) : ajustes(std::move(a)) {}

std::string Cuentas::normalizarCorreo(const juce::String& t)
{
    return t.trim().toLowerCase().toStdString();
}

bool Cuentas::esCorreoValido(const std::string& email)
{
    static const std::regex forma(R"([^\s@]+@[^\s@]+\.[^\s@]{2,})");
    return email.size() <= 254 && std::regex_match(email, forma);
}

// Returns an array even when the content lacks the list; entrar relies on this when it
// dereferences getArray() without a test.
juce::var Cuentas::leer(const char* nombre, const char* lista) const
{
    const auto v = leerJson(ajustes.carpeta.getChildFile(nombre))[lista];
    return v.isArray() ? v : juce::var(juce::Array<juce::var>());
}

// Replaces the whole file with this one list. A failure is only logged, so callers cannot tell it
// from success.
void Cuentas::escribir(const char* nombre, const char* lista, const juce::var& elementos)
{
    auto* o = new juce::DynamicObject();
    o->setProperty(lista, elementos);
    if (!escribirJson(ajustes.carpeta.getChildFile(nombre), juce::var(o), true))
        ajustes.registrar(std::string("No se pudo escribir ") + nombre + " en la carpeta de datos.");
}

void Cuentas::prepararDemo()
{
    // Hashed before the lock is taken, because it is slow and needs no shared state. The random
    // password is kept nowhere.
    const auto relleno = hashDeContrasena(juce::Uuid().toString().toStdString());
    std::unique_lock<std::mutex> l(cerrojo);
    hashDeRelleno = relleno;
    const auto cuenta = buscar(leer("cuentas.json", "cuentas"), "email", ajustes.correoDemo);
    // The record is rewritten only when it is missing or the configured password no longer
    // verifies; otherwise a restart leaves its name and active flag alone.
    if (cuenta.isVoid() || !contrasenaCoincide(texto(cuenta["hash"]), ajustes.contrasenaDemo))
        guardarCuentaSinCerrojo(ajustes.correoDemo, ajustes.nombreDemo, ajustes.contrasenaDemo, true);
    // Set under the lock, so a thread that is just about to wait cannot miss the change.
    demoPreparada = true;
    demoLista.notify_all();
}

// Takes and releases `cerrojo` itself, so call it before locking: the mutex is not recursive. The
// flag never returns to false, so the gap before the caller locks again does no harm.
void Cuentas::esperarDemo()
{
    std::unique_lock<std::mutex> l(cerrojo);
    demoLista.wait(l, [this] { return demoPreparada; });
}

std::string Cuentas::guardarCuenta(const std::string& email, const std::string& nombre,
                                   const std::string& contrasena, bool activa)
{
    esperarDemo();
    std::lock_guard<std::mutex> l(cerrojo);
    return guardarCuentaSinCerrojo(email, nombre, contrasena, activa);
}

// `cerrojo` must be held. prepararDemo uses this form because guardarCuenta would wait for the
// very flag that prepararDemo has yet to set. The address should come normalised, since sign-in
// looks it up by exact comparison.
std::string Cuentas::guardarCuentaSinCerrojo(const std::string& email, const std::string& nombre,
                                             const std::string& contrasena, bool activa)
{
    if (!esCorreoValido(email))
        return correoInvalido;
    if (contrasena.empty())
        return "La contraseña no puede estar vacía.";
    const auto hash = hashDeContrasena(contrasena);
    if (hash.empty())
        return "No se pudo guardar la contraseña.";

    // Leaving out the old record makes one path serve for adding and replacing, and keeps one
    // record per address. A replaced account moves to the end.
    juce::Array<juce::var> quedan;
    const auto leido = leer("cuentas.json", "cuentas");
    if (auto* a = leido.getArray())
        for (const auto& c : *a)
            if (texto(c["email"]) != email)
                quedan.add(c);
    auto* c = new juce::DynamicObject();
    c->setProperty("email", juce::String(email));
    c->setProperty("nombre", juce::String(nombre));
    c->setProperty("hash", juce::String(hash));
    c->setProperty("activa", activa);
    quedan.add(juce::var(c));
    escribir("cuentas.json", "cuentas", quedan);
    return {};
}

Respuesta Cuentas::pedirCodigo(const juce::var& cuerpo)
{
    const auto email = normalizarCorreo(texto(cuerpo["email"]));
    if (!esCorreoValido(email))
        return error(400, correoInvalido);
    esperarDemo();
    std::lock_guard<std::mutex> l(cerrojo);

    const auto cuenta = buscar(leer("cuentas.json", "cuentas"), "email", email);
    if (!cuenta.isVoid() && !static_cast<bool>(cuenta["activa"]))
        return error(403, cuentaDesactivada);

    std::string linea;
    if (cuenta.isVoid())
    {
        // Said the same as for an account, so the answer tells nobody who is a customer.
        linea = "Para: " + email + "\tsin cuenta con ese correo: no se mandó ningún código";
    }
    else
    {
        char codigo[8];
        // The padding keeps leading zeros: 42 becomes "000042". Six digits and the terminator fit
        // in the eight bytes.
        std::snprintf(codigo, sizeof codigo, "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
        // Only the newest code counts.
        juce::Array<juce::var> codigos;
        const auto leido = leer("codigos.json", "codigos");
        if (auto* a = leido.getArray())
            for (const auto& c : *a)
                if (texto(c["email"]) != email)
                    codigos.add(c);
        auto* c = new juce::DynamicObject();
        c->setProperty("email", juce::String(email));
        c->setProperty("huella", juce::String(huellaDeCodigo(email, codigo)));
        // Widened before multiplying, to reckon in 64 bits; the default of 300 seconds adds
        // 300,000 ms.
        c->setProperty("vence", juce::Time::currentTimeMillis() +
                                    static_cast<juce::int64>(ajustes.vidaDelCodigo) * 1000);
        c->setProperty("intentos", 0);
        codigos.add(juce::var(c));
        escribir("codigos.json", "codigos", codigos);
        linea = "Para: " + email + "\tAsunto: Tu código de Velmorand\tCódigo: " + codigo;
    }

    const auto entrada = juce::Time::getCurrentTime().toISO8601(true).toStdString() + "\t" + linea + "\n";
    const auto ruta = ajustes.carpeta.getChildFile("buzon.txt").getFullPathName();
    // The mailbox holds the code in plain text, so it is created for its owner alone; the mode has
    // no effect on a file that already exists. O_APPEND puts each line after the earlier ones.
    const int fd = ::open(ruta.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        [[maybe_unused]] const auto escritos = ::write(fd, entrada.data(), entrada.size());
        ::close(fd);
    }
    ajustes.registrar("Correo: " + linea);

    auto* o = new juce::DynamicObject();
    o->setProperty("ok", true);
    return {200, juce::var(o)};
}

Respuesta Cuentas::entrar(const juce::var& cuerpo)
{
    const auto email = normalizarCorreo(texto(cuerpo["email"]));
    if (!esCorreoValido(email))
        return error(400, correoInvalido);
    // When the body carries both a code and a password, the code decides and the password is
    // ignored.
    const bool conCodigo = cuerpo.hasProperty("codigo");
    if (!conCodigo && !cuerpo.hasProperty("contrasena"))
        return error(400, "Falta la contraseña o el código.");
    auto dispositivo = juce::String(texto(cuerpo["dispositivo"])).trim().substring(0, 120);
    if (dispositivo.isEmpty())
        dispositivo = "Sin nombre";

    esperarDemo();
    std::lock_guard<std::mutex> l(cerrojo);
    const auto cuenta = buscar(leer("cuentas.json", "cuentas"), "email", email);

    if (conCodigo)
    {
        // toString, not texto(), so a code sent as a JSON number such as 123456 is accepted too.
        const auto codigo = juce::String(cuerpo["codigo"].toString()).trim().toStdString();
        const auto ahora = juce::Time::currentTimeMillis();
        // The list is rebuilt as it is checked: whatever is not added again is deleted by the
        // write below.
        juce::Array<juce::var> codigos;
        bool coincide = false, vencido = false;
        const auto leido = leer("codigos.json", "codigos");
        if (auto* a = leido.getArray())
            for (const auto& c : *a)
            {
                if (texto(c["email"]) != email)
                {
                    codigos.add(c);
                    continue;
                }
                // Expiry is tested before the match, so a correct but late code is answered as
                // expired, not as wrong.
                if (static_cast<juce::int64>(c["vence"]) < ahora)
                {
                    vencido = true; // dropped
                    continue;
                }
                if (mismoTexto(texto(c["huella"]), huellaDeCodigo(email, codigo)))
                {
                    coincide = true; // used up
                    continue;
                }
                // A new code starts at 0. Four wrong tries store 1 to 4; the fifth gives 5, which
                // is not below the limit, and the code is dropped.
                const int intentos = static_cast<int>(c["intentos"]) + 1;
                if (intentos < intentosPorCodigo)
                {
                    // `c` is const, but the object behind it is shared, so the new count shows in
                    // the copy added next.
                    c.getDynamicObject()->setProperty("intentos", intentos);
                    codigos.add(c);
                }
            }
        // Written before any refusal, so wrong tries are counted and a matching code is spent even
        // if the account turns out to be disabled.
        escribir("codigos.json", "codigos", codigos);
        if (vencido)
            return error(401, codigoVencido);
        if (!coincide || cuenta.isVoid())
            return error(401, noCoincideCodigo);
    }
    else
    {
        const auto contrasena = texto(cuerpo["contrasena"]);
        const auto hash = cuenta.isVoid() ? hashDeRelleno : texto(cuenta["hash"]);
        // The hash is verified before the account is tested: swapping the two would answer unknown
        // addresses at once and undo the purpose of the filler hash.
        if (!contrasenaCoincide(hash, contrasena) || cuenta.isVoid())
            return error(401, noCoincideContrasena);
    }
    if (!static_cast<bool>(cuenta["activa"]))
        return error(403, cuentaDesactivada);

    unsigned char aleatorio[32];
    randombytes_buf(aleatorio, sizeof aleatorio);
    // 32 bytes give 64 hexadecimal digits; group size 0 leaves out the spaces that would otherwise
    // break up the token.
    const auto token = juce::String::toHexString(aleatorio, sizeof aleatorio, 0).toStdString();
    sodium_memzero(aleatorio, sizeof aleatorio);

    const auto ahora = juce::Time::currentTimeMillis();
    juce::Array<juce::var> sesiones;
    {
        const auto leidas = leer("sesiones.json", "sesiones");
        // Expired sessions are removed only here, at the next sign-in; until then they stay in the
        // file and yo ignores them.
        for (const auto& anterior : *leidas.getArray())
            if (static_cast<juce::int64>(anterior["creada"]) + vidaDeSesionMs > ahora)
                sesiones.add(anterior);
    }
    auto* s = new juce::DynamicObject();
    // Only the digest is stored, so the token in this answer cannot be recovered later.
    s->setProperty("huella", juce::String(huellaDeToken(token)));
    s->setProperty("email", juce::String(email));
    s->setProperty("dispositivo", dispositivo);
    s->setProperty("desde", juce::Time::getCurrentTime().toISO8601(true));
    s->setProperty("creada", ahora);
    sesiones.add(juce::var(s));
    escribir("sesiones.json", "sesiones", sesiones);
    ajustes.registrar("Sesión abierta: " + email + " en «" + dispositivo.toStdString() + "»");

    auto* cliente = new juce::DynamicObject();
    cliente->setProperty("email", juce::String(email));
    cliente->setProperty("nombre", cuenta["nombre"].toString());
    auto* o = new juce::DynamicObject();
    o->setProperty("token", juce::String(token));
    o->setProperty("cliente", juce::var(cliente));
    return {200, juce::var(o)};
}

Respuesta Cuentas::yo(const std::string& autorizacion)
{
    const auto valor = juce::String(autorizacion).trim();
    if (!valor.startsWithIgnoreCase("Bearer "))
        return error(401, sesionVencida);
    const auto token = valor.substring(7).trim().toStdString();
    if (token.empty())
        return error(401, sesionVencida);

    esperarDemo();
    std::lock_guard<std::mutex> l(cerrojo);
    const auto huella = huellaDeToken(token);
    juce::var sesion;
    const auto leido = leer("sesiones.json", "sesiones");
    if (auto* a = leido.getArray())
        for (const auto& s : *a)
            if (mismoTexto(texto(s["huella"]), huella) &&
                static_cast<juce::int64>(s["creada"]) + vidaDeSesionMs > juce::Time::currentTimeMillis())
                sesion = s;
    if (sesion.isVoid())
        return error(401, sesionVencida);
    // The account is read again on each call, so deactivating or removing it stops its sessions at
    // once, though they remain in the file. The name is the current one; the device is the one
    // given at sign-in.
    const auto cuenta = buscar(leer("cuentas.json", "cuentas"), "email", texto(sesion["email"]));
    if (cuenta.isVoid() || !static_cast<bool>(cuenta["activa"]))
        return error(401, sesionVencida);

    auto* o = new juce::DynamicObject();
    o->setProperty("email", cuenta["email"]);
    o->setProperty("nombre", cuenta["nombre"]);
    o->setProperty("dispositivo", sesion["dispositivo"]);
    o->setProperty("desde", sesion["desde"]);
    return {200, juce::var(o)};
}

// Does not wait for the demo account, as it touches only the sessions. The count includes expired
// sessions that have not been removed yet.
int Cuentas::caducar(const std::string& email)
{
    std::lock_guard<std::mutex> l(cerrojo);
    juce::Array<juce::var> quedan;
    int revocadas = 0;
    const auto leido = leer("sesiones.json", "sesiones");
    if (auto* a = leido.getArray())
        for (const auto& s : *a)
        {
            if (email.empty() || texto(s["email"]) == email)
                ++revocadas;
            else
                quedan.add(s);
        }
    escribir("sesiones.json", "sesiones", quedan);
    return revocadas;
}

} // namespace center
