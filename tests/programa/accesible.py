#!/usr/bin/python3
"""What a screen reader finds from the AT-SPI desktop, printed as JSON: each
application's name with its windows, and under each window the names of its
push buttons. Run with the system's Python (GObject introspection); exit 77
without the AT-SPI bindings."""

import json
import sys

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError):
    print("faltan los enlaces de AT-SPI para Python (gir1.2-atspi-2.0, python3-gi)")
    sys.exit(77)


def botones(objeto, nombres, hondo=0):
    # The page's tree is some twenty levels deep; a bound keeps a broken tree finite.
    if hondo > 40:
        return
    for i in range(objeto.get_child_count()):
        hijo = objeto.get_child_at_index(i)
        if hijo is None:
            continue
        if hijo.get_role() == Atspi.Role.PUSH_BUTTON:
            nombres.append(hijo.get_name())
        botones(hijo, nombres, hondo + 1)


escritorio = Atspi.get_desktop(0)
aplicaciones = []
for i in range(escritorio.get_child_count()):
    app = escritorio.get_child_at_index(i)
    if app is None:
        continue
    ventanas = []
    for j in range(app.get_child_count()):
        ventana = app.get_child_at_index(j)
        if ventana is None:
            continue
        nombres = []
        botones(ventana, nombres)
        ventanas.append({"nombre": ventana.get_name(), "rol": ventana.get_role_name(),
                         "indice": ventana.get_index_in_parent(), "botones": nombres})
    aplicaciones.append({"nombre": app.get_name(), "ventanas": ventanas})
print(json.dumps(aplicaciones, ensure_ascii=False))
