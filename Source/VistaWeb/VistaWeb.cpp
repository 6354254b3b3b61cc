#include "VistaWeb/VistaWeb.h"

#include "Json/Json.h"
#include "Plataforma/Vigencia.h"
#include "VistaWeb/Transporte.h"

// The platform-neutral half of the web view: it answers resource requests,
// dispatches the page's `__juce__invoke` messages to the native functions,
// sends their completions back as `__juce__complete` events and delivers
// events. The transport (one per platform) only carries texts.
namespace center
{

namespace
{
// A JavaScript string literal holding the text.
juce::String literal(const juce::String& texto)
{
    return juce::JSON::toString(juce::var(texto));
}

juce::String json(const juce::var& valor)
{
    return juce::JSON::toString(valor.isUndefined() ? juce::var() : valor, true);
}

// The script that hands an event, its payload given as JSON text, to the page
// module's listeners.
juce::String guionDeEvento(const juce::String& evento, const juce::String& carga)
{
    return "window.__JUCE__.backend.emitByBackend(" + literal(evento) + ", " + literal(carga) + ");";
}
} // namespace

struct VistaWeb::Impl : Transporte::Receptor
{
    VistaWeb& duena;
    Opciones opciones;
    std::unique_ptr<Transporte> transporte;

    juce::uint64 pagina = 0;
    bool cargada = false;
    bool faltaLaVista = false;
    int conexion = 0; // which connection this is; answers owed to an older one are dropped
    Vigencia vigencia;

    Impl(VistaWeb& d, Opciones o) : duena(d), opciones(std::move(o)) {}

    ~Impl() override
    {
        vigencia.terminar();
        transporte.reset();
    }

    void conexionNueva() override
    {
        ++conexion;
        pagina = 0;
        cargada = false;
    }

    void paginaCargada(juce::uint64 numero) override
    {
        pagina = numero;
        cargada = true;
    }

    void paginaPerdida(juce::uint64 numero) override
    {
        if (numero == pagina)
            cargada = false;
    }

    std::optional<Recurso> recurso(const juce::String& ruta) override
    {
        if (!opciones.proveedor())
            return std::nullopt;
        return opciones.proveedor()(ruta);
    }

    bool recursoDiferido(const juce::String& ruta, ResponderRecurso responder) override
    {
        if (!opciones.diferido())
            return false;
        return opciones.diferido()(ruta,
                                   [this, testigo = vigencia.testigo(), estaConexion = conexion,
                                    responder = std::make_shared<ResponderRecurso>(std::move(responder))](
                                       std::optional<Recurso> r) mutable
                                   {
                                       // Moved on, so that what the answer holds (the browser's
                                       // objects) is let go on the message thread.
                                       juce::MessageManager::callAsync(
                                           [this, testigo, estaConexion, responder = std::move(responder),
                                            r = std::move(r)]() mutable
                                           {
                                               if (testigo.sigue() && estaConexion == conexion)
                                                   (*responder)(std::move(r));
                                           });
                                   });
    }

    void sinVista(bool falta) override
    {
        if (faltaLaVista == falta)
            return;
        faltaLaVista = falta;
        duena.repaint();
    }

    bool hayPagina() const { return cargada && transporte != nullptr && transporte->activo(); }

    void mensajeDeLaPagina(juce::uint64 deLaPagina, const juce::String& texto) override
    {
        const auto mensaje = analizarMensajeDeLaPagina(texto);
        if (mensaje.getProperty("eventId", {}).toString() != "__juce__invoke")
            return; // the page's own events have no listener on this side
        const auto carga = mensaje.getProperty("payload", {});
        auto responder = completar(deLaPagina, carga.getProperty("resultId", {}));
        if (!carga.hasProperty("name"))
        {
            // A call that could be told apart but not read (it nests too deep):
            // answered as failed, and nothing runs.
            responder(resultado(false, juce::String::fromUTF8("No se pudo leer la llamada de la página.")));
            return;
        }
        const auto nombre = carga.getProperty("name", {}).toString();
        Argumentos argumentos;
        if (auto* lista = carga.getProperty("params", {}).getArray())
            argumentos = *lista;

        for (auto& [registrado, funcion] : opciones.funciones())
        {
            if (registrado == nombre)
            {
                funcion(argumentos, std::move(responder));
                return;
            }
        }
        // An unknown name: resolve with nothing rather than leave the page waiting.
        responder(juce::var());
    }

    // The completion of one call: answers once, on the message thread, and
    // only the page that made the call over the same connection.
    Completar completar(juce::uint64 deLaPagina, const juce::var& idResultado)
    {
        auto hecha = std::make_shared<bool>(false);
        return [this, testigo = vigencia.testigo(), estaConexion = conexion, deLaPagina, idResultado,
                hecha](const juce::var& valor)
        {
            auto entregar = [this, testigo, estaConexion, deLaPagina, idResultado, hecha, valor]
            {
                if (!testigo.sigue() || *hecha)
                    return;
                *hecha = true;
                if (estaConexion != conexion || transporte == nullptr || !transporte->activo())
                    return;
                // An answer the bridge wrote as text goes in as it is.
                if (const auto* escrito = comoJsonEscrito(valor))
                {
                    transporte->evaluar(deLaPagina, guionDeEvento("__juce__complete",
                                                                  "{\"promiseId\":" + json(idResultado) +
                                                                      ",\"result\":" + escrito->texto + "}"));
                    return;
                }
                auto* objeto = new juce::DynamicObject();
                juce::var respuesta(objeto);
                objeto->setProperty("promiseId", idResultado);
                objeto->setProperty("result", valor.isUndefined() ? juce::var() : valor);
                transporte->evaluar(deLaPagina, guionDeEvento("__juce__complete", json(respuesta)));
            };
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                entregar();
            else
                juce::MessageManager::callAsync(entregar);
        };
    }
};

VistaWeb::VistaWeb(Opciones opciones) : impl(std::make_unique<Impl>(*this, std::move(opciones)))
{
    setOpaque(true);
    setWantsKeyboardFocus(true);
    impl->transporte = crearTransporte({*this, *impl, impl->opciones.datosDeInicio(),
                                        impl->opciones.carpetaDeUsuario(), impl->opciones.colorDeFondo()});
}

VistaWeb::~VistaWeb() = default;

juce::String VistaWeb::raizDelProveedor()
{
    return "juce://juce.backend/";
}

juce::String VistaWeb::carpetaDeDatosDelMotor()
{
    return carpetaDelMotor();
}

std::optional<juce::String> VistaWeb::motorAusente()
{
    return center::motorAusente();
}

void VistaWeb::adelantarMotor()
{
    adelantarTransporte();
}

void VistaWeb::irA(const juce::String& direccion)
{
    impl->transporte->irA(direccion);
}

void VistaWeb::emitEventIfBrowserIsVisible(const juce::Identifier& evento, const juce::var& carga)
{
    if (impl->hayPagina())
        impl->transporte->evaluar(impl->pagina, guionDeEvento(evento.toString(), json(carga)));
}

bool VistaWeb::hayPagina() const
{
    return impl->hayPagina();
}

void VistaWeb::paint(juce::Graphics& g)
{
    g.fillAll(impl->opciones.colorDeFondo());
    if (!impl->faltaLaVista)
        return;
    g.setColour(impl->opciones.colorDeFondo().contrasting(0.8f));
    g.setFont(16.0f);
    g.drawFittedText(textoSinVista(), getLocalBounds().reduced(40), juce::Justification::centred, 4);
}

// The transport is gone for a moment at the end: removing its embedded view
// hands the keyboard focus (and maybe a resize) back to this component.
void VistaWeb::resized()
{
    if (impl->transporte != nullptr)
        impl->transporte->ajustar();
}

void VistaWeb::focusGained(FocusChangeType)
{
    if (impl->transporte != nullptr)
        impl->transporte->focoRecibido();
}

void VistaWeb::enfocar()
{
    impl->transporte->enfocar();
}

} // namespace center
