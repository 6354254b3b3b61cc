/*
 * Shows the page in a native WebView2 view and joins it to the rest of the program through the
 * receiver in datos. Creation is a chain of callbacks: empezar asks for the environment,
 * conEntorno for the controller, conControl takes the view and configures it, and alRegistrarGuion
 * lets the first navigation go. An address given earlier waits in pendiente. After that, runtime
 * events come in through the handlers set in configurar: requests are answered from the receiver's
 * resources, messages are passed on, and each new document raises the page number that ties
 * messages and scripts to one page. When a process of the runtime fails, the page is reloaded or
 * the whole chain runs again.
 */
#include "Plataforma/Vigencia.h"
#include "VistaWeb/Transporte.h"
#include "VistaWeb/Windows/ComPtr.h"
#include "VistaWeb/Windows/InterfacesWebView2.h"
#include "VistaWeb/Windows/LogicaWebView2.h"
#include "VistaWeb/Windows/Manejadores.h"
#include "VistaWeb/Windows/MotorWebView2.h"
#include "VistaWeb/Windows/OpcionesDelEntorno.h"

#include <juce_events/juce_events.h>

#include <shlwapi.h>

// The page in Microsoft Edge WebView2, hosted in the main window's own native
// window. The runtime is loaded without the SDK (MotorWebView2.cpp). Every
// callback of the runtime arrives on the message thread, the
// thread that created the view.
namespace center
{

namespace
{
using namespace webview2;

// What the runtime answered when it last refused to make the view; the
// window's text says it (textoSinVista).
long ultimoRechazo = E_FAIL;

// Takes over a string the runtime allocated for the caller: it is copied first and freed after, so
// the pointer must not be used again. Null gives an empty string, and CoTaskMemFree accepts null.
juce::String tomarTexto(LPWSTR texto)
{
    juce::String resultado(texto != nullptr ? juce::String(texto) : juce::String());
    CoTaskMemFree(texto);
    return resultado;
}

class TransporteWindows final : public Transporte, private juce::ComponentMovementWatcher
{
public:
    // The base class is initialised before the members, so it reads d.duena before d is moved
    // from. The engine is looked up once, here; if none is found, motor stays empty and empezar
    // returns without doing anything.
    explicit TransporteWindows(DatosDelTransporte d)
        : juce::ComponentMovementWatcher(&d.duena), datos(std::move(d)), motor(buscarMotor().motor)
    {
        // Once the window is built: while it is, its native window may be
        // made more than once.
        juce::MessageManager::callAsync(vigencia.mientrasSiga(
            [this]
            {
                // Until this is set, componentPeerChanged does not start a view, however often the
                // native window is remade during construction.
                listo = true;
                empezar();
            }));
    }

    ~TransporteWindows() override
    {
        // Ended before cerrar: the runtime callbacks that use this object are wrapped by vigencia,
        // and they must not reach it while it is being taken apart.
        vigencia.terminar();
        cerrar();
    }

    void irA(const juce::String& direccion) override
    {
        // Only the latest address is kept. If the view or its start-up script is not ready yet,
        // nothing is lost: alRegistrarGuion navigates to whatever pendiente holds by then.
        pendiente = direccionDelMotor(direccion);
        if (vista && guionRegistrado)
            navegar();
    }

    void evaluar(juce::uint64 numero, const juce::String& guion) override
    {
        // A script is meant for one document. If it was made for page 3 and a navigation has since
        // raised pagina to 4, it is dropped rather than run in the wrong page. The null handler
        // means its result is not wanted.
        if (vista && numero == pagina)
            vista->lpVtbl->ExecuteScript(vista.get(), guion.toWideCharPointer(), nullptr);
    }

    // True from the moment conControl receives the controller until cerrar releases it, so it can
    // be true before the first page has loaded.
    bool activo() const override { return static_cast<bool>(control); }

    // Gives the view the owner's area in physical pixels of the top-level window. It does nothing
    // without a controller or a native window, so it can be called at any stage; conControl calls
    // it once the view exists.
    void ajustar() override
    {
        if (!control)
            return;
        auto* cima = datos.duena.getTopLevelComponent();
        auto* peer = cima != nullptr ? cima->getPeer() : nullptr;
        if (peer == nullptr)
            return;
        // The controller's bounds are relative to its parent window, so the owner's own bounds are
        // first moved into the coordinates of the top-level component.
        const auto area = cima->getLocalArea(&datos.duena, datos.duena.getLocalBounds());
        // Both factors count: with a platform factor of 1.5 and a global scale of 2, escala is 3.
        const auto escala =
            peer->getPlatformScaleFactor() * juce::Desktop::getInstance().getGlobalScaleFactor();
        const auto fisicos = limitesFisicos(area, escala);
        // RECT holds edges, not sizes: an area at x 10 that is 100 wide needs a right edge of 110.
        RECT rect{fisicos.getX(), fisicos.getY(), fisicos.getRight(), fisicos.getBottom()};
        control->lpVtbl->put_Bounds(control.get(), rect);
        // Hiding the owner must hide the view as well, because the view is a native window that
        // the framework does not paint or clip.
        control->lpVtbl->put_IsVisible(control.get(), datos.duena.isShowing() ? TRUE : FALSE);
        control->lpVtbl->NotifyParentWindowPositionChanged(control.get());
    }

    void focoRecibido() override { enfocar(); }

    void enfocar() override
    {
        if (control)
            control->lpVtbl->MoveFocus(control.get(), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

private:
    // ComponentMovementWatcher
    void componentMovedOrResized(bool, bool) override { ajustar(); }
    void componentVisibilityChanged() override { ajustar(); }
    // The window's native window was made anew (the framework does so when
    // its style changes): the view moves into the new one.
    void componentPeerChanged() override
    {
        // With no controller there is nothing to move. This is also the second chance for a start
        // that empezar gave up for lack of a native window; creando keeps a creation already under
        // way from being started twice.
        if (!control)
        {
            if (listo && !creando)
                empezar();
            return;
        }
        seguirALaVentana();
    }

    // Moves an existing view into the current native window. It is called when that window
    // changes, and once more from conControl, since the window may have been remade while the
    // controller was being created.
    void seguirALaVentana()
    {
        const HWND ventana = ventanaNativa();
        if (!control || ventana == nullptr || ventana == padre)
            return;
        // padre changes only if the move succeeded, so after a failure the next call still sees a
        // difference and tries again.
        if (SUCCEEDED(control->lpVtbl->put_ParentWindow(control.get(), ventana)))
            padre = ventana;
        ajustar();
    }

    HWND ventanaNativa() const
    {
        auto* cima = datos.duena.getTopLevelComponent();
        auto* peer = cima != nullptr ? cima->getPeer() : nullptr;
        return peer != nullptr ? static_cast<HWND>(peer->getNativeHandle()) : nullptr;
    }

    // Creation is asynchronous: the environment, then the controller in the
    // main window, then the view's set-up and the first navigation.
    void empezar()
    {
        // Each condition stops a start that could not work or would make a second view. Without a
        // native window it returns quietly, and componentPeerChanged calls it again when one
        // appears.
        if (!motor || creando || control || ventanaNativa() == nullptr)
            return;
        creando = true;
        // The folder must be there before the runtime is given it as the place for its user data.
        datos.carpetaDeUsuario.createDirectory();
        const auto carpeta = datos.carpetaDeUsuario.getFullPathName();
        // Options of our own, as the SDK's loader would pass: the entry wants
        // the version the program is made for.
        const auto opciones =
            ComPtr<ICoreWebView2EnvironmentOptions>::adoptar(OpcionesDelEntorno::crear(versionCompatible));
        auto* comoDesconocido = reinterpret_cast<IUnknown*>(opciones.get());
        // hr is filled inside the last lambda. It begins as a failure, so it can only pass the
        // check below if the call was really made and accepted.
        HRESULT hr = E_FAIL;
        conManejador<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                     ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            vigencia.mientrasSiga([this](HRESULT resultado, ICoreWebView2Environment* e)
                                  { conEntorno(resultado, e); }),
            [&](auto* manejador)
            {
                // Two entry points can start the runtime, and whichever the lookup found is used.
                // Both get the same folder, options and handler, so conEntorno does not depend on
                // the choice.
                hr =
                    motor->conCargador != nullptr
                        ? motor->conCargador(nullptr, carpeta.toWideCharPointer(), comoDesconocido, manejador)
                        : motor->interno(true, 0, carpeta.toWideCharPointer(), comoDesconocido, manejador);
            });
        // A call refused at once is reported here; a failure found later arrives in conEntorno as
        // its result.
        if (FAILED(hr))
            fallo(hr);
    }

    // Common end of a failed start. Clearing creando lets a later empezar try again, and the
    // receiver is told that there is no view.
    void fallo(HRESULT resultado)
    {
        creando = false;
        // A step can report success and still give no object. With S_OK and a null controller, for
        // instance, E_FAIL is stored, so that textoSinVista never works from a success code.
        ultimoRechazo = FAILED(resultado) ? resultado : E_FAIL;
        datos.receptor.sinVista(true);
    }

    void conEntorno(HRESULT resultado, ICoreWebView2Environment* e)
    {
        // The window is asked for again because it may have gone or been remade while the
        // environment was being created.
        const HWND ventana = ventanaNativa();
        if (FAILED(resultado) || e == nullptr || ventana == nullptr)
            return fallo(resultado);
        // The pointer is only lent for the length of the callback, so the member holds a reference
        // of its own; responder also needs the environment later to build responses.
        entorno = ComPtr<ICoreWebView2Environment>::retener(e);
        HRESULT hr = E_FAIL;
        conManejador<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                     ICoreWebView2Controller*>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            vigencia.mientrasSiga([this](HRESULT r, ICoreWebView2Controller* c) { conControl(r, c); }),
            [&](auto* manejador)
            {
                // Noted before the request, so that by the time conControl runs, seguirALaVentana
                // can compare the window used here with the current one.
                padre = ventana;
                hr = entorno->lpVtbl->CreateCoreWebView2Controller(entorno.get(), ventana, manejador);
            });
        if (FAILED(hr))
            fallo(hr);
    }

    void conControl(HRESULT resultado, ICoreWebView2Controller* c)
    {
        // The chain is over whether it worked or not; from here on it is control that keeps
        // empezar from making a second view.
        creando = false;
        if (FAILED(resultado) || c == nullptr)
            return fallo(resultado);
        control = ComPtr<ICoreWebView2Controller>::retener(c);

        // The background before anything is drawn, so that no white flashes
        // up before the page's first paint.
        ComPtr<ICoreWebView2Controller2> control2;
        // Controller2 is an optional extension of the interface. If the runtime lacks it, only the
        // background colour is left unset and the start goes on.
        if (SUCCEEDED(control->lpVtbl->QueryInterface(control.get(), IID_ICoreWebView2Controller2,
                                                      control2.salidaSinTipo())) &&
            control2)
        {
            const auto c4 = colorDelMotor(datos.colorDeFondo);
            control2->lpVtbl->put_DefaultBackgroundColor(control2.get(), {c4[0], c4[1], c4[2], c4[3]});
        }
        control2.reset();
        if (FAILED(control->lpVtbl->get_CoreWebView2(control.get(), vista.salida())) || !vista)
        {
            // A controller without a view is of no use. Closing it also empties control, which
            // would otherwise block every later empezar.
            cerrar();
            return fallo(E_NOINTERFACE);
        }
        configurar();
        // The receiver hears of the new connection before the first navigation, because that waits
        // for the script's registration, which is handled after this method has returned.
        datos.receptor.conexionNueva();
        datos.receptor.sinVista(false);
        // Returns early when the window is still the same one, without placing the view, hence the
        // separate call to ajustar after it.
        seguirALaVentana();
        ajustar();
    }

    // The start-up script is sure to run in a document only once the runtime
    // says it is registered: the first navigation waits for that.
    void alRegistrarGuion(HRESULT resultado)
    {
        // Without the script the page would start without its initial data, so the view is given
        // up instead of being shown half ready.
        if (FAILED(resultado))
        {
            cerrar();
            return fallo(resultado);
        }
        guionRegistrado = true;
        if (pendiente.isNotEmpty())
            navegar();
    }

    // Sets up a freshly made view: settings, start-up script, request filter and event handlers.
    // It runs once for each view, so a view made after a failure gets all of it again.
    void configurar()
    {
        ComPtr<ICoreWebView2Settings> ajustes;
        if (SUCCEEDED(vista->lpVtbl->get_Settings(vista.get(), ajustes.salida())) && ajustes)
        {
            auto* t = ajustes->lpVtbl;
#if JUCE_DEBUG
            // Developer tools and context menus follow this value, so they exist only in debug
            // builds.
            const BOOL depuracion = TRUE;
#else
            const BOOL depuracion = FALSE;
#endif
            auto* a = ajustes.get();
            // Page messages must be on for alRecibir to be called at all.
            t->put_IsWebMessageEnabled(a, TRUE);
            t->put_AreDevToolsEnabled(a, depuracion);
            t->put_AreDefaultContextMenusEnabled(a, depuracion);
            t->put_AreHostObjectsAllowed(a, FALSE);
            t->put_IsStatusBarEnabled(a, FALSE);
            t->put_IsBuiltInErrorPageEnabled(a, FALSE);
            // Ctrl+wheel and Ctrl+plus/minus do not zoom the page away from
            // the window's own scale.
            t->put_IsZoomControlEnabled(a, FALSE);
            // The browser's own keys (F5 and Ctrl+R reload, Ctrl+P prints,
            // Ctrl+F opens its find bar) are off: the keys reach the page,
            // whose Ctrl+F is its own search, as in the Linux view.
            ComPtr<ICoreWebView2Settings3> ajustes3;
            if (SUCCEEDED(ajustes->lpVtbl->QueryInterface(a, IID_ICoreWebView2Settings3,
                                                          ajustes3.salidaSinTipo())) &&
                ajustes3)
                ajustes3->lpVtbl->put_AreBrowserAcceleratorKeysEnabled(ajustes3.get(), FALSE);
        }
        ajustes.reset();

        auto* v = vista.get();
        // The value may still be true from an earlier view. It must be false until this view's own
        // registration is confirmed, or irA could navigate before the script is in place.
        guionRegistrado = false;
        conManejador<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            vigencia.mientrasSiga([this](HRESULT resultado, LPCWSTR) { alRegistrarGuion(resultado); }),
            [&](auto* m)
            {
                const auto hr = v->lpVtbl->AddScriptToExecuteOnDocumentCreated(
                    v, guionDeInicio(datos.datosDeInicio).toWideCharPointer(), m);
                // If the call is refused at once, the failure is still handled later.
                // alRegistrarGuion would call cerrar and release the view while the rest of this
                // method is still using it through v.
                if (FAILED(hr))
                    juce::MessageManager::callAsync(
                        vigencia.mientrasSiga([this, hr] { alRegistrarGuion(hr); }));
            });
        // WebResourceRequested is raised only for addresses that match a filter, so without this
        // servir would never be called. The asterisk stands for whatever follows the root.
        const juce::String filtro = juce::String(raizDelMotor) + "*";
        v->lpVtbl->AddWebResourceRequestedFilter(v, filtro.toWideCharPointer(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

        // Every registration overwrites the token, since no handler is removed one by one; they
        // stay for as long as the view does.
        EventRegistrationToken ficha{};

        conManejador<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                     ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            vigencia.mientrasSiga([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a)
                                  { servir(a); }),
            [&](auto* m) { v->lpVtbl->add_WebResourceRequested(v, m, &ficha); });

        // The true marks the main document: these navigations change the page number, while those
        // of frames are only checked.
        auto filtrar =
            vigencia.mientrasSiga([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a)
                                  { alEmpezarNavegacion(a, true); });
        conManejador<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler, filtrar,
            [&](auto* m) { v->lpVtbl->add_NavigationStarting(v, m, &ficha); });
        // Frames inside the page are held to the same origin.
        conManejador<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            vigencia.mientrasSiga([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a)
                                  { alEmpezarNavegacion(a, false); }),
            [&](auto* m) { v->lpVtbl->add_FrameNavigationStarting(v, m, &ficha); });

        conManejador<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationCompletedEventArgs*>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            vigencia.mientrasSiga([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a)
                                  { alCompletar(a); }),
            [&](auto* m) { v->lpVtbl->add_NavigationCompleted(v, m, &ficha); });

        // New windows are refused: handled, with no window given.
        conManejador<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                     ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a)
            { a->lpVtbl->put_Handled(a, TRUE); },
            [&](auto* m) { v->lpVtbl->add_NewWindowRequested(v, m, &ficha); });

        conManejador<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                     ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            vigencia.mientrasSiga([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a)
                                  { alRecibir(a); }),
            [&](auto* m) { v->lpVtbl->add_WebMessageReceived(v, m, &ficha); });

        conManejador<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                     ICoreWebView2ProcessFailedEventArgs*>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            vigencia.mientrasSiga([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a)
                                  { alFallarProceso(a); }),
            [&](auto* m) { v->lpVtbl->add_ProcessFailed(v, m, &ficha); });
    }

    // Needs a live vista, as it is used here without a check. An address that navegacionPermitida
    // refuses is simply not loaded, and pendiente keeps it.
    void navegar()
    {
        if (navegacionPermitida(pendiente))
            vista->lpVtbl->Navigate(vista.get(), pendiente.toWideCharPointer());
    }

    // Runs before the runtime goes to an address, which is why it can still cancel. A cancelled
    // navigation leaves the page number alone, so the current page goes on working.
    void alEmpezarNavegacion(ICoreWebView2NavigationStartingEventArgs* a, bool documento)
    {
        LPWSTR uri = nullptr;
        const auto direccion = SUCCEEDED(a->lpVtbl->get_Uri(a, &uri)) ? tomarTexto(uri) : juce::String();
        if (!navegacionPermitida(direccion))
        {
            a->lpVtbl->put_Cancel(a, TRUE);
            return;
        }
        if (!documento)
            return;
        // A new document: the old page is gone, and nothing owed to it is sent.
        if (pagina != 0)
            datos.receptor.paginaPerdida(pagina);
        ++pagina;
    }

    void alCompletar(ICoreWebView2NavigationCompletedEventArgs* a)
    {
        // Begins as FALSE, so a result that cannot be read counts as a failed load and is not
        // reported as a loaded page.
        BOOL bien = FALSE;
        a->lpVtbl->get_IsSuccess(a, &bien);
        if (bien)
            datos.receptor.paginaCargada(pagina);
    }

    void alRecibir(ICoreWebView2WebMessageReceivedEventArgs* a)
    {
        // Only the page's own origin speaks to the native side.
        LPWSTR fuente = nullptr;
        if (FAILED(a->lpVtbl->get_Source(a, &fuente)) || !navegacionPermitida(tomarTexto(fuente)))
            return;
        LPWSTR texto = nullptr;
        // This call fails for messages that are not plain strings, and those are ignored.
        if (FAILED(a->lpVtbl->TryGetWebMessageAsString(a, &texto)))
            return;
        // The number goes along with the text, so that the receiver can tell which document sent
        // it and address its reply through evaluar.
        datos.receptor.mensajeDeLaPagina(pagina, tomarTexto(texto));
    }

    // Answers one request in one of three ways: at once with a resource the receiver already has,
    // later when it agrees to deliver, or with 404 when the address has no path under the root or
    // nobody has the resource.
    void servir(ICoreWebView2WebResourceRequestedEventArgs* a)
    {
        ComPtr<ICoreWebView2WebResourceRequest> pedido;
        if (!entorno || FAILED(a->lpVtbl->get_Request(a, pedido.salida())) || !pedido)
            return;
        LPWSTR uri = nullptr;
        const auto direccion =
            SUCCEEDED(pedido->lpVtbl->get_Uri(pedido.get(), &uri)) ? tomarTexto(uri) : juce::String();
        pedido.reset();

        const auto ruta = rutaBajoLaRaiz(direccion);
        auto recurso = ruta ? datos.receptor.recurso(*ruta) : std::nullopt;
        ComPtr<ICoreWebView2Deferral> aplazo;
        // A deferral is taken only for a valid path without an immediate resource. It has to be
        // taken before this handler returns, because the runtime otherwise treats the request as
        // settled.
        if (ruta && !recurso && SUCCEEDED(a->lpVtbl->GetDeferral(a, aplazo.salida())) && aplazo)
        {
            // Answered later on the message thread, through the arguments
            // kept until then.
            auto argumentos = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retener(a);
            // True means that the callback will give the answer, so this method must not. On false
            // it goes on below, where the empty resource gives a 404 and the deferral is completed
            // at once.
            if (datos.receptor.recursoDiferido(*ruta,
                                               [this, argumentos, aplazo](std::optional<VistaWeb::Recurso> r)
                                               {
                                                   // The response is set before Complete, since
                                                   // completing the deferral lets the runtime go on
                                                   // with whatever the arguments hold then.
                                                   responder(argumentos.get(), r);
                                                   aplazo->lpVtbl->Complete(aplazo.get());
                                               }))
                return;
        }
        responder(a, recurso);
        if (aplazo)
            aplazo->lpVtbl->Complete(aplazo.get());
    }

    // Used for both immediate and deferred answers. A 200 needs both the resource and its headers;
    // anything else becomes a 404 with no body.
    void responder(ICoreWebView2WebResourceRequestedEventArgs* a,
                   const std::optional<VistaWeb::Recurso>& recurso)
    {
        std::optional<juce::String> cabeceras;
        if (recurso)
            cabeceras = cabecerasDeRespuesta(recurso->tipoMime);
        // A deferred answer can arrive after cerrar, when there is no environment left to build a
        // response with.
        if (!entorno)
            return;

        ComPtr<ICoreWebView2WebResourceResponse> respuesta;
        if (recurso && cabeceras)
        {
            // SHCreateMemStream copies the bytes, so the resource may go away before the runtime
            // has read the stream.
            const auto flujo = ComPtr<IStream>::adoptar(
                SHCreateMemStream(reinterpret_cast<const BYTE*>(recurso->datos.data()),
                                  static_cast<UINT>(recurso->datos.size())));
            entorno->lpVtbl->CreateWebResourceResponse(entorno.get(), flujo.get(), 200, L"OK",
                                                       cabeceras->toWideCharPointer(), respuesta.salida());
        }
        else
        {
            entorno->lpVtbl->CreateWebResourceResponse(entorno.get(), nullptr, 404, L"Not Found", L"",
                                                       respuesta.salida());
        }
        // If the response could not be created, the arguments are left as they were.
        if (respuesta)
            a->lpVtbl->put_Response(a, respuesta.get());
    }

    void alFallarProceso(ICoreWebView2ProcessFailedEventArgs* a)
    {
        // The starting value decides what happens if the kind cannot be read: the failure is then
        // handled as the end of the page's process.
        auto clase = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        a->lpVtbl->get_ProcessFailedKind(a, &clase);
        switch (queHacerTrasElFallo(clase))
        {
        case TrasElFallo::anotar:
            juce::Logger::writeToLog(
                juce::String::fromUTF8("WebView2: un proceso del runtime falló (clase ") +
                juce::String(static_cast<int>(clase)) + juce::String::fromUTF8("); la página sigue"));
            return;
        case TrasElFallo::recargar:
            // Only the page's own process ended: the page is loaded again in
            // the same view.
            if (pagina != 0)
                datos.receptor.paginaPerdida(pagina);
            // Goes to the last address given to irA. If the script is not registered yet,
            // alRegistrarGuion does the navigation instead.
            if (vista && guionRegistrado && pendiente.isNotEmpty())
                navegar();
            return;
        case TrasElFallo::vistaNueva:
            // The browser process itself ended: the view is gone; a new one
            // is made, which loads the page again.
            if (pagina != 0)
                datos.receptor.paginaPerdida(pagina);
            cerrar();
            // Posted, not called, because this runs inside an event of the view that has just been
            // closed. By the time empezar runs, control is empty and the chain can start from the
            // beginning; pendiente still holds the address to load.
            juce::MessageManager::callAsync(vigencia.mientrasSiga([this] { empezar(); }));
            return;
        }
    }

    // Works at any stage, even with nothing made yet. Close comes before the controller's release
    // because it is what shuts the view down. pendiente and pagina are kept, so a later view loads
    // the same address and goes on counting pages.
    void cerrar()
    {
        vista.reset();
        if (control)
            control->lpVtbl->Close(control.get());
        control.reset();
        entorno.reset();
    }

    DatosDelTransporte datos;
    std::optional<Motor> motor;
    ComPtr<ICoreWebView2Environment> entorno;
    ComPtr<ICoreWebView2Controller> control;
    ComPtr<ICoreWebView2> vista;
    // The last address asked for. It is not cleared after navigating, since reloads and new views
    // start from it.
    juce::String pendiente;
    // Number of the current document; 0 means that there has been none yet, so there is no page to
    // report as lost.
    juce::uint64 pagina = 0;
    bool guionRegistrado = false;
    HWND padre = nullptr; // the native window the view is in
    bool listo = false;
    // True from empezar until the controller arrives or a step fails, the time in which control is
    // still empty but a second start would be wrong.
    bool creando = false;
    Vigencia vigencia;
};
} // namespace

// Speaks of the most recent failure of any view, as ultimoRechazo is shared by the whole file;
// before any failure it stands for E_FAIL.
juce::String textoSinVista()
{
    return textoDelRechazo(ultimoRechazo);
}

juce::String carpetaDelMotor()
{
    return "WebView2";
}

// Looks for the engine afresh and gives nothing when it is there. Otherwise the version decides
// the notice: with none, no engine was found; with one, an engine was found that could not be
// used, and the error goes into the text.
std::optional<juce::String> motorAusente()
{
    const auto busqueda = buscarMotor();
    if (busqueda.motor)
        return std::nullopt;
    if (busqueda.version.isEmpty())
        return webview2::avisoSinMotor();
    return webview2::avisoMotorDanado(busqueda.version, busqueda.error);
}

std::unique_ptr<Transporte> crearTransporte(DatosDelTransporte datos)
{
    return std::make_unique<TransporteWindows>(std::move(datos));
}

void adelantarTransporte()
{
    // The engine's environment is made for the view's own window handle, so
    // nothing of it can start before that window exists.
}

} // namespace center
