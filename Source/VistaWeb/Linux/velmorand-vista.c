// The web view of Velmorand Center on Linux: a GtkPlug holding a WebKitWebView,
// embedded by the main program in its window. It speaks the frames described
// in PROTOCOLO.md on descriptors 3 (in) and 4 (out).

#define _GNU_SOURCE
#include <atk-bridge.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define ENTRADA 3
#define SALIDA 4
#define RAIZ "juce://juce.backend"
#define MAXIMO_CARGA (256u * 1024u * 1024u)

typedef struct
{
    GString* entrada; // bytes read and not yet parsed
    char* datos;      // initialisation data (JSON object)
    char* carpeta;    // persistent data folder
    GdkRGBA fondo;    // background colour
    double escala;    // the desktop's scale, of which GTK gives a whole part
    GtkWidget* plug;
    WebKitWebView* vista;
    GHashTable* pendientes; // request number -> WebKitURISchemeRequest
    guint64 siguientePeticion;
    guint64 pagina; // the document shown now; 0 before the first
    gboolean hayPagina;
} Ayudante;

static Ayudante yo;

// ---------------------------------------------------------------------------
// Screen readers

// What a screen reader finds of this process on the accessibility bus: the
// application "Velmorand Center" with the view's window as its child. GTK's
// own root leaves out every GtkPlug (it expects the embedding program to
// embed the plug's tree in its own), and the main program's window has no
// accessibility tree to embed it in; so the page's tree would hang from a
// window without a parent.
typedef struct
{
    AtkObject padre;
} RaizAccesible;
typedef struct
{
    AtkObjectClass padre;
} RaizAccesibleClass;
G_DEFINE_TYPE(RaizAccesible, raiz_accesible, ATK_TYPE_OBJECT)

static AtkObject* raizAccesible;

static gint hijosDeLaRaiz(AtkObject* raiz)
{
    (void)raiz;
    return yo.plug != NULL ? 1 : 0;
}

static AtkObject* hijoDeLaRaiz(AtkObject* raiz, gint indice)
{
    (void)raiz;
    if (indice != 0 || yo.plug == NULL)
        return NULL;
    return g_object_ref(gtk_widget_get_accessible(yo.plug));
}

static void raiz_accesible_class_init(RaizAccesibleClass* clase)
{
    ATK_OBJECT_CLASS(clase)->get_n_children = hijosDeLaRaiz;
    ATK_OBJECT_CLASS(clase)->ref_child = hijoDeLaRaiz;
}

static void raiz_accesible_init(RaizAccesible* raiz)
{
    (void)raiz;
}

static AtkObject* darRaizAccesible(void)
{
    return raizAccesible;
}

// Before the bridge is up (gtk_init would start it with GTK's root): the
// bridge reads the root once, when it starts. Left alone when the user turned
// the bridge off.
static gboolean prepararAccesibilidad(void)
{
    const char* apagado = g_getenv("NO_AT_BRIDGE");
    if (apagado != NULL && strcmp(apagado, "0") != 0)
        return FALSE;
    setenv("NO_AT_BRIDGE", "1", 1);
    return TRUE;
}

static void iniciarAccesibilidad(int* argc, char*** argv)
{
    unsetenv("NO_AT_BRIDGE");
    raizAccesible = ATK_OBJECT(g_object_new(raiz_accesible_get_type(), NULL));
    atk_object_set_name(raizAccesible, "Velmorand Center");
    atk_object_set_role(raizAccesible, ATK_ROLE_APPLICATION);
    ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL))->get_root = darRaizAccesible;
    atk_bridge_adaptor_init(argc, argv);
}

// The view's window under the root, named as the program's.
static void colgarDeLaRaiz(void)
{
    if (raizAccesible == NULL)
        return;
    // The accessible's name only: a title would name the plug's X window too,
    // and the program's own window is the one the desktop knows by that name.
    AtkObject* ventana = gtk_widget_get_accessible(yo.plug);
    atk_object_set_name(ventana, "Velmorand Center");
    atk_object_set_parent(ventana, raizAccesible);
    g_signal_emit_by_name(raizAccesible, "children-changed::add", 0, ventana);
}

static void terminar(void)
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
    else
        exit(0);
}

static void escribirTodo(const void* datos, size_t tamano)
{
    const char* p = datos;
    while (tamano > 0)
    {
        ssize_t n = write(SALIDA, p, tamano);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // The main program is gone: nothing left to show for.
            terminar();
            return;
        }
        p += n;
        tamano -= (size_t)n;
    }
}

static void enviar(const char* tipo, guint64 numero, const void* carga, size_t tamano)
{
    char cabecera[96];
    int n = snprintf(cabecera, sizeof cabecera, "%s %" G_GUINT64_FORMAT " %zu\n", tipo, numero, tamano);
    escribirTodo(cabecera, (size_t)n);
    if (tamano > 0)
        escribirTodo(carga, tamano);
}

// ---------------------------------------------------------------------------
// Resources of the custom scheme

static void alPedirRecurso(WebKitURISchemeRequest* peticion, gpointer sinUso)
{
    (void)sinUso;
    const char* uri = webkit_uri_scheme_request_get_uri(peticion);
    const size_t largoRaiz = strlen(RAIZ);
    if (uri == NULL || strncmp(uri, RAIZ, largoRaiz) != 0 ||
        (uri[largoRaiz] != '/' && uri[largoRaiz] != '\0'))
    {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No existe.");
        webkit_uri_scheme_request_finish_error(peticion, error);
        g_error_free(error);
        return;
    }
    const char* ruta = uri[largoRaiz] == '\0' ? "/" : uri + largoRaiz;
    guint64 numero = ++yo.siguientePeticion;
    g_hash_table_insert(yo.pendientes, g_memdup2(&numero, sizeof numero), g_object_ref(peticion));
    enviar("pedir", numero, ruta, strlen(ruta));
}

static void responder(guint64 numero, const char* carga, size_t tamano, gboolean hay)
{
    WebKitURISchemeRequest* peticion = g_hash_table_lookup(yo.pendientes, &numero);
    if (peticion == NULL)
        return;
    if (!hay)
    {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No existe.");
        webkit_uri_scheme_request_finish_error(peticion, error);
        g_error_free(error);
    }
    else
    {
        const char* corte = memchr(carga, '\n', tamano);
        size_t largoTipo = corte != NULL ? (size_t)(corte - carga) : tamano;
        size_t inicio = corte != NULL ? largoTipo + 1 : tamano;
        char* tipo = g_strndup(carga, largoTipo);
        GBytes* bytes = g_bytes_new(carga + inicio, tamano - inicio);
        GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* respuesta =
            webkit_uri_scheme_response_new(flujo, (gint64)g_bytes_get_size(bytes));
        webkit_uri_scheme_response_set_status(respuesta, 200, "OK");
        webkit_uri_scheme_response_set_content_type(respuesta, tipo);
        SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(cabeceras, "Content-Type", tipo);
        webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
        webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
        g_object_unref(respuesta);
        g_object_unref(flujo);
        g_bytes_unref(bytes);
        g_free(tipo);
    }
    g_hash_table_remove(yo.pendientes, &numero);
}

// ---------------------------------------------------------------------------
// The page

static void alRecibirMensaje(WebKitUserContentManager* gestor, WebKitJavascriptResult* resultado,
                             gpointer sinUso)
{
    (void)gestor;
    (void)sinUso;
    JSCValue* valor = webkit_javascript_result_get_js_value(resultado);
    if (!yo.hayPagina || !jsc_value_is_string(valor))
        return;
    char* texto = jsc_value_to_string(valor);
    enviar("mensaje", yo.pagina, texto, strlen(texto));
    g_free(texto);
}

static void alCambiarCarga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer sinUso)
{
    (void)vista;
    (void)sinUso;
    if (evento == WEBKIT_LOAD_STARTED && yo.hayPagina)
    {
        // Events sent from now on would reach a page that is going away.
        yo.hayPagina = FALSE;
        enviar("perdida", yo.pagina, NULL, 0);
    }
    else if (evento == WEBKIT_LOAD_COMMITTED)
    {
        yo.pagina++;
        yo.hayPagina = TRUE;
        enviar("pagina", yo.pagina, NULL, 0);
    }
}

static gboolean alFallarCarga(WebKitWebView* vista, WebKitLoadEvent evento, gchar* uri, GError* error,
                              gpointer sinUso)
{
    (void)vista;
    (void)evento;
    (void)uri;
    (void)error;
    (void)sinUso;
    return TRUE; // no built-in error page
}

static void alTerminarProcesoWeb(WebKitWebView* vista, WebKitWebProcessTerminationReason razon,
                                 gpointer sinUso)
{
    (void)razon;
    (void)sinUso;
    if (yo.hayPagina)
    {
        yo.hayPagina = FALSE;
        enviar("perdida", yo.pagina, NULL, 0);
    }
    webkit_web_view_reload(vista);
}

static gboolean alDecidir(WebKitWebView* vista, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo,
                          gpointer sinUso)
{
    (void)vista;
    (void)sinUso;
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        WebKitNavigationAction* accion = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
        // The program shows its own page only; links go out through the bridge.
        if (uri == NULL || strncmp(uri, RAIZ "/", strlen(RAIZ) + 1) != 0)
        {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// The page is the program, not a document: no browser menu (its "Reload"
// would throw away what the page shows). Text fields keep their editing
// entries, in the program's language.
static gboolean alPedirMenu(WebKitWebView* vista, WebKitContextMenu* menu, GdkEvent* evento,
                            WebKitHitTestResult* donde, gpointer sinUso)
{
    (void)vista;
    (void)evento;
    (void)sinUso;
    if (!webkit_hit_test_result_context_is_editable(donde))
        return TRUE;
    static const struct
    {
        WebKitContextMenuAction accion;
        const char* texto;
    } entradas[] = {
        {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cortar"},
        {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copiar"},
        {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Pegar"},
        {WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, NULL},
        {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Seleccionar todo"},
    };
    webkit_context_menu_remove_all(menu);
    for (size_t i = 0; i < G_N_ELEMENTS(entradas); ++i)
    {
        webkit_context_menu_append(menu, entradas[i].texto == NULL
                                             ? webkit_context_menu_item_new_separator()
                                             : webkit_context_menu_item_new_from_stock_action_with_label(
                                                   entradas[i].accion, entradas[i].texto));
    }
    return FALSE;
}

// Keys the view itself answers before the page: Ctrl+Q closes the program as
// its window's close button does; a reload (F5, Ctrl+R) would lose what the
// page shows, so those do nothing.
static gboolean alPulsarTecla(GtkWidget* vista, GdkEventKey* tecla, gpointer sinUso)
{
    (void)sinUso;
    // What the key opens (a menu, a dialog) is not covered by the tooltip
    // of what the pointer rests on; the next element pointed at brings its own.
    gtk_widget_set_has_tooltip(vista, FALSE);
    const GdkModifierType mods = tecla->state & gtk_accelerator_get_default_mod_mask();
    const guint valor = gdk_keyval_to_lower(tecla->keyval);
    const gboolean control = (mods & GDK_CONTROL_MASK) != 0;
    if (control && valor == GDK_KEY_q)
    {
        enviar("cerrar", 0, NULL, 0);
        return TRUE;
    }
    return tecla->keyval == GDK_KEY_F5 || (control && valor == GDK_KEY_r);
}

// A click opens menus and dialogs: the tooltip of the control clicked goes.
static gboolean alPulsarBoton(GtkWidget* vista, GdkEventButton* boton, gpointer sinUso)
{
    (void)boton;
    (void)sinUso;
    gtk_widget_set_has_tooltip(vista, FALSE);
    return FALSE;
}

static gboolean alCerrarPlug(GtkWidget* plug, GdkEvent* evento, gpointer sinUso)
{
    (void)plug;
    (void)evento;
    (void)sinUso;
    terminar();
    return TRUE;
}

// The page lays out in the window's logical pixels: GTK draws at its whole
// scale, and the view's zoom adds the rest of the desktop's (1.5 at Xft.dpi
// 144, where GTK's is 1).
static void ponerZoom(void)
{
    const int deGtk = gtk_widget_get_scale_factor(GTK_WIDGET(yo.vista));
    const double zoom = yo.escala / (deGtk > 0 ? deGtk : 1);
    webkit_web_view_set_zoom_level(yo.vista, zoom > 1.0 ? zoom : 1.0);
}

static void alCambiarEscala(GObject* objeto, GParamSpec* propiedad, gpointer sinUso)
{
    (void)objeto;
    (void)propiedad;
    (void)sinUso;
    ponerZoom();
}

static void crearVista(void)
{
    // The page's storage and cookies are the user's alone.
    g_mkdir_with_parents(yo.carpeta, 0700);
    chmod(yo.carpeta, 0700);
    char* datos = g_build_filename(yo.carpeta, "datos", NULL);
    char* cache = g_build_filename(yo.carpeta, "cache", NULL);
    WebKitWebsiteDataManager* gestorDatos =
        webkit_website_data_manager_new("base-data-directory", datos, "base-cache-directory", cache, NULL);
    WebKitWebContext* contexto = webkit_web_context_new_with_website_data_manager(gestorDatos);
    // No field of the page is spell-checked: no dictionaries are loaded.
    webkit_web_context_set_spell_checking_enabled(contexto, FALSE);
    char* galletas = g_build_filename(datos, "cookies.sqlite", NULL);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(gestorDatos),
                                                 galletas, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(galletas);
    g_free(datos);
    g_free(cache);

    WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
    webkit_web_context_register_uri_scheme(contexto, "juce", alPedirRecurso, NULL, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(seguridad, "juce");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, "juce");

    WebKitUserContentManager* contenido = webkit_user_content_manager_new();
    g_signal_connect(contenido, "script-message-received::__JUCE__backend", G_CALLBACK(alRecibirMensaje),
                     NULL);
    webkit_user_content_manager_register_script_message_handler(contenido, "__JUCE__backend");
    char* guion = g_strdup_printf("window.__JUCE__ = {\n"
                                  "  initialisationData: %s,\n"
                                  "  postMessage: function (texto) { "
                                  "window.webkit.messageHandlers.__JUCE__backend.postMessage(texto); }\n"
                                  "};\n",
                                  yo.datos != NULL ? yo.datos : "{}");
    WebKitUserScript* script = webkit_user_script_new(
        guion, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(contenido, script);
    webkit_user_script_unref(script);
    g_free(guion);

    yo.vista = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager", contenido, NULL));
    WebKitSettings* ajustes = webkit_web_view_get_settings(yo.vista);
    // Software rendering draws correctly everywhere, Xvfb included.
    webkit_settings_set_hardware_acceleration_policy(ajustes, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(ajustes, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
    // What the page never uses stays off: WebGL, cameras and microphones, and
    // a cache of pages left behind (the page is never left).
    webkit_settings_set_enable_webgl(ajustes, FALSE);
    webkit_settings_set_enable_media_stream(ajustes, FALSE);
    webkit_settings_set_enable_page_cache(ajustes, FALSE);
    webkit_web_view_set_background_color(yo.vista, &yo.fondo);
    ponerZoom();
    g_signal_connect(yo.vista, "notify::scale-factor", G_CALLBACK(alCambiarEscala), NULL);

    g_signal_connect(yo.vista, "load-changed", G_CALLBACK(alCambiarCarga), NULL);
    g_signal_connect(yo.vista, "load-failed", G_CALLBACK(alFallarCarga), NULL);
    g_signal_connect(yo.vista, "web-process-terminated", G_CALLBACK(alTerminarProcesoWeb), NULL);
    g_signal_connect(yo.vista, "decide-policy", G_CALLBACK(alDecidir), NULL);
    g_signal_connect(yo.vista, "context-menu", G_CALLBACK(alPedirMenu), NULL);
    g_signal_connect(yo.vista, "key-press-event", G_CALLBACK(alPulsarTecla), NULL);
    g_signal_connect(yo.vista, "button-press-event", G_CALLBACK(alPulsarBoton), NULL);
    g_object_unref(contenido);
    g_object_unref(contexto);
    g_object_unref(gestorDatos);

    yo.plug = gtk_plug_new(0);
    g_signal_connect(yo.plug, "delete-event", G_CALLBACK(alCerrarPlug), NULL);
    gtk_container_add(GTK_CONTAINER(yo.plug), GTK_WIDGET(yo.vista));
    colgarDeLaRaiz();
    gtk_widget_show_all(yo.plug);
    // The view holds the window's keyboard focus from the start: otherwise the
    // first Tab only moves it into the view, onto the page's body.
    gtk_widget_grab_focus(GTK_WIDGET(yo.vista));
    enviar("plug", (guint64)gtk_plug_get_id(GTK_PLUG(yo.plug)), NULL, 0);
}

// ---------------------------------------------------------------------------
// Frames from the main program

static gboolean atender(const char* tipo, guint64 numero, const char* carga, size_t tamano)
{
    if (strcmp(tipo, "datos") == 0)
    {
        g_free(yo.datos);
        yo.datos = g_strndup(carga, tamano);
    }
    else if (strcmp(tipo, "carpeta") == 0)
    {
        g_free(yo.carpeta);
        yo.carpeta = g_strndup(carga, tamano);
    }
    else if (strcmp(tipo, "fondo") == 0)
    {
        char* texto = g_strndup(carga, tamano);
        if (!gdk_rgba_parse(&yo.fondo, texto))
            gdk_rgba_parse(&yo.fondo, "#07080A");
        yo.escala = 1.0;
        g_free(texto);
    }
    else if (strcmp(tipo, "escala") == 0)
    {
        char* texto = g_strndup(carga, tamano);
        char* fin = NULL;
        const double escala = g_ascii_strtod(texto, &fin);
        yo.escala = fin != texto && *fin == '\0' && escala >= 1.0 && escala <= 10.0 ? escala : 1.0;
        g_free(texto);
        if (yo.vista != NULL)
            ponerZoom();
    }
    else if (strcmp(tipo, "navegar") == 0)
    {
        if (yo.vista == NULL)
        {
            if (yo.carpeta == NULL)
                yo.carpeta = g_build_filename(g_get_user_cache_dir(), "velmorand-vista", NULL);
            crearVista();
        }
        char* uri = g_strndup(carga, tamano);
        webkit_web_view_load_uri(yo.vista, uri);
        g_free(uri);
    }
    else if (strcmp(tipo, "recurso") == 0 || strcmp(tipo, "sinrecurso") == 0)
    {
        responder(numero, carga, tamano, tipo[0] == 'r');
    }
    else if (strcmp(tipo, "evaluar") == 0)
    {
        if (yo.vista != NULL && yo.hayPagina && numero == yo.pagina)
        {
            webkit_web_view_evaluate_javascript(yo.vista, carga, (gssize)tamano, NULL, NULL, NULL, NULL,
                                                NULL);
        }
    }
    else if (strcmp(tipo, "salir") == 0)
    {
        terminar();
    }
    else
    {
        return FALSE;
    }
    return TRUE;
}

// Parses every whole frame in the buffer; FALSE on a malformed one.
static gboolean procesarEntrada(void)
{
    for (;;)
    {
        char* fin = memchr(yo.entrada->str, '\n', yo.entrada->len);
        if (fin == NULL)
            return yo.entrada->len < 256;
        char tipo[32];
        guint64 numero = 0;
        unsigned long long tamano = 0;
        char resto;
        *fin = '\0';
        int leidos =
            sscanf(yo.entrada->str, "%31[a-z] %" G_GUINT64_FORMAT " %llu%c", tipo, &numero, &tamano, &resto);
        *fin = '\n';
        if (leidos != 3 || tamano > MAXIMO_CARGA)
            return FALSE;
        size_t cabecera = (size_t)(fin - yo.entrada->str) + 1;
        if (yo.entrada->len < cabecera + tamano)
            return TRUE;
        // A copy with a final zero byte, so texts can be used as they are.
        char* carga = g_malloc((size_t)tamano + 1);
        memcpy(carga, yo.entrada->str + cabecera, (size_t)tamano);
        carga[tamano] = '\0';
        g_string_erase(yo.entrada, 0, (gssize)(cabecera + tamano));
        gboolean bien = atender(tipo, numero, carga, (size_t)tamano);
        g_free(carga);
        if (!bien)
            return FALSE;
    }
}

static gboolean alPoderLeer(GIOChannel* canal, GIOCondition condicion, gpointer sinUso)
{
    (void)canal;
    (void)sinUso;
    char bloque[65536];
    ssize_t n = read(ENTRADA, bloque, sizeof bloque);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return TRUE;
    if (n <= 0 || (condicion & (G_IO_ERR | G_IO_NVAL)) != 0)
    {
        terminar();
        return FALSE;
    }
    g_string_append_len(yo.entrada, bloque, n);
    if (!procesarEntrada())
    {
        fprintf(stderr, "velmorand-vista: marco no válido\n");
        terminar();
        return FALSE;
    }
    return TRUE;
}

int main(int argc, char** argv)
{
    // Only the two protocol descriptors are ours; nothing else the parent had
    // open may reach WebKit's own processes.
    close_range(SALIDA + 1, ~0u, 0);
    for (int fd = ENTRADA; fd <= SALIDA; ++fd)
    {
        if (fcntl(fd, F_GETFD) < 0)
        {
            fprintf(stderr, "velmorand-vista: falta el descriptor %d\n", fd);
            return 2;
        }
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    signal(SIGPIPE, SIG_IGN);
    setenv("GDK_BACKEND", "x11", 1);
    // The view draws without compositing (see crearVista), so it never needs
    // the renderer that hands GPU buffers over: without it the graphics
    // driver is not set up in this process, some 6 MiB less at rest.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    // The page's scripts run in short bursts, well served by the baseline
    // compiler: without the optimising tiers the web process (which inherits
    // this environment) maps and fills less, some 4 MiB at rest.
    setenv("JSC_useDFGJIT", "0", 1);

    const gboolean accesible = prepararAccesibilidad();
    if (!gtk_init_check(&argc, &argv))
    {
        fprintf(stderr, "velmorand-vista: no hay pantalla\n");
        return 3;
    }
    if (accesible)
        iniciarAccesibilidad(&argc, &argv);
    // The view's own menus (a <select>'s list) in the dark variant of the
    // theme, as the page around them.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, NULL);
    yo.entrada = g_string_new(NULL);
    yo.pendientes = g_hash_table_new_full(g_int64_hash, g_int64_equal, g_free, g_object_unref);
    gdk_rgba_parse(&yo.fondo, "#07080A");

    GIOChannel* canal = g_io_channel_unix_new(ENTRADA);
    g_io_add_watch(canal, G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL, alPoderLeer, NULL);
    gtk_main();

    // Requests still open are failed, so WebKit does not wait on them.
    GHashTableIter iter;
    gpointer clave, valor;
    g_hash_table_iter_init(&iter, yo.pendientes);
    while (g_hash_table_iter_next(&iter, &clave, &valor))
    {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Cancelado.");
        webkit_uri_scheme_request_finish_error(WEBKIT_URI_SCHEME_REQUEST(valor), error);
        g_error_free(error);
    }
    if (yo.plug != NULL)
        gtk_widget_destroy(yo.plug);
    g_io_channel_unref(canal);
    return 0;
}
