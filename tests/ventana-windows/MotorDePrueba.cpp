// A stand-in for the WebView2 runtime, built as a "WebView2Loader.dll" for
// scripts/windows.sh: the program, with this library beside it, drives it as
// it would drive the runtime. It answers through the same interface
// declarations, writes every call it gets to the file named by
// VELMORAND_MOTOR_DE_PRUEBA_REGISTRO, plays one page load with the requests,
// refusals and messages a page would cause, and closes the window once the
// page's call is answered. Objects live until the process ends.
#include "VistaWeb/Windows/InterfacesWebView2.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using namespace center::webview2;

namespace
{
// Opened by the first call to anotar that finds a path, then shared by every later one. It is not
// closed here, so what reaches the file depends on the flush after each line.
std::FILE* registro = nullptr;

// Without the variable, or when the file can't be opened, the line is dropped quietly and the next
// call tries again, so the play runs the same with or without a log.
void anotar(const std::string& linea)
{
    if (registro == nullptr)
    {
        wchar_t ruta[1024] = {};
        if (GetEnvironmentVariableW(L"VELMORAND_MOTOR_DE_PRUEBA_REGISTRO", ruta, 1023) == 0)
            return;
        // Append mode keeps the lines of earlier runs that used the same file, and binary mode
        // keeps each "\n" as one byte, with no carriage return added on Windows.
        registro = _wfopen(ruta, L"ab");
        if (registro == nullptr)
            return;
    }
    std::fputs((linea + "\n").c_str(), registro);
    // Flushed line by line, so the log is complete up to the last call even when the process ends
    // abruptly.
    std::fflush(registro);
}

// Null becomes an empty string, which lets callers log optional arguments without a check of their
// own.
std::string utf8(LPCWSTR texto)
{
    if (texto == nullptr)
        return {};
    // The length -1 makes the count include the terminating zero: "abc" gives 4, so the string
    // gets 3 characters. A failed conversion gives 0 and leaves the string empty.
    const int n = WideCharToMultiByte(CP_UTF8, 0, texto, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, texto, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// Text handed to the program follows the COM rule: the receiver owns it and releases it with
// CoTaskMemFree, so it has to come from CoTaskMemAlloc. With the two-byte wchar_t of Windows, "ab"
// takes (2 + 1) * 2 = 6 bytes.
LPWSTR copia(const wchar_t* texto)
{
    const size_t bytes = (wcslen(texto) + 1) * sizeof(wchar_t);
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(p, texto, bytes);
    return p;
}

// IUnknown for objects that live as long as the process.
template <typename T> HRESULT STDMETHODCALLTYPE consultar(T* yo, REFIID, void** salida)
{
    *salida = yo;
    // The interface id is not looked at: whatever is asked for, the same pointer comes back with
    // success. An object's table must therefore suit each interface the program asks it for.
    return S_OK;
}
template <typename T> ULONG STDMETHODCALLTYPE sumar(T*)
{
    // A fixed answer, as no count is kept. Together with restar's fixed 1 it means that a Release
    // never destroys an object, however many the program makes.
    return 2;
}
template <typename T> ULONG STDMETHODCALLTYPE restar(T*)
{
    return 1;
}
#define IUNKNOWN(T) &consultar<T>, &sumar<T>, &restar<T>

// The handlers belong to the program and do count their references. The one taken here is not
// given back, so a stored handler stays valid after the program releases its own.
template <typename T> void retener(T* p)
{
    if (p != nullptr)
        p->lpVtbl->AddRef(p);
}

// ---------------------------------------------------------------------------
struct Respuesta
{
    // The interface must stay the first member, here and in the other structs like this one: the
    // program holds a pointer to it, and reinterpret_cast turns that same address back into the
    // whole object.
    ICoreWebView2WebResourceResponse cara;
    int estado;
    std::string cabeceras;
    // Only the size of the body is kept, which is enough for the log line.
    size_t bytes;
};
// The entries not listed are null, so a response answers to the IUnknown calls and nothing else.
const ICoreWebView2WebResourceResponse::Tabla tablaRespuesta{IUNKNOWN(ICoreWebView2WebResourceResponse)};

struct Pedido
{
    ICoreWebView2WebResourceRequest cara;
    std::wstring uri;
};
Pedido* de(ICoreWebView2WebResourceRequest* p)
{
    return reinterpret_cast<Pedido*>(p);
}
// Entries are matched to the interface by position. Each nullptr holds the place of a function
// that is not played; removing one would shift the later functions into the wrong slots.
const ICoreWebView2WebResourceRequest::Tabla tablaPedido{
    IUNKNOWN(ICoreWebView2WebResourceRequest),
    [](ICoreWebView2WebResourceRequest* yo, LPWSTR* uri) -> HRESULT
    {
        *uri = copia(de(yo)->uri.c_str());
        return S_OK;
    },
    nullptr,
    [](ICoreWebView2WebResourceRequest*, LPWSTR* metodo) -> HRESULT
    {
        *metodo = copia(L"GET");
        return S_OK;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr};

struct ArgsRecurso;
// Declared early because the deferral's table, which comes before ArgsRecurso is defined, has to
// call it.
void anotarRespuesta(const ArgsRecurso& a);

// A request's answer put off by the handler: noted when it is completed.
struct Aplazo
{
    ICoreWebView2Deferral cara;
    // Set when the program asks for the deferral, so completing one is valid only after that call.
    ArgsRecurso* de = nullptr;
};
const ICoreWebView2Deferral::Tabla tablaAplazo{IUNKNOWN(ICoreWebView2Deferral),
                                               [](ICoreWebView2Deferral* yo) -> HRESULT
                                               {
                                                   // By now the handler has had time to set its
                                                   // response, so this is where a postponed request
                                                   // gets its log line.
                                                   anotarRespuesta(*reinterpret_cast<Aplazo*>(yo)->de);
                                                   return S_OK;
                                               }};

struct ArgsRecurso
{
    ICoreWebView2WebResourceRequestedEventArgs cara;
    Pedido pedido;
    // Stays null when no handler answers, and that is logged as "sin respuesta".
    Respuesta* respuesta = nullptr;
    // The deferral lives inside the arguments it belongs to, so both must outlast the handler's
    // call.
    Aplazo aplazo{{&tablaAplazo}};
    bool aplazada = false;
};
ArgsRecurso* de(ICoreWebView2WebResourceRequestedEventArgs* p)
{
    return reinterpret_cast<ArgsRecurso*>(p);
}
const ICoreWebView2WebResourceRequestedEventArgs::Tabla tablaArgsRecurso{
    IUNKNOWN(ICoreWebView2WebResourceRequestedEventArgs),
    [](ICoreWebView2WebResourceRequestedEventArgs* yo, ICoreWebView2WebResourceRequest** pedido) -> HRESULT
    {
        *pedido = &de(yo)->pedido.cara;
        return S_OK;
    },
    nullptr,
    [](ICoreWebView2WebResourceRequestedEventArgs* yo, ICoreWebView2WebResourceResponse* r) -> HRESULT
    {
        // Stored without another reference, since responses are never freed. The cast holds only
        // for objects made by the response function in tablaEntorno.
        de(yo)->respuesta = reinterpret_cast<Respuesta*>(r);
        return S_OK;
    },
    [](ICoreWebView2WebResourceRequestedEventArgs* yo, ICoreWebView2Deferral** aplazo) -> HRESULT
    {
        // Raised while the handler is still running; pedir reads it once the handlers have
        // returned, to know whether the log line must wait.
        de(yo)->aplazada = true;
        de(yo)->aplazo.de = de(yo);
        *aplazo = &de(yo)->aplazo.cara;
        return S_OK;
    },
    nullptr};

struct ArgsNavegacion
{
    ICoreWebView2NavigationStartingEventArgs cara;
    std::wstring uri;
    BOOL cancelada = FALSE;
};
ArgsNavegacion* de(ICoreWebView2NavigationStartingEventArgs* p)
{
    return reinterpret_cast<ArgsNavegacion*>(p);
}
const ICoreWebView2NavigationStartingEventArgs::Tabla tablaArgsNavegacion{
    IUNKNOWN(ICoreWebView2NavigationStartingEventArgs),
    [](ICoreWebView2NavigationStartingEventArgs* yo, LPWSTR* uri) -> HRESULT
    {
        *uri = copia(de(yo)->uri.c_str());
        return S_OK;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](ICoreWebView2NavigationStartingEventArgs* yo, BOOL cancelar) -> HRESULT
    {
        // The last value written wins, across all handlers; navegarA reads it after they have all
        // run.
        de(yo)->cancelada = cancelar;
        return S_OK;
    },
    [](ICoreWebView2NavigationStartingEventArgs*, UINT64* id) -> HRESULT
    {
        *id = 1;
        return S_OK;
    }};

struct ArgsCompletada
{
    ICoreWebView2NavigationCompletedEventArgs cara;
};
// Success is reported with navigation id 1, the same id the starting event gives, so a program
// that pairs the two events sees them match.
const ICoreWebView2NavigationCompletedEventArgs::Tabla tablaArgsCompletada{
    IUNKNOWN(ICoreWebView2NavigationCompletedEventArgs),
    [](ICoreWebView2NavigationCompletedEventArgs*, BOOL* bien) -> HRESULT
    {
        *bien = TRUE;
        return S_OK;
    },
    nullptr,
    [](ICoreWebView2NavigationCompletedEventArgs*, UINT64* id) -> HRESULT
    {
        *id = 1;
        return S_OK;
    }};

struct ArgsVentanaNueva
{
    ICoreWebView2NewWindowRequestedEventArgs cara;
    BOOL manejada = FALSE;
};
const ICoreWebView2NewWindowRequestedEventArgs::Tabla tablaArgsVentanaNueva{
    IUNKNOWN(ICoreWebView2NewWindowRequestedEventArgs),
    nullptr,
    nullptr,
    nullptr,
    [](ICoreWebView2NewWindowRequestedEventArgs* yo, BOOL manejada) -> HRESULT
    {
        // Noted here and logged by jugar once the handlers have returned.
        reinterpret_cast<ArgsVentanaNueva*>(yo)->manejada = manejada;
        return S_OK;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr};

struct ArgsMensaje
{
    ICoreWebView2WebMessageReceivedEventArgs cara;
    // The source address is kept apart from the text, so a handler can judge where a message comes
    // from before it reads it.
    std::wstring fuente, texto;
};
ArgsMensaje* de(ICoreWebView2WebMessageReceivedEventArgs* p)
{
    return reinterpret_cast<ArgsMensaje*>(p);
}
const ICoreWebView2WebMessageReceivedEventArgs::Tabla tablaArgsMensaje{
    IUNKNOWN(ICoreWebView2WebMessageReceivedEventArgs),
    [](ICoreWebView2WebMessageReceivedEventArgs* yo, LPWSTR* fuente) -> HRESULT
    {
        *fuente = copia(de(yo)->fuente.c_str());
        return S_OK;
    },
    nullptr,
    [](ICoreWebView2WebMessageReceivedEventArgs* yo, LPWSTR* texto) -> HRESULT
    {
        *texto = copia(de(yo)->texto.c_str());
        return S_OK;
    }};

struct ArgsFallo
{
    ICoreWebView2ProcessFailedEventArgs cara;
    COREWEBVIEW2_PROCESS_FAILED_KIND clase;
};
const ICoreWebView2ProcessFailedEventArgs::Tabla tablaArgsFallo{
    IUNKNOWN(ICoreWebView2ProcessFailedEventArgs),
    [](ICoreWebView2ProcessFailedEventArgs* yo, COREWEBVIEW2_PROCESS_FAILED_KIND* clase) -> HRESULT
    {
        *clase = reinterpret_cast<ArgsFallo*>(yo)->clase;
        return S_OK;
    }};

// ---------------------------------------------------------------------------
// The settings answer as ICoreWebView2Settings3 for any interface asked.
struct Ajustes
{
    ICoreWebView2Settings3 cara;
};
// N picks the name at compile time, so one template serves every setter in the table. Its order
// must follow the nombres list, not the interface.
template <int N, typename T> HRESULT STDMETHODCALLTYPE ajuste(T*, BOOL valor)
{
    static const char* const nombres[] = {"Mensajes",       "BarraDeEstado",       "Herramientas",
                                          "MenuContextual", "ObjetosDelAnfitrion", "PaginaDeError",
                                          "Zoom",           "TeclasDelNavegador"};
    anotar(std::string("ajuste ") + nombres[N] + " " + (valor ? "1" : "0"));
    return S_OK;
}
using S = ICoreWebView2Settings;
// The base table comes first, so the same object works through a base pointer and through a
// Settings3 pointer. Index 6 stands before 5 because the interface has zoom ahead of the error
// page, while nombres lists them the other way round: a call through the 6 entry with TRUE logs
// "ajuste Zoom 1".
const ICoreWebView2Settings3::Tabla tablaAjustes{
    {IUNKNOWN(S), nullptr, nullptr, nullptr, &ajuste<0, S>, nullptr, nullptr, nullptr, &ajuste<1, S>, nullptr,
     &ajuste<2, S>, nullptr, &ajuste<3, S>, nullptr, &ajuste<4, S>, nullptr, &ajuste<6, S>, nullptr,
     &ajuste<5, S>},
    nullptr,
    nullptr,
    nullptr,
    &ajuste<7, ICoreWebView2Settings3>};
Ajustes ajustes{{&tablaAjustes}};

// A single view serves the whole process. The add_ functions fill its lists and the play fires
// them, all without locks, so the calls are expected on one thread.
struct Vista
{
    ICoreWebView2 cara;
    HWND ventana = nullptr;
    // Lets the failures and foreign attempts run once, however many times the program navigates.
    bool jugada = false;
    std::vector<ICoreWebView2NavigationStartingEventHandler*> alEmpezar, alEmpezarMarco;
    std::vector<ICoreWebView2NavigationCompletedEventHandler*> alCompletar;
    std::vector<ICoreWebView2WebResourceRequestedEventHandler*> alPedir;
    std::vector<ICoreWebView2NewWindowRequestedEventHandler*> alAbrir;
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> alRecibir;
    std::vector<ICoreWebView2ProcessFailedEventHandler*> alFallar;
};
Vista vista;

// The token is the list's new size: the first handler gets 1, the second 2. Tokens are therefore
// unique within one list but not between lists.
template <typename H> HRESULT guardar(std::vector<H*>& lista, H* manejador, EventRegistrationToken* ficha)
{
    retener(manejador);
    lista.push_back(manejador);
    ficha->value = static_cast<std::int64_t>(lista.size());
    return S_OK;
}

// Handlers run one after another in the order they were added, before this returns, and their
// results are ignored. None may add to the same list meanwhile, as that could move the elements
// under the loop.
template <typename H, typename A> void disparar(const std::vector<H*>& lista, A* args)
{
    for (auto* m : lista)
        m->lpVtbl->Invoke(m, &vista.cara, args);
}

// Tells whether the navigation may go on. The arguments live on the stack, so handlers can use
// them only during their call.
bool navegarA(const std::wstring& uri, bool marco)
{
    ArgsNavegacion a{{&tablaArgsNavegacion}, uri};
    disparar(marco ? vista.alEmpezarMarco : vista.alEmpezar, &a.cara);
    anotar((marco ? "marco " : "navegacion ") + utf8(uri.c_str()) + " cancelada " +
           (a.cancelada ? "1" : "0"));
    return !a.cancelada;
}

// Reached from pedir for an immediate answer and from the deferral for a late one. A 200 answer
// with 1234 bytes gives "recurso", the address, "200 1234" and then the headers.
void anotarRespuesta(const ArgsRecurso& a)
{
    const auto uri = utf8(a.pedido.uri.c_str());
    if (a.respuesta == nullptr)
        anotar("recurso " + uri + " sin respuesta");
    else
        anotar("recurso " + uri + " " + std::to_string(a.respuesta->estado) + " " +
               std::to_string(a.respuesta->bytes) + " " + a.respuesta->cabeceras);
}

void pedir(const std::wstring& uri)
{
    // Kept for the process's life: an answer put off comes after this returns.
    auto* a = new ArgsRecurso{{&tablaArgsRecurso}, {{&tablaPedido}, uri}};
    disparar(vista.alPedir, &a->cara);
    // With a deferral, the line is left to its completion. This also holds when the handler
    // completes it before returning, so the request isn't logged twice.
    if (!a->aplazada)
        anotarRespuesta(*a);
}

void recibir(const std::wstring& fuente, const std::wstring& texto)
{
    ArgsMensaje a{{&tablaArgsMensaje}, fuente, texto};
    disparar(vista.alRecibir, &a.cara);
}

// One page load, as a page would cause it, then what a hostile page would try.
void jugar(const std::wstring& uri)
{
    // A refused first navigation ends the play at once: no requests, no completion and no failures
    // follow.
    if (!navegarA(uri, false))
        return;
    pedir(uri);
    pedir(L"https://juce.backend/js/inicio.js?v=1");
    pedir(L"https://juce.backend/Index.html");
    // %2e%2e is ".." in percent encoding, so this asks for a path that climbs out of its folder
    // once decoded.
    pedir(L"https://juce.backend/medios/v1/descargas/a/%2e%2e/b.webp");
    ArgsCompletada completada{{&tablaArgsCompletada}};
    // Fired without waiting for postponed answers, so their log lines may come after whatever this
    // causes.
    disparar(vista.alCompletar, &completada.cara);
    if (vista.jugada)
        return;
    // Set before the failures are fired, because a handler may answer one by calling Navigate,
    // which enters jugar again inside this call. That inner run then stops after its page load
    // instead of failing again without end.
    vista.jugada = true;
    // Processes the runtime recovers by itself, or that say so again and
    // again, then the page's own render process: only that one reloads.
    for (const auto clase : {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                             static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(6),
                             COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED})
    {
        // Logged before the handlers run, so anything a failure sets off, such as a new
        // navigation, appears below its own line.
        anotar("fallo " + std::to_string(static_cast<int>(clase)));
        ArgsFallo fallo{{&tablaArgsFallo}, clase};
        disparar(vista.alFallar, &fallo.cara);
    }
    // The result is not used: the log line tells whether the program refused to leave its page,
    // here in the main view and next in a frame.
    navegarA(L"https://example.com/", false);
    navegarA(L"https://example.com/marco", true);
    ArgsVentanaNueva nueva{{&tablaArgsVentanaNueva}};
    disparar(vista.alAbrir, &nueva.cara);
    anotar(std::string("ventana-nueva manejada ") + (nueva.manejada ? "1" : "0"));
    const wchar_t* llamada =
        LR"({"eventId":"__juce__invoke","payload":{"name":"ajustes","params":[],"resultId":%d}})";
    wchar_t texto[256];
    // The two calls differ in source and resultId: 8 comes from a foreign address, 7 from the
    // page's own. The ids keep them apart in whatever the program sends back.
    swprintf(texto, 256, llamada, 8);
    recibir(L"https://example.com/", texto);
    swprintf(texto, 256, llamada, 7);
    recibir(L"https://juce.backend/", texto);
}

// Holds one handler only: a second script added before the timer fires would take the first one's
// place.
ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* guionPorRegistrar = nullptr;

void CALLBACK registrarGuion(HWND, UINT, UINT_PTR temporizador, DWORD)
{
    // A Windows timer repeats until it is killed. Killing it before the handler is told keeps this
    // to one run, even if the handler pumps messages itself.
    KillTimer(nullptr, temporizador);
    anotar("guion-de-inicio registrado");
    if (auto* m = guionPorRegistrar)
        m->lpVtbl->Invoke(m, S_OK, L"1");
}

// Once the program's message loop runs on: a close this early in its start
// is not what is being tested.
void CALLBACK cerrarLaVentana(HWND, UINT, UINT_PTR temporizador, DWORD)
{
    KillTimer(nullptr, temporizador);
    // The view must still be in a live window, the one the user sees.
    anotar(std::string("cerrar-ventana ") + (IsWindowVisible(vista.ventana) ? "visible" : "perdida"));
    // The view's window may be a child, so the close goes to its top-level ancestor. It is posted,
    // not sent, so the program handles it from its message loop after this callback has returned.
    PostMessageW(GetAncestor(vista.ventana, GA_ROOT), WM_CLOSE, 0, 0);
}

const ICoreWebView2::Tabla tablaVista = []
{
    // Starts with every entry null, then fills in by name the functions the play supports; calling
    // one left unset would jump to a null address.
    ICoreWebView2::Tabla t{};
    t.QueryInterface = &consultar<ICoreWebView2>;
    t.AddRef = &sumar<ICoreWebView2>;
    t.Release = &restar<ICoreWebView2>;
    t.get_Settings = [](ICoreWebView2*, ICoreWebView2Settings** s) -> HRESULT
    {
        *s = reinterpret_cast<ICoreWebView2Settings*>(&ajustes.cara);
        return S_OK;
    };
    t.Navigate = [](ICoreWebView2*, LPCWSTR uri) -> HRESULT
    {
        anotar("navegar " + utf8(uri));
        // The whole load is played inside this call, so the program's handlers run before Navigate
        // returns to it.
        jugar(uri);
        return S_OK;
    };
    t.add_NavigationStarting = [](ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler* m,
                                  EventRegistrationToken* f) { return guardar(vista.alEmpezar, m, f); };
    t.add_FrameNavigationStarting =
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler* m, EventRegistrationToken* f)
    { return guardar(vista.alEmpezarMarco, m, f); };
    t.add_NavigationCompleted = [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventHandler* m,
                                   EventRegistrationToken* f) { return guardar(vista.alCompletar, m, f); };
    t.add_WebResourceRequested = [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventHandler* m,
                                    EventRegistrationToken* f) { return guardar(vista.alPedir, m, f); };
    t.add_NewWindowRequested = [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler* m,
                                  EventRegistrationToken* f) { return guardar(vista.alAbrir, m, f); };
    t.add_WebMessageReceived = [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler* m,
                                  EventRegistrationToken* f) { return guardar(vista.alRecibir, m, f); };
    t.add_ProcessFailed = [](ICoreWebView2*, ICoreWebView2ProcessFailedEventHandler* m,
                             EventRegistrationToken* f) { return guardar(vista.alFallar, m, f); };
    // Registered a while later, as the runtime does it: a navigation
    // before the handler is told would run the document without the script.
    t.AddScriptToExecuteOnDocumentCreated =
        [](ICoreWebView2*, LPCWSTR guion,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* m) -> HRESULT
    {
        anotar("guion-de-inicio " + utf8(guion));
        retener(m);
        guionPorRegistrar = m;
        // A timer without a window is delivered by this thread's message loop, so the program
        // learns of the registration only once it returns to that loop.
        SetTimer(nullptr, 0, 300, &registrarGuion);
        return S_OK;
    };
    t.AddWebResourceRequestedFilter = [](ICoreWebView2*, LPCWSTR uri,
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT contexto) -> HRESULT
    {
        // The filter is logged but not applied: pedir offers each request to the handlers whatever
        // was asked for here.
        anotar("filtro " + utf8(uri) + " " + std::to_string(static_cast<int>(contexto)));
        return S_OK;
    };
    // The completion handler is ignored and never called, so a program must not wait for a
    // script's result.
    t.ExecuteScript = [](ICoreWebView2*, LPCWSTR guion, IUnknown*) -> HRESULT
    {
        const auto texto = utf8(guion);
        anotar("guion " + texto);
        // The page's call is answered: the play is over, and the window is
        // closed as its close button would close it.
        if (texto.find("__juce__complete") != std::string::npos)
            SetTimer(nullptr, 0, 1000, &cerrarLaVentana);
        return S_OK;
    };
    return t;
}();

// ---------------------------------------------------------------------------
struct Control
{
    ICoreWebView2Controller2 cara;
};
ICoreWebView2Controller* comoControl(ICoreWebView2Controller2* c)
{
    // Works because the Controller2 table begins with the base table, which is why the functions
    // below are set through t.base.
    return reinterpret_cast<ICoreWebView2Controller*>(c);
}
const ICoreWebView2Controller2::Tabla tablaControl = []
{
    ICoreWebView2Controller2::Tabla t{};
    t.base.QueryInterface = &consultar<ICoreWebView2Controller>;
    t.base.AddRef = &sumar<ICoreWebView2Controller>;
    t.base.Release = &restar<ICoreWebView2Controller>;
    t.base.put_IsVisible = [](ICoreWebView2Controller*, BOOL visible) -> HRESULT
    {
        anotar(std::string("visible ") + (visible ? "1" : "0"));
        return S_OK;
    };
    t.base.put_Bounds = [](ICoreWebView2Controller*, RECT r) -> HRESULT
    {
        // Left, top, right, bottom, so the last two are edges rather than a size: an 800 by 600
        // area placed at 10, 20 gives "limites 10 20 810 620".
        anotar("limites " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
               std::to_string(r.right) + " " + std::to_string(r.bottom));
        return S_OK;
    };
    t.base.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT
    {
        anotar("foco");
        return S_OK;
    };
    t.base.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) -> HRESULT { return S_OK; };
    t.base.put_ParentWindow = [](ICoreWebView2Controller*, HWND ventana) -> HRESULT
    {
        anotar(std::string("padre ") + (IsWindow(ventana) ? "ventana" : "sin-ventana"));
        // Keeps the view's window current when the program moves it to another parent;
        // cerrarLaVentana checks and closes the one stored last.
        vista.ventana = ventana;
        return S_OK;
    };
    t.base.Close = [](ICoreWebView2Controller*) -> HRESULT
    {
        // Only noted: the view, its handlers and any running timer stay as they are.
        anotar("cerrar");
        return S_OK;
    };
    t.base.get_CoreWebView2 = [](ICoreWebView2Controller*, ICoreWebView2** v) -> HRESULT
    {
        *v = &vista.cara;
        return S_OK;
    };
    t.put_DefaultBackgroundColor = [](ICoreWebView2Controller2*, COREWEBVIEW2_COLOR c) -> HRESULT
    {
        // Alpha comes first, then red, green and blue: an opaque colour of 16, 32, 48 gives "fondo
        // 255 16 32 48".
        anotar("fondo " + std::to_string(c.A) + " " + std::to_string(c.R) + " " + std::to_string(c.G) + " " +
               std::to_string(c.B));
        return S_OK;
    };
    return t;
}();
Control control{{&tablaControl}};

struct Entorno
{
    ICoreWebView2Environment cara;
};
const ICoreWebView2Environment::Tabla tablaEntorno{
    IUNKNOWN(ICoreWebView2Environment),
    [](ICoreWebView2Environment*, HWND ventana,
       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* m) -> HRESULT
    {
        anotar(std::string("controlador ") + (IsWindow(ventana) ? "ventana" : "sin-ventana"));
        // Stored before the handler is told, since the handler may start navigating straight away
        // and the play ends by looking at this window.
        vista.ventana = ventana;
        // The controller is delivered inside the creating call, so the program's handler has
        // finished before it sees S_OK.
        m->lpVtbl->Invoke(m, S_OK, comoControl(&control.cara));
        return S_OK;
    },
    [](ICoreWebView2Environment*, IStream* contenido, int estado, LPCWSTR, LPCWSTR cabeceras,
       ICoreWebView2WebResourceResponse** salida) -> HRESULT
    {
        size_t bytes = 0;
        if (contenido != nullptr)
        {
            char bloque[65536];
            ULONG leidos = 0;
            // A read at the end of a stream can still report success, so the loop also stops at
            // zero bytes. With full blocks, 150000 bytes are counted as 65536 + 65536 + 18928. The
            // content is dropped and the stream is left at its end.
            while (SUCCEEDED(contenido->Read(bloque, sizeof bloque, &leidos)) && leidos > 0)
                bytes += leidos;
        }
        // Never freed, because a postponed request may point to it long after this call.
        auto* r = new Respuesta{{&tablaRespuesta}, estado, utf8(cabeceras), bytes};
        *salida = &r->cara;
        return S_OK;
    },
    nullptr,
    nullptr,
    nullptr};
Entorno entorno{{&tablaEntorno}};
} // namespace

namespace
{
// The options the program passed: the version it asks for.
void anotarOpciones(IUnknown* opciones)
{
    // A successful QueryInterface hands over a reference of its own, which the Release at the end
    // gives back; the caller's stays untouched.
    ICoreWebView2EnvironmentOptions* o = nullptr;
    if (opciones == nullptr ||
        FAILED(opciones->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&o))) ||
        o == nullptr)
    {
        anotar("opciones ninguna");
        return;
    }
    LPWSTR version = nullptr;
    if (SUCCEEDED(o->lpVtbl->get_TargetCompatibleBrowserVersion(o, &version)))
        anotar("opciones version " + utf8(version));
    // Also right when no version was given: freeing null does nothing, and utf8 turns it into an
    // empty string.
    CoTaskMemFree(version);
    o->lpVtbl->Release(o);
}

// Both exported entries end here; como records in the log which one the program used and how.
HRESULT crearEntorno(const std::string& como, LPCWSTR carpetaDeDatos, IUnknown* opciones,
                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* manejador)
{
    anotar("entorno " + como + " " + utf8(carpetaDeDatos));
    anotarOpciones(opciones);
    // The table's functions use vista, so it can only be defined after it, and the pointer is
    // filled in here. This must come before the handler is told, as that is the program's way to
    // the view.
    vista.cara.lpVtbl = &tablaVista;
    manejador->lpVtbl->Invoke(manejador, S_OK, &entorno.cara);
    return S_OK;
}
} // namespace

// The loader's entry.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR carpetaDelMotor, LPCWSTR carpetaDeDatos, IUnknown* opciones,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* manejador)
{
    // Only whether a runtime folder was given is logged, not which: null gives "entorno
    // instalado", anything else "entorno fijo", each followed by the data folder.
    return crearEntorno(carpetaDelMotor == nullptr ? "instalado" : "fijo", carpetaDeDatos, opciones,
                        manejador);
}

// The installed runtime's own entry, where the program finds it through the registry.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool unirse, int clase, LPCWSTR carpetaDeDatos, IUnknown* opciones,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* manejador)
{
    // The two leading arguments go into the log as numbers: true and 0 give "entorno interno 1 0"
    // before the data folder.
    return crearEntorno("interno " + std::to_string(unirse ? 1 : 0) + " " + std::to_string(clase),
                        carpetaDeDatos, opciones, manejador);
}
