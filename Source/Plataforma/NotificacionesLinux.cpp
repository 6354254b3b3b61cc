/*
 * Shows desktop notifications over D-Bus and reports clicks on them. The constructor starts a
 * thread that connects, subscribes to the service's signals and runs a GLib loop; mostrar hands it
 * each request. The reply brings an id, kept so that the next notification can replace that one
 * and a click can be told from clicks on other programs' notifications. The destructor stops the
 * loop and joins the thread before releasing the GLib objects.
 */
#include "Plataforma/Notificaciones.h"

#include <gio/gio.h>

#include <set>
#include <string>
#include <thread>

namespace center::plataforma
{

namespace
{
constexpr const char* servicio = "org.freedesktop.Notifications";
constexpr const char* ruta = "/org/freedesktop/Notifications";
// Limit for one Notify call; past it, mostrada receives an error instead of an id.
constexpr int esperaMaximaMs = 5000;
} // namespace

// The connection lives on a thread with its own GLib context, so that the
// service's signals (a click) arrive without the framework's message loop.
// Everything but the constructor and `mostrar` runs on that thread.
struct Notificador::Impl
{
    std::function<void()> alPulsar;
    GMainContext* contexto = g_main_context_new();
    GMainLoop* bucle = g_main_loop_new(contexto, FALSE);
    GDBusConnection* conexion = nullptr;
    guint suscripcion = 0;
    guint32 ultima = 0;        // replaced by the next one
    std::set<guint32> propias; // shown and not yet closed
    std::thread hilo;

    explicit Impl(std::function<void()> f) : alPulsar(std::move(f))
    {
        // Started in the body, once the other members are built, since correr uses them from its
        // first line.
        hilo = std::thread([this] { correr(); });
    }

    ~Impl()
    {
        // The quit goes in as a task of the context, so one asked for while the thread is still
        // connecting waits for the loop to run. A direct g_main_loop_quit before g_main_loop_run
        // would be lost.
        g_main_context_invoke(
            contexto,
            [](gpointer datos) -> gboolean
            {
                g_main_loop_quit(static_cast<GMainLoop*>(datos));
                return G_SOURCE_REMOVE;
            },
            bucle);
        hilo.join();
        g_main_loop_unref(bucle);
        g_main_context_unref(contexto);
    }

    void correr()
    {
        // GLib delivers signals and call replies to the context that is the thread's default when
        // subscribing or calling, so this comes before both.
        g_main_context_push_thread_default(contexto);
        GError* error = nullptr;
        // A private connection: the web view's helper is another process, and
        // nothing else in this one shares the bus.
        if (gchar* direccion = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error))
        {
            conexion = g_dbus_connection_new_for_address_sync(
                direccion,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(direccion);
        }
        if (error != nullptr)
            g_error_free(error);
        if (conexion != nullptr)
        {
            g_dbus_connection_set_exit_on_close(conexion, FALSE);
            suscripcion =
                g_dbus_connection_signal_subscribe(conexion, servicio, servicio, nullptr, ruta, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, &Impl::senal, this, nullptr);
        }
        // Runs without a connection too: requests must still be freed and the destructor's quit
        // served.
        g_main_loop_run(bucle);
        if (conexion != nullptr)
        {
            g_dbus_connection_signal_unsubscribe(conexion, suscripcion);
            g_dbus_connection_close_sync(conexion, nullptr, nullptr);
            g_object_unref(conexion);
        }
        g_main_context_pop_thread_default(contexto);
    }

    static void senal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nombre,
                      GVariant* parametros, gpointer datos)
    {
        auto* yo = static_cast<Impl*>(datos);
        if (g_strcmp0(nombre, "ActionInvoked") == 0 &&
            g_variant_is_of_type(parametros, G_VARIANT_TYPE("(us)")))
        {
            guint32 id = 0;
            const gchar* accion = nullptr;
            // "&s" borrows the text from parametros, so accion is not freed.
            g_variant_get(parametros, "(u&s)", &id, &accion);
            if (yo->propias.count(id) > 0 && g_strcmp0(accion, "default") == 0 && yo->alPulsar)
                yo->alPulsar();
        }
        else if (g_strcmp0(nombre, "NotificationClosed") == 0 &&
                 g_variant_is_of_type(parametros, G_VARIANT_TYPE("(uu)")))
        {
            guint32 id = 0, razon = 0;
            g_variant_get(parametros, "(uu)", &id, &razon);
            yo->propias.erase(id);
        }
    }

    // Carries one request across threads with its own copies of the texts. mostrar allocates it
    // and notificar deletes it.
    struct Pedido
    {
        Impl* impl;
        std::string titulo, texto;
    };

    static gboolean notificar(gpointer datos)
    {
        auto* pedido = static_cast<Pedido*>(datos);
        auto* yo = pedido->impl;
        if (yo->conexion != nullptr)
        {
            GVariantBuilder acciones;
            g_variant_builder_init(&acciones, G_VARIANT_TYPE("as"));
            // "default" is the click on the notification itself.
            g_variant_builder_add(&acciones, "s", "default");
            g_variant_builder_add(&acciones, "s", "Abrir Velmorand Center");
            GVariantBuilder pistas;
            g_variant_builder_init(&pistas, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&pistas, "{sv}", "desktop-entry", g_variant_new_string("velmorand-center"));
            // ultima is 0 until a first reply arrives, which asks for a new notification; -1
            // leaves the expiry to the service. g_variant_new consumes both builders, so neither
            // is cleared here.
            g_dbus_connection_call(
                yo->conexion, servicio, ruta, servicio, "Notify",
                g_variant_new("(susssasa{sv}i)", "Velmorand Center", yo->ultima, "velmorand-center",
                              pedido->titulo.c_str(), pedido->texto.c_str(), &acciones, &pistas, -1),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, esperaMaximaMs, nullptr, &Impl::mostrada, yo);
        }
        // The message holds its own copies of the texts, so the request can go before the reply
        // comes.
        delete pedido;
        return G_SOURCE_REMOVE;
    }

    static void mostrada(GObject* origen, GAsyncResult* resultado, gpointer datos)
    {
        auto* yo = static_cast<Impl*>(datos);
        GError* error = nullptr;
        GVariant* respuesta = g_dbus_connection_call_finish(G_DBUS_CONNECTION(origen), resultado, &error);
        if (respuesta == nullptr)
        {
            // No service, or it refused: the window's attention request remains.
            g_error_free(error);
            return;
        }
        guint32 id = 0;
        g_variant_get(respuesta, "(u)", &id);
        g_variant_unref(respuesta);
        if (id == 0)
            return;
        // The old id goes before the new one enters, because the service may return the same one.
        // With ultima at 7, a reply of 9 leaves only 9, and a reply of 7 leaves 7; so propias
        // holds at most one id.
        yo->propias.erase(yo->ultima);
        yo->propias.insert(id);
        yo->ultima = id;
    }
};

Notificador::Notificador(std::function<void()> alPulsar) : impl(std::make_unique<Impl>(std::move(alPulsar)))
{
}

// Defined here, where Impl is complete, as unique_ptr needs in order to delete it.
Notificador::~Notificador() = default;

void Notificador::mostrar(const juce::String& titulo, const juce::String& texto)
{
    // Services that read markup in the body would take a name's "<" or "&"
    // for it: the body goes escaped (the title is plain text by definition).
    const auto cuerpo = texto.toStdString();
    gchar* escapado = g_markup_escape_text(cuerpo.c_str(), static_cast<gssize>(cuerpo.size()));
    auto* pedido = new Impl::Pedido{impl.get(), titulo.toStdString(), escapado};
    g_free(escapado);
    // From another thread this queues the request; from alPulsar, already on the notifier's
    // thread, notificar runs at once.
    g_main_context_invoke(impl->contexto, &Impl::notificar, pedido);
}

} // namespace center::plataforma
