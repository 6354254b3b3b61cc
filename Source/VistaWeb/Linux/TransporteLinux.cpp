#include "Plataforma/Pantalla.h"
#include "Plataforma/Vigencia.h"
#include "VistaWeb/Linux/FocoDeX.h"
#include "VistaWeb/Linux/ProcesoAyudante.h"
#include "VistaWeb/Linux/Tramas.h"
#include "VistaWeb/Transporte.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>

// The page lives in a helper process (velmorand-vista, GTK + WebKitGTK) whose
// window is embedded here through XEmbed. The frames both halves exchange are
// described in VistaWeb/Linux/PROTOCOLO.md.
namespace center
{

namespace
{
// A helper that keeps dying is started at most this often per minute; then
// the area says it is missing instead of spinning.
constexpr int arranquesPorMinuto = 5;
constexpr juce::uint32 unMinutoMs = 60000;
// A dead helper is started again after this pause, once its exit is reaped.
constexpr int pausaAntesDeArrancarMs = 300;
// One read from the helper's output.
constexpr size_t bloqueDeLectura = 65536;

// The helper started ahead of the first transport (adelantarTransporte), not
// yet taken over. When the program ends without taking it, the end of its
// input tells it to quit.
std::optional<ProcesoDelAyudante> adelantado;

class TransporteLinux : public Transporte
{
public:
    explicit TransporteLinux(DatosDelTransporte d) : datos(std::move(d))
    {
        // A write to a helper that just died must not end the program.
        std::signal(SIGPIPE, SIG_IGN);
        arrancar();
    }

    ~TransporteLinux() override
    {
        vigencia.terminar();
        detener();
    }

    void irA(const juce::String& nueva) override
    {
        direccion = nueva;
        if (hijo < 0)
            arrancar();
        else
            enviar("navegar", 0, direccion);
    }

    void evaluar(juce::uint64 pagina, const juce::String& guion) override
    {
        if (hijo >= 0)
            enviar("evaluar", pagina, guion);
    }

    bool activo() const override { return hijo >= 0; }

    void ajustar() override
    {
        if (incrustado != nullptr)
            incrustado->setBounds(datos.duena.getLocalBounds());
    }

    void focoRecibido() override
    {
        if (incrustado != nullptr)
            incrustado->grabKeyboardFocus();
    }

    void enfocar() override
    {
        if (incrustado == nullptr)
        {
            datos.duena.grabKeyboardFocus();
            return;
        }
        incrustado->grabKeyboardFocus();
        incrustado->darFocoDeX();
    }

private:
    DatosDelTransporte datos;

    pid_t hijo = -1;
    int haciaAyudante = -1;
    int desdeAyudante = -1;
    std::string entrada;
    std::string salida;
    bool esperandoEscritura = false;

    juce::String direccion;
    int serie = 0; // which helper this is; frames of an older one are dropped
    std::deque<juce::uint32> arranques;
    std::unique_ptr<Incrustado> incrustado;
    Vigencia vigencia;

    // ---------------------------------------------------------------------
    // The helper's process

    // Starts the helper; when it cannot start, the area says so.
    bool arrancar()
    {
        const bool bien = intentarArranque();
        datos.receptor.sinVista(!bien);
        return bien;
    }

    bool intentarArranque()
    {
        const auto ahora = juce::Time::getMillisecondCounter();
        while (!arranques.empty() && ahora - arranques.front() > unMinutoMs)
            arranques.pop_front();
        if (static_cast<int>(arranques.size()) >= arranquesPorMinuto)
            return false; // it keeps failing: leave the area empty rather than spin
        arranques.push_back(ahora);

        auto proceso = std::exchange(adelantado, std::nullopt);
        if (!proceso)
            proceso = lanzarAyudante();
        if (!proceso)
            return false;

        hijo = proceso->pid;
        haciaAyudante = proceso->hacia;
        desdeAyudante = proceso->desde;
        ::fcntl(haciaAyudante, F_SETFL, ::fcntl(haciaAyudante, F_GETFL) | O_NONBLOCK);
        ::fcntl(desdeAyudante, F_SETFL, ::fcntl(desdeAyudante, F_GETFL) | O_NONBLOCK);
        entrada.clear();
        salida.clear();
        esperandoEscritura = false;
        ++serie;
        datos.receptor.conexionNueva();
        juce::LinuxEventLoop::registerFdCallback(desdeAyudante, [this](int) { leer(); });

        enviar("datos", 0, juce::JSON::toString(datos.datosDeInicio, true));
        enviar("carpeta", 0, datos.carpetaDeUsuario.getFullPathName());
        enviar("fondo", 0, "#" + datos.colorDeFondo.toDisplayString(false));
        // The page at the desktop's scale where GTK does not give it whole
        // (Xft.dpi, fractions): the helper zooms by what its own scale lacks.
        if (const auto escala = plataforma::escalaPedida())
            enviar("escala", 0, juce::String(*escala, 4));
        if (direccion.isNotEmpty())
            enviar("navegar", 0, direccion);
        return true;
    }

    // Removes the embedding, lets the helper end and reaps it.
    void detener()
    {
        quitarIncrustado();
        if (hijo < 0)
            return;
        if (desdeAyudante >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(desdeAyudante);
            ::close(desdeAyudante);
            desdeAyudante = -1;
        }
        if (haciaAyudante >= 0)
        {
            if (esperandoEscritura)
                juce::LinuxEventLoop::unregisterFdCallback(haciaAyudante);
            if (salida.empty())
            {
                static const char salir[] = "salir 0 0\n";
                [[maybe_unused]] auto n = ::write(haciaAyudante, salir, sizeof(salir) - 1);
            }
            // The end of its input also tells the helper to quit.
            ::close(haciaAyudante);
            haciaAyudante = -1;
        }
        esperandoEscritura = false;
        salida.clear();
        esperarAyudante(hijo);
        hijo = -1;
    }

    void quitarIncrustado()
    {
        if (incrustado != nullptr)
        {
            datos.duena.removeChildComponent(incrustado.get());
            incrustado.reset();
        }
    }

    // The helper went away while we still need it: start a new one.
    void caido()
    {
        detener();
        auto otraVez = vigencia.mientrasSiga(
            [this]
            {
                if (hijo < 0)
                    arrancar();
            });
        juce::Timer::callAfterDelay(pausaAntesDeArrancarMs, otraVez);
    }

    // ---------------------------------------------------------------------
    // Frames

    void enviar(const char* tipo, juce::uint64 numero, const juce::String& texto)
    {
        enviar(tipo, numero, texto.toRawUTF8(), texto.getNumBytesAsUTF8());
    }

    void enviar(const char* tipo, juce::uint64 numero, const void* carga, size_t tamano)
    {
        if (haciaAyudante < 0)
            return;
        anadirTrama(salida, tipo, numero, carga, tamano);
        escribir();
    }

    // Writes what the helper takes now; the rest when its pipe has room, so
    // the message thread never blocks on a busy helper.
    void escribir()
    {
        while (!salida.empty() && haciaAyudante >= 0)
        {
            const auto n = ::write(haciaAyudante, salida.data(), salida.size());
            if (n > 0)
            {
                salida.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
            {
                if (!esperandoEscritura)
                {
                    esperandoEscritura = true;
                    juce::LinuxEventLoop::registerFdCallback(
                        haciaAyudante, [this](int) { escribir(); }, POLLOUT);
                }
                return;
            }
            salida.clear(); // the helper is gone; its output's end tells us
            break;
        }
        if (esperandoEscritura && (salida.empty() || haciaAyudante < 0))
        {
            esperandoEscritura = false;
            if (haciaAyudante >= 0)
                juce::LinuxEventLoop::unregisterFdCallback(haciaAyudante);
        }
    }

    void leer()
    {
        char bloque[bloqueDeLectura];
        for (;;)
        {
            const auto n = ::read(desdeAyudante, bloque, sizeof bloque);
            if (n > 0)
            {
                entrada.append(bloque, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            caido();
            return;
        }
        const int esta = serie;
        if (!procesar() && esta == serie)
            caido();
    }

    // Handles every whole frame received; false on a malformed one.
    bool procesar()
    {
        const int esta = serie;
        while (esta == serie)
        {
            Trama trama;
            switch (sacarTrama(entrada, trama))
            {
            case LecturaDeTrama::faltan:
                return true;
            case LecturaDeTrama::rota:
                return false;
            case LecturaDeTrama::trama:
                if (!atender(trama.tipo, trama.numero, trama.carga))
                    return false;
                break;
            }
        }
        return true;
    }

    bool atender(const juce::String& tipo, juce::uint64 numero, const juce::String& carga)
    {
        if (tipo == "plug")
            incrustar(static_cast<unsigned long>(numero));
        else if (tipo == "pedir")
            responderRecurso(numero, carga);
        else if (tipo == "pagina")
            datos.receptor.paginaCargada(numero);
        else if (tipo == "perdida")
            datos.receptor.paginaPerdida(numero);
        else if (tipo == "mensaje")
            datos.receptor.mensajeDeLaPagina(numero, carga);
        else if (tipo == "cerrar")
            pedirCierre();
        else
            return false;
        return true;
    }

    // As the window's close button: later, so that nothing of the transport
    // runs on while the program ends.
    static void pedirCierre()
    {
        juce::MessageManager::callAsync(
            []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
    }

    void incrustar(unsigned long ventana)
    {
        quitarIncrustado();
        if (ventana == 0)
            return; // a helper without a window (no display)
        incrustado = std::make_unique<Incrustado>(ventana);
        datos.duena.addAndMakeVisible(*incrustado);
        incrustado->setBounds(datos.duena.getLocalBounds());
        if (datos.duena.hasKeyboardFocus(false))
            incrustado->grabKeyboardFocus();
    }

    void responderRecurso(juce::uint64 numero, const juce::String& ruta)
    {
        if (auto recurso = datos.receptor.recurso(ruta))
        {
            entregarRecurso(numero, recurso);
            return;
        }
        // Answered on the message thread while this helper's connection
        // lasts, so by this transport and to the helper that asked.
        if (!datos.receptor.recursoDiferido(ruta, [this, numero](std::optional<VistaWeb::Recurso> r)
                                            { entregarRecurso(numero, r); }))
            entregarRecurso(numero, std::nullopt);
    }

    void entregarRecurso(juce::uint64 numero, const std::optional<VistaWeb::Recurso>& recurso)
    {
        if (!recurso)
        {
            enviar("sinrecurso", numero, nullptr, 0);
            return;
        }
        std::string carga = recurso->tipoMime.toStdString();
        carga += '\n';
        carga.append(reinterpret_cast<const char*>(recurso->datos.data()), recurso->datos.size());
        enviar("recurso", numero, carga.data(), carga.size());
    }
};

} // namespace

std::unique_ptr<Transporte> crearTransporte(DatosDelTransporte datos)
{
    return std::make_unique<TransporteLinux>(std::move(datos));
}

void adelantarTransporte()
{
    // The helper's own start (loading GTK and WebKit, opening the display)
    // then overlaps the building of the window.
    if (!adelantado)
        adelantado = lanzarAyudante();
}

juce::String textoSinVista()
{
    return juce::String::fromUTF8("No se pudo mostrar la ventana de Velmorand Center: el visor de la "
                                  "página (velmorand-vista) falta o no arranca. Vuelve a instalar "
                                  "el programa.");
}

juce::String carpetaDelMotor()
{
    return "WebKitGTK";
}

std::optional<juce::String> motorAusente()
{
    // The helper ships with the program; when it is missing or will not
    // start, the window itself says so (sinVista).
    return std::nullopt;
}

} // namespace center
