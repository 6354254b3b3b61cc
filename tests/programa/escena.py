"""The whole program under test: the installed executable and its helper on a
private X server, against the development service on a free port, with every
folder it touches inside one temporary root. Driven as a user drives it: the
pointer and the keyboard on the real window, screenshots read back as pixels.
"""

import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SALTADA = 77
ANCHO_PANTALLA, ALTO_PANTALLA = 1600, 1000
NOMBRE_VENTANA = "Velmorand Center"

# Colours of the page (RGB) the checks look for.
VERDE = (0x45, 0xD4, 0x83)  # "INSTALADO"
AMBAR = (0xFF, 0x91, 0x24)  # main buttons, the updates pill, progress bars
AMBAR_APAGADO = (0x7F, 0x4F, 0x21)  # a disabled main button (offline) over a row
ROJO_FILA = (0xFF, 0x9A, 0x9A)  # a row's error sentence
ROJO = (0xFF, 0x6B, 0x6B)  # a "mal" toast's edge, the offline notice's frame


class Fallo(Exception):
    pass


# A whole nginx configuration around the repository's mirror rules.
NGINX = """daemon off;
pid {raiz}/nginx.pid;
error_log {raiz}/error.log;
events {{ }}
http {{
    access_log {raiz}/access.log;
    client_body_temp_path {raiz}/tmp;
    proxy_temp_path {raiz}/tmp;
    fastcgi_temp_path {raiz}/tmp;
    uwsgi_temp_path {raiz}/tmp;
    scgi_temp_path {raiz}/tmp;
    server {{
        listen 127.0.0.1:{puerto};
        root {espejo};
        include {reglas};
    }}
}}
"""


def programaNginx():
    return shutil.which("nginx") or next((r for r in ("/usr/sbin/nginx",) if os.path.exists(r)), None)


def sinPuerto():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    puerto = s.getsockname()[1]
    s.close()
    return puerto


def esperar(condicion, segundos, que):
    """Polls condicion until it gives a true value; fails naming what never came."""
    limite = time.monotonic() + segundos
    while True:
        valor = condicion()
        if valor:
            return valor
        if time.monotonic() > limite:
            raise Fallo("no pasó a tiempo: " + que)
        time.sleep(0.1)


def afirmar(condicion, que):
    if not condicion:
        raise Fallo(que)


def cerca(a, b, tolerancia=40):
    return all(abs(x - y) <= tolerancia for x, y in zip(a, b))


class Captura:
    """A screenshot as raw RGB: of the whole X screen, or of the part of it
    read at (x0, y0); coordinates are the screen's either way."""

    def __init__(self, datos, ancho, alto, x0=0, y0=0):
        self.datos, self.ancho, self.alto = datos, ancho, alto
        self.x0, self.y0 = x0, y0

    def pixel(self, x, y):
        i = ((y - self.y0) * self.ancho + x - self.x0) * 3
        return tuple(self.datos[i : i + 3])

    def cuenta(self, color, x, y, ancho, alto, tolerancia=40, paso=1):
        """How many pixels of the rectangle are near colour."""
        n = 0
        for yy in range(max(self.y0, y), min(self.y0 + self.alto, y + alto), paso):
            fila = (yy - self.y0) * self.ancho - self.x0
            for xx in range(max(self.x0, x), min(self.x0 + self.ancho, x + ancho), paso):
                i = (fila + xx) * 3
                if cerca(self.datos[i : i + 3], color, tolerancia):
                    n += 1
        return n


class LectorDePantalla:
    """Reads a part of the screen straight from the X server, in well under a
    millisecond where a screenshot through a program takes a tenth of a second:
    for timing what the screen shows without that grain."""

    def __init__(self, display):
        import ctypes

        class XImage(ctypes.Structure):
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                        ("bits_per_pixel", ctypes.c_int)]

        self.ctypes = ctypes
        self.x11 = _x11()
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.d = self.x11.XOpenDisplay(display.encode())
        afirmar(self.d, "no se pudo abrir la pantalla " + display)
        self.raiz = self.x11.XDefaultRootWindow(self.d)

    def region(self, x, y, ancho, alto):
        x, y = max(0, x), max(0, y)
        ancho, alto = min(ancho, ANCHO_PANTALLA - x), min(alto, ALTO_PANTALLA - y)
        imagen = self.x11.XGetImage(self.d, self.raiz, x, y, ancho, alto, 0xFFFFFFFF, 2)  # ZPixmap
        afirmar(imagen, "no se pudo leer la pantalla")
        i = imagen.contents
        porPixel, orden, porLinea = i.bits_per_pixel, i.byte_order, i.bytes_per_line
        try:
            crudo = self.ctypes.string_at(i.data, porLinea * alto)
        finally:
            self.x11.XDestroyImage(imagen)
        # A 24-bit screen keeps each pixel in 32 bits, blue first.
        afirmar(porPixel == 32 and orden == 0, "pantalla de un formato inesperado")
        if porLinea != ancho * 4:
            crudo = b"".join(crudo[f * porLinea : f * porLinea + ancho * 4] for f in range(alto))
        rgb = bytearray(ancho * alto * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = crudo[2::4], crudo[1::4], crudo[0::4]
        return Captura(bytes(rgb), ancho, alto, x, y)

    def cerrar(self):
        self.x11.XCloseDisplay(self.d)


class Escena:
    """A temporary root with the X server, the service and the folders of one test."""

    # What a case leaves in the user's own home when it runs there.
    EN_LA_CASA = (".config", ".vst3", ".local", ".cache", "permisos")

    def __init__(self, nombre, prefijo, servicio, usuario=None, pantalla=True, casaDelUsuario=False,
                 gestor=False):
        self.nombre = nombre
        self.prefijo = prefijo
        self.ejecutable = os.path.join(prefijo, "bin", "velmorand-center")
        self.usuario = usuario
        self.procesos = []
        self.programas = []
        self.raiz = tempfile.mkdtemp(prefix="velmorand-programa-")
        os.chmod(self.raiz, 0o755)
        self.capturas = os.path.join(os.environ.get("VELMORAND_CAPTURAS", self.raiz), nombre)
        shutil.rmtree(self.capturas, ignore_errors=True)
        os.makedirs(self.capturas)
        self.numero = 0
        # The elevated copy takes the user's folders from the home the user
        # database names, never from HOME: a case that moves the user's
        # bundles through it runs in that home (and empties it after).
        self.casaDelUsuario = casaDelUsuario
        if casaDelUsuario:
            self.casa = pwd.getpwnam(usuario).pw_dir
            self._vaciarCasa()
            self.config = os.path.join(self.casa, ".config")
            os.makedirs(self.config, mode=0o755)
            pw = pwd.getpwnam(usuario)
            os.chown(self.config, pw.pw_uid, pw.pw_gid)
        else:
            self.casa = self.carpeta("casa")
            self.config = self.carpeta("casa/.config")
        self.runtime = self.carpeta("runtime", 0o700)
        self.sistema = self.carpeta("sistema")
        self.listaDelEquipo = None
        if self.usuario is not None:
            self._admitirSistema()
        self.bin = self.carpeta("bin")
        self.gestor = gestor
        self.display = None
        # A start that fails halfway (no window manager, say) leaves nothing running.
        try:
            if pantalla:
                self._iniciarX()
            if gestor:
                self._iniciarGestor()
            self._iniciarServicio(servicio)
        except BaseException:
            self.cerrar()
            raise

    # ---- folders -------------------------------------------------------

    def carpeta(self, relativa, modo=0o755):
        ruta = os.path.join(self.raiz, relativa)
        os.makedirs(ruta, exist_ok=True)
        os.chmod(ruta, modo)
        if self.usuario is not None and relativa != "sistema":
            pw = pwd.getpwnam(self.usuario)
            os.chown(ruta, pw.pw_uid, pw.pw_gid)
        return ruta

    @property
    def vst3Usuario(self):
        return os.path.join(self.casa, ".vst3")

    @property
    def trabajo(self):
        return os.path.join(self.runtime, "VelmorandCenter")

    @property
    def datos(self):
        return os.path.join(self.config, "Velmorand", "Center")

    # ---- X server ------------------------------------------------------

    def _iniciarX(self):
        lector, escritor = os.pipe()
        # -displayfd: the server picks a free display itself and names it.
        x = subprocess.Popen(
            ["Xvfb", "-displayfd", str(escritor), "-screen", "0", "%dx%dx24" % (ANCHO_PANTALLA, ALTO_PANTALLA),
             "-nolisten", "tcp", "-ac", "-noreset"],
            pass_fds=(escritor,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(escritor)
        self.procesos.append(x)
        texto = b""
        limite = time.monotonic() + 20
        while not texto.endswith(b"\n") and time.monotonic() < limite:
            trozo = os.read(lector, 16)
            if not trozo:
                break
            texto += trozo
        os.close(lector)
        afirmar(texto.strip().isdigit(), "Xvfb no arrancó")
        self.display = ":" + texto.strip().decode()
        # A window manager would have made these; the framework only looks them up.
        internarAtomos(self.display, [b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"_NET_WM_PING",
                                       b"_NET_ACTIVE_WINDOW"])

    def _iniciarGestor(self):
        """A real window manager (openbox), as a desktop user has: frames, transient
        dialogs, size hints."""
        if shutil.which("openbox") is None:
            raise Fallo("falta openbox (scripts/preparar.sh lo instala)")
        entorno = {"DISPLAY": self.display, "PATH": "/usr/bin:/bin", "HOME": self.casa,
                   "XDG_CONFIG_HOME": self.config}
        g = subprocess.Popen(["openbox", "--sm-disable"], env=entorno,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procesos.append(g)
        esperar(lambda: "window id" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"), 20,
                "el gestor de ventanas")

    def xprop(self, *argumentos):
        r = subprocess.run(["xprop", "-display", self.display, *argumentos], capture_output=True, text=True,
                           timeout=20)
        return r.stdout if r.returncode == 0 else ""

    # ---- development service ------------------------------------------

    def _iniciarServicio(self, servicio, puerto=0):
        self.programaDelServicio = servicio
        self.arranquesDelServicio = getattr(self, "arranquesDelServicio", 0) + 1
        self.datosServicio = os.path.join(self.raiz, "servicio")
        nombre = "servicio.log" if self.arranquesDelServicio == 1 else "servicio-%d.log" % self.arranquesDelServicio
        salida = open(os.path.join(self.raiz, nombre), "w+")
        s = subprocess.Popen([servicio, "--puerto", str(puerto), "--datos", self.datosServicio, "--control"],
                             stdout=salida, stderr=subprocess.STDOUT)
        self.procesos.append(s)
        self.procesoDelServicio = s

        def direccion():
            salida.seek(0)
            linea, ficha = salida.readline(), salida.readline()
            if not linea.startswith("Escuchando en ") or not ficha.startswith("Ficha de control: "):
                salida.seek(0)
                afirmar(s.poll() is None, "el servicio de desarrollo no arrancó: " + salida.read())
                return None
            return linea.split()[-1], ficha.split()[-1]

        self.api, self.fichaDeControl = esperar(direccion, 15, "el servicio de desarrollo escuchando")
        self.servicioLog = salida

    def reiniciarServicio(self, senal=signal.SIGTERM):
        """Stops the development service (SIGTERM, or SIGKILL for a crash) and starts it again on the same
        port with the same data folder: what the control interface published stays, the address too."""
        puerto = urllib.parse.urlparse(self.api).port
        s = self.procesoDelServicio
        s.send_signal(senal)
        s.wait(timeout=10)
        self.procesos.remove(s)
        self.servicioLog.close()
        self._iniciarServicio(self.programaDelServicio, puerto)

    def nginx(self, carpeta):
        """nginx with the repository's mirror rules serving carpeta on a free loopback port, every file of
        its own in this scene's root; answers the process and its address. Ended with the scene."""
        raiz = self.carpeta("nginx")
        os.makedirs(os.path.join(raiz, "tmp"), exist_ok=True)
        reglas = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "espejo",
                              "velmorand-espejo.conf")
        puerto = sinPuerto()
        with open(os.path.join(raiz, "nginx.conf"), "w") as f:
            f.write(NGINX.format(raiz=raiz, puerto=puerto, espejo=carpeta, reglas=os.path.realpath(reglas)))
        servidor = subprocess.Popen([programaNginx(), "-p", raiz, "-c", os.path.join(raiz, "nginx.conf")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.procesos.append(servidor)
        direccion = "http://127.0.0.1:%d" % puerto

        def responde():
            afirmar(servidor.poll() is None, "nginx no arrancó: " + servidor.stderr.read().decode())
            try:
                with urllib.request.urlopen(direccion + "/v1/center/catalogo", timeout=2):
                    return True
            except OSError:
                return False

        esperar(responde, 15, "nginx sirviendo el espejo")
        return servidor, direccion

    def control(self, ruta, cuerpo=None):
        peticion = urllib.request.Request(self.api + "/control/" + ruta,
                                          headers={"X-Velmorand-Control": self.fichaDeControl})
        if cuerpo is not None:
            peticion.data = json.dumps(cuerpo).encode()
            peticion.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(peticion, timeout=10) as r:
            texto = r.read().decode()
        try:
            return json.loads(texto)
        except ValueError:
            return texto

    def catalogo(self):
        with urllib.request.urlopen(self.api + "/v1/center/catalogo", timeout=10) as r:
            return json.loads(r.read())

    # ---- the program ---------------------------------------------------

    def entorno(self, extra=None):
        e = {
            "PATH": self.bin + ":/usr/sbin:/usr/bin:/sbin:/bin",
            "DISPLAY": self.display,
            "HOME": self.casa,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": os.path.join(self.casa, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.casa, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.runtime,
            "VELMORAND_VST3_SISTEMA": self.sistema,
            "VELMORAND_API": self.api,
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }
        if self.display is None:
            del e["DISPLAY"]
        if extra:
            e.update(extra)
        return e

    def arrancar(self, extra=None, api=None):
        """Starts the installed program; answers its process."""
        entorno = self.entorno(extra)
        if api is not None:
            entorno["VELMORAND_API"] = api
        orden = [self.ejecutable]
        if self.usuario is not None:
            # As that user, with exactly this environment (sudo would reset it).
            pw = pwd.getpwnam(self.usuario)
            orden = ["setpriv", "--reuid", str(pw.pw_uid), "--regid", str(pw.pw_gid), "--init-groups",
                     "--reset-env", "env", "-i"] + ["%s=%s" % kv for kv in entorno.items()] + orden
            entorno = None
        registro = open(os.path.join(self.raiz, "programa-%d.log" % len(self.programas)), "w")
        p = subprocess.Popen(orden, env=entorno, stdout=registro, stderr=subprocess.STDOUT,
                             start_new_session=True)
        self.programas.append(p)
        return p

    def xdotool(self, *argumentos):
        r = subprocess.run(["xdotool", *argumentos], env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"},
                           capture_output=True, text=True, timeout=20)
        return r.stdout.strip() if r.returncode == 0 else None

    def ventanas(self):
        texto = self.xdotool("search", "--onlyvisible", "--name", "^" + NOMBRE_VENTANA + "$")
        return texto.split() if texto else []

    def ventana(self, segundos=60):
        """Waits for the main window and answers its place (x, y, ancho, alto)."""
        def lista():
            for v in self.ventanas():
                self.idVentana = v
                g = self.geometria()
                if g and g[2] >= 1000:
                    return g
            return None
        return esperar(lista, segundos, "la ventana del programa")

    def geometria(self):
        if self.gestor:
            return self._geometriaEnMarco()
        texto = self.xdotool("getwindowgeometry", "--shell", self.idVentana) or ""
        v = dict(l.split("=", 1) for l in texto.splitlines() if "=" in l)
        if "X" not in v:
            return None
        self.x, self.y = int(v["X"]), int(v["Y"])
        self.ancho, self.alto = int(v["WIDTH"]), int(v["HEIGHT"])
        return self.x, self.y, self.ancho, self.alto

    def _geometriaEnMarco(self):
        # xdotool counts a reparenting manager's frame twice; xwininfo does not.
        r = subprocess.run(["xwininfo", "-display", self.display, "-id", self.idVentana], capture_output=True,
                           text=True, timeout=20)
        v = {}
        for linea in r.stdout.splitlines():
            clave, _, valor = linea.strip().partition(":")
            v[clave] = valor.strip()
        try:
            self.x, self.y = int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"])
            self.ancho, self.alto = int(v["Width"]), int(v["Height"])
        except (KeyError, ValueError):
            return None
        return self.x, self.y, self.ancho, self.alto

    def captura(self, nombre=None):
        """A screenshot of the screen (kept as PNG under the test's name when named)."""
        crudo = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                               capture_output=True, timeout=30).stdout
        c = Captura(crudo, ANCHO_PANTALLA, ALTO_PANTALLA)
        if nombre:
            self.numero += 1
            destino = os.path.join(self.capturas, "%02d-%s.png" % (self.numero, nombre))
            subprocess.run(["convert", "-size", "%dx%d" % (ANCHO_PANTALLA, ALTO_PANTALLA), "-depth", "8",
                            "rgb:-", destino], input=crudo, timeout=30)
        return c

    # Coordinates are page coordinates: from the window's top-left corner.
    def clic(self, x, y):
        # One request stream: the server moves the pointer before it presses.
        # (--sync would wait forever when the pointer is already there.)
        self.xdotool("mousemove", str(self.x + x), str(self.y + y), "click", "1")

    def clicDerecho(self, x, y):
        self.xdotool("mousemove", str(self.x + x), str(self.y + y), "click", "3")

    def teclas(self, *teclas):
        self.xdotool("key", "--clearmodifiers", *teclas)

    def escribir(self, texto):
        self.xdotool("type", "--delay", "15", texto)

    def muestra(self, x, y, ancho, alto, captura=None):
        """The pixels of a rectangle (every other one), to tell when it changes."""
        c = captura or self.captura()
        partes = []
        for yy in range(self.y + y, self.y + y + alto, 2):
            i = (yy * c.ancho + self.x + x) * 3
            partes.append(c.datos[i : i + ancho * 3 : 6])
        return b"".join(partes)

    def clicQueCambia(self, x, y, region, que, segundos=15):
        """Clicks and waits until the region (x, y, ancho, alto) shows something else."""
        antes = self.muestra(*region)
        self.clic(x, y)
        esperar(lambda: self.muestra(*region) != antes, segundos, que)
        time.sleep(0.2)  # the frame being drawn completes

    def hay(self, color, x, y, ancho, alto, minimo=20, tolerancia=40, captura=None):
        c = captura or self.captura()
        return c.cuenta(color, self.x + x, self.y + y, ancho, alto, tolerancia) >= minimo

    def esperarColor(self, color, x, y, ancho, alto, segundos, que, minimo=20, tolerancia=40):
        return esperar(lambda: self.hay(color, x, y, ancho, alto, minimo, tolerancia), segundos, que)

    # ---- the page's layout (page coordinates) ---------------------------

    def herramientas(self, segundos=30):
        """The top of the tool row (the highlighted "Todos" segment): notices above move it."""
        self.herr = esperar(lambda: self.herramientasEn(self.captura()), segundos, "la fila de herramientas de la lista")
        return self.herr

    def herramientasEn(self, c):
        """The top of the tool row in that screenshot, or None."""
        x = self.x + 315
        seguidos = 0
        for y in range(self.y + 100, self.y + 700):
            seguidos = seguidos + 1 if cerca(c.pixel(x, y), (42, 47, 54), 4) else 0
            if seguidos == 6:
                return y - 5 - self.y
        return None

    def mostrarSolo(self, texto, filas=1, segundos=40):
        """Types the text in the search box so that only that many rows show, first
        in the list; types again when the keys went nowhere (a busy machine)."""
        limite = time.monotonic() + segundos
        while True:
            herr = self.herramientas()
            self.fila = herr + 136
            self.clic(865, herr + 15)
            time.sleep(0.2)
            self.teclas("ctrl+a", "BackSpace")
            self.escribir(texto)
            # Where the next row would be, the page's background shows.
            debajo = (700, self.fila + 101 * filas - 20, 40, 40)
            try:
                esperar(lambda: self.hay((7, 8, 10), *debajo, minimo=1500, tolerancia=3)
                        and not self.hay((7, 8, 10), 700, self.fila - 20, 40, 40, minimo=100, tolerancia=3), 8,
                        "la lista filtrada por «%s»" % texto)
                return self.fila
            except Fallo:
                if time.monotonic() > limite:
                    raise

    def celda(self):
        """The status cell of the first row: x, y, width, height."""
        return 1000, self.fila - 30, 290, 60

    def estadoDeFila(self, captura=None):
        """What the status cell shows, told by its colours."""
        c = captura or self.captura()
        # A failure's sentence is a line of its own under the row, from the name's column on.
        if c.cuenta(ROJO_FILA, self.x + 150, self.y + self.fila + 30, 1140, 40, 25) >= 30:
            return "error"
        x, y, w, h = self.celda()
        x, y = self.x + x, self.y + y
        if c.cuenta(VERDE, x, y, w, h, 30) >= 40:
            return "instalado"
        # A progress bar is a thin line; a button is a tall block.
        filas = sum(1 for yy in range(y, y + h) if c.cuenta(AMBAR, x, yy, w, 1, 60) >= 8)
        if filas >= 16:
            return "boton"
        if filas > 0:
            return "progreso"
        if sum(1 for yy in range(y, y + h) if c.cuenta(AMBAR_APAGADO, x, yy, w, 1, 30) >= 8) >= 16:
            return "apagado"
        return "espera"

    def esperarFila(self, estado, segundos, que=None):
        return esperar(lambda: self.estadoDeFila() == estado, segundos, que or ("la fila en " + estado))

    def toast(self, captura=None):
        """The kind of the toast on screen: "bien", "mal", "neutro" or None."""
        c = captura or self.captura()
        # Bottom right, left of the rows' status and menu columns (365 px from the edge).
        x, y = self.x + self.ancho - 365 - 410, self.y + 640
        if c.cuenta(VERDE, x, y, 410, 200, 30) >= 60:
            return "bien"
        if c.cuenta(ROJO, x, y, 410, 200, 30) >= 60:
            return "mal"
        # The toast's own background, a shade off the rows' one.
        if c.cuenta((0x16, 0x19, 0x1E), x, y, 410, 200, 1) >= 3000:
            return "neutro"
        return None

    def pastilla(self, captura=None):
        """Whether the sidebar's updates entry carries its amber count."""
        return self.hay(AMBAR, 190, 175, 50, 25, minimo=40, tolerancia=50, captura=captura)

    def conSesion(self, captura=None):
        """Whether the account button shows someone: an amber avatar, not the grey one."""
        return self.hay(AMBAR, 25, 778, 40, 34, minimo=200, tolerancia=60, captura=captura)

    def avisoRojo(self, captura=None):
        return self.hay((32, 18, 20), 230, 80, 900, 70, minimo=3000, tolerancia=8, captura=captura)

    def botonActualizarTodo(self):
        """The amber "Actualizar todo" button of the tool row, found by colour."""
        c = self.captura()
        y = self.y + self.herr + 15
        xs = [x for x in range(self.x + 990, self.x + 1340) if cerca(c.pixel(x, y), AMBAR, 60)]
        afirmar(len(xs) > 20, "no se ve el botón «Actualizar todo»")
        return (xs[0] + xs[-1]) // 2 - self.x, self.herr + 15

    def cerrarVentana(self):
        """What the window's close button does: WM_DELETE_WINDOW to the window."""
        cerrarConProtocolo(self.display, int(self.idVentana))

    # ---- the end -------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, tipo, *_):
        if tipo is not None:
            try:
                self.captura("fallo")
            except Exception:
                pass
        self.cerrar()

    def cerrar(self):
        for p in self.programas:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in self.programas:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        for p in reversed(self.procesos):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.listaDelEquipo and os.path.exists(self.listaDelEquipo):
            os.remove(self.listaDelEquipo)
        if os.environ.get("VELMORAND_CONSERVAR") != "1":
            shutil.rmtree(self.raiz, ignore_errors=True)
            if self.casaDelUsuario:
                self._vaciarCasa()

    def _admitirSistema(self):
        """The administrator's list of the build (root's, 0644) names this case's computer-wide folder:
        the elevated copy takes its folders from there, never from the user's environment."""
        lista = os.environ.get("VELMORAND_CARPETAS_DEL_EQUIPO", "")
        if not lista.startswith("/") or lista.startswith("/etc/"):
            return
        os.makedirs(os.path.dirname(lista), mode=0o755, exist_ok=True)
        with open(lista, "w") as f:
            f.write(self.sistema + "\n")
        os.chown(lista, 0, 0)
        os.chmod(lista, 0o644)
        self.listaDelEquipo = lista

    def _vaciarCasa(self):
        for n in self.EN_LA_CASA:
            ruta = os.path.join(self.casa, n)
            if os.path.isdir(ruta) and not os.path.islink(ruta):
                shutil.rmtree(ruta, ignore_errors=True)
            elif os.path.lexists(ruta):
                os.remove(ruta)


def _x11():
    import ctypes

    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    return x11


def _mensajeDeCliente():
    import ctypes

    class MensajeDeCliente(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("relleno", ctypes.c_long * 12)]

    return MensajeDeCliente()


class PedidosDeActivar:
    """Listens, as a window manager does, for windows asking to come to the front,
    and raises them (there is no window manager to do it)."""

    def __init__(self, display):
        self.x11 = _x11()
        self.d = self.x11.XOpenDisplay(display.encode())
        afirmar(self.d, "no se pudo abrir la pantalla " + display)
        self.activar = self.x11.XInternAtom(self.d, b"_NET_ACTIVE_WINDOW", 0)
        self.x11.XSelectInput(self.d, self.x11.XDefaultRootWindow(self.d), 1 << 19)  # SubstructureNotify
        self.x11.XFlush(self.d)

    def esperar(self, ventana, segundos):
        import ctypes

        limite = time.monotonic() + segundos
        m = _mensajeDeCliente()
        while time.monotonic() < limite:
            while self.x11.XPending(self.d) > 0:
                self.x11.XNextEvent(self.d, ctypes.byref(m))
                if m.type == 33 and m.message_type == self.activar and m.window == ventana:
                    self.x11.XRaiseWindow(self.d, ventana)
                    self.x11.XFlush(self.d)
                    return True
            time.sleep(0.05)
        return False

    def cerrar(self):
        self.x11.XCloseDisplay(self.d)


def propiedad(display, ventana, nombre):
    """A window's property of format 32 (CARDINAL, WINDOW…) as a list of numbers."""
    import ctypes

    x11 = _x11()
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                       ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(display.encode())
    afirmar(d, "no se pudo abrir la pantalla " + display)
    tipo, formato = ctypes.c_ulong(), ctypes.c_int()
    cuantos, quedan, datos = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    try:
        atomo = x11.XInternAtom(d, nombre.encode(), 1)
        if atomo == 0 or x11.XGetWindowProperty(d, ventana, atomo, 0, 1 << 24, 0, 0, ctypes.byref(tipo),
                                                ctypes.byref(formato), ctypes.byref(cuantos), ctypes.byref(quedan),
                                                ctypes.byref(datos)) != 0 or not datos.value:
            return []
        # Format 32 arrives as C longs, whatever their size.
        return list(ctypes.cast(datos, ctypes.POINTER(ctypes.c_ulong))[: cuantos.value]) if formato.value == 32 else []
    finally:
        if datos.value:
            x11.XFree(datos)
        x11.XCloseDisplay(d)


def internarAtomos(display, nombres):
    x11 = _x11()
    d = x11.XOpenDisplay(display.encode())
    afirmar(d, "no se pudo abrir la pantalla " + display)
    for n in nombres:
        x11.XInternAtom(d, n, 0)
    x11.XCloseDisplay(d)


def cerrarConProtocolo(display, ventana):
    """Sends the window manager's close request (there is no window manager here)."""
    import ctypes

    x11 = _x11()
    d = x11.XOpenDisplay(display.encode())
    afirmar(d, "no se pudo abrir la pantalla " + display)
    m = _mensajeDeCliente()
    m.type = 33  # ClientMessage
    m.window = ventana
    m.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
    m.format = 32
    m.l[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    m.l[1] = 0
    x11.XSendEvent(d, ventana, 0, 0, ctypes.byref(m))
    x11.XFlush(d)
    x11.XCloseDisplay(d)


def ponerPkexecDePrueba(carpeta, permiso=None):
    """A stand-in for pkexec in carpeta: counts each prompt in $VELMORAND_CUENTA, then gains root
    through the sudo rule of scripts/probar.d/programa.sh, exporting PKEXEC_UID as pkexec does. With
    `permiso`, it first waits until that file exists: the administrator's answer, given by the test."""
    pkexec = os.path.join(carpeta, "pkexec")
    with open(pkexec, "w") as f:
        f.write("#!/bin/sh\n"
                "# Stands in for pkexec: counts the prompt, then gains root through sudo.\n"
                "echo 1 >> \"$VELMORAND_CUENTA\"\n" +
                ("while [ ! -e '%s' ]; do sleep 0.05; done\n" % permiso if permiso else "") +
                "PKEXEC_UID=$(id -u)\n"
                "export PKEXEC_UID\n"
                "exec sudo -n \"$@\"\n")
    os.chmod(pkexec, 0o755)


def arbol(pid):
    """The process and all its descendants, by /proc."""
    hijos = {}
    for entrada in os.listdir("/proc"):
        if entrada.isdigit():
            try:
                with open("/proc/%s/stat" % entrada) as f:
                    campos = f.read().rsplit(")", 1)[1].split()
                hijos.setdefault(int(campos[1]), []).append(int(entrada))
            except (OSError, IndexError):
                pass
    todos, pendientes = [], [pid]
    while pendientes:
        p = pendientes.pop()
        todos.append(p)
        pendientes.extend(hijos.get(p, []))
    return todos


def vivo(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def ejecutar(casos):
    """Runs the named case: argv is PREFIJO SERVICIO CASO; with --casos alone,
    prints the cases' names, one a line (CTest registers one test each)."""
    if sys.argv[1:] == ["--casos"]:
        print("\n".join(casos))
        return
    prefijo, servicio, caso = sys.argv[1], sys.argv[2], sys.argv[3]
    # A stopped test (ctest's time limit) still takes its processes down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        resultado = casos[caso](prefijo, servicio)
    except Fallo as f:
        print("FALLO:", f, file=sys.stderr)
        sys.exit(1)
    if resultado == SALTADA:
        sys.exit(SALTADA)
    print("BIEN:", caso)
