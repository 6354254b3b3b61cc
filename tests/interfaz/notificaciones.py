"""Desktop notifications on a private session bus (run under dbus-run-session):
a stand-in for the notification service records what the program's notifier
sends and reports a click on it; the notifier must see the click. Then the
same without a service and without a bus: nothing happens, nothing hangs.
Argument: the test program (NotificarPrueba.cpp)."""
import os
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

programa = sys.argv[1]
fallos = []


def sinServicio():
    for que, entorno in (("sin servicio", dict(os.environ)),
                         ("sin bus", dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus"))):
        r = subprocess.run([programa], env=entorno, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            fallos.append("%s: código %d %s" % (que, r.returncode, r.stdout + r.stderr))
        else:
            print("bien:", que, "->", r.stdout.strip())


sinServicio()

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
vistas = []


class Servicio(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, reemplaza, icono, titulo, texto, acciones, pistas, espera):
        vistas.append((str(app), int(reemplaza), str(icono), str(titulo), str(texto), [str(a) for a in acciones],
                       {str(k): str(v) for k, v in pistas.items()}))
        GLib.timeout_add(50, lambda: (self.ActionInvoked(dbus.UInt32(7), "default"), False)[1])
        return dbus.UInt32(7)

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.signal("org.freedesktop.Notifications", signature="us")
    def ActionInvoked(self, id, accion):
        pass


nombre = dbus.service.BusName("org.freedesktop.Notifications", bus)
servicio = Servicio(bus, "/org/freedesktop/Notifications")
bucle = GLib.MainLoop()
hijo = subprocess.Popen([programa, "pulsar"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
resultado = {}


def mirar():
    if hijo.poll() is None:
        return True
    resultado["codigo"] = hijo.returncode
    resultado["salida"] = hijo.stdout.read()
    bucle.quit()
    return False


GLib.timeout_add(50, mirar)
GLib.timeout_add_seconds(60, bucle.quit)
bucle.run()

if resultado.get("codigo") != 0:
    fallos.append("el programa: %r" % resultado)
else:
    print("bien:", resultado["salida"].strip())
esperada = ("Velmorand Center", 0, "velmorand-center", "Torvela 1.2.0 instalado",
            "Ya lo puedes abrir desde tu DAW &lt;R&amp;D&gt;.",
            ["default", "Abrir Velmorand Center"], {"desktop-entry": "velmorand-center"})
if vistas != [esperada]:
    fallos.append("notificaciones: %r" % vistas)
else:
    print("bien: la notificación dice", repr(vistas[0][3]), "/", repr(vistas[0][4]))
for f in fallos:
    print("FALLO:", f)
sys.exit(1 if fallos else 0)
