/*
 * Finds the WebView2 runtime and drives one view through its C-style COM tables, from creation to
 * rebuilding after a crash. Creation runs in steps, each started by the previous one's callback:
 * empezar asks for the environment, conEntorno for the controller, and conControl sets up the view
 * and loads the stored address. Events then flow to the receiver in datos, tagged with a page
 * number that rises with each new document, so that work meant for an older page can be told
 * apart. Callbacks that use the transport first check the shared flag vivo, because they can
 * arrive after it is destroyed.
 */
#include "Plataforma/Entorno.h"
#include "VistaWeb/Transporte.h"
#include "VistaWeb/Windows/InterfacesWebView2.h"
#include "VistaWeb/Windows/LogicaWebView2.h"

#include <juce_events/juce_events.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>

// The page in Microsoft Edge WebView2, hosted in the main window's own native
// window. The runtime is loaded without the SDK: its loader beside the program
// when one is there, else the installed Evergreen runtime found through the
// registry. Every callback of the runtime arrives on the message thread, the
// thread that created the view.
namespace center
{

namespace
{
using namespace webview2;

// ---------------------------------------------------------------------------
// Finding the runtime

// The runtime's own entry, in its EmbeddedBrowserWebView.dll. Microsoft
// documents only the loader's entry; this one, which the loader calls, is not
// in the reference: its name and parameters (whether to join a running
// browser of the same data folder, the kind of runtime with 0 for an
// installed one, the data folder, options, the handler) are taken as public
// loaders use them, and are what a Windows machine with the runtime must
// confirm (README).
using CrearEntornoInterno = HRESULT(STDMETHODCALLTYPE*)(
    bool unirseAlQueCorre, int claseDeMotor, LPCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The two ways in. buscarMotor returns a value with just one of them set, and empezar chooses by
// testing conCargador for null.
struct Motor
{
    CrearEntorno conCargador = nullptr;
    CrearEntornoInterno interno = nullptr;
};

// The registry key of the Evergreen runtime's installation: its client id,
// as Microsoft's distribution guide gives it, per machine (32-bit view on
// 64-bit Windows) or per user.
constexpr const wchar_t* claveDelMotor =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

juce::String valorDelRegistro(HKEY raiz, const juce::String& clave, const wchar_t* valor)
{
    wchar_t texto[1024] = {};
    // One character less than the buffer is offered, so the last one stays zero. A value that does
    // not fit makes the call fail and reads as empty, just like an absent one.
    DWORD bytes = sizeof(texto) - sizeof(wchar_t);
    if (RegGetValueW(raiz, clave.toWideCharPointer(), valor, RRF_RT_REG_SZ, nullptr, texto, &bytes) !=
        ERROR_SUCCESS)
        return {};
    return juce::String(texto);
}

juce::File carpetaConocida(REFKNOWNFOLDERID id)
{
    PWSTR ruta = nullptr;
    juce::File carpeta;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &ruta)))
        carpeta = juce::File(juce::String(ruta));
    // Freed on failure too, as SHGetKnownFolderPath requires; CoTaskMemFree accepts null.
    CoTaskMemFree(ruta);
    return carpeta;
}

// The installed runtime's folder: the version from the registry, in the
// folder the installation names, else where the installer puts it.
juce::File carpetaDelMotorInstalado()
{
    struct Lugar
    {
        HKEY raiz;
        juce::String clave;
        juce::File porDefecto;
    };
    const juce::String clave(claveDelMotor);
    const Lugar lugares[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\" + clave,
         carpetaConocida(FOLDERID_ProgramFilesX86).getChildFile("Microsoft\\EdgeWebView\\Application")},
        {HKEY_CURRENT_USER, "Software\\" + clave,
         carpetaConocida(FOLDERID_LocalAppData).getChildFile("Microsoft\\EdgeWebView\\Application")},
    };
    // The machine-wide entry is tried before the user's. A version in the registry is not enough:
    // its folder must exist on disk, first under the named location and then under the default
    // one. An entry left behind by a removed runtime is therefore passed over and the next place
    // is tried.
    for (const auto& lugar : lugares)
    {
        const auto version = versionInstalada(valorDelRegistro(lugar.raiz, lugar.clave, L"pv"));
        if (!version)
            continue;
        const auto ubicacion = valorDelRegistro(lugar.raiz, lugar.clave, L"location");
        for (const auto& base :
             {ubicacion.isNotEmpty() ? juce::File(ubicacion) : juce::File(), lugar.porDefecto})
            if (base != juce::File() && base.getChildFile(*version).isDirectory())
                return base.getChildFile(*version);
    }
    return {};
}

// Returns an entry point ready to be called, or nothing. The library it comes from is never
// unloaded, because the function pointer and the objects made through it need its code in memory.
// Calling this again is harmless to earlier results: loading a library already present only raises
// its count.
std::optional<Motor> buscarMotor()
{
    // Both need an installed runtime: the loader, given no runtime folder,
    // looks for the same installation.
    const auto instalado = carpetaDelMotorInstalado();
    if (instalado == juce::File())
        return std::nullopt;

    Motor motor;
    const auto cargador = plataforma::ejecutableActual().getSiblingFile("WebView2Loader.dll");
    // A loader that is absent, does not load or lacks the entry is not an error; the search goes
    // on with the installed runtime's own library. The altered search path makes Windows look for
    // the library's dependencies in its own folder instead of the program's.
    if (cargador.existsAsFile())
        if (auto* modulo = LoadLibraryExW(cargador.getFullPathName().toWideCharPointer(), nullptr,
                                          LOAD_WITH_ALTERED_SEARCH_PATH))
            motor.conCargador = reinterpret_cast<CrearEntorno>(
                reinterpret_cast<void*>(GetProcAddress(modulo, "CreateCoreWebView2EnvironmentWithOptions")));
    if (motor.conCargador != nullptr)
        return motor;

    // The path names the x64 build, which a 32-bit process cannot load; there the handle is null
    // and the search ends with nothing.
    const auto biblioteca = instalado.getChildFile("EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    if (auto* modulo = LoadLibraryExW(biblioteca.getFullPathName().toWideCharPointer(), nullptr,
                                      LOAD_WITH_ALTERED_SEARCH_PATH))
        motor.interno = reinterpret_cast<CrearEntornoInterno>(
            reinterpret_cast<void*>(GetProcAddress(modulo, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (motor.interno != nullptr)
        return motor;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// COM plumbing

template <typename T> void soltar(T*& p)
{
    if (p != nullptr)
        p->lpVtbl->Release(p);
    // Clearing the caller's pointer makes a second call do nothing, which lets cerrar run more
    // than once.
    p = nullptr;
}

// This interface's table holds the first controller's table as its member base, so Release sits
// one level deeper than the template above expects and takes the base pointer type.
void soltar(ICoreWebView2Controller2*& p)
{
    if (p != nullptr)
        p->lpVtbl->base.Release(reinterpret_cast<ICoreWebView2Controller*>(p));
    p = nullptr;
}

// Takes ownership of a string the runtime allocated: the text is copied and the original freed, so
// the argument must not be used afterwards. Null gives an empty string.
juce::String tomarTexto(LPWSTR texto)
{
    juce::String resultado(texto != nullptr ? juce::String(texto) : juce::String());
    CoTaskMemFree(texto);
    return resultado;
}

// One handler object the runtime holds: the interface's table, a count of
// references and the function it calls. The table is the object's first
// member, so the interface pointer is the object's address.
template <typename Interfaz, typename A, typename B> class Manejador
{
public:
    using Funcion = std::function<void(A, B)>;

    // The new object starts with a count of one, which belongs to the caller; conManejador gives
    // it back once the runtime has been handed the pointer.
    static Interfaz* crear(const GUID& iid, Funcion funcion)
    {
        auto* m = new Manejador(iid, std::move(funcion));
        return &m->cara;
    }

private:
    Manejador(const GUID& i, Funcion f) : iid(i), funcion(std::move(f)) { cara.lpVtbl = &tabla; }

    static Manejador* de(Interfaz* yo) { return reinterpret_cast<Manejador*>(yo); }

    static HRESULT STDMETHODCALLTYPE consultar(Interfaz* yo, REFIID pedida, void** salida)
    {
        if (salida == nullptr)
            return E_POINTER;
        if (IsEqualIID(pedida, IID_IUnknown) || IsEqualIID(pedida, de(yo)->iid))
        {
            // The pointer handed out carries a reference of its own, which the asker must release.
            sumar(yo);
            *salida = yo;
            return S_OK;
        }
        *salida = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE sumar(Interfaz* yo) { return ++de(yo)->cuenta; }
    static ULONG STDMETHODCALLTYPE restar(Interfaz* yo)
    {
        // The count is kept in a local because the object may be gone by the time it is returned.
        const auto quedan = --de(yo)->cuenta;
        if (quedan == 0)
            delete de(yo);
        return quedan;
    }
    static HRESULT STDMETHODCALLTYPE invocar(Interfaz* yo, A a, B b)
    {
        // The arguments are only borrowed for the length of the call; a function that keeps one
        // must add a reference, as conEntorno and conControl do. The runtime is told S_OK whatever
        // the function did.
        if (de(yo)->funcion)
            de(yo)->funcion(a, b);
        return S_OK;
    }

    Interfaz cara;
    std::atomic<ULONG> cuenta{1};
    GUID iid;
    Funcion funcion;
    static constexpr typename Interfaz::Tabla tabla{&consultar, &sumar, &restar, &invocar};
};

// Creates the handler, hands it to `registrar` and drops this side's reference.
template <typename Interfaz, typename A, typename B, typename Registrar>
void conManejador(const GUID& iid, std::function<void(A, B)> funcion, Registrar registrar)
{
    // After the release the handler lives only as long as the runtime holds its own reference. If
    // the registration failed and nobody kept one, the handler is deleted here, so callers need no
    // clean-up.
    auto* manejador = Manejador<Interfaz, A, B>::crear(iid, std::move(funcion));
    registrar(manejador);
    manejador->lpVtbl->Release(manejador);
}

// ---------------------------------------------------------------------------

class TransporteWindows final : public Transporte, private juce::ComponentMovementWatcher
{
public:
    // The base class is initialised before the members, so it reads d.duena before d is moved into
    // datos.
    explicit TransporteWindows(DatosDelTransporte d)
        : juce::ComponentMovementWatcher(&d.duena), datos(std::move(d)), motor(buscarMotor())
    {
        // Once the window is built: while it is, its native window may be
        // made more than once.
        juce::MessageManager::callAsync(
            [this, seguir = std::weak_ptr<bool>(vivo)]
            {
                if (auto v = seguir.lock(); v && *v)
                {
                    listo = true;
                    empezar();
                }
            });
    }

    ~TransporteWindows() override
    {
        *vivo = false;
        // Comes after the flag is cleared, so a callback that arrives while the controller closes
        // finds it false and leaves this object alone.
        cerrar();
    }

    void irA(const juce::String& direccion) override
    {
        // Kept even when there is no view yet: conControl loads it once the view is ready, and
        // alFallarProceso loads it again after a crash.
        pendiente = direccionDelMotor(direccion);
        if (vista != nullptr)
            navegar();
    }

    void evaluar(juce::uint64 numero, const juce::String& guion) override
    {
        // A script written for page 3 is dropped once page 4 has begun, since it would otherwise
        // run in a document it was not meant for. No handler is given, so the script's result is
        // not collected.
        if (vista != nullptr && numero == pagina)
            vista->lpVtbl->ExecuteScript(vista, guion.toWideCharPointer(), nullptr);
    }

    bool activo() const override { return control != nullptr; }

    // Places the view over the owner component. It is called on each move, resize or visibility
    // change, and does nothing until there are both a controller and a native window.
    void ajustar() override
    {
        if (control == nullptr)
            return;
        auto* cima = datos.duena.getTopLevelComponent();
        auto* peer = cima != nullptr ? cima->getPeer() : nullptr;
        if (peer == nullptr)
            return;
        // The engine measures from the corner of the native window, so the owner's bounds are
        // first converted to the top-level component's coordinates.
        const auto area = cima->getLocalArea(&datos.duena, datos.duena.getLocalBounds());
        const auto escala =
            peer->getPlatformScaleFactor() * juce::Desktop::getInstance().getGlobalScaleFactor();
        const auto fisicos = limitesFisicos(area, escala);
        // RECT takes the right and bottom edges, not a size: x 10 with width 100 at scale 1.5
        // gives left 15 and right 165.
        RECT rect{fisicos.getX(), fisicos.getY(), fisicos.getRight(), fisicos.getBottom()};
        control->lpVtbl->put_Bounds(control, rect);
        control->lpVtbl->put_IsVisible(control, datos.duena.isShowing() ? TRUE : FALSE);
        control->lpVtbl->NotifyParentWindowPositionChanged(control);
    }

    void focoRecibido() override { enfocar(); }

    void enfocar() override
    {
        if (control != nullptr)
            control->lpVtbl->MoveFocus(control, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

private:
    // ComponentMovementWatcher
    void componentMovedOrResized(bool, bool) override { ajustar(); }
    void componentVisibilityChanged() override { ajustar(); }
    // The window's native window was made anew (the framework does so when
    // its style changes): the view moves into the new one.
    void componentPeerChanged() override
    {
        if (control == nullptr)
        {
            // This is how creation starts when empezar found no native window earlier, or is tried
            // again after a failure. listo keeps it from starting before the constructor's queued
            // call, and creando from starting twice.
            if (listo && !creando)
                empezar();
            return;
        }
        seguirALaVentana();
    }

    // Besides the change of native window, conControl calls this too, because the window may have
    // been replaced while the controller was being made.
    void seguirALaVentana()
    {
        const HWND ventana = ventanaNativa();
        if (control == nullptr || ventana == nullptr || ventana == padre)
            return;
        // padre changes only when the move succeeds, so a failed one is tried again at the next
        // call.
        if (SUCCEEDED(control->lpVtbl->put_ParentWindow(control, ventana)))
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
        // Leaves without telling the receiver. When the native window is what is missing,
        // componentPeerChanged calls again once there is one.
        if (!motor || creando || control != nullptr || ventanaNativa() == nullptr)
            return;
        // Stays true across both asynchronous steps, until conControl or fallo clears it, so that
        // a window change in between cannot begin a second creation.
        creando = true;
        datos.carpetaDeUsuario.createDirectory();
        const auto carpeta = datos.carpetaDeUsuario.getFullPathName();
        auto seguir = std::weak_ptr<bool>(vivo);
        // The registering function below runs inside conManejador, before it returns, so it can
        // capture these locals by reference. The completion handler runs later and therefore
        // captures only this and the weak flag.
        HRESULT hr = E_FAIL;
        conManejador<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                     ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this, seguir](HRESULT resultado, ICoreWebView2Environment* e)
            {
                if (auto v = seguir.lock(); v && *v)
                    conEntorno(resultado, e);
            },
            [&](auto* manejador)
            {
                hr = motor->conCargador != nullptr
                         ? motor->conCargador(nullptr, carpeta.toWideCharPointer(), nullptr, manejador)
                         : motor->interno(true, 0, carpeta.toWideCharPointer(), nullptr, manejador);
            });
        if (FAILED(hr))
            fallo();
    }

    // Ends an attempt at whichever step it failed. With creando cleared, a later change of native
    // window can start another.
    void fallo()
    {
        creando = false;
        datos.receptor.sinVista(true);
    }

    void conEntorno(HRESULT resultado, ICoreWebView2Environment* e)
    {
        // Read again here, since the window may have changed or gone since empezar ran.
        const HWND ventana = ventanaNativa();
        if (FAILED(resultado) || e == nullptr || ventana == nullptr)
            return fallo();
        e->lpVtbl->AddRef(e);
        entorno = e;
        auto seguir = std::weak_ptr<bool>(vivo);
        HRESULT hr = E_FAIL;
        conManejador<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                     ICoreWebView2Controller*>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [this, seguir](HRESULT r, ICoreWebView2Controller* c)
            {
                if (auto v = seguir.lock(); v && *v)
                    conControl(r, c);
            },
            [&](auto* manejador)
            {
                // Noted before the request, so that seguirALaVentana later compares the current
                // window with the one the controller was really made for.
                padre = ventana;
                hr = entorno->lpVtbl->CreateCoreWebView2Controller(entorno, ventana, manejador);
            });
        if (FAILED(hr))
            fallo();
    }

    // The last step of creation. From here control is set, so activo answers true and a change of
    // native window moves the view instead of starting a new creation.
    void conControl(HRESULT resultado, ICoreWebView2Controller* c)
    {
        creando = false;
        if (FAILED(resultado) || c == nullptr)
            return fallo();
        c->lpVtbl->AddRef(c);
        control = c;

        // The background before anything is drawn, so that no white flashes
        // up before the page's first paint.
        ICoreWebView2Controller2* control2 = nullptr;
        // A runtime that does not offer this interface keeps its default background; creation goes
        // on regardless.
        if (SUCCEEDED(control->lpVtbl->QueryInterface(control, IID_ICoreWebView2Controller2,
                                                      reinterpret_cast<void**>(&control2))))
        {
            const auto c4 = colorDelMotor(datos.colorDeFondo);
            control2->lpVtbl->put_DefaultBackgroundColor(control2, {c4[0], c4[1], c4[2], c4[3]});
            soltar(control2);
        }
        if (FAILED(control->lpVtbl->get_CoreWebView2(control, &vista)) || vista == nullptr)
        {
            // A controller without a view is of no use; closing it sets control back to null,
            // which empezar needs for another attempt.
            cerrar();
            return fallo();
        }
        // Must come before navegar: the start-up script and the request filter have to be in place
        // when the first document loads, or the page would find no window.__JUCE__ and its files
        // would not be served from here.
        configurar();
        datos.receptor.conexionNueva();
        datos.receptor.sinVista(false);
        seguirALaVentana();
        ajustar();
        if (pendiente.isNotEmpty())
            navegar();
    }

    void configurar()
    {
        ICoreWebView2Settings* ajustes = nullptr;
        if (SUCCEEDED(vista->lpVtbl->get_Settings(vista, &ajustes)) && ajustes != nullptr)
        {
            auto* t = ajustes->lpVtbl;
#if JUCE_DEBUG
            const BOOL depuracion = TRUE;
#else
            const BOOL depuracion = FALSE;
#endif
            t->put_IsWebMessageEnabled(ajustes, TRUE);
            t->put_AreDevToolsEnabled(ajustes, depuracion);
            t->put_AreDefaultContextMenusEnabled(ajustes, depuracion);
            t->put_AreHostObjectsAllowed(ajustes, FALSE);
            t->put_IsStatusBarEnabled(ajustes, FALSE);
            t->put_IsBuiltInErrorPageEnabled(ajustes, FALSE);
            soltar(ajustes);
        }

        vista->lpVtbl->AddScriptToExecuteOnDocumentCreated(
            vista, guionDeInicio(datos.datosDeInicio).toWideCharPointer(), nullptr);
        const juce::String filtro = juce::String(raizDelMotor) + "*";
        // WebResourceRequested is raised only for addresses that match a filter, so without this
        // servir would not be called.
        vista->lpVtbl->AddWebResourceRequestedFilter(vista, filtro.toWideCharPointer(),
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

        auto seguir = std::weak_ptr<bool>(vivo);
        // Wraps a two-argument handler in the test of vivo. The weak flag is copied into each
        // wrapper, so the test works even when this object no longer exists.
        auto siSigue = [seguir](auto f)
        {
            return [seguir, f](auto a, auto b)
            {
                if (auto v = seguir.lock(); v && *v)
                    f(a, b);
            };
        };
        // Each registration overwrites the token, as handlers are never removed one by one.
        EventRegistrationToken ficha{};
        auto* v = vista;

        conManejador<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                     ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            siSigue([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) { servir(a); }),
            [&](auto* m) { v->lpVtbl->add_WebResourceRequested(v, m, &ficha); });

        auto filtrar = siSigue([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a)
                               { alEmpezarNavegacion(a, true); });
        conManejador<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler, filtrar,
            [&](auto* m) { v->lpVtbl->add_NavigationStarting(v, m, &ficha); });
        // Frames inside the page are held to the same origin.
        conManejador<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            siSigue([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a)
                    { alEmpezarNavegacion(a, false); }),
            [&](auto* m) { v->lpVtbl->add_FrameNavigationStarting(v, m, &ficha); });

        conManejador<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationCompletedEventArgs*>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            siSigue([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) { alCompletar(a); }),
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
            siSigue([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) { alRecibir(a); }),
            [&](auto* m) { v->lpVtbl->add_WebMessageReceived(v, m, &ficha); });

        conManejador<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                     ICoreWebView2ProcessFailedEventArgs*>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            siSigue([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) { alFallarProceso(a); }),
            [&](auto* m) { v->lpVtbl->add_ProcessFailed(v, m, &ficha); });
    }

    // An address outside the page's origin is not loaded and nothing is reported. Callers make
    // sure that vista is not null.
    void navegar()
    {
        if (navegacionPermitida(pendiente))
            vista->lpVtbl->Navigate(vista, pendiente.toWideCharPointer());
    }

    // Serves the main document and its frames alike; documento is true only for the former, and
    // only then does the page number change. If the address cannot be read it is taken as empty,
    // which the origin test refuses.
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
        // The first document goes from 0 to 1 with no loss to report. The next one reports 1 as
        // lost and becomes 2, and from then on evaluar ignores scripts numbered 1.
        ++pagina;
    }

    void alCompletar(ICoreWebView2NavigationCompletedEventArgs* a)
    {
        BOOL bien = FALSE;
        a->lpVtbl->get_IsSuccess(a, &bien);
        // A failed load is not announced, so the receiver does not take that page as ready.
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
        // Fails when the page posted something other than a string; such a message is dropped.
        if (FAILED(a->lpVtbl->TryGetWebMessageAsString(a, &texto)))
            return;
        datos.receptor.mensajeDeLaPagina(pagina, tomarTexto(texto));
    }

    // Answers a request from the receiver's resources instead of the network. The answer is built
    // and set before the event handler returns.
    void servir(ICoreWebView2WebResourceRequestedEventArgs* a)
    {
        ICoreWebView2WebResourceRequest* pedido = nullptr;
        if (entorno == nullptr || FAILED(a->lpVtbl->get_Request(a, &pedido)) || pedido == nullptr)
            return;
        LPWSTR uri = nullptr;
        const auto direccion =
            SUCCEEDED(pedido->lpVtbl->get_Uri(pedido, &uri)) ? tomarTexto(uri) : juce::String();
        soltar(pedido);

        std::optional<VistaWeb::Recurso> recurso;
        std::optional<juce::String> cabeceras;
        // Three cases end in the 404 below: an address outside the root, a path the receiver has
        // no resource for, and a MIME type cabecerasDeRespuesta refuses.
        if (const auto ruta = rutaBajoLaRaiz(direccion))
            recurso = datos.receptor.recurso(*ruta);
        if (recurso)
            cabeceras = cabecerasDeRespuesta(recurso->tipoMime);

        ICoreWebView2WebResourceResponse* respuesta = nullptr;
        if (recurso && cabeceras)
        {
            // The stream holds its own copy of the bytes, so recurso may go out of scope while the
            // engine is still reading.
            IStream* flujo = SHCreateMemStream(reinterpret_cast<const BYTE*>(recurso->datos.data()),
                                               static_cast<UINT>(recurso->datos.size()));
            entorno->lpVtbl->CreateWebResourceResponse(entorno, flujo, 200, L"OK",
                                                       cabeceras->toWideCharPointer(), &respuesta);
            // Drops this side's reference; the response keeps its own for as long as it needs the
            // stream.
            if (flujo != nullptr)
                flujo->Release();
        }
        else
        {
            entorno->lpVtbl->CreateWebResourceResponse(entorno, nullptr, 404, L"Not Found", L"", &respuesta);
        }
        if (respuesta != nullptr)
        {
            a->lpVtbl->put_Response(a, respuesta);
            soltar(respuesta);
        }
    }

    void alFallarProceso(ICoreWebView2ProcessFailedEventArgs* a)
    {
        // This starting value decides when the kind cannot be read: the page is then loaded again
        // in the same view rather than the view rebuilt.
        auto clase = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        a->lpVtbl->get_ProcessFailedKind(a, &clase);
        if (pagina != 0)
            datos.receptor.paginaPerdida(pagina);
        // The browser process itself ended: the view is gone; a new
        // one is made, which loads the page again. Otherwise only the page's
        // own process failed, and the page is loaded again in the same view.
        if (clase != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
        {
            if (vista != nullptr && pendiente.isNotEmpty())
                navegar();
        }
        else
        {
            cerrar();
            // The new creation waits for a later turn of the message loop, so that it does not
            // begin inside an event of the view just closed. cerrar has left control null, as
            // empezar requires, and pendiente still holds the address to load.
            juce::MessageManager::callAsync(
                [this, seguir = std::weak_ptr<bool>(vivo)]
                {
                    if (auto v = seguir.lock(); v && *v)
                        empezar();
                });
        }
    }

    // Usable at any stage, since null pointers are skipped. The controller is closed before its
    // last reference is dropped, because Close is what shuts the view down.
    void cerrar()
    {
        soltar(vista);
        if (control != nullptr)
            control->lpVtbl->Close(control);
        soltar(control);
        soltar(entorno);
    }

    DatosDelTransporte datos;
    std::optional<Motor> motor;
    ICoreWebView2Environment* entorno = nullptr;
    ICoreWebView2Controller* control = nullptr;
    ICoreWebView2* vista = nullptr;
    juce::String pendiente;
    // 0 means that no document has begun. It is not reset when the view is rebuilt, so a number
    // used by an old page does not come back for a new one.
    juce::uint64 pagina = 0;
    HWND padre = nullptr; // the native window the view is in
    // Set once by the constructor's queued call and never cleared.
    bool listo = false;
    bool creando = false;
    // Callbacks hold weak copies. Once this object is destroyed the copies cannot be locked; while
    // the destructor runs they can, but the value is already false.
    std::shared_ptr<bool> vivo = std::make_shared<bool>(true);
};
} // namespace

juce::String textoSinVista()
{
    return juce::String::fromUTF8(
        "No se pudo mostrar la ventana de Velmorand Center: Microsoft Edge WebView2 "
        "Runtime no arranca. Vuelve a instalarlo desde "
        "https://developer.microsoft.com/microsoft-edge/webview2/ y abre de nuevo "
        "el programa.");
}

juce::String carpetaDelMotor()
{
    return "WebView2";
}

// Looks for an entry point without creating anything. A runtime that is found but then fails to
// start is reported later, through the receiver's sinVista(true).
std::optional<juce::String> motorAusente()
{
    if (buscarMotor())
        return std::nullopt;
    return webview2::avisoSinMotor();
}

std::unique_ptr<Transporte> crearTransporte(DatosDelTransporte datos)
{
    // Returned before any view exists: the constructor only queues the start, so activo is false
    // until conControl has run.
    return std::make_unique<TransporteWindows>(std::move(datos));
}

void adelantarTransporte()
{
    // The engine's environment is made for the view's own window handle, so
    // nothing of it can start before that window exists.
}

} // namespace center
