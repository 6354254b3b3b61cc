/*
 * Lets the program call the WebView2 runtime, and be called by it, through plain C++ structs whose
 * function tables match the COM ones slot for slot. The types lead from one to the next: the
 * loader's entry delivers an environment to a handler, the environment creates a controller for a
 * window and delivers it to another handler, and the controller gives the web view, on which
 * settings, event handlers, request filters, scripts and navigation are set. Calls to the runtime
 * go through tables it owns; handlers and environment options go the other way, with tables the
 * program fills in. Nothing here runs at run time: the declarations are checked while compiling,
 * and a changed slot count, checked offset or identifier stops the build.
 */
#pragma once

// The part of the WebView2 COM interface that this program uses, declared
// here because the SDK's headers are not part of this build. Every interface
// is written as its binary layout: a pointer to a table of functions, the
// table in the interface's own method order (IUnknown's three first). Methods
// this program never calls keep their slot as a plain pointer named after the
// method, so that every later slot stays where the runtime puts it.
//
// Where the facts come from: Microsoft's WebView2 Win32 C++ reference
// (learn.microsoft.com/microsoft-edge/webview2/reference/win32/): each
// interface's page gives its methods, their parameters and the interface it
// extends; the method order is the order the runtime's type information
// gives (the reference's pages list members alphabetically), cross-checked
// against independent public bindings of the same interfaces in other
// languages. The interface identifiers are those published for the
// interfaces (the same cross-check). The checks at the end of this file hold
// those facts still.
#include <windows.h>

#include <objidl.h>

#include <cstddef>
#include <cstdint>

namespace center::webview2
{

// The reference's EventRegistrationToken: one 64-bit value.
struct EventRegistrationToken
{
    // Filled in by the add_ methods through their last parameter. The remove_ slots are untyped in
    // these tables, so a token can be received here but not handed back without first giving the
    // matching slot a signature.
    std::int64_t value;
};

// COREWEBVIEW2_COLOR: four bytes in the order A, R, G, B, passed by value.
struct COREWEBVIEW2_COLOR
{
    // The order of the fields is the layout itself: opaque red is {255, 255, 0, 0}, alpha first. A
    // colour packed in another order has to be taken apart and assigned field by field, not copied
    // as four bytes.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT: the first value, every kind of request.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int
{
    // The fixed underlying type keeps the argument at four bytes, the size the runtime expects.
    // Passed to AddWebResourceRequestedFilter, this value leaves the address pattern as the sole
    // condition.
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

// COREWEBVIEW2_MOVE_FOCUS_REASON: the first value, focus moved by the program.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int
{
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
};

// COREWEBVIEW2_PROCESS_FAILED_KIND: its first values.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int
{
    // The runtime writes this value through a pointer and may write numbers beyond the three named
    // here. As the underlying type is fixed to int, such a number is still a valid value of the
    // enum, so a switch over it needs a default branch.
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    // Unlike the two values above, this one does not say that a process has ended: the renderer
    // still exists but does not respond.
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

// Declared ahead because the types refer to one another in circles: the handlers just below take
// pointers to argument types defined much later, and the environment's table names a handler whose
// argument is the controller. Pointers to incomplete types are enough for all of those signatures.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2Deferral;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;

// IUnknown's three slots, typed for the interface `Yo`.
#define CENTER_WEBVIEW2_IUNKNOWN(Yo)                                                                         \
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(Yo*, REFIID, void**);                                         \
    ULONG(STDMETHODCALLTYPE* AddRef)(Yo*);                                                                   \
    ULONG(STDMETHODCALLTYPE* Release)(Yo*)

// Every handler interface the program implements: IUnknown and one Invoke
// with two arguments.
template <typename Yo, typename A, typename B> struct TablaDeManejador
{
    // The macro leaves out the last semicolon, so the line that uses it supplies one. It has to
    // stay the first member of a table: QueryInterface, AddRef and Release are slots 0, 1 and 2 of
    // any COM interface, and a member placed before them would shift everything after.
    CENTER_WEBVIEW2_IUNKNOWN(Yo);
    // Slot 3. For a completion handler A is the HRESULT of the operation and B its result; for an
    // event A is the web view that raised it and B the event's arguments. By COM's rules pointers
    // passed in are only lent for the length of the call, so code that keeps one must add a
    // reference, as ComPtr::retener does. STDMETHODCALLTYPE belongs to the contract: on 32-bit x86
    // another calling convention would leave the stack unbalanced.
    HRESULT(STDMETHODCALLTYPE* Invoke)(Yo*, A, B);
};

// Makes a handler type that holds nothing but its table pointer. An object that implements it must
// have that pointer at the very address given to the runtime, which reads the table from there;
// state such as a reference count goes after it. Tabla can name the struct while it is still
// incomplete because the table uses it only through pointers.
#define CENTER_WEBVIEW2_MANEJADOR(Nombre, A, B)                                                              \
    struct Nombre                                                                                            \
    {                                                                                                        \
        using Tabla = TablaDeManejador<Nombre, A, B>;                                                        \
        const Tabla* lpVtbl;                                                                                 \
    }

// Invoke's HRESULT has to be looked at before the environment pointer: the pointer is of use only
// when the creation succeeded.
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                          ICoreWebView2Environment*);
// Same shape as the environment's handler, one step later: it receives what
// CreateCoreWebView2Controller started. A controller needed after Invoke returns must be retained
// there.
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                          ICoreWebView2Controller*);
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                          ICoreWebView2WebMessageReceivedEventArgs*);
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2WebResourceRequestedEventArgs*);
// Serves two events, since add_NavigationStarting and add_FrameNavigationStarting both take this
// type. Invoke's arguments do not say which of the two registrations the call came from, so code
// that treats the page and its frames differently needs a separate handler object for each.
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                          ICoreWebView2NavigationStartingEventArgs*);
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                          ICoreWebView2NavigationCompletedEventArgs*);
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2NewWindowRequestedEventArgs*);
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                          ICoreWebView2ProcessFailedEventArgs*);
// The string is the identifier the runtime gave to the registered script, lent for the call like
// any other argument. Navigating from within this handler, rather than right after asking for the
// registration, is what guarantees that the first document gets the script.
CENTER_WEBVIEW2_MANEJADOR(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR);

// ICoreWebView2EnvironmentOptions: 8 methods (four properties, get and put),
// which the program implements. Strings it returns are the caller's, from
// CoTaskMemAlloc.
struct ICoreWebView2EnvironmentOptions
{
    // Here the direction is reversed: the runtime calls these functions and the program's object
    // answers. The loader's entry takes the options as a bare IUnknown, so the object must answer
    // QueryInterface for IID_ICoreWebView2EnvironmentOptions, or its properties cannot be reached.
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2EnvironmentOptions);
        // The implementation has to allocate a new copy for each call, since the caller frees what
        // it gets. A pointer to a literal or to the object's own buffer would be released by the
        // wrong owner.
        HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)(ICoreWebView2EnvironmentOptions*, LPWSTR*);
        // The text is lent for the call, hence LPCWSTR instead of LPWSTR*. An implementation that
        // stores the value has to copy the characters, not the pointer.
        HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)(ICoreWebView2EnvironmentOptions*, LPCWSTR);
        HRESULT(STDMETHODCALLTYPE* get_Language)(ICoreWebView2EnvironmentOptions*, LPWSTR*);
        HRESULT(STDMETHODCALLTYPE* put_Language)(ICoreWebView2EnvironmentOptions*, LPCWSTR);
        HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)
        (ICoreWebView2EnvironmentOptions*, LPWSTR*);
        HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)
        (ICoreWebView2EnvironmentOptions*, LPCWSTR);
        // BOOL is a four-byte integer, so the implementation writes four bytes through this
        // pointer. Treating it as a pointer to a C++ bool would set one byte and leave the other
        // three as they were.
        HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)
        (ICoreWebView2EnvironmentOptions*, BOOL*);
        HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)
        (ICoreWebView2EnvironmentOptions*, BOOL);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2Environment: 5 methods of its own.
struct ICoreWebView2Environment
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2Environment);
        // Asynchronous: the returned HRESULT only tells whether the creation was started, and the
        // controller arrives later at the handler. The window given as parent must therefore still
        // exist at that later moment, and the handler's object must be kept alive by its reference
        // count.
        HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
        (ICoreWebView2Environment*, HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*);
        // The body comes from a COM stream, and the response returned through the last parameter
        // carries a reference that the caller must release; ComPtr::salida fits such a parameter.
        // The response has no effect until it is passed to put_Response of a request's arguments.
        HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
        (ICoreWebView2Environment*, IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
         ICoreWebView2WebResourceResponse** response);
        // Placeholders have the size of a function pointer, so they hold their slot, and as a
        // void* cannot be called, using one by mistake does not compile. To start using such a
        // method, replace its line with the full signature in the same position. These three sit
        // after the last typed method and are kept so that the count of 5 can be checked.
        void* get_BrowserVersionString;
        void* add_NewBrowserVersionAvailable;
        void* remove_NewBrowserVersionAvailable;
    };
    // Points to a table that belongs to the runtime, hence const. A call names the object twice,
    // p->lpVtbl->Method(p, ...): once to find the function and once as the hidden `this` that C++
    // would otherwise pass.
    const Tabla* lpVtbl;
};

// ICoreWebView2Controller: 23 methods of its own.
struct ICoreWebView2Controller
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2Controller);
        void* get_IsVisible;
        // Slot 4: after IUnknown's 0 to 2 comes the getter in 3, then this setter. Getter before
        // setter is the order of the property pairs in this table.
        HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller*, BOOL);
        void* get_Bounds;
        // The rectangle goes by value and holds edges, not a size: an area 800 wide and 600 high
        // at (10, 20) is {10, 20, 810, 620}.
        HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller*, RECT);
        void* get_ZoomFactor;
        void* put_ZoomFactor;
        void* add_ZoomFactorChanged;
        void* remove_ZoomFactorChanged;
        void* SetBoundsAndZoomFactor;
        HRESULT(STDMETHODCALLTYPE* MoveFocus)(ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON);
        void* add_MoveFocusRequested;
        void* remove_MoveFocusRequested;
        void* add_GotFocus;
        void* remove_GotFocus;
        void* add_LostFocus;
        void* remove_LostFocus;
        void* add_AcceleratorKeyPressed;
        void* remove_AcceleratorKeyPressed;
        void* get_ParentWindow;
        // Moves the existing view to another window. This is what allows a controller to be
        // created under one window and shown later in a different one, without creating it again.
        HRESULT(STDMETHODCALLTYPE* put_ParentWindow)(ICoreWebView2Controller*, HWND);
        // The view is not told by itself that the window around it has moved. Without this call,
        // things the engine places in screen coordinates, such as drop-down lists, can appear at
        // the old position.
        HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(ICoreWebView2Controller*);
        // Ends the view explicitly. Releasing a reference is not the same thing, since others may
        // still hold the controller; after Close the object may still be referenced but no longer
        // has a working view.
        HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller*);
        // The way from the controller to the page's own interface. It hands over a counted
        // reference, so the result is to be adopted, not retained again, or one reference would
        // never be given back.
        HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(ICoreWebView2Controller*, ICoreWebView2**);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2Controller2 extends ICoreWebView2Controller by 2 methods.
struct ICoreWebView2Controller2
{
    struct Tabla
    {
        // The base table is embedded whole, so slots 0 to 25 are the controller's and the new
        // methods begin at 26. AddRef and Release are then reached as lpVtbl->base.AddRef, which
        // the general templates in ComPtr.h cannot match; that is why this type has its own
        // overloads there, and they depend on the name `base`.
        ICoreWebView2Controller::Tabla base;
        void* get_DefaultBackgroundColor;
        // Slot 27. A Controller2 pointer is to be got with QueryInterface and its own identifier,
        // never by casting a controller: a runtime without this interface has a shorter table, and
        // the call would read past its end.
        HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(ICoreWebView2Controller2*, COREWEBVIEW2_COLOR);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2Settings: 18 methods of its own (nine properties, get and put).
struct ICoreWebView2Settings
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2Settings);
        void* get_IsScriptEnabled;
        void* put_IsScriptEnabled;
        void* get_IsWebMessageEnabled;
        // Governs whether messages posted by the page reach the program. With it off, a handler
        // given to add_WebMessageReceived gets nothing.
        HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(ICoreWebView2Settings*, BOOL);
        void* get_AreDefaultScriptDialogsEnabled;
        void* put_AreDefaultScriptDialogsEnabled;
        void* get_IsStatusBarEnabled;
        HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(ICoreWebView2Settings*, BOOL);
        void* get_AreDevToolsEnabled;
        HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings*, BOOL);
        void* get_AreDefaultContextMenusEnabled;
        HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(ICoreWebView2Settings*, BOOL);
        void* get_AreHostObjectsAllowed;
        // Concerns objects offered through AddHostObjectToScript, a method left untyped in this
        // file. Messages from the page travel another way and do not depend on it.
        HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(ICoreWebView2Settings*, BOOL);
        void* get_IsZoomControlEnabled;
        HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(ICoreWebView2Settings*, BOOL);
        void* get_IsBuiltInErrorPageEnabled;
        // Slot 20, the last one of this table; ICoreWebView2Settings3 continues from 21. A method
        // added here would shift both tables.
        HRESULT(STDMETHODCALLTYPE* put_IsBuiltInErrorPageEnabled)(ICoreWebView2Settings*, BOOL);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2Settings3: ICoreWebView2Settings2's one property (the user
// agent) and its own, the browser's accelerator keys.
struct ICoreWebView2Settings3
{
    struct Tabla
    {
        // Takes slots 0 to 20. The next two belong to ICoreWebView2Settings2, which has no struct
        // of its own here, and so have to be written out before Settings3's pair at 23 and 24.
        ICoreWebView2Settings::Tabla base;
        void* get_UserAgent;
        void* put_UserAgent;
        void* get_AreBrowserAcceleratorKeysEnabled;
        HRESULT(STDMETHODCALLTYPE* put_AreBrowserAcceleratorKeysEnabled)(ICoreWebView2Settings3*, BOOL);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2: 58 methods of its own.
struct ICoreWebView2
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2);
        // Returns a counted reference to the settings object of this view. It is typed as the base
        // interface, so reaching the accelerator keys takes a further QueryInterface for
        // Settings3.
        HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2*, ICoreWebView2Settings**);
        void* get_Source;
        // Returns before the page has loaded: success means that the navigation was accepted. How
        // it ended is reported to the add_NavigationCompleted handler, so handlers, filters and
        // start scripts have to be in place before this call to take part in the first load.
        HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2*, LPCWSTR uri);
        void* NavigateToString;
        HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
        (ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*);
        void* remove_NavigationStarting;
        void* add_ContentLoading;
        void* remove_ContentLoading;
        void* add_SourceChanged;
        void* remove_SourceChanged;
        void* add_HistoryChanged;
        void* remove_HistoryChanged;
        HRESULT(STDMETHODCALLTYPE* add_NavigationCompleted)
        (ICoreWebView2*, ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*);
        void* remove_NavigationCompleted;
        // The same event for frames inside the page. A rule on permitted addresses that is
        // attached only to add_NavigationStarting does not see where an embedded frame goes.
        HRESULT(STDMETHODCALLTYPE* add_FrameNavigationStarting)
        (ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*);
        void* remove_FrameNavigationStarting;
        void* add_FrameNavigationCompleted;
        void* remove_FrameNavigationCompleted;
        void* add_ScriptDialogOpening;
        void* remove_ScriptDialogOpening;
        void* add_PermissionRequested;
        void* remove_PermissionRequested;
        HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)
        (ICoreWebView2*, ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken*);
        void* remove_ProcessFailed;
        // The handler learns when the script is registered (only then is it
        // sure to run in the next document).
        HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
        (ICoreWebView2*, LPCWSTR javaScript,
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);
        void* RemoveScriptToExecuteOnDocumentCreated;
        // The handler may be null: the result is then not reported.
        HRESULT(STDMETHODCALLTYPE* ExecuteScript)(ICoreWebView2*, LPCWSTR javaScript, IUnknown* handler);
        void* CapturePreview;
        void* Reload;
        void* PostWebMessageAsJson;
        void* PostWebMessageAsString;
        HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)
        (ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler*, EventRegistrationToken*);
        void* remove_WebMessageReceived;
        void* CallDevToolsProtocolMethod;
        void* get_BrowserProcessId;
        void* get_CanGoBack;
        void* get_CanGoForward;
        void* GoBack;
        void* GoForward;
        void* GetDevToolsProtocolEventReceiver;
        void* Stop;
        // Raised when the page asks for another window, for example through window.open. The
        // handler decides by means of put_Handled in its arguments.
        HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
        (ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler*, EventRegistrationToken*);
        void* remove_NewWindowRequested;
        void* add_DocumentTitleChanged;
        void* remove_DocumentTitleChanged;
        void* get_DocumentTitle;
        void* AddHostObjectToScript;
        void* RemoveHostObjectFromScript;
        void* OpenDevToolsWindow;
        void* add_ContainsFullScreenElementChanged;
        void* remove_ContainsFullScreenElementChanged;
        void* get_ContainsFullScreenElement;
        // Registering the handler is half of the work: the event is raised only for requests that
        // match a filter added with AddWebResourceRequestedFilter.
        HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)
        (ICoreWebView2*, ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*);
        void* remove_WebResourceRequested;
        // The address is a pattern in which * stands for any run of characters, so one filter
        // ending in * covers every path under a root.
        HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)
        (ICoreWebView2*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT);
        void* RemoveWebResourceRequestedFilter;
        void* add_WindowCloseRequested;
        void* remove_WindowCloseRequested;
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2WebMessageReceivedEventArgs: 3 methods.
struct ICoreWebView2WebMessageReceivedEventArgs
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2WebMessageReceivedEventArgs);
        // The string comes back in memory the caller must release with CoTaskMemFree, as do the
        // other LPWSTR* results obtained from the runtime. It holds the address of the document
        // that posted the message, which lets the handler tell its own page from another.
        HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
        void* get_WebMessageAsJson;
        // Fails when the page posted something other than a string.
        HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)
        (ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2WebResourceRequest: 7 methods.
struct ICoreWebView2WebResourceRequest
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2WebResourceRequest);
        // Gives the complete address, scheme and host included. A resource provider that works
        // with paths beginning with "/" needs the root removed first.
        HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2WebResourceRequest*, LPWSTR*);
        void* put_Uri;
        HRESULT(STDMETHODCALLTYPE* get_Method)(ICoreWebView2WebResourceRequest*, LPWSTR*);
        void* put_Method;
        void* get_Content;
        void* put_Content;
        void* get_Headers;
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2WebResourceResponse is only handed from the environment to
// the request's arguments; none of its methods is called.
struct ICoreWebView2WebResourceResponse
{
    struct Tabla
    {
        // Three slots suffice to count references to a response, which is what ComPtr needs. The
        // table describes only the beginning of the real one, so its size says nothing about the
        // interface.
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2WebResourceResponse);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2Deferral: 1 method; a request answered after its handler returned.
struct ICoreWebView2Deferral
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2Deferral);
        // Until this is called the request stays pending, so every path that took a deferral has
        // to reach it, also when there is no content to give. The response must be set before,
        // because completing tells the runtime that the arguments are final.
        HRESULT(STDMETHODCALLTYPE* Complete)(ICoreWebView2Deferral*);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2WebResourceRequestedEventArgs: 5 methods.
struct ICoreWebView2WebResourceRequestedEventArgs
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2WebResourceRequestedEventArgs);
        // Hands over a counted reference to the request, from which the address and method are
        // read.
        HRESULT(STDMETHODCALLTYPE* get_Request)
        (ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceRequest**);
        void* get_Response;
        HRESULT(STDMETHODCALLTYPE* put_Response)
        (ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceResponse*);
        // Must be called while the handler is still running: once it returns without a deferral,
        // the runtime goes on with whatever response is set. An answer produced later keeps both
        // the deferral and these arguments alive, calls put_Response, then Complete.
        HRESULT(STDMETHODCALLTYPE* GetDeferral)
        (ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2Deferral**);
        void* get_ResourceContext;
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2NavigationStartingEventArgs: 7 methods.
struct ICoreWebView2NavigationStartingEventArgs
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2NavigationStartingEventArgs);
        HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs*, LPWSTR*);
        void* get_IsUserInitiated;
        void* get_IsRedirected;
        void* get_RequestHeaders;
        void* get_Cancel;
        // Slot 8. Setting TRUE while the handler runs stops the navigation before it leaves the
        // current document.
        HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2NavigationStartingEventArgs*, BOOL);
        // Identifies one navigation. The completed event carries the same number, so a late
        // completion of an earlier navigation can be told from that of the current one by
        // comparing the two.
        HRESULT(STDMETHODCALLTYPE* get_NavigationId)(ICoreWebView2NavigationStartingEventArgs*, UINT64*);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2NavigationCompletedEventArgs: 3 methods.
struct ICoreWebView2NavigationCompletedEventArgs
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2NavigationCompletedEventArgs);
        // FALSE also covers a navigation that was cancelled or replaced by a newer one, so it does
        // not by itself mean that the page now shown is broken.
        HRESULT(STDMETHODCALLTYPE* get_IsSuccess)(ICoreWebView2NavigationCompletedEventArgs*, BOOL*);
        void* get_WebErrorStatus;
        HRESULT(STDMETHODCALLTYPE* get_NavigationId)(ICoreWebView2NavigationCompletedEventArgs*, UINT64*);
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2NewWindowRequestedEventArgs: 8 methods.
struct ICoreWebView2NewWindowRequestedEventArgs
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2NewWindowRequestedEventArgs);
        void* get_Uri;
        void* put_NewWindow;
        void* get_NewWindow;
        // TRUE with no window supplied through put_NewWindow means the request has been dealt
        // with, and the runtime opens no window of its own.
        HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2NewWindowRequestedEventArgs*, BOOL);
        void* get_Handled;
        void* get_IsUserInitiated;
        void* GetDeferral;
        void* get_WindowFeatures;
    };
    const Tabla* lpVtbl;
};

// ICoreWebView2ProcessFailedEventArgs: 1 method.
struct ICoreWebView2ProcessFailedEventArgs
{
    struct Tabla
    {
        CENTER_WEBVIEW2_IUNKNOWN(ICoreWebView2ProcessFailedEventArgs);
        // Tells whether the whole browser process went, which takes the view with it, or just a
        // renderer, where the view's objects remain. The two cases call for different recoveries.
        HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)
        (ICoreWebView2ProcessFailedEventArgs*, COREWEBVIEW2_PROCESS_FAILED_KIND*);
    };
    const Tabla* lpVtbl;
};

#undef CENTER_WEBVIEW2_MANEJADOR
#undef CENTER_WEBVIEW2_IUNKNOWN

// The loader's entry (reference, Globals: CreateCoreWebView2EnvironmentWithOptions),
// exported by WebView2Loader.dll: the runtime's folder (null: the installed
// Evergreen runtime), the user-data folder, options (null: defaults), and the
// handler that receives the environment.
using CrearEntorno = HRESULT(STDMETHODCALLTYPE*)(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder,
                                                 IUnknown* environmentOptions,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Interface identifiers, as published for each interface.
constexpr GUID IID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// These constants have internal linkage, as constexpr does at namespace scope, so the header can
// be included in several source files without duplicate definitions.
constexpr GUID IID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// Serves to ask an existing controller for its extension. QueryInterface fails when the runtime
// lacks it, and the caller then has to do without the background colour.
constexpr GUID IID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
constexpr GUID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
constexpr GUID IID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// From here to the process-failed and script handlers the identifiers belong to interfaces the
// program implements. Its QueryInterface compares the requested identifier with the handler's own
// and with IUnknown's.
constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
constexpr GUID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
constexpr GUID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
constexpr GUID IID_ICoreWebView2NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
constexpr GUID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
constexpr GUID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
constexpr GUID IID_ICoreWebView2EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
constexpr GUID IID_ICoreWebView2Settings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};

// ---------------------------------------------------------------------------
// Checks of the facts above. A slot count is the size of a table in
// pointers; a slot number is where a method sits, IUnknown's three counted.
namespace comprobacion
{
// Counting in pointers rather than bytes lets the same checks hold in 32-bit and 64-bit builds:
// slot 5 is byte 20 in the first and byte 40 in the second.
constexpr std::size_t ranura = sizeof(void*);

template <typename Tabla> constexpr std::size_t ranuras()
{
    // The division is exact because a table contains nothing but pointers, so there is no padding.
    // For ICoreWebView2 in a 64-bit build it is 488 / 8 = 61, which is 3 + 58.
    return sizeof(Tabla) / ranura;
}

// IUnknown + the methods each interface's reference page lists.
static_assert(ranuras<ICoreWebView2::Tabla>() == 3 + 58, "ICoreWebView2: 58 methods");
static_assert(ranuras<ICoreWebView2Controller::Tabla>() == 3 + 23, "ICoreWebView2Controller: 23 methods");
// 28 slots in all: IUnknown's three are counted once, inside the embedded base, and not again for
// the extension.
static_assert(ranuras<ICoreWebView2Controller2::Tabla>() == 3 + 23 + 2, "ICoreWebView2Controller2: 2 more");
static_assert(ranuras<ICoreWebView2Environment::Tabla>() == 3 + 5, "ICoreWebView2Environment: 5 methods");
static_assert(ranuras<ICoreWebView2Settings::Tabla>() == 3 + 18, "ICoreWebView2Settings: 9 properties");
static_assert(ranuras<ICoreWebView2WebMessageReceivedEventArgs::Tabla>() == 3 + 3, "3 methods");
static_assert(ranuras<ICoreWebView2WebResourceRequest::Tabla>() == 3 + 7, "3 properties read-write, 1 read");
static_assert(ranuras<ICoreWebView2WebResourceRequestedEventArgs::Tabla>() == 3 + 5, "5 methods");
static_assert(ranuras<ICoreWebView2Deferral::Tabla>() == 3 + 1, "ICoreWebView2Deferral: 1 method");
static_assert(ranuras<ICoreWebView2NavigationStartingEventArgs::Tabla>() == 3 + 7, "7 methods");
static_assert(ranuras<ICoreWebView2NavigationCompletedEventArgs::Tabla>() == 3 + 3, "3 methods");
static_assert(ranuras<ICoreWebView2NewWindowRequestedEventArgs::Tabla>() == 3 + 8, "8 methods");
static_assert(ranuras<ICoreWebView2WebMessageReceivedEventHandler::Tabla>() == 3 + 1, "one Invoke");
static_assert(ranuras<ICoreWebView2EnvironmentOptions::Tabla>() == 3 + 8, "4 properties read-write");
// 25 slots: 21 from the base table, two for the user agent and two for the accelerator keys.
static_assert(ranuras<ICoreWebView2Settings3::Tabla>() == 3 + 18 + 2 + 2,
              "Settings2 and 3: one property each");

// Slots of the methods this program calls, in the runtime's order.
static_assert(offsetof(ICoreWebView2::Tabla, get_Settings) == 3 * ranura);
// Offsets catch what the counts cannot: two lines swapped, or one missing and another added, leave
// the total unchanged but move a method. A call through a moved slot would run a different
// function with the wrong arguments, with no error from the compiler.
static_assert(offsetof(ICoreWebView2::Tabla, Navigate) == 5 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, add_NavigationStarting) == 7 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, add_NavigationCompleted) == 15 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, add_FrameNavigationStarting) == 17 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, add_ProcessFailed) == 25 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, AddScriptToExecuteOnDocumentCreated) == 27 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, ExecuteScript) == 29 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, add_WebMessageReceived) == 34 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, add_NewWindowRequested) == 44 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, add_WebResourceRequested) == 55 * ranura);
static_assert(offsetof(ICoreWebView2::Tabla, AddWebResourceRequestedFilter) == 57 * ranura);
static_assert(offsetof(ICoreWebView2Controller::Tabla, put_IsVisible) == 4 * ranura);
static_assert(offsetof(ICoreWebView2Controller::Tabla, put_Bounds) == 6 * ranura);
static_assert(offsetof(ICoreWebView2Controller::Tabla, MoveFocus) == 12 * ranura);
static_assert(offsetof(ICoreWebView2Controller::Tabla, put_ParentWindow) == 22 * ranura);
static_assert(offsetof(ICoreWebView2Controller::Tabla, Close) == 24 * ranura);
static_assert(offsetof(ICoreWebView2Controller::Tabla, get_CoreWebView2) == 25 * ranura);
// The base fills slots 0 to 25 and the getter 26, which puts the setter at 27.
static_assert(offsetof(ICoreWebView2Controller2::Tabla, put_DefaultBackgroundColor) == 27 * ranura);
static_assert(offsetof(ICoreWebView2Environment::Tabla, CreateWebResourceResponse) == 4 * ranura);
static_assert(offsetof(ICoreWebView2Settings::Tabla, put_AreDevToolsEnabled) == 12 * ranura);
static_assert(offsetof(ICoreWebView2Settings::Tabla, put_AreDefaultContextMenusEnabled) == 14 * ranura);
static_assert(offsetof(ICoreWebView2Settings::Tabla, put_IsZoomControlEnabled) == 18 * ranura);
static_assert(offsetof(ICoreWebView2Settings::Tabla, put_IsBuiltInErrorPageEnabled) == 20 * ranura);
static_assert(offsetof(ICoreWebView2Settings3::Tabla, put_AreBrowserAcceleratorKeysEnabled) == 24 * ranura);
static_assert(offsetof(ICoreWebView2EnvironmentOptions::Tabla, get_TargetCompatibleBrowserVersion) ==
              7 * ranura);
static_assert(offsetof(ICoreWebView2NavigationStartingEventArgs::Tabla, put_Cancel) == 8 * ranura);
static_assert(offsetof(ICoreWebView2NewWindowRequestedEventArgs::Tabla, put_Handled) == 6 * ranura);
static_assert(offsetof(ICoreWebView2WebResourceRequestedEventArgs::Tabla, put_Response) == 5 * ranura);

// The reference's value types: a token is 64 bits, a colour four bytes in
// A, R, G, B order; a rectangle is Windows' own RECT (four LONGs).
static_assert(sizeof(EventRegistrationToken) == 8);
// With a size of four and A and B fixed at the two ends, no padding can have crept in between the
// fields.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4 && offsetof(COREWEBVIEW2_COLOR, A) == 0 &&
              offsetof(COREWEBVIEW2_COLOR, B) == 3);
// Matters because put_Bounds takes the rectangle by value, so its size is part of the call.
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4 && sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4);

// The identifiers, field by field, as the interfaces publish them.
constexpr bool igual(const GUID& a, unsigned long d1, unsigned short d2, unsigned short d3, std::uint64_t d4)
{
    // Takes the last eight bytes from one number, the highest byte first. With 0xac83423a6793775e,
    // i = 0 shifts by 56 and keeps 0xac, i = 1 shifts by 48 and the cast cuts 0xac83 down to 0x83,
    // and i = 7 shifts by 0 and keeps 0x5e.
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != static_cast<unsigned char>(d4 >> (8 * (7 - i))))
            return false;
    return a.Data1 == d1 && a.Data2 == d2 && a.Data3 == d3;
}
// Each identifier is written a second time in another grouping, so a digit mistyped in one of the
// two places stops the build. Otherwise the mistake would appear only at run time, as an interface
// that QueryInterface does not find. A new identifier needs its line here too.
static_assert(igual(IID_ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac83423a6793775eull));
static_assert(igual(IID_ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80788697a560334full));
static_assert(igual(IID_ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92eb47ee3fa96eabull));
static_assert(igual(IID_ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa29623436f46a1fcull));
static_assert(igual(IID_ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d71c05150499f00ull));
static_assert(igual(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8,
                    0x4bd2, 0xb6b5124fee6cc14dull));
static_assert(igual(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260,
                    0x8127c9f5bde7f68cull));
static_assert(igual(IID_ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa,
                    0x8e07898ea01ecbd2ull));
static_assert(igual(IID_ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646,
                    0x80e8e76341d25d71ull));
static_assert(igual(IID_ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b,
                    0x9ddcf8881fbd76e3ull));
static_assert(igual(IID_ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49, 0x4f98,
                    0x93ab006e0533fe1cull));
static_assert(igual(IID_ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989,
                    0x97af2d3fa7ab5651ull));
static_assert(igual(IID_ICoreWebView2ProcessFailedEventHandler, 0x79e0aea4, 0x990b, 0x42d9,
                    0xaa1d0fcc2e5bc7f1ull));
static_assert(igual(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11,
                    0x47b5, 0xbc6f8e7895fcea17ull));
static_assert(igual(IID_ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c0595a9ceb9d1c5ull));
static_assert(igual(IID_ICoreWebView2Settings3, 0xfdb5ab74, 0xaf33, 0x4854, 0x84f00a631deb5ebaull));
} // namespace comprobacion

} // namespace center::webview2
