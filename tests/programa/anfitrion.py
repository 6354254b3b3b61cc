"""The test host (tests/anfitrion): what a DAW finds in a folder. Its path comes
from VELMORAND_ANFITRION (set by CTest)."""

import json
import os
import pwd
import subprocess

ANFITRION = os.environ.get("VELMORAND_ANFITRION", "")


def sinPantalla():
    """A display no X server has. Without DISPLAY the plug-ins' JUCE tries ":0",
    which on a shared machine may be another test's server."""
    n = 1000
    while os.path.exists("/tmp/.X11-unix/X%d" % n):
        n += 1
    return ":%d" % n


def escanear(carpeta, usuario=None, pantalla=None, anfitrion=None):
    """Loads every bundle of the folder; answers one record per bundle (bundle,
    ruta, nombre, fabricante, version, seCrea, procesa, pico, error). With
    usuario, the host runs as that user; pantalla is the X display the
    plug-ins see (none by default)."""
    entorno = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "DISPLAY": pantalla or sinPantalla()}
    orden = [anfitrion or ANFITRION, "--json", carpeta]
    if usuario is not None:
        pw = pwd.getpwnam(usuario)
        orden = ["setpriv", "--reuid", str(pw.pw_uid), "--regid", str(pw.pw_gid), "--init-groups",
                 "--reset-env", "env", "-i"] + ["%s=%s" % kv for kv in entorno.items()] + orden
    r = subprocess.run(orden, capture_output=True, text=True, timeout=60, env=entorno)
    if r.returncode != 0:
        raise RuntimeError("el anfitrión falló (%d) con %s: %s" % (r.returncode, carpeta, r.stderr.strip()))
    return json.loads(r.stdout)
