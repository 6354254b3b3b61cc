// velmorand-servicio: the maker's service for development, tests and
// demonstration. See servicio/README.md for the command line.

#include "Servicio.h"

#include "Motor/Confianza/ListaFirmada.h"

#include <sodium.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace
{

// Printed to stdout for --ayuda and to stderr after most option mistakes. The defaults and ranges
// in this text are written by hand, so a change to AjustesDelServicio or to the parsing in main
// has to be repeated here.
const char* const ayuda =
    "Uso: velmorand-servicio [opciones]\n"
    "  --puerto N           puerto en 127.0.0.1 (por defecto 8787; 0 elige uno libre)\n"
    "  --datos CARPETA      carpeta de cuentas, buzón, sesiones y estado de control\n"
    "                       (por defecto $XDG_DATA_HOME/velmorand-servicio o "
    "~/.local/share/velmorand-servicio)\n"
    "  --correo-demo CORREO cuenta de demostración (o VELMORAND_DEMO_CORREO; por defecto "
    "demo@velmorand.com)\n"
    "  --contrasena-demo C  su contraseña (o VELMORAND_DEMO_CONTRASENA; por defecto velmorand-demo)\n"
    "  --nombre-demo NOMBRE su nombre (o VELMORAND_DEMO_NOMBRE; por defecto Cliente Demo)\n"
    "  --vida-codigo S      segundos que vale un código de acceso (por defecto 300)\n"
    "  --origen ORIGEN      origen al que se responde con CORS (repetible; por defecto juce://juce.backend\n"
    "                       y https://juce.backend)\n"
    "  --plugins CARPETA    bundles VST3 reales de demostración, CARPETA/VERSION/NOMBRE.vst3 (por defecto\n"
    "                       los de esta compilación, si los hay); los demás son marcadores de posición\n"
    "  --control            con la interfaz de control /control/…, que solo atiende pedidos con la\n"
    "                       cabecera X-Velmorand-Control: FICHA (la ficha, al azar, sale en la segunda\n"
    "                       línea al empezar)\n"
    "  --sin-control        sin esa interfaz (así es por defecto)\n"
    "  --clave-de-firma ARCHIVO semilla Ed25519 (64 cifras hex) con la que se firma la lista de\n"
    "                       paquetes (por defecto la de desarrollo, servicio/clave-de-desarrollo.semilla)\n"
    "  --emitido FECHA      fecha de emisión de la primera lista, AAAA-MM-DDTHH:MM:SSZ (por defecto, ahora)\n"
    "  --plazo-pedido MS    milisegundos para que llegue un pedido entero, cabeceras y cuerpo "
    "(por defecto 5000)\n"
    "  --codigos-cuenta N   códigos por cuenta y ventana (por defecto 5)\n"
    "  --codigos-direccion N códigos por dirección y ventana (por defecto 20)\n"
    "  --fallos-direccion N intentos fallidos de entrar por dirección antes de frenarla: cada intento\n"
    "                       más espera el doble, 1 s, 2 s, 4 s… (por defecto 5); ninguna cuenta se bloquea\n"
    "  --primera-espera S   la primera de esas esperas (por defecto 1)\n"
    "  --espera-maxima S    la espera más larga de una dirección frenada (por defecto 60)\n"
    "  --ventana-limites S  segundos de la ventana de esos límites (por defecto 3600)\n"
    "  --ayuda              esta ayuda\n";

// A variable that is set but empty counts as unset, so VELMORAND_DEMO_CORREO= still gives the
// default.
std::string entorno(const char* nombre, const char* porDefecto)
{
    const char* v = std::getenv(nombre);
    return v != nullptr && *v != '\0' ? v : porDefecto;
}

// XDG_DATA_HOME=/srv/d gives /srv/d/velmorand-servicio. A relative value is ignored, as the XDG
// rules ask, and the folder then goes under HOME, or under /tmp when HOME is unset.
juce::File carpetaPorDefecto()
{
    const auto datos = entorno("XDG_DATA_HOME", "");
    if (!datos.empty() && datos[0] == '/')
        return juce::File(datos).getChildFile("velmorand-servicio");
    return juce::File(entorno("HOME", "/tmp")).getChildFile(".local/share/velmorand-servicio");
}

// Accepts t only when the whole text is a decimal number within minimo and maximo, both included.
// On failure salida keeps its old value.
bool esNumero(const std::string& t, long minimo, long maximo, long& salida)
{
    char* fin = nullptr;
    // strtol reports overflow through errno but never clears it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    const long v = std::strtol(t.c_str(), &fin, 10);
    // "80x" stops with fin at the x and is refused. An empty text leaves fin on the terminator and
    // would pass as 0, hence its own test.
    if (t.empty() || *fin != '\0' || errno != 0 || v < minimo || v > maximo)
        return false;
    salida = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Settings are layered: the struct's defaults, then the environment, then the command line, so
    // a later layer replaces an earlier one.
    center::AjustesDelServicio ajustes;
    ajustes.datos = carpetaPorDefecto();
    if (juce::File::isAbsolutePath(VELMORAND_CARPETA_PLUGINS))
        ajustes.plugins = juce::File(VELMORAND_CARPETA_PLUGINS);
    ajustes.cuentas.correoDemo = entorno("VELMORAND_DEMO_CORREO", "demo@velmorand.com");
    ajustes.cuentas.contrasenaDemo = entorno("VELMORAND_DEMO_CONTRASENA", "velmorand-demo");
    ajustes.cuentas.nombreDemo = entorno("VELMORAND_DEMO_NOMBRE", "Cliente Demo");
    bool origenesPropios = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string opcion = argv[i];
        if (opcion == "--ayuda" || opcion == "-h" || opcion == "--help")
        {
            std::cout << ayuda;
            return 0;
        }
        // These two take no value, so they are handled before the check below that demands a
        // following argument. When both are given, the last one wins.
        if (opcion == "--sin-control" || opcion == "--control")
        {
            ajustes.conControl = opcion == "--control";
            continue;
        }
        // From here on an option consumes the next argument whatever it looks like, even one
        // starting with dashes. An unknown option in last place is therefore reported as lacking
        // its value.
        if (i + 1 >= argc)
        {
            std::cerr << "Falta el valor de " << opcion << ".\n" << ayuda;
            return 2;
        }
        const std::string valor = argv[++i];
        long n = 0;
        // A number out of range makes its condition false and falls through to the final else:
        // "--puerto 70000" ends as an invalid option or value. The ranges also keep each cast to
        // int from losing anything.
        if (opcion == "--puerto" && esNumero(valor, 0, 65535, n))
            ajustes.puerto = static_cast<int>(n);
        else if (opcion == "--datos")
            ajustes.datos = juce::File::getCurrentWorkingDirectory().getChildFile(valor);
        else if (opcion == "--plugins")
            ajustes.plugins = juce::File::getCurrentWorkingDirectory().getChildFile(valor);
        else if (opcion == "--correo-demo")
            ajustes.cuentas.correoDemo = valor;
        else if (opcion == "--contrasena-demo")
            ajustes.cuentas.contrasenaDemo = valor;
        else if (opcion == "--nombre-demo")
            ajustes.cuentas.nombreDemo = valor;
        else if (opcion == "--vida-codigo" && esNumero(valor, 1, 86400, n))
            ajustes.cuentas.vidaDelCodigo = static_cast<int>(n);
        else if (opcion == "--plazo-pedido" && esNumero(valor, 100, 600000, n))
            ajustes.plazoDePedidoMs = static_cast<int>(n);
        else if (opcion == "--codigos-cuenta" && esNumero(valor, 0, 1000000, n))
            ajustes.codigosPorCuenta = static_cast<int>(n);
        else if (opcion == "--codigos-direccion" && esNumero(valor, 0, 1000000, n))
            ajustes.codigosPorDireccion = static_cast<int>(n);
        else if (opcion == "--fallos-direccion" && esNumero(valor, 0, 1000000, n))
            ajustes.fallosPorDireccion = static_cast<int>(n);
        else if (opcion == "--primera-espera" && esNumero(valor, 1, 86400, n))
            ajustes.primeraEsperaS = static_cast<int>(n);
        else if (opcion == "--espera-maxima" && esNumero(valor, 1, 86400, n))
            ajustes.esperaMaximaS = static_cast<int>(n);
        else if (opcion == "--emitido" && center::segundosDeEmision(valor).has_value())
            ajustes.emitido = valor;
        else if (opcion == "--clave-de-firma")
        {
            // A relative path is taken from the working directory. A file that can't be read
            // yields an empty text, which goes through the same check.
            const auto texto =
                juce::File::getCurrentWorkingDirectory().getChildFile(valor).loadFileAsString();
            // Refused here because semillaDe, which parses the text again for the signer, has no
            // way to report a bad seed.
            if (!center::leerSemilla(texto.toStdString()))
            {
                std::cerr << "La clave de firma " << valor
                          << " no es una semilla de 64 cifras hexadecimales.\n";
                return 2;
            }
            ajustes.semillaDeFirma = texto.toStdString();
        }
        else if (opcion == "--ventana-limites" && esNumero(valor, 1, 30 * 86400, n))
            ajustes.ventanaDeLimitesS = static_cast<int>(n);
        else if (opcion == "--origen")
        {
            // The first --origen drops the built-in origins and later ones add to the list:
            // "--origen a --origen b" leaves just a and b.
            if (!origenesPropios)
                ajustes.origenes.clear();
            origenesPropios = true;
            ajustes.origenes.push_back(valor);
        }
        else
        {
            std::cerr << "Opción o valor no válido: " << opcion << " " << valor << "\n" << ayuda;
            return 2;
        }
    }

    // Done after the loop so that one check covers the address whether it came from the default,
    // the environment or an option.
    ajustes.cuentas.correoDemo = center::Cuentas::normalizarCorreo(ajustes.cuentas.correoDemo);
    if (!center::Cuentas::esCorreoValido(ajustes.cuentas.correoDemo) ||
        ajustes.cuentas.contrasenaDemo.empty())
    {
        std::cerr << "La cuenta de demostración necesita un correo válido y una contraseña.\n";
        return 2;
    }
    // Must come before the random token below and before the service is built with its signer. A
    // result of 1 means already initialised, so only a negative one is a failure.
    if (sodium_init() < 0)
    {
        std::cerr << "No se pudo iniciar libsodium.\n";
        return 1;
    }
    if (ajustes.conControl)
    {
        // 16 random bytes become 32 hex digits; the group size 0 keeps spaces out. The token has
        // to exist before the service is constructed, since the service keeps its own copy of the
        // settings.
        unsigned char ficha[16];
        randombytes_buf(ficha, sizeof ficha);
        ajustes.fichaDeControl = juce::String::toHexString(ficha, sizeof ficha, 0).toStdString();
    }
    // Also succeeds when the folder already exists. The constructor below is handed paths inside
    // it, so it must be there first.
    if (!ajustes.datos.createDirectory())
    {
        std::cerr << "No se pudo crear la carpeta de datos " << ajustes.datos.getFullPathName() << ".\n";
        return 1;
    }

    // Signals are taken by one thread of their own, so the server's threads
    // never see them.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    // New threads inherit this mask, so the call has to precede the service and every thread it
    // starts. sigwait also needs the signals blocked beforehand.
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);

    center::Servicio servicio(ajustes);
    // Binds without serving yet, so a failure ends the program before anything is announced. With
    // --puerto 0 the result is the port the system picked, which is why the message prints puerto
    // and not ajustes.puerto.
    const int puerto = servicio.abrir();
    if (puerto <= 0)
    {
        std::cerr << "No se pudo escuchar en 127.0.0.1:" << ajustes.puerto << ".\n";
        return 1;
    }
    // std::endl flushes, so a program reading this through a pipe learns the address at once.
    std::cout << "Escuchando en http://127.0.0.1:" << puerto << std::endl;
    if (ajustes.conControl)
        std::cout << "Ficha de control: " << ajustes.fichaDeControl << std::endl;
    std::cerr << "Datos en " << ajustes.datos.getFullPathName() << "; cuenta de demostración "
              << ajustes.cuentas.correoDemo << std::endl;

    // Waiting in an ordinary thread lets detener lock a mutex and notify, which a signal handler
    // could not safely do. Stopping the server makes atender return in the main thread.
    std::thread vigia(
        [&servicio, senales]
        {
            int senal = 0;
            sigwait(&senales, &senal);
            servicio.detener();
        });
    vigia.detach();

    // Has to come before atender, which blocks until the server stops. Requests can thus arrive
    // while the preparation is still running, and the destructor joins its thread at the end.
    servicio.prepararEnSegundoPlano();
    servicio.atender();
    return 0;
}
