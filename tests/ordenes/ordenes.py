#!/usr/bin/env python3
"""The command line of the installed program, headless (no DISPLAY), against
the development service on a free port: ordenes.py PREFIJO SERVICIO CASO."""

import hashlib
import http.server
import json
import os
import pwd
import re
import random
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "programa"))
from casos import (PLUGINS, USUARIO_DE_PRUEBA, bundles, cargaSolo, faltaAnfitrion, pluginReal, regla,  # noqa: E402
                   usuarioParaAnfitrion, version)
from escena import (SALTADA, Escena, Fallo, afirmar, ejecutar, esperar, ponerPkexecDePrueba,  # noqa: E402
                    programaNginx, sinPuerto)

ESPERA = "Esperando a que termine otro trabajo…"


class Linea(Escena):
    """A scene without an X server; the program runs as a command."""

    def __init__(self, nombre, prefijo, servicio, usuario=None):
        super().__init__(nombre, prefijo, servicio, usuario, pantalla=False)

    def orden(self, *argumentos, api=None, extra=None, segundos=120, entrada=None):
        return subprocess.run(self.mandato(argumentos), env=self.entornoDe(api, extra), capture_output=True,
                              text=True, timeout=segundos, input=entrada)

    def lanzar(self, *argumentos, api=None, extra=None):
        p = subprocess.Popen(self.mandato(argumentos), env=self.entornoDe(api, extra), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        self.programas.append(p)
        return p

    def entornoDe(self, api, extra):
        e = self.entorno(extra)
        if api is not None:
            e["VELMORAND_API"] = api
        afirmar("DISPLAY" not in e, "la línea de órdenes no debe tener pantalla")
        return e

    def mandato(self, argumentos):
        orden = [self.ejecutable, *argumentos]
        if self.usuario is None:
            return orden
        pw = pwd.getpwnam(self.usuario)
        return ["setpriv", "--reuid", str(pw.pw_uid), "--regid", str(pw.pw_gid), "--init-groups"] + orden

    def json(self, *argumentos, codigo=0, **k):
        r = self.orden(*argumentos, "--json", **k)
        afirmar(r.returncode == codigo, "%s: código %d, no %d\n%s%s" % (argumentos, r.returncode, codigo, r.stdout,
                                                                      r.stderr))
        return [json.loads(l) for l in r.stdout.splitlines() if l.strip()]


def restos(e):
    return [n for n in bundles(e.trabajo) if n != "(instancia)"]


def fasesDe(lineas, sku):
    return [l["fase"] for l in lineas if l.get("sku") == sku and "fase" in l]


def resumen(lineas):
    afirmar(lineas and lineas[-1].get("resumen") is True, "falta el resumen: %s" % lineas[-1:])
    return {r["sku"]: r for r in lineas[-1]["resultados"]}


def leerTodo(fd):
    datos = b""
    while True:
        try:
            trozo = os.read(fd, 4096)
        except OSError:  # the other side closed
            return datos
        if not trozo:
            return datos
        datos += trozo


ORIGENES = (("juce://juce.backend", "juce://juce.backend"), ("https://juce.backend", "https://juce.backend"),
            ("https://otro.example", None))


def preflight(direccion, origen):
    """The headers of an OPTIONS preflight from `origen` (status 204 or 200 asserted)."""
    pedido = urllib.request.Request(direccion, method="OPTIONS", headers={
        "Origin": origen, "Access-Control-Request-Method": "GET", "Access-Control-Request-Headers": "range"})
    with urllib.request.urlopen(pedido, timeout=5) as r:
        afirmar(r.status in (200, 204), "preflight: %d" % r.status)
        return dict(r.headers)


def servido(carpeta):
    with open(os.path.join(carpeta, "v1", "center", "catalogo"), "rb") as f:
        return json.loads(f.read())


def enElEspejo(carpeta, relativa):
    return os.path.join(carpeta, "v1", "descargas", *relativa.split("/"))


def nombrados(catalogo):
    """Every file the catalogue names under v1/descargas."""
    r = set()
    for p in catalogo["plugins"]:
        r.update(p[c] for c in ("archivo", "imagen", "video") if p.get(c))
    r.update(i for i in catalogo.get("banner", {}).get("imagenes", []) if not i.startswith("img/"))
    if catalogo.get("center", {}).get("archivo"):
        r.add(catalogo["center"]["archivo"])
    return r


def verificarServido(carpeta):
    """The served catalogue names only what the mirror holds, packages whole."""
    c = servido(carpeta)
    for ruta in nombrados(c):
        afirmar(os.path.isfile(enElEspejo(carpeta, ruta)), "el catálogo del espejo nombra %s, que falta" % ruta)
    for p in c["plugins"]:
        with open(enElEspejo(carpeta, p["archivo"]), "rb") as f:
            afirmar(hashlib.sha256(f.read()).hexdigest() == p["sha256"], p["archivo"] + " no coincide")
    return c


class Fuente:
    """A catalogue server of the case's own: `catalogo` at /v1/center/catalogo, the bytes of `firmados`
    (path -> bytes) at their paths and, under /v1/descargas/,
    the files of `archivos` (path -> (manera, bytes)): "entero" with its length, "troceado" chunked,
    "cortado" chunked and closed after 12 KB, "falta" 404. Anything else answers 200 with a few bytes, so
    that a mirror that asks for a path it should never write would write it."""

    def __init__(self):
        self.catalogo = {}
        self.archivos = {}
        self.firmados = {}
        fuente = self

        class Manejador(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def do_GET(self):
                ruta = urllib.parse.unquote(self.path.split("?")[0])
                if ruta == "/v1/center/catalogo":
                    return self.entero(json.dumps(fuente.catalogo).encode(), "application/json")
                if ruta in fuente.firmados:
                    datos = fuente.firmados[ruta]
                    return self.entero(datos or b"", "application/octet-stream", 200 if datos else 500)
                manera, datos = fuente.archivos.get(ruta[len("/v1/descargas/"):], ("entero", b"fuera"))
                if manera == "falta":
                    return self.entero(b"{}", "application/json", 404)
                if manera == "entero":
                    return self.entero(datos, "application/octet-stream")
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                trozos = [datos[i:i + 4096] for i in range(0, len(datos), 4096)]
                for n, trozo in enumerate(trozos):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(trozo), trozo))
                    if manera == "cortado" and (n + 1) * 4096 >= 12 * 1024:
                        self.wfile.flush()
                        self.connection.shutdown(socket.SHUT_RDWR)
                        self.close_connection = True
                        return
                self.wfile.write(b"0\r\n\r\n")

            def entero(self, datos, tipo, estado=200):
                self.send_response(estado)
                self.send_header("Content-Type", tipo)
                self.send_header("Content-Length", str(len(datos)))
                self.end_headers()
                self.wfile.write(datos)

        self.servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
        self.servidor.daemon_threads = True
        threading.Thread(target=self.servidor.serve_forever, daemon=True).start()
        self.api = "http://127.0.0.1:%d" % self.servidor.server_address[1]

    def cerrar(self):
        self.servidor.shutdown()
        self.servidor.server_close()


def servidorDe(cuerpo, tipo):
    """A loopback HTTP server, already serving, that answers every GET with these bytes."""
    class Respuesta(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", tipo)
            self.send_header("Content-Length", str(len(cuerpo)))
            self.end_headers()
            self.wfile.write(cuerpo)

        def log_message(self, *_):
            pass

    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Respuesta)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    return servidor


# ---------------------------------------------------------------------------


def tabla(prefijo, servicio):
    with Linea("tabla", prefijo, servicio) as e:
        catalogo = e.catalogo()
        a, b = catalogo["plugins"][0], catalogo["plugins"][1]
        for argumentos, texto in ((["ayuda"], "Códigos de salida"), (["--help"], "Uso: velmorand-center"),
                                  (["--version"], os.environ.get("VELMORAND_VERSION", "."))):
            r = e.orden(*argumentos)
            afirmar(r.returncode == 0 and texto in r.stdout, "%s: %d %s" % (argumentos, r.returncode, r.stdout))
        # --version names the keys it trusts; a development build says so.
        r = e.orden("--version")
        claves = re.findall(r"^  ([0-9a-f]{64})( \(desarrollo\))?$", r.stdout, re.M)
        afirmar(claves != [], "--version sin claves: " + r.stdout)
        afirmar(any(d for _, d in claves) == ("Compilación de desarrollo" in r.stdout),
                "--version no dice bien si es de desarrollo: " + r.stdout)

        lista = e.json("lista")[0]
        afirmar([p["sku"] for p in lista] == [p["sku"] for p in catalogo["plugins"]], "lista no sigue el catálogo")
        afirmar(all(p["instalada"] is None and p["carpetas"] == [] and not p["actualizable"] for p in lista),
                "lista con plugins instalados en una casa vacía")

        # instalar, then again: the second is left alone.
        lineas = e.json("instalar", a["sku"], b["sku"])
        for p in (a, b):
            afirmar(fasesDe(lineas, p["sku"])[0] == "cola" and fasesDe(lineas, p["sku"])[-1] == "listo",
                    "fases de %s: %s" % (p["sku"], fasesDe(lineas, p["sku"])))
            afirmar(version(e.vst3Usuario, p["bundle"]) == p["version"], p["bundle"] + " no está instalado")
        afirmar(all(r["ok"] and not r["omitido"] for r in resumen(lineas).values()), "resumen: %s" % lineas[-1])
        otra = resumen(e.json("instalar", a["sku"]))[a["sku"]]
        afirmar(otra["omitido"] and "al día" in otra["mensaje"], "reinstaló lo que estaba al día: %s" % otra)

        # Progress bars on a terminal only: the same job with standard error on
        # a pipe, then on a pseudo-terminal.
        r = e.orden("desinstalar", b["sku"])
        afirmar(r.returncode == 0 and "\x1b[" not in r.stderr, "barras en un tubo: %r" % r.stderr)
        maestro, esclavo = os.openpty()
        leido = []
        lector = threading.Thread(target=lambda: leido.append(leerTodo(maestro)), daemon=True)
        lector.start()
        p = subprocess.run(e.mandato(["instalar", b["sku"]]), env=e.entornoDe(None, None), stdout=subprocess.PIPE,
                           stderr=esclavo, text=True, timeout=120)
        os.close(esclavo)
        lector.join(10)
        os.close(maestro)
        barras = leido[0].decode("utf-8", "replace") if leido else ""
        afirmar(p.returncode == 0 and "Instalado: " + b["nombre"] in p.stdout, "instalar en la terminal: " + p.stdout)
        afirmar("\x1b[" in barras and b["nombre"] in barras and "100 %" in barras, "sin barras: %r" % barras)

        # actualizar after a new version: only that one.
        nueva = a["version"].split(".")
        nueva[0] = str(int(nueva[0]) + 1)
        nueva = ".".join(nueva)
        e.control("publicar", {"sku": a["sku"], "version": nueva, "novedades": "Nueva."})
        fila = {p["sku"]: p for p in e.json("lista")[0]}[a["sku"]]
        afirmar(fila["actualizable"] and fila["instalada"] == a["version"] and fila["version"] == nueva and
                fila["carpetas"] == [e.vst3Usuario], "lista tras publicar: %s" % fila)
        lineas = e.json("actualizar")
        afirmar(list(resumen(lineas)) == [a["sku"]], "actualizar tocó otros: %s" % lineas[-1])
        afirmar(version(e.vst3Usuario, a["bundle"]) == nueva, "no se actualizó " + a["bundle"])
        r = e.orden("actualizar")
        afirmar(r.returncode == 0 and "No hay actualizaciones." in r.stdout, "actualizar sin nada: " + r.stdout)

        # desinstalar
        lineas = e.json("desinstalar", b["sku"])
        afirmar(resumen(lineas)[b["sku"]]["ok"], "desinstalar: %s" % lineas)
        afirmar(bundles(e.vst3Usuario) == [a["bundle"]], "quedó: %s" % bundles(e.vst3Usuario))

        # carpeta: shown, changed with the dialog's checks, and with --mover
        r = e.orden("carpeta")
        afirmar(r.returncode == 0 and r.stdout.strip() == e.vst3Usuario, "carpeta: " + r.stdout)
        r = e.orden("carpeta", os.path.join(e.raiz, "no-existe"))
        afirmar(r.returncode == 1 and "Esa carpeta no existe." in r.stderr, "carpeta inexistente: " + r.stderr)
        otraCarpeta = e.carpeta("otra")
        lineas = e.json("carpeta", otraCarpeta, "--mover")
        afirmar(resumen(lineas)[a["sku"]]["accion"] == "mover" and bundles(otraCarpeta) == [a["bundle"]] and
                bundles(e.vst3Usuario) == [], "mover: %s %s" % (lineas, bundles(otraCarpeta)))
        ajustes = e.json("carpeta")[0]
        afirmar(ajustes["modo"] == "otra" and ajustes["carpeta"] == otraCarpeta, "ajustes: %s" % ajustes)
        afirmar(restos(e) == [], "restos en la carpeta de trabajo: %s" % restos(e))


def fallos(prefijo, servicio):
    with Linea("fallos", prefijo, servicio) as e:
        r = e.orden("instalar", "no-hay-1", e.catalogo()["plugins"][0]["sku"], "no-hay-2")
        afirmar(r.returncode == 1 and "no-hay-1, no-hay-2" in r.stderr, "sku desconocido: %s" % r.stderr)
        afirmar(bundles(e.vst3Usuario) == [], "se instaló algo con un sku desconocido")
        # Any other first word is a mistyped command, with or without a display; options keep the window.
        for entorno in (e.entornoDe(None, None), {**e.entornoDe(None, None), "DISPLAY": ":%d" % sinPuerto()}):
            r = subprocess.run(e.mandato(["bailar", "--json"]), env=entorno, capture_output=True, text=True,
                               timeout=60)
            afirmar(r.returncode == 1 and "Orden desconocida: bailar" in r.stderr and
                    "lista, instalar, actualizar, desinstalar, carpeta, espejo" in r.stderr,
                    "otra palabra: %d %s" % (r.returncode, r.stderr))
        r = e.orden("--no-es-una-orden")
        afirmar(r.returncode == 1 and "necesita una pantalla" in r.stderr, "una opción abre la ventana: " + r.stderr)
        for orden in ("lista", "instalar", "actualizar", "desinstalar", "carpeta", "espejo", "ayuda", "--version"):
            r = e.orden(orden, "--help")
            afirmar(r.returncode == 0 and "Uso: velmorand-center" in r.stdout and orden in r.stdout and
                    r.stderr == "", "%s --help: %d %s%s" % (orden, r.returncode, r.stdout, r.stderr))
        # Sentences with accents arrive whole.
        r = e.orden("lista", "--api")
        afirmar(r.returncode == 1 and "Falta la dirección después de --api." in r.stderr, "--api: " + r.stderr)
        r = e.orden("lista", "--colores")
        afirmar(r.returncode == 1 and "Opción desconocida: --colores" in r.stderr, "opción: " + r.stderr)

        apagado = "http://127.0.0.1:%d" % sinPuerto()
        r = e.orden("lista", "--api", apagado)
        afirmar(r.returncode == 3 and "No se pudo traer el catálogo de " + apagado in r.stderr,
                "servicio apagado: %d %s" % (r.returncode, r.stderr))

        portal = servidorDe(b"<html><body>Inicia sesion en la red del hotel</body></html>", "text/html")
        try:
            for orden in (["lista"], ["instalar", "orl-01"], ["espejo", os.path.join(e.raiz, "espejo")]):
                r = e.orden(*orden, api="http://127.0.0.1:%d" % portal.server_address[1])
                afirmar(r.returncode == 3 and "no es un catálogo" in r.stderr,
                        "%s con HTML: %d %s" % (orden, r.returncode, r.stderr))
        finally:
            portal.shutdown()
            portal.server_close()


def senal(prefijo, servicio):
    with Linea("senal", prefijo, servicio) as e:
        p = e.catalogo()["plugins"][0]
        e.control("fallos", {"descargaLenta": 100000, "sku": p["sku"]})
        for numero, codigo in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            programa = e.lanzar("instalar", p["sku"], "--json")
            esperar(lambda: restos(e) != [], 30, "la descarga en curso")
            time.sleep(0.3)
            programa.send_signal(numero)
            try:
                salida, errores = programa.communicate(timeout=25)
            except subprocess.TimeoutExpired:
                raise Fallo("no terminó con la señal %d" % numero)
            afirmar(programa.returncode == codigo, "código %d con la señal %d" % (programa.returncode, numero))
            afirmar("descargando" in salida, "no llegó a descargar: " + salida)
            afirmar(bundles(e.vst3Usuario) == [], "quedó un bundle a medias: %s" % bundles(e.vst3Usuario))
            afirmar("(motor)" not in restos(e), "quedó el candado del motor")
        e.control("normal", {})
        lineas = e.json("instalar", p["sku"])
        afirmar(resumen(lineas)[p["sku"]]["ok"], "la instalación siguiente: %s" % lineas[-1])
        afirmar(version(e.vst3Usuario, p["bundle"]) == p["version"], "no quedó instalado")


def turnos(prefijo, servicio):
    """Two copies of one user at once: the second waits for the first's job."""
    with Linea("turnos", prefijo, servicio) as e:
        a, b = e.catalogo()["plugins"][2], e.catalogo()["plugins"][3]
        e.control("fallos", {"descargaLenta": 400000, "sku": a["sku"]})
        primero = e.lanzar("instalar", a["sku"], "--json")
        esperar(lambda: "(motor)" in restos(e), 30, "el primer trabajo con el candado")
        segundo = e.lanzar("instalar", b["sku"])
        salida2, errores2 = segundo.communicate(timeout=120)
        fin2 = time.monotonic()
        salida1, _ = primero.communicate(timeout=120)
        afirmar(primero.returncode == 0 and segundo.returncode == 0,
                "códigos %d y %d: %s" % (primero.returncode, segundo.returncode, errores2 + salida1))
        afirmar(ESPERA in errores2, "el segundo no dijo que esperaba: " + errores2)
        # The first had its bundle in place before the second could start.
        afirmar(os.stat(os.path.join(e.vst3Usuario, a["bundle"])).st_mtime <=
                os.stat(os.path.join(e.vst3Usuario, b["bundle"])).st_mtime, "los dos trabajos a la vez")
        afirmar(version(e.vst3Usuario, a["bundle"]) == a["version"] and
                version(e.vst3Usuario, b["bundle"]) == b["version"], "faltan bundles: %s" % bundles(e.vst3Usuario))
        afirmar(restos(e) == [], "restos: %s" % restos(e))
        del fin2

        # A copy that waited decides on the disk the other left: what it put is not fetched again.
        e.control("publicar", {"sku": a["sku"], "version": masUno(a["version"]), "novedades": "Nueva."})
        primero = e.lanzar("actualizar", a["sku"], "--json")
        esperar(lambda: "(motor)" in restos(e), 30, "el primer trabajo con el candado")
        segundo = e.lanzar("instalar", a["sku"], "--json")
        salida2, _ = segundo.communicate(timeout=120)
        primero.communicate(timeout=120)
        lineas = [json.loads(l) for l in salida2.splitlines() if l.strip()]
        hecho = resumen(lineas)[a["sku"]]
        afirmar(segundo.returncode == 0 and hecho["resultado"] == "al día" and
                "descargando" not in fasesDe(lineas, a["sku"]), "el segundo tras esperar: %s" % lineas)


def conElevacion(prefijo):
    """Root, the test user and the rule that lets it run the elevated copy; else says what is missing."""
    ejecutable = os.path.realpath(os.path.join(prefijo, "bin", "velmorand-center"))
    try:
        pwd.getpwnam(USUARIO_DE_PRUEBA)
        with open(regla(ejecutable)) as f:
            hay = ejecutable + " --velmorand-operaciones" in f.read()
    except (KeyError, OSError):
        hay = False
    if os.geteuid() != 0 or not hay:
        print("SALTADA: hace falta root, el usuario %s y la regla %s (scripts/probar.d/programa.sh)"
              % (USUARIO_DE_PRUEBA, regla(ejecutable)))
    return os.geteuid() == 0 and hay


def casaDePrueba():
    """The test user's home and what the program writes in it, which must not be there yet. The elevated copy
    reads the user's settings and per-user folder from the home the user database names: the jobs run there,
    and it is left as found."""
    casa = pwd.getpwnam(USUARIO_DE_PRUEBA).pw_dir
    propios = [os.path.join(casa, n) for n in (".vst3", ".config")]
    afirmar(not any(os.path.exists(r) for r in propios), "la casa de %s no está vacía: %s" % (USUARIO_DE_PRUEBA,
                                                                                             os.listdir(casa)))
    return casa, propios


def carpeta_sistema(prefijo, servicio):
    """`carpeta sistema --mover` as an ordinary user: one prompt of the pkexec stand-in, root's bundles."""
    if not conElevacion(prefijo):
        return SALTADA
    casa, propios = casaDePrueba()
    try:
        with Linea("carpeta_sistema", prefijo, servicio, usuario=USUARIO_DE_PRUEBA) as e:
            moverAlSistema(e, casa)
    finally:
        for r in propios:
            shutil.rmtree(r, ignore_errors=True)


def versiones_equipo(prefijo, servicio):
    """Going back, turning off and on in the computer-wide folder as an ordinary user: the elevated copy keeps
    what it replaces in root's own store, which that user cannot write."""
    almacen = os.environ.get("VELMORAND_ALMACEN_DEL_EQUIPO", "")
    afirmar(almacen.startswith("/"), "falta VELMORAND_ALMACEN_DEL_EQUIPO")
    # Root's store of this computer is never a test's to empty.
    if os.environ.get("VELMORAND_CARPETAS_DEL_EQUIPO", "/etc/").startswith("/etc/"):
        print("SALTADA: esta compilación usa el almacén del equipo %s; configura con "
              "-DVELMORAND_CARPETAS_DEL_EQUIPO=<compilación>/equipo/carpetas" % almacen)
        return SALTADA
    if not conElevacion(prefijo):
        return SALTADA
    casa, propios = casaDePrueba()
    shutil.rmtree(almacen, ignore_errors=True)
    try:
        with Linea("versiones_equipo", prefijo, servicio, usuario=USUARIO_DE_PRUEBA) as e:
            ponerPkexecDePrueba(e.bin)
            extra = {"HOME": casa, "XDG_CONFIG_HOME": os.path.join(casa, ".config")}
            guardadasDeRoot = lambda b: [version(os.path.join(almacen, "guardadas", b, n), b) for n in
                                         sorted(bundles(os.path.join(almacen, "guardadas", b)), key=int, reverse=True)]
            afirmar(e.orden("carpeta", "sistema", extra=extra).returncode == 0, "carpeta sistema")
            p = e.catalogo()["plugins"][5]
            sku, bundle, vieja = p["sku"], p["bundle"], p["version"]
            nueva = masUno(vieja)
            afirmar(resumen(e.json("instalar", sku, extra=extra))[sku]["ok"], "instalar en el sistema")
            e.control("publicar", {"sku": sku, "version": nueva})
            afirmar(resumen(e.json("actualizar", sku, extra=extra))[sku]["ok"], "actualizar en el sistema")
            afirmar(guardadasDeRoot(bundle) == [vieja], "el almacén de root tras actualizar: %s" % guardadasDeRoot(bundle))
            afirmar(not os.path.exists(os.path.join(casa, ".config", "Velmorand", "Center", "versiones")),
                    "se guardó en el almacén del usuario")
            for d, carpetas, archivos in os.walk(almacen):
                for n in [d] + [os.path.join(d, x) for x in carpetas + archivos]:
                    s = os.lstat(n)
                    afirmar(s.st_uid == 0 and not s.st_mode & 0o022, "%s no es solo de root" % n)

            afirmar(resumen(e.json("revertir", sku, extra=extra))[sku]["ok"], "revertir en el sistema")
            afirmar(version(e.sistema, bundle) == vieja and guardadasDeRoot(bundle) == [nueva],
                    "tras revertir: %s %s" % (version(e.sistema, bundle), guardadasDeRoot(bundle)))
            afirmar(os.stat(os.path.join(e.sistema, bundle)).st_uid == 0, "lo devuelto no es de root")

            afirmar(resumen(e.json("desactivar", sku, extra=extra))[sku]["ok"], "desactivar en el sistema")
            afirmar(bundles(e.sistema) == [] and
                    version(os.path.join(almacen, "desactivadas", bundle), bundle) == vieja,
                    "desactivado: %s" % bundles(e.sistema))
            fila = [x for x in e.json("lista", extra=extra)[0] if x["sku"] == sku][0]
            afirmar(fila["estado"] == "desactivado", "lista: %s" % fila)
            afirmar(resumen(e.json("activar", sku, extra=extra))[sku]["ok"], "activar en el sistema")
            afirmar(version(e.sistema, bundle) == vieja, "activado: %s" % bundles(e.sistema))
            afirmar(resumen(e.json("desinstalar", sku, extra=extra))[sku]["ok"], "desinstalar")
            afirmar(restos(e) == [], "restos: %s" % restos(e))
    finally:
        for r in propios:
            shutil.rmtree(r, ignore_errors=True)
        shutil.rmtree(almacen, ignore_errors=True)


def moverAlSistema(e, casa):
    cuenta = os.path.join(e.casa, "permisos")
    ponerPkexecDePrueba(e.bin)
    extra = {"VELMORAND_CUENTA": cuenta, "HOME": casa, "XDG_CONFIG_HOME": os.path.join(casa, ".config")}
    usuario = os.path.join(casa, ".vst3")
    dos = e.catalogo()["plugins"][:2]
    lineas = e.json("instalar", *[p["sku"] for p in dos], extra=extra)
    afirmar(sorted(bundles(usuario)) == sorted(p["bundle"] for p in dos), "no se instalaron: %s" % lineas)
    # Told first: the administrator would be asked, for the computer-wide folder only; nothing is asked.
    final = e.json("carpeta", "sistema", "--mover", "--simular", extra=extra)[-1]
    afirmar(final["administrador"] and all(r["administrador"] and e.sistema in r["carpetas"]
                                           for r in final["resultados"]) and not os.path.exists(cuenta) and
            e.json("carpeta", extra=extra)[0]["modo"] == "usuario", "simulado: %s" % final)
    lineas = e.json("carpeta", "sistema", "--mover", extra=extra)
    hechos = resumen(lineas)
    afirmar(sorted(hechos) == sorted(p["sku"] for p in dos) and all(r["ok"] for r in hechos.values()),
            "mover: %s" % lineas)
    afirmar(any(l.get("fase") == "permiso" for l in lineas), "sin la fase del permiso")
    afirmar(sorted(bundles(e.sistema)) == sorted(p["bundle"] for p in dos) and bundles(usuario) == [],
            "en la carpeta de la computadora: %s, en la del usuario: %s" % (bundles(e.sistema), bundles(usuario)))
    for p in dos:
        afirmar(os.stat(os.path.join(e.sistema, p["bundle"])).st_uid == 0, p["bundle"] + " no es de root")
    with open(cuenta) as f:
        afirmar(f.read() == "1\n", "se pidió permiso más de una vez")

    # A refusal: exit 2 with the window's sentence, nothing changed.
    e.control("publicar", {"sku": dos[0]["sku"], "version": "9.0.0", "novedades": "x"})
    r = e.orden("actualizar", extra={**extra, "VELMORAND_PRUEBA_UAC": "cancelar"})
    afirmar(r.returncode == 2 and "No se pudo actualizar" in r.stderr, "permiso negado: %s" % r.stderr)
    afirmar(version(e.sistema, dos[0]["bundle"]) == dos[0]["version"], "se actualizó sin permiso")
    afirmar(restos(e) == [], "restos: %s" % restos(e))


def espejo(prefijo, servicio):
    if programaNginx() is None:
        print("SALTADA: falta nginx (scripts/preparar.sh lo instala)")
        return SALTADA
    with Linea("espejo", prefijo, servicio) as e:
        carpeta = os.path.join(e.raiz, "espejo")
        catalogo = e.catalogo()
        # A package cut on the way: that one fails, nothing half-written stays,
        # and the next run copies only it.
        cortado = catalogo["plugins"][1]
        e.control("fallos", {"descargaCortada": True, "sku": cortado["sku"]})
        lineas = e.json("espejo", carpeta, codigo=2)
        afirmar(lineas[-1]["fallidos"] == 1 and lineas[-1]["descargados"] > 0, "espejo cortado: %s" % lineas[-1])
        afirmar([l["archivo"] for l in lineas if l.get("fase") == "error"] ==
                ["v1/descargas/" + cortado["archivo"]], "falló otro archivo: %s" % lineas)
        # (What was received waits in the mirror's own work folder, which is never served, for the next run.)
        afirmar(not any(n.endswith(".parcial") for _, _, ns in os.walk(os.path.join(carpeta, "v1")) for n in ns),
                "quedó un .parcial")
        afirmar([p["sku"] for p in servido(carpeta)["plugins"]] ==
                [p["sku"] for p in catalogo["plugins"] if p["sku"] != cortado["sku"]],
                "el catálogo del espejo nombra el paquete que no tiene")
        e.control("normal", {})
        total = e.json("espejo", carpeta)[-1]
        afirmar(total["codigo"] == 0 and total["fallidos"] == 0 and total["descargados"] == 1, "espejo: %s" % total)
        for p in catalogo["plugins"]:
            ruta = os.path.join(carpeta, "v1", "descargas", *p["archivo"].split("/"))
            with open(ruta, "rb") as f:
                afirmar(hashlib.sha256(f.read()).hexdigest() == p["sha256"], ruta + " no coincide")
            if p.get("imagen"):
                afirmar(os.path.isfile(os.path.join(carpeta, "v1", "descargas", *p["imagen"].split("/"))),
                        "falta la miniatura de " + p["sku"])

        # The second run copies nothing and leaves the files as they were.
        descargas = os.path.join(carpeta, "v1", "descargas")
        antes = {os.path.join(d, n): os.stat(os.path.join(d, n)).st_mtime_ns for d, _, ns in os.walk(descargas)
                 for n in ns}
        total = e.json("espejo", carpeta)[-1]
        afirmar(total["descargados"] == 0 and total["presentes"] == len(antes), "segunda vez: %s" % total)
        despues = {r: os.stat(r).st_mtime_ns for r in antes}
        afirmar(antes == despues, "la segunda vez reescribió archivos")

        servidor, api = e.nginx(carpeta)
        with urllib.request.urlopen(api + "/v1/center/catalogo", timeout=5) as r:
            afirmar(r.headers["Content-Type"].startswith("application/json"), "tipo: " + r.headers["Content-Type"])
        # The preflight of both web views' origins, and none for another.
        for base, ruta in ((api, "/v1/center/catalogo"), (api, "/v1/descargas/" + catalogo["plugins"][0]["archivo"]),
                           (e.api, "/v1/center/catalogo")):
            for origen, permitido in ORIGENES:
                cabeceras = preflight(base + ruta, origen)
                afirmar(cabeceras.get("Access-Control-Allow-Origin") == permitido,
                        "preflight de %s a %s%s: %s" % (origen, base, ruta, cabeceras))
        p = catalogo["plugins"][0]
        pedido = urllib.request.Request(api + "/v1/descargas/" + p["archivo"], headers={"Range": "bytes=10-19"})
        with urllib.request.urlopen(pedido, timeout=5) as r:
            afirmar(r.status == 206 and len(r.read()) == 10, "sin rangos de bytes")

        # The signed list and its signature: the service's bytes, served as they are (written here when the
        # service has none).
        for nombre in ("paquetes", "paquetes.firma"):
            ruta = os.path.join(carpeta, "v1", "center", nombre)
            try:
                with urllib.request.urlopen(e.api + "/v1/center/" + nombre, timeout=5) as r, open(ruta, "rb") as f:
                    afirmar(f.read() == r.read(), nombre + " no es la copia del servicio")
            except urllib.error.HTTPError as error:
                afirmar(error.code == 404, "%s: %d" % (nombre, error.code))
            if not os.path.exists(ruta):
                with open(ruta, "wb") as f:
                    f.write(os.urandom(200))
            with open(ruta, "rb") as f, urllib.request.urlopen(api + "/v1/center/" + nombre, timeout=5) as r:
                afirmar(r.read() == f.read(), nombre + " no se sirve tal cual")
        lineas = e.json("lista", api=api)[0]
        afirmar([q["sku"] for q in lineas] == [q["sku"] for q in catalogo["plugins"]], "lista contra el espejo")
        lineas = e.json("instalar", p["sku"], api=api)
        afirmar(resumen(lineas)[p["sku"]]["ok"] and version(e.vst3Usuario, p["bundle"]) == p["version"],
                "instalar desde el espejo: %s" % lineas[-1])
        # A package the mirror lacks is said to be missing, not to differ from its digest.
        q = catalogo["plugins"][1]
        os.remove(enElEspejo(carpeta, q["archivo"]))
        falta = resumen(e.json("instalar", q["sku"], api=api, codigo=2))[q["sku"]]
        afirmar("no tiene este paquete (respondió 404)" in falta["mensaje"], "paquete que falta: %s" % falta)
        servidor.terminate()
        servidor.wait(timeout=10)
        afirmar(not os.path.exists(os.path.join(e.raiz, "nginx", "nginx.pid")), "nginx dejó su pid")


def arbol(carpeta):
    """Every entry below carpeta with its kind, size, mode and time: what "untouched" compares."""
    r = {}
    for d, ds, ns in os.walk(carpeta):
        for n in ds + ns:
            i = os.lstat(os.path.join(d, n))
            r[os.path.relpath(os.path.join(d, n), carpeta)] = (i.st_mode, i.st_size, i.st_mtime_ns)
    return r


def firmaDeOtraClave(datos, raiz):
    """An Ed25519 signature of datos by a key of its own (not one the build trusts), through openssl."""
    clave, entrada, salida = (os.path.join(raiz, n) for n in ("otra-clave.pem", "a-firmar", "firma"))
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", clave], check=True, capture_output=True)
    with open(entrada, "wb") as f:
        f.write(datos)
    subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", clave, "-rawin", "-in", entrada, "-out", salida],
                   check=True, capture_output=True)
    with open(salida, "rb") as f:
        firma = f.read()
    afirmar(len(firma) == 64, "openssl no dio una firma Ed25519")
    return firma


def espejo_manipulado(prefijo, servicio):
    """A plain-http mirror (nginx) that changes a package, the catalogue's digest or the signed list: the
    command line refuses each install with its sentence and leaves the plug-in folder as it was."""
    if programaNginx() is None or shutil.which("openssl") is None:
        print("SALTADA: faltan nginx u openssl (scripts/preparar.sh los instala)")
        return SALTADA
    with Linea("espejo_manipulado", prefijo, servicio) as e:
        carpeta = os.path.join(e.raiz, "espejo")
        e.json("espejo", carpeta)
        servidor, api = e.nginx(carpeta)
        catalogo = servido(carpeta)
        p, otro = catalogo["plugins"][0], catalogo["plugins"][1]
        # Something of the user's in the folder, which every refusal must leave alone.
        afirmar(resumen(e.json("instalar", otro["sku"], api=api))[otro["sku"]]["ok"], "instalar " + otro["sku"])

        rutas = {"catalogo": os.path.join(carpeta, "v1", "center", "catalogo"),
                 "paquete": enElEspejo(carpeta, p["archivo"]),
                 "lista": os.path.join(carpeta, "v1", "center", "paquetes"),
                 "firma": os.path.join(carpeta, "v1", "center", "paquetes.firma")}
        originales = {}
        for nombre, ruta in rutas.items():
            with open(ruta, "rb") as f:
                originales[nombre] = f.read()
        # The attacker's package: the maker's with one byte changed, same size.
        mitad = len(originales["paquete"]) // 2
        cambiado = (originales["paquete"][:mitad] + bytes([originales["paquete"][mitad] ^ 0xFF]) +
                    originales["paquete"][mitad + 1:])
        huella = hashlib.sha256(cambiado).hexdigest()
        afirmar(p["sha256"].encode() in originales["lista"], "la lista no firma " + p["sku"])
        listaCambiada = originales["lista"].replace(p["sha256"].encode(), huella.encode())

        def catalogoCon(sha256):
            c = json.loads(originales["catalogo"])
            for q in c["plugins"]:
                if q["sku"] == p["sku"]:
                    q["sha256"] = sha256
            return json.dumps(c).encode()

        noCoincide = "El archivo descargado no coincide con el original (verificación SHA-256)"
        noFirmado = "Este paquete no está en la lista firmada del fabricante, o el catálogo no coincide con ella"
        sinFirma = "La lista de paquetes no lleva una firma válida del fabricante"
        casos = [
            ("paquete cambiado", {"paquete": cambiado}, noCoincide),
            ("digesto del catálogo cambiado", {"catalogo": catalogoCon("0" * 64)}, noFirmado),
            ("paquete y digesto del catálogo cambiados a la par",
             {"paquete": cambiado, "catalogo": catalogoCon(huella)}, noFirmado),
            ("lista firmada por otra clave", {"firma": firmaDeOtraClave(originales["lista"], e.raiz)}, sinFirma),
            ("lista cambiada a la par del paquete y del catálogo",
             {"paquete": cambiado, "catalogo": catalogoCon(huella), "lista": listaCambiada}, sinFirma),
            ("lista cambiada y firmada por otra clave",
             {"paquete": cambiado, "catalogo": catalogoCon(huella), "lista": listaCambiada,
              "firma": firmaDeOtraClave(listaCambiada, e.raiz)}, sinFirma),
        ]
        antes = arbol(e.vst3Usuario)
        for caso, cambios, frase in casos:
            for nombre, ruta in rutas.items():
                with open(ruta, "wb") as f:
                    f.write(cambios.get(nombre, originales[nombre]))
            r = resumen(e.json("instalar", p["sku"], api=api, codigo=2))[p["sku"]]
            afirmar(not r["ok"] and r["mensaje"].startswith(frase), "%s: %s" % (caso, r))
            afirmar(arbol(e.vst3Usuario) == antes, "%s: la carpeta cambió: %s" % (caso, arbol(e.vst3Usuario)))
            afirmar(restos(e) == [], "%s: restos %s" % (caso, restos(e)))
        # The mirror as the service gave it installs.
        for nombre, ruta in rutas.items():
            with open(ruta, "wb") as f:
                f.write(originales[nombre])
        afirmar(resumen(e.json("instalar", p["sku"], api=api))[p["sku"]]["ok"] and
                version(e.vst3Usuario, p["bundle"]) == p["version"], "instalar desde el espejo intacto")
        servidor.terminate()
        servidor.wait(timeout=10)


def espejo_consistente(prefijo, servicio):
    """A package cut on the way keeps the entry the mirror served before; --podar then removes only what
    the served catalogue no longer names; a re-run reads again only what changed."""
    with Linea("espejo_consistente", prefijo, servicio) as e:
        carpeta = os.path.join(e.raiz, "espejo")
        catalogo = e.catalogo()
        total = e.json("espejo", carpeta)[-1]
        afirmar(total["fallidos"] == 0, "primera copia: %s" % total)
        antes = verificarServido(carpeta)
        p = catalogo["plugins"][2]
        e.control("publicar", {"sku": p["sku"], "version": "9.0.0", "novedades": "x"})
        e.control("fallos", {"descargaCortada": True, "sku": p["sku"]})
        r = e.orden("espejo", carpeta, "--podar")
        afirmar(r.returncode == 2 and "sigue ofreciendo %s %s" % (p["sku"], p["version"]) in r.stderr,
                "copia cortada: %d %s" % (r.returncode, r.stderr))
        afirmar(verificarServido(carpeta)["plugins"] == antes["plugins"], "el espejo cambió la entrada cortada")

        e.control("normal", {})
        lineas = e.json("espejo", carpeta, "--podar")
        afirmar(lineas[-1]["codigo"] == 0 and lineas[-1]["descargados"] == 1 and lineas[-1]["leidos"] == 0,
                "después del corte: %s" % lineas[-1])
        ahora = verificarServido(carpeta)
        nueva = [q for q in ahora["plugins"] if q["sku"] == p["sku"]][0]
        afirmar(nueva["version"] == "9.0.0", "no se publicó la versión nueva: %s" % nueva)
        afirmar([l["archivo"] for l in lineas if l.get("fase") == "podado"] == ["v1/descargas/" + p["archivo"]],
                "podado: %s" % [l for l in lineas if l.get("fase") == "podado"])
        descargas = os.path.join(carpeta, "v1", "descargas")
        guardados = {os.path.relpath(os.path.join(d, n), descargas) for d, _, ns in os.walk(descargas) for n in ns}
        afirmar(guardados == nombrados(ahora), "quedan o faltan: %s" % (guardados ^ nombrados(ahora)))

        # Nothing changed: nothing read. One package touched: only it. --verificar: every package.
        total = e.json("espejo", carpeta)[-1]
        afirmar(total["leidos"] == 0 and total["descargados"] == 0, "sin cambios: %s" % total)
        tocado = enElEspejo(carpeta, ahora["plugins"][0]["archivo"])
        os.utime(tocado, ns=(time.time_ns(), time.time_ns()))
        total = e.json("espejo", carpeta)[-1]
        afirmar(total["leidos"] == os.path.getsize(tocado) and total["descargados"] == 0, "uno tocado: %s" % total)
        total = e.json("espejo", carpeta, "--verificar")[-1]
        paquetes = sum(os.path.getsize(enElEspejo(carpeta, q["archivo"])) for q in ahora["plugins"])
        afirmar(total["leidos"] == paquetes and total["descargados"] == 0, "--verificar: %s" % total)


def espejo_medios(prefijo, servicio):
    """Pictures and videos count only when whole, and no address writes outside the mirror."""
    fuente = Fuente()
    try:
        with Linea("espejo_medios", prefijo, servicio) as e:
            carpeta = os.path.join(e.raiz, "espejo")
            catalogo = e.catalogo()
            a, b = catalogo["plugins"][0], catalogo["plugins"][1]
            for q in (a, b):
                q["archivo"] = e.api + "/v1/descargas/" + q["archivo"]  # absolute: under externo/
            mini = os.urandom(30000)
            video = os.urandom(50000)
            a["imagen"], a["video"], b["imagen"] = "medios/mini.png", "medios/video.webm", "medios/falta.png"
            fuente.archivos = {"medios/mini.png": ("entero", mini), "medios/video.webm": ("cortado", video),
                               "medios/falta.png": ("falta", b"")}
            # Each decodes to a step that is not one, or is ".." or "." or holds "\\" or NUL.
            malas = ["http://%s/x%%2F..%%2F..%%2F..%%2F..%%2F..%%2F..%%2Ffuera-1" % fuente.api[7:],
                     fuente.api + "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/fuera-2",
                     fuente.api + "/a%5C..%5C..%5Cfuera-3",
                     fuente.api + "/fuera-4%00.png",
                     fuente.api + "/%C0%AF..%C0%AF..%C0%AFfuera-5",
                     "../../../fuera-6", "a/./../../../../fuera-7"]
            otros = []
            for n, mala in enumerate(malas):
                q = dict(catalogo["plugins"][3 + n], archivo=mala, imagen=mala.replace("fuera-", "fuera-imagen-"))
                otros.append(q)
            fuente.catalogo = dict(catalogo, plugins=[a, b] + otros)
            fuente.catalogo.pop("center", None)
            # The signed list and its signature, whatever their bytes, are copied as they are.
            fuente.firmados = {"/v1/center/paquetes": os.urandom(3000) + b"\r\n\x00",
                               "/v1/center/paquetes.firma": os.urandom(64)}

            r = e.orden("espejo", carpeta, "--json", api=fuente.api)
            lineas = [json.loads(l) for l in r.stdout.splitlines() if l.strip()]
            fases = {l["archivo"]: (l["fase"], l["mensaje"]) for l in lineas if "fase" in l}
            fuera = [os.path.join(d, n) for d, _, ns in os.walk(e.raiz) for n in ns if n.startswith("fuera")]
            afirmar(fuera == [], "escribió fuera del espejo: %s" % fuera)
            afirmar(r.returncode == 2, "código %d: %s" % (r.returncode, r.stderr))
            afirmar(fases["v1/descargas/medios/video.webm"][0] == "error", "video cortado: %s" % fases)
            afirmar(fases["v1/descargas/medios/falta.png"] == ("error", "El servicio respondió con el error 404."),
                    "miniatura que falta: %s" % fases)
            afirmar(fases["v1/descargas/medios/mini.png"][0] == "listo", "miniatura: %s" % fases)
            afirmar(r.stderr.count("no se puede copiar al espejo") == 2 * len(malas), "direcciones: " + r.stderr)
            afirmar(not os.path.exists(enElEspejo(carpeta, "medios/video.webm")), "quedó el video cortado")
            for ruta, datos in fuente.firmados.items():
                with open(os.path.join(carpeta, *ruta.split("/")), "rb") as f:
                    afirmar(f.read() == datos, ruta + " no se copió tal cual")
            c = verificarServido(carpeta)
            afirmar([q["sku"] for q in c["plugins"]] == [a["sku"], b["sku"]], "entradas: %s" % c["plugins"])
            afirmar(c["plugins"][0]["imagen"] == "medios/mini.png" and "video" not in c["plugins"][0] and
                    "imagen" not in c["plugins"][1], "medios servidos: %s" % c["plugins"][:2])

            # An emptied thumbnail is copied again; the whole video now counts.
            open(enElEspejo(carpeta, "medios/mini.png"), "wb").close()
            fuente.archivos["medios/video.webm"] = ("troceado", video)
            fuente.catalogo["plugins"] = [a, b]
            lineas = e.json("espejo", carpeta, api=fuente.api, codigo=2)
            fases = {l["archivo"]: l["fase"] for l in lineas if "fase" in l}
            afirmar(fases["v1/descargas/medios/mini.png"] == "listo" and
                    fases["v1/descargas/medios/video.webm"] == "listo", "segunda copia: %s" % fases)
            for ruta, datos in (("medios/mini.png", mini), ("medios/video.webm", video)):
                with open(enElEspejo(carpeta, ruta), "rb") as f:
                    afirmar(f.read() == datos, ruta + " no es el original")
            afirmar(servido(carpeta)["plugins"][0]["video"] == "medios/video.webm", "falta el video servido")

            # Without the signed list the previous catalogue stays whole.
            with open(os.path.join(carpeta, "v1", "center", "catalogo"), "rb") as f:
                antes = f.read()
            fuente.firmados["/v1/center/paquetes.firma"] = None
            fuente.catalogo["plugins"] = [b]
            r = e.orden("espejo", carpeta, api=fuente.api)
            with open(os.path.join(carpeta, "v1", "center", "catalogo"), "rb") as f:
                afirmar(r.returncode == 2 and f.read() == antes, "sin la firma: %d %s" % (r.returncode, r.stderr))
            fuente.firmados["/v1/center/paquetes.firma"] = os.urandom(64)
            fuente.catalogo["plugins"] = [a, b]

            # A link inside the mirror is never followed: the copy fails instead of writing where it leads.
            afuera = e.carpeta("afuera")
            shutil.rmtree(enElEspejo(carpeta, "medios"))
            os.symlink(afuera, enElEspejo(carpeta, "medios"))
            fases = {l["archivo"]: l["fase"] for l in e.json("espejo", carpeta, api=fuente.api, codigo=2)
                     if "fase" in l}
            afirmar(fases["v1/descargas/medios/mini.png"] == "error" and os.listdir(afuera) == [],
                    "siguió el enlace: %s %s" % (fases, os.listdir(afuera)))
            afirmar("imagen" not in servido(carpeta)["plugins"][0], "sirve una miniatura que no tiene")
    finally:
        fuente.cerrar()


def espejo_turnos(prefijo, servicio):
    """Two copies into one folder take turns; a copy beside an install leaves both whole."""
    with Linea("espejo_turnos", prefijo, servicio) as e:
        carpeta = os.path.join(e.raiz, "espejo")
        # The second package slow: the first copy is still at it when the second starts.
        lento = e.catalogo()["plugins"][1]
        e.control("fallos", {"descargaLenta": 1000000, "sku": lento["sku"]})
        primera = e.lanzar("espejo", carpeta, "--json")
        afirmar(json.loads(primera.stdout.readline()).get("fase"), "la primera copia no empezó")
        primera.send_signal(signal.SIGSTOP)  # holding the folder
        try:
            segunda = e.lanzar("espejo", carpeta, "--json")
            afirmar("Esperando a que termine otro espejo" in segunda.stderr.readline(), "la segunda no esperó")
        finally:
            primera.send_signal(signal.SIGCONT)
        e.control("normal", {})
        for p in (primera, segunda):
            salida, errores = p.communicate(timeout=120)
            afirmar(p.returncode == 0, "copia: %d %s" % (p.returncode, errores))
        verificarServido(carpeta)
        trabajo = os.path.join(carpeta, ".velmorand-espejo", "trabajo")
        afirmar(os.listdir(trabajo) == [], "restos de las copias: %s" % os.listdir(trabajo))

        # Beside an install of the same package, both slow so that they overlap.
        shutil.rmtree(carpeta)
        # The second package: the mirror reaches it while the install still downloads it.
        p = e.catalogo()["plugins"][1]
        e.control("fallos", {"descargaLenta": 1000000, "sku": p["sku"]})
        instalacion = e.lanzar("instalar", p["sku"], "--json")
        esperar(lambda: "descargando" in instalacion.stdout.readline(), 30, "la instalación descargando")
        total = e.json("espejo", carpeta)[-1]
        afirmar(total["codigo"] == 0, "espejo junto a una instalación: %s" % total)
        salida, errores = instalacion.communicate(timeout=120)
        afirmar(instalacion.returncode == 0 and version(e.vst3Usuario, p["bundle"]) == p["version"],
                "instalación junto al espejo: %d %s" % (instalacion.returncode, errores))
        verificarServido(carpeta)
        afirmar(restos(e) == [], "restos: %s" % restos(e))


def historial(prefijo, servicio):
    """Every job leaves one line in the user's history, failed or not, without addresses; past 1 MiB the
    history goes on in a new file and both are shown."""
    with Linea("historial", prefijo, servicio) as e:
        a, b = e.catalogo()["plugins"][5], e.catalogo()["plugins"][6]
        afirmar(resumen(e.json("instalar", a["sku"]))[a["sku"]]["ok"], "instalar")
        e.control("fallos", {"descargaCortada": True, "sku": b["sku"]})
        fallido = resumen(e.json("instalar", b["sku"], codigo=2))[b["sku"]]
        e.control("normal", {})
        afirmar(resumen(e.json("desinstalar", a["sku"]))[a["sku"]]["ok"], "desinstalar")
        lineas = e.json("historial")[0]
        vistos = [(l["origen"], l["accion"], l["sku"] or l["bundle"], l["antes"], l["despues"], l["bien"], l["mensaje"])
                  for l in lineas]
        afirmar(vistos == [("linea", "instalar", a["sku"], "", a["version"], True, ""),
                           ("linea", "instalar", b["sku"], "", "", False, fallido["mensaje"]),
                           ("linea", "desinstalar", a["bundle"], a["version"], "", True, "")],
                "historial: %s" % vistos)
        afirmar(lineas[0]["carpeta"] == e.vst3Usuario and lineas[2]["carpeta"] == e.vst3Usuario,
                "carpetas: %s" % [l["carpeta"] for l in lineas])
        archivo = os.path.join(e.datos, "historial.jsonl")
        with open(archivo) as f:
            texto = f.read()
        afirmar("http" not in texto and a["sha256"] not in texto, "el historial guarda direcciones: " + texto)
        r = e.orden("historial")
        afirmar(r.returncode == 0 and len(r.stdout.splitlines()) == 3 and "error: " + fallido["mensaje"] in r.stdout,
                "historial en texto: " + r.stdout)

        # Past 1 MiB: the old lines move aside whole, the new one starts a file of its own.
        primera = texto.splitlines()[0] + "\n"
        with open(archivo, "a") as f:
            f.write(primera * ((1 << 20) // len(primera)))
        with open(archivo) as f:
            viejas = f.read()
        afirmar(resumen(e.json("instalar", a["sku"]))[a["sku"]]["ok"], "instalar otra vez")
        with open(os.path.join(e.datos, "historial.1.jsonl")) as f:
            afirmar(f.read() == viejas, "no se apartó el historial lleno")
        with open(archivo) as f:
            afirmar(len(f.read().splitlines()) == 1, "el historial nuevo no empieza de cero")
        afirmar(len(e.json("historial")[0]) == len(viejas.splitlines()) + 1, "el historial no muestra los dos")


def anfitrion(prefijo, servicio):
    """What a DAW finds after `instalar` and `actualizar`: exactly the version the command put
    there, for the user who ran it and for one who did not; a package whose module changed on
    the way (so it does not match its digest) leaves the previous version loading."""
    falta = faltaAnfitrion()
    if falta:
        print("SALTADA: " + falta)
        return SALTADA
    usuario = usuarioParaAnfitrion()
    if usuario is None:
        print("Sin el usuario %s: el anfitrión corre solo como %s" % (USUARIO_DE_PRUEBA, pwd.getpwuid(os.geteuid())[0]))
    quienes = (None, usuario) if usuario else (None,)
    with Linea("anfitrion", prefijo, servicio) as e:
        p, nueva = pluginReal(e)
        sku, bundle = p["sku"], p["bundle"]
        afirmar(resumen(e.json("instalar", sku))[sku]["ok"], "instalar " + sku)
        for quien in quienes:
            cargaSolo(e.vst3Usuario, {bundle: p["version"]}, quien)

        e.control("publicar", {"sku": sku, "version": nueva, "novedades": "Más rápido."})
        e.control("fallos", {"moduloEstropeado": True, "sku": sku})
        fallido = resumen(e.json("actualizar", codigo=2))[sku]
        afirmar(not fallido["ok"] and "SHA-256" in fallido["mensaje"],
                "actualizar con el módulo estropeado: %s" % fallido)
        cargaSolo(e.vst3Usuario, {bundle: p["version"]})
        afirmar(restos(e) == [], "restos del paquete rechazado: %s" % restos(e))

        e.control("normal", {})
        afirmar(resumen(e.json("actualizar"))[sku]["ok"], "actualizar " + sku)
        for quien in quienes:
            cargaSolo(e.vst3Usuario, {bundle: nueva}, quien)

        afirmar(resumen(e.json("desinstalar", sku))[sku]["ok"], "desinstalar " + sku)
        cargaSolo(e.vst3Usuario, {})


MARCAS = (".moviendo-", ".viejo-", ".nuevo-", ".borrar-")


def apartados(*carpetas):
    return [n for c in carpetas for n in bundles(c) if any(m in n for m in MARCAS)]


def masUno(v):
    partes = v.split(".")
    partes[0] = str(int(partes[0]) + 1)
    return ".".join(partes)


def enlaces(prefijo, servicio):
    """~/.vst3 a link to another folder (a second disk, the computer-wide folder): one folder, nothing lost."""
    with Linea("enlaces", prefijo, servicio) as e:
        plugins = e.catalogo()["plugins"][:3]
        skus = [p["sku"] for p in plugins]
        nombres = sorted(p["bundle"] for p in plugins)
        for real in (e.carpeta("datos"), e.sistema):
            if os.path.islink(e.vst3Usuario):
                os.unlink(e.vst3Usuario)
            shutil.rmtree(e.vst3Usuario, ignore_errors=True)
            os.symlink(real, e.vst3Usuario)
            e.json("carpeta", "usuario")
            e.json("instalar", *skus)
            afirmar(bundles(real) == nombres, "instalar: %s" % bundles(real))
            hechos = resumen(e.json("carpeta", real, "--mover"))
            afirmar(bundles(real) == nombres and all(r["ok"] for r in hechos.values()),
                    "carpeta %s --mover: %s %s" % (real, bundles(real), hechos))
            for fila in e.json("lista")[0]:
                afirmar(len(fila["carpetas"]) == (1 if fila["sku"] in skus else 0), "una carpeta dos veces: %s" % fila)
            p = {q["sku"]: q for q in e.catalogo()["plugins"]}[skus[0]]
            nueva = masUno(p["version"])
            e.control("publicar", {"sku": p["sku"], "version": nueva, "novedades": "Nueva."})
            afirmar(resumen(e.json("actualizar", p["sku"]))[p["sku"]]["ok"], "actualizar")
            afirmar(version(real, p["bundle"]) == nueva and bundles(real) == nombres,
                    "actualizar por el enlace: %s %s" % (version(real, p["bundle"]), bundles(real)))
            afirmar(apartados(real) == [], "apartados: %s" % apartados(real))
            e.json("desinstalar", *skus)
            afirmar(bundles(real) == [], "desinstalar: %s" % bundles(real))


def reanudar(prefijo, servicio):
    """Each leftover state a killed command can leave, by each command: one run reaches the requested
    state, and lista only says what it would repair."""
    with Linea("reanudar", prefijo, servicio) as e:
        p = e.catalogo()["plugins"][0]
        sku, b = p["sku"], p["bundle"]
        otra = e.carpeta("otra")
        usuario = e.vst3Usuario

        def nombre(marca):
            return os.path.join(usuario, "%s.%s-%d" % (b, marca, int(time.time() * 1000) - 5000))

        def dejar(estado):
            bundle = os.path.join(usuario, b)
            if estado == "moviendo":
                os.rename(bundle, nombre("moviendo"))
            elif estado == "viejo+nuevo":
                nuevo = nombre("nuevo")
                shutil.copytree(bundle, nuevo, symlinks=True)
                os.remove(os.path.join(nuevo, "Contents", "Resources", "moduleinfo.json"))
                os.rename(bundle, nombre("viejo"))
            elif estado == "borrar":
                os.rename(bundle, nombre("borrar"))

        ordenes = {"instalar": ["instalar", sku], "actualizar": ["actualizar", sku],
                   "desinstalar": ["desinstalar", sku], "mover": ["carpeta", otra, "--mover"]}
        for estado in ("moviendo", "viejo+nuevo", "borrar"):
            for orden, argumentos in ordenes.items():
                for c in (usuario, otra):
                    shutil.rmtree(c, ignore_errors=True)
                    os.makedirs(c)
                e.json("carpeta", "usuario")
                e.json("instalar", sku)
                dejar(estado)
                antes = bundles(usuario)
                r = e.orden("lista")
                afirmar(r.returncode == 0 and "reparar" in r.stderr and bundles(usuario) == antes,
                        "lista con %s: %s %s" % (estado, r.stderr, bundles(usuario)))
                r = e.orden(*argumentos)
                caso = "%s tras %s: %d %s%s" % (orden, estado, r.returncode, r.stdout, r.stderr)
                afirmar(apartados(usuario, otra) == [], "%s; quedó %s" % (caso, apartados(usuario, otra)))
                # A removal that had begun is a removal: the plug-in stays gone.
                quitado = orden == "desinstalar" or (estado == "borrar" and orden != "instalar")
                donde = otra if orden == "mover" else usuario
                if quitado:
                    afirmar(bundles(usuario) == [] and bundles(otra) == [], caso)
                    afirmar(r.returncode == (1 if orden == "actualizar" else 0), caso)
                else:
                    afirmar(r.returncode == 0 and bundles(donde) == [b] and version(donde, b) == p["version"], caso)
        afirmar(restos(e) == [], "restos: %s" % restos(e))


def restos_muertos(prefijo, servicio):
    """What a copy killed mid-install leaves (an unpack folder, the package, a write probe) goes with the next
    command that installs."""
    with Linea("restos_muertos", prefijo, servicio) as e:
        p = e.catalogo()["plugins"][0]
        os.makedirs(e.trabajo, mode=0o700, exist_ok=True)
        os.makedirs(e.vst3Usuario, exist_ok=True)
        hace = time.time() - 600
        desempaquetado = os.path.join(e.trabajo, "nuevo-%s-%d" % (p["sku"], int(hace * 1000)))
        os.makedirs(os.path.join(desempaquetado, p["bundle"], "Contents"))
        dejados = [os.path.join(e.trabajo, p["sku"] + ".zip"), os.path.join(e.vst3Usuario, ".velmorand-prueba-1a2b")]
        for f in dejados:
            open(f, "w").close()
            os.utime(f, (hace, hace))
        afirmar(resumen(e.json("instalar", p["sku"]))[p["sku"]]["ok"], "instalar")
        afirmar(restos(e) == [], "restos en la carpeta de trabajo: %s" % restos(e))
        afirmar(bundles(e.vst3Usuario) == [p["bundle"]], "en la carpeta: %s" % os.listdir(e.vst3Usuario))


def carpeta_que_falta(prefijo, servicio):
    """A chosen folder that has gone (an unplugged disk) is never made again: install and move stop and say so."""
    with Linea("carpeta_que_falta", prefijo, servicio) as e:
        p, q = e.catalogo()["plugins"][:2]
        e.json("instalar", q["sku"])  # in the per-user folder: something to move
        disco = e.carpeta("disco")
        vst = os.path.join(disco, "vst")
        os.makedirs(vst)
        e.json("carpeta", vst)
        e.json("instalar", p["sku"])
        shutil.rmtree(disco)
        for argumentos in (["instalar", p["sku"]], ["carpeta", "--mover"]):
            r = e.orden(*argumentos)
            afirmar(r.returncode == 2 and "La carpeta de instalación %s no está" % vst in r.stderr and
                    "conectado" in r.stderr, "%s: %d %s" % (argumentos, r.returncode, r.stderr))
            afirmar(not os.path.exists(disco), "%s creó %s" % (argumentos, disco))
        # Chosen again once it is back, it is used.
        os.makedirs(vst)
        e.json("carpeta", vst)
        afirmar(resumen(e.json("instalar", p["sku"]))[p["sku"]]["ok"] and bundles(vst) == [p["bundle"]],
                "tras volver a elegirla: %s" % bundles(vst))


def enTerminal(e, argumentos, extra):
    """Runs with standard error on a pseudo-terminal: (code, standard output, what the terminal got)."""
    maestro, esclavo = os.openpty()
    leido = []
    lector = threading.Thread(target=lambda: leido.append(leerTodo(maestro)), daemon=True)
    lector.start()
    p = subprocess.run(e.mandato(argumentos), env={**e.entornoDe(None, None), **extra}, stdout=subprocess.PIPE,
                       stderr=esclavo, text=True, timeout=120)
    os.close(esclavo)
    lector.join(10)
    os.close(maestro)
    return p.returncode, p.stdout, leido[0].decode("utf-8", "replace") if leido else ""


def salida_json(prefijo, servicio):
    """Every --json run ends with its summary, errors included; every kind of job writes its phases; each
    result names what happened; no cursor codes where the terminal cannot take them."""
    with Linea("salida_json", prefijo, servicio) as e:
        p = e.catalogo()["plugins"][0]
        apagado = "http://127.0.0.1:%d" % sinPuerto()
        for argumentos, codigo in ((["instalar"], 1), (["instalar", "no-hay"], 1), (["lista", "--colores"], 1),
                                   (["frobnicar"], 1), (["carpeta", "/no/existe"], 1),
                                   (["instalar", p["sku"], "--api", apagado], 3), (["lista", "--api", apagado], 3)):
            lineas = e.json(*argumentos, codigo=codigo)
            afirmar(lineas and lineas[-1].get("resumen") is True and lineas[-1]["codigo"] == codigo and
                    lineas[-1]["error"] != "", "%s: %s" % (argumentos, lineas[-1:]))

        def resultado(*argumentos):
            lineas = e.json(*argumentos)
            return fasesDe(lineas, p["sku"]), resumen(lineas)[p["sku"]]["resultado"]

        fases, hecho = resultado("instalar", p["sku"])
        afirmar(fases[-1] == "listo" and hecho == "instalado", "instalar: %s %s" % (fases, hecho))
        afirmar(resultado("instalar", p["sku"])[1] == "al día", "instalar otra vez")
        afirmar(resultado("actualizar", p["sku"])[1] == "al día", "actualizar al día")
        fases, hecho = resultado("desinstalar", p["sku"])
        afirmar(fases and fases[-1] == "listo" and hecho == "desinstalado", "desinstalar: %s %s" % (fases, hecho))
        afirmar(resultado("desinstalar", p["sku"])[1] == "no estaba instalado", "desinstalar otra vez")

        for extra in ({"TERM": "dumb"}, {"TERM": "xterm", "NO_COLOR": "1"}):
            e.json("desinstalar", p["sku"])
            codigo, salida, terminal = enTerminal(e, ["instalar", p["sku"]], extra)
            afirmar(codigo == 0 and "Instalado: " in salida and "\x1b[" not in terminal,
                    "%s: %d %r" % (extra, codigo, terminal))


def retirado(prefijo, servicio):
    """A plug-in the catalogue no longer names stays in lista, marked withdrawn, and desinstalar removes it."""
    with Linea("retirado", prefijo, servicio) as e:
        catalogo = e.catalogo()
        p = catalogo["plugins"][1]
        afirmar(resumen(e.json("instalar", p["sku"]))[p["sku"]]["ok"], "instalar")
        sinEl = dict(catalogo, plugins=[q for q in catalogo["plugins"] if q["sku"] != p["sku"]])
        servidor = servidorDe(json.dumps(sinEl).encode(), "application/json")
        api = "http://127.0.0.1:%d" % servidor.server_address[1]
        try:
            filas = {f["sku"]: f for f in e.json("lista", api=api)[0]}
            fila = filas.get(p["sku"])
            afirmar(fila is not None and fila["estado"] == "retirado" and fila["instalada"] == p["version"] and
                    fila["carpetas"] == [e.vst3Usuario] and not fila["actualizable"], "lista: %s" % fila)
            r = e.orden("lista", api=api)
            afirmar(any(p["sku"] in l and "retirado" in l for l in r.stdout.splitlines()), "lista: " + r.stdout)
            hecho = resumen(e.json("desinstalar", p["sku"], api=api))[p["sku"]]
            afirmar(hecho["resultado"] == "desinstalado" and bundles(e.vst3Usuario) == [], "desinstalar: %s" % hecho)
            afirmar(p["sku"] not in {f["sku"] for f in e.json("lista", api=api)[0]}, "sigue en lista")
            r = e.orden("desinstalar", p["sku"], api=api)
            afirmar(r.returncode == 1 and "No está en el catálogo" in r.stderr, "otra vez: " + r.stderr)
        finally:
            servidor.shutdown()
            servidor.server_close()


def senal_al_poner(prefijo, servicio):
    """SIGTERM around the moment a bundle is put in place: the summary and the exit code say what the disk
    holds, whichever side of the placing the signal lands on."""
    with Linea("senal_al_poner", prefijo, servicio) as e:
        p = e.catalogo()["plugins"][0]
        for demora in (0.0, 0.001, 0.003, 0.006, 0.01, 0.02, 0.05):
            shutil.rmtree(e.vst3Usuario, ignore_errors=True)
            programa = e.lanzar("instalar", p["sku"], "--json")
            lineas = []
            for linea in programa.stdout:
                lineas.append(json.loads(linea))
                if lineas[-1].get("fase") in ("instalando", "listo"):
                    break
            time.sleep(demora)
            programa.send_signal(signal.SIGTERM)
            resto, _ = programa.communicate(timeout=60)
            lineas += [json.loads(l) for l in resto.splitlines() if l.strip()]
            hecho = resumen(lineas)[p["sku"]]
            puesto = version(e.vst3Usuario, p["bundle"]) == p["version"]
            caso = "demora %s: %d %s, en disco %s" % (demora, programa.returncode, hecho, bundles(e.vst3Usuario))
            if puesto:
                afirmar(programa.returncode == 0 and hecho["ok"] and hecho["resultado"] == "instalado", caso)
            else:
                afirmar(programa.returncode == 143 and hecho["resultado"] == "sin terminar" and
                        apartados(e.vst3Usuario) == [], caso)


def caos(prefijo, servicio):
    """A bounded chaos run: random commands, kill -9 at random moments, the service's faults, the service
    stopped or killed and started again on its port while a download runs; after each step the disk is
    checked from outside. VELMORAND_CAOS_PASOS (30) and VELMORAND_CAOS_SEMILLA (36) set its
    length and its seed; the figures go to standard output."""
    pasos = int(os.environ.get("VELMORAND_CAOS_PASOS", "30"))
    semilla = int(os.environ.get("VELMORAND_CAOS_SEMILLA", "36"))
    azar = random.Random(semilla)
    cifras = {"operaciones": 0, "muertes": 0, "fallos": 0, "reinicios": 0, "reintentos": 0}
    inicio = time.monotonic()
    with Linea("caos", prefijo, servicio) as e:
        plugins = e.catalogo()["plugins"][:3]
        publicadas = {p["sku"]: {p["version"]} for p in plugins}
        ultima = {p["sku"]: p["version"] for p in plugins}
        carpetas = {"usuario": e.vst3Usuario, "otra": e.carpeta("otra")}
        donde = ["usuario"]

        def enDisco():
            hay = {}
            for nombre, c in carpetas.items():
                for n in bundles(c):
                    hay.setdefault(n, []).append(nombre)
            return hay

        def comprobar(que, tras_muerte=False):
            hay = enDisco()
            if not tras_muerte:
                afirmar(apartados(*carpetas.values()) == [], "%s: quedaron %s" % (que, apartados(*carpetas.values())))
            for p in plugins:
                for c in hay.get(p["bundle"], []):
                    v = version(carpetas[c], p["bundle"])
                    afirmar(v in publicadas[p["sku"]], "%s: %s en %s con la versión %s" % (que, p["bundle"], c, v))
            if tras_muerte:
                return
            filas = {f["sku"]: f for f in e.json("lista")[0]}
            for p in plugins:
                f = filas[p["sku"]]
                esperadas = sorted(carpetas[c] for c in hay.get(p["bundle"], []))
                afirmar(sorted(f["carpetas"]) == esperadas, "%s: lista dice %s de %s, el disco %s (%s; %s)" %
                        (que, f["carpetas"], p["sku"], esperadas, f,
                         {c: bundles(r) for c, r in carpetas.items()}))

        def requerido(orden, sku, codigo):
            b = {p["sku"]: p["bundle"] for p in plugins}[sku]
            hay = enDisco().get(b, [])
            if orden == "instalar":
                return codigo == 0 and donde[0] in hay and version(carpetas[donde[0]], b) == ultima[sku]
            if orden == "actualizar":
                return (codigo == 1 and hay == []) or (codigo == 0 and all(
                    version(carpetas[c], b) == ultima[sku] for c in hay))
            if orden == "desinstalar":
                return codigo == 0 and hay == []
            return codigo == 0 and all(c == donde[0] for n in enDisco().values() for c in n)

        for paso in range(pasos):
            que = azar.choice(["instalar", "instalar", "actualizar", "desinstalar", "mover", "publicar",
                               "reiniciar"])
            p = azar.choice(plugins)
            reiniciar = que == "reiniciar"
            if reiniciar:
                que = azar.choice(["instalar", "actualizar"])
            if que == "publicar":
                ultima[p["sku"]] = masUno(ultima[p["sku"]])
                publicadas[p["sku"]].add(ultima[p["sku"]])
                e.control("publicar", {"sku": p["sku"], "version": ultima[p["sku"]], "novedades": "Caos."})
                continue
            if que == "mover":
                donde[0] = azar.choice(list(carpetas))
                argumentos = ["carpeta", "usuario" if donde[0] == "usuario" else carpetas["otra"], "--mover"]
            else:
                argumentos = [que, p["sku"]]
            caso = "paso %d: %s" % (paso, " ".join(argumentos))
            cifras["operaciones"] += 1
            fallo = not reiniciar and azar.random() < 0.2 and que in ("instalar", "actualizar")
            matar = not fallo and not reiniciar and azar.random() < 0.45
            if reiniciar:
                # The command meets a service that goes away and comes back on the same address: it
                # ends on its own, as a job done or one failed for want of the service, the disk whole.
                cifras["reinicios"] += 1
                e.control("fallos", {"descargaLenta": azar.choice([50000, 400000, 4000000])})
                programa = e.lanzar(*argumentos, "--json")
                time.sleep(azar.uniform(0.0, 0.6))
                senal = azar.choice([signal.SIGTERM, signal.SIGKILL])
                e.reiniciarServicio(senal)
                e.control("normal", {})
                salida, errores = programa.communicate(timeout=120)
                nada = que == "actualizar" and p["bundle"] not in enDisco()  # "No está instalado"
                afirmar(programa.returncode in ((1,) if nada else (0, 2, 3)), "%s con el servicio reiniciado (%s): %d %s" %
                        (caso, signal.Signals(senal).name, programa.returncode, errores))
                comprobar(caso + " (servicio reiniciado)")
            if fallo:
                cifras["fallos"] += 1
                e.control("fallos", {azar.choice(["descargaCortada", "digestoErroneo"]): True, "sku": p["sku"]})
                r = e.orden(*argumentos, "--json")
                e.control("normal", {})
                afirmar(r.returncode in (0, 1, 2), "%s con un fallo del servicio: %d %s" % (caso, r.returncode,
                                                                                          r.stderr))
                comprobar(caso)
                continue
            if matar:
                cifras["muertes"] += 1
                e.control("fallos", {"descargaLenta": azar.choice([50000, 400000, 4000000])})
                programa = e.lanzar(*argumentos, "--json")
                time.sleep(azar.uniform(0.0, 0.6))
                programa.send_signal(signal.SIGKILL)
                programa.communicate(timeout=60)
                e.control("normal", {})
                comprobar(caso + " (muerto)", tras_muerte=True)
                cifras["reintentos"] += 1
            r = e.orden(*argumentos)
            afirmar(requerido(que if que != "mover" else "mover", p["sku"], r.returncode),
                    "%s: no llegó a lo pedido (%d) %s%s; en disco %s" % (caso, r.returncode, r.stdout, r.stderr,
                                                                        enDisco()))
            comprobar(caso)
            if r.returncode == 0:
                # A partial download of a killed job waits to be resumed (its own rules keep it a
                # while); nothing else may stay.
                otros = [n for n in restos(e) if not (n.startswith("nuevo-") and
                                                      n.endswith((".parcial", ".validador")))]
                afirmar(otros == [], "%s: restos tras un trabajo hecho: %s" % (caso, otros))
    cifras["segundos"] = round(time.monotonic() - inicio, 1)
    print("caos (semilla %d): %s, 0 violaciones" % (semilla, json.dumps(cifras)))


def a_la_vez(prefijo, servicio):
    """A batch downloads up to four packages at once, one when the configuration says so; a cut one
    fails alone, and each row's progress is its own."""
    with Linea("a_la_vez", prefijo, servicio) as e:
        porSku = {p["sku"]: p for p in e.catalogo()["plugins"]}
        pequenos = sorted(porSku.values(), key=lambda p: p["tamano"])[:5]
        skus = [p["sku"] for p in pequenos]
        # 1 MB/s per connection: each transfer lasts long enough for the service to see the others.
        for limite, esperados in ((None, 4), (1, 1)):
            if limite is not None:
                with open(os.path.join(e.datos, "config.json"), "w") as f:
                    json.dump({"version": 1, "modo": "usuario", "descargasALaVez": limite}, f)
                for p in pequenos:
                    shutil.rmtree(os.path.join(e.vst3Usuario, p["bundle"]))
            e.control("normal", {})
            e.control("fallos", {"descargaLenta": 1000000})
            lineas = e.json("instalar", *skus)
            vistas = e.control("estado")["descargasALaVez"]
            afirmar(vistas == esperados, "con %s: %d descargas a la vez, no %d" % (limite, vistas, esperados))
            hechos = resumen(lineas)
            for p in pequenos:
                afirmar(hechos[p["sku"]]["ok"] and version(e.vst3Usuario, p["bundle"]) == p["version"],
                        "%s no quedó instalado: %s" % (p["sku"], hechos[p["sku"]]))
                propias = [l for l in lineas if l.get("sku") == p["sku"] and "fase" in l]
                avances = [l["avance"] for l in propias if l["fase"] == "descargando"]
                afirmar(avances == sorted(avances) and propias[-1]["fase"] == "listo" and
                        propias.index(next(l for l in propias if l["fase"] == "instalando")) >
                        max(i for i, l in enumerate(propias) if l["fase"] == "descargando"),
                        "el progreso de %s: %s" % (p["sku"], [(l["fase"], l["avance"]) for l in propias]))
            afirmar(restos(e) == [], "restos: %s" % restos(e))

        # A transfer that fails takes only its own job with it.
        cortado = pequenos[0]
        e.control("normal", {})
        e.control("fallos", {"descargaCortada": True, "sku": cortado["sku"]})
        os.remove(os.path.join(e.datos, "config.json"))
        for p in pequenos:
            shutil.rmtree(os.path.join(e.vst3Usuario, p["bundle"]))
        hechos = resumen(e.json("instalar", *skus, codigo=2))
        afirmar(not hechos[cortado["sku"]]["ok"], "el cortado se instaló: %s" % hechos[cortado["sku"]])
        for p in pequenos[1:]:
            afirmar(hechos[p["sku"]]["ok"] and version(e.vst3Usuario, p["bundle"]) == p["version"],
                    "%s se perdió con el cortado: %s" % (p["sku"], hechos[p["sku"]]))
        afirmar(restos(e) == [] or all(n.endswith(".parcial") or n.endswith(".validador") for n in restos(e)),
                "restos: %s" % restos(e))


def listado(*carpetas):
    """Every path under the folders, files with their size and modification time, to compare before and
    after (a folder's own time moves with the write check's probe, which leaves nothing)."""
    todo = []
    for carpeta in carpetas:
        for base, dirs, archivos in os.walk(carpeta):
            for n in sorted(dirs + archivos):
                ruta = os.path.join(base, n)
                st = os.lstat(ruta)
                todo.append((ruta, 0, 0) if n in dirs else (ruta, st.st_size, st.st_mtime_ns))
    return sorted(todo)


def masUnoMayor(v):
    partes = v.split(".")
    partes[0] = str(int(partes[0]) + 1)
    return ".".join(partes)


def retener(prefijo, servicio):
    """A held plug-in stays at its version through `actualizar` and shows so in lista; named, it is updated
    and let go; the hold survives a change of folder and is dropped by soltar and by desinstalar."""
    with Linea("retener", prefijo, servicio) as e:
        catalogo = e.catalogo()
        a, b = catalogo["plugins"][0], catalogo["plugins"][1]
        afirmar(all(r["ok"] for r in resumen(e.json("instalar", a["sku"], b["sku"])).values()), "instalar")
        for argumentos, codigo, texto in ((["retener"], 1, "Falta el sku"), (["retener", "no-existe"], 1, "No está en el catálogo"),
                                          (["retener", catalogo["plugins"][2]["sku"]], 1, "No está instalado"),
                                          (["soltar", a["sku"]], 0, "no estaba retenido")):
            r = e.orden(*argumentos)
            afirmar(r.returncode == codigo and texto in r.stdout + r.stderr, "%s: %d %s%s" % (argumentos, r.returncode,
                                                                                           r.stdout, r.stderr))
        afirmar(e.json("retener", a["sku"])[0] == {"sku": a["sku"], "retenida": a["version"]}, "retener --json")
        # A change of folder rewrites the configuration: the hold stays.
        afirmar(e.orden("carpeta", "usuario").returncode == 0, "carpeta usuario")
        for p in (a, b):
            e.control("publicar", {"sku": p["sku"], "version": masUnoMayor(p["version"]), "novedades": "Nueva."})
        filas = {f["sku"]: f for f in e.json("lista")[0]}
        afirmar(filas[a["sku"]]["estado"] == "retenido" and filas[a["sku"]]["retenida"] == a["version"] and
                filas[a["sku"]]["actualizable"] and filas[b["sku"]]["retenida"] is None, "lista: %s" % filas[a["sku"]])
        afirmar(any(a["sku"] in l and "retenido" in l for l in e.orden("lista").stdout.splitlines()), "lista en texto")
        hecho = resumen(e.json("actualizar"))
        afirmar(hecho[a["sku"]]["resultado"] == "retenido" and hecho[b["sku"]]["resultado"] == "actualizado",
                "actualizar: %s" % hecho)
        afirmar(version(e.vst3Usuario, a["bundle"]) == a["version"], "actualizó el retenido")
        r = e.orden("actualizar")
        afirmar(r.returncode == 0 and "retenido en la versión " + a["version"] in r.stdout, "actualizar: " + r.stdout)
        # Named, it is updated on purpose and no longer held.
        afirmar(resumen(e.json("actualizar", a["sku"]))[a["sku"]]["resultado"] == "actualizado", "actualizar SKU")
        afirmar(version(e.vst3Usuario, a["bundle"]) == masUnoMayor(a["version"]), "no se actualizó a propósito")
        afirmar({f["sku"]: f for f in e.json("lista")[0]}[a["sku"]]["retenida"] is None, "sigue retenido")
        # soltar and desinstalar end a hold.
        for fin in (["soltar", b["sku"]], ["desinstalar", b["sku"]]):
            e.json("retener", b["sku"])
            e.json(*fin)
            afirmar("retenidos" not in json.load(open(os.path.join(e.datos, "config.json"))), "%s: sigue" % fin)
        afirmar(json.load(open(os.path.join(e.datos, "config.json")))["modo"] == "usuario", "se perdió la carpeta")


def simular(prefijo, servicio):
    """--simular says each job and changes nothing on disk; usage and catalogue errors keep their codes."""
    with Linea("simular", prefijo, servicio) as e:
        catalogo = e.catalogo()
        a, b = catalogo["plugins"][0], catalogo["plugins"][1]
        afirmar(resumen(e.json("instalar", a["sku"]))[a["sku"]]["ok"], "instalar")
        e.control("publicar", {"sku": a["sku"], "version": masUnoMayor(a["version"]), "novedades": "Nueva."})
        nuevo = {p["sku"]: p for p in e.catalogo()["plugins"]}
        otra = e.carpeta("otra")
        casos = (
            (["instalar", b["sku"]], "Instalaría " + b["nombre"], {b["sku"]: ("instalar", b["tamano"], [e.vst3Usuario])}),
            (["actualizar"], "Actualizaría " + a["nombre"],
             {a["sku"]: ("actualizar", nuevo[a["sku"]]["tamano"], [e.vst3Usuario])}),
            (["desinstalar", a["sku"], b["sku"]], "Desinstalaría " + a["nombre"],
             {a["sku"]: ("desinstalar", 0, [e.vst3Usuario]), b["sku"]: ("desinstalar", 0, [])}),
            (["carpeta", otra, "--mover"], "Movería " + a["nombre"], {a["sku"]: ("mover", 0, [e.vst3Usuario, otra])}),
            # Nothing kept yet to go back to: the real run's sentence, and nothing done.
            (["revertir", a["sku"]], "No hay ninguna versión anterior guardada de " + a["nombre"],
             {a["sku"]: ("revertir", 0, [])}),
            (["desactivar", a["sku"]], "Desactivaría " + a["nombre"], {a["sku"]: ("desactivar", 0, [e.vst3Usuario])}),
        )
        antes = listado(e.casa, otra, e.trabajo)
        for argumentos, frase, esperado in casos:
            lineas = e.json(*argumentos, "--simular")
            final = lineas[-1]
            afirmar(final.get("simulado") is True and final["administrador"] is False, "%s: %s" % (argumentos, final))
            visto = {r["sku"]: (r["accion"], r["bytes"], r["carpetas"]) for r in final["resultados"]}
            afirmar(visto == esperado, "%s: %s, no %s" % (argumentos, visto, esperado))
            r = e.orden(*argumentos, "--simular")
            afirmar(r.returncode == 0 and frase in r.stdout, "%s: %d %s" % (argumentos, r.returncode, r.stdout))
            despues = listado(e.casa, otra, e.trabajo)
            afirmar(despues == antes, "%s --simular cambió el disco: %s" % (argumentos, set(despues) ^ set(antes)))
        for argumentos, codigo in ((["instalar", "no-existe"], 1), (["desinstalar"], 1)):
            r = e.orden(*argumentos, "--simular")
            afirmar(r.returncode == codigo, "%s: %d, no %d" % (argumentos, r.returncode, codigo))
        afirmar(e.orden("instalar", a["sku"], "--simular", api="http://127.0.0.1:%d" % sinPuerto()).returncode == 3,
                "sin catálogo")
        afirmar(listado(e.casa, otra, e.trabajo) == antes, "cambió el disco")


def exportar(prefijo, servicio):
    """One machine's set exported and installed into an empty home: same plug-ins, the held one held, each
    version that differs from the catalogue's told; skus from standard input; a hostile file refused."""
    with Linea("exportar", prefijo, servicio) as e:
        catalogo = e.catalogo()
        a, b, c = catalogo["plugins"][0], catalogo["plugins"][1], catalogo["plugins"][2]
        afirmar(all(r["ok"] for r in resumen(e.json("instalar", a["sku"], b["sku"])).values()), "instalar")
        e.json("retener", a["sku"])
        archivo = os.path.join(e.raiz, "juego.json")
        afirmar(e.orden("exportar", archivo).returncode == 0, "exportar")
        escrito = json.load(open(archivo))
        salida = json.loads(e.orden("exportar").stdout)
        afirmar(salida == escrito, "la salida y el archivo difieren")
        afirmar({(p["sku"], p["bundle"], p["version"], p["carpeta"], p["retenido"]) for p in escrito["plugins"]} ==
                {(a["sku"], a["bundle"], a["version"], "usuario", True),
                 (b["sku"], b["bundle"], b["version"], "usuario", False)}, "exportado: %s" % escrito)

    # Another machine, whose catalogue has moved on for one of them.
    with Linea("importar", prefijo, servicio) as f:
        f.control("publicar", {"sku": b["sku"], "version": masUnoMayor(b["version"]), "novedades": "Nueva."})
        archivo = os.path.join(f.raiz, "juego.json")
        with open(archivo, "w") as h:
            json.dump(escrito, h)
        r = f.orden("instalar", "--desde", archivo, "--simular")
        afirmar(r.returncode == 0 and "Retendría " + a["nombre"] in r.stdout and bundles(f.vst3Usuario) == [],
                "--desde --simular: %d %s" % (r.returncode, r.stdout))
        lineas = f.json("instalar", "--desde", archivo)
        diferencias = [l for l in lineas if l.get("diferencia")]
        afirmar(diferencias == [{"sku": b["sku"], "diferencia": True, "archivo": b["version"],
                                 "catalogo": masUnoMayor(b["version"])}], "diferencias: %s" % diferencias)
        afirmar(all(r["ok"] for r in resumen(lineas).values()) and set(resumen(lineas)) == {a["sku"], b["sku"]},
                "importar: %s" % lineas[-1])
        afirmar(sorted(bundles(f.vst3Usuario)) == sorted([a["bundle"], b["bundle"]]), "en disco: %s" %
                bundles(f.vst3Usuario))
        filas = {x["sku"]: x for x in f.json("lista")[0]}
        afirmar(filas[a["sku"]]["retenida"] == a["version"] and filas[b["sku"]]["retenida"] is None, "retenidos")
        # Skus from standard input, one a line, blanks and comments skipped.
        r = f.orden("instalar", "-", "--json", entrada="# los de siempre\n\n%s\n  %s  \n" % (a["sku"], c["sku"]))
        hecho = {x["sku"]: x for x in json.loads(r.stdout.splitlines()[-1])["resultados"]}
        afirmar(r.returncode == 0 and hecho[a["sku"]]["omitido"] and hecho[c["sku"]]["resultado"] == "instalado",
                "instalar -: %d %s" % (r.returncode, r.stdout))
        # A file from anywhere: each wrong shape is a sentence and nothing is done.
        malos = (("no es JSON válido", "{"), ("no es una lista de plugins", json.dumps({"plugins": []})),
                 ("más nueva", json.dumps({"formato": escrito["formato"], "version": 9, "plugins": []})),
                 ("no tiene un «sku» válido", json.dumps(dict(escrito, plugins=[{"sku": 7}]))),
                 ("no tiene un «sku» válido", json.dumps(dict(escrito, plugins=[{"sku": "a\nb"}]))),
                 ("de otro tipo", json.dumps(dict(escrito, plugins=[{"sku": a["sku"], "retenido": "sí"}]))),
                 ("no es JSON válido", "[" * 100000),
                 ("demasiado grande", " " * (5 << 20)))
        antes = listado(f.casa)
        for frase, cuerpo in malos:
            with open(archivo, "w") as h:
                h.write(cuerpo)
            r = f.orden("instalar", "--desde", archivo)
            afirmar(r.returncode == 1 and frase in r.stderr, "%s: %d %s" % (frase, r.returncode, r.stderr))
        afirmar(f.orden("instalar", "-", entrada="a\x01b\n").returncode == 1, "una línea con control")
        afirmar(f.orden("instalar", "--desde", os.path.join(f.raiz, "no-hay")).returncode == 1, "sin archivo")
        afirmar(listado(f.casa) == antes, "un archivo malo cambió algo")
        # A plug-in the catalogue no longer has is told and left out; the rest is installed, exit 2.
        with open(archivo, "w") as h:
            json.dump(dict(escrito, plugins=[{"sku": "retirado-ya", "version": "1.0"}, {"sku": c["sku"]}]), h)
        f.json("desinstalar", c["sku"])
        lineas = f.json("instalar", "--desde", archivo, codigo=2)
        afirmar({"sku": "retirado-ya", "diferencia": True, "archivo": "1.0", "catalogo": None} in lineas and
                resumen(lineas)[c["sku"]]["resultado"] == "instalado", "retirado: %s" % lineas)
        r = f.orden("instalar", "--desde", archivo)
        afirmar(r.returncode == 2 and "retirado-ya: no está en el catálogo" in r.stderr, "retirado: " + r.stderr)


def guardadas(e, bundle):
    """The versions the store keeps of a bundle, newest first."""
    carpeta = os.path.join(e.datos, "versiones", "guardadas", bundle)
    return [version(os.path.join(carpeta, n), bundle) for n in sorted(bundles(carpeta), key=int, reverse=True)]


def versiones(prefijo, servicio):
    """Update, then go back: the host loads the old version from the folder and the store keeps the newer;
    a plug-in turned off is out of the host's sight (and out of the updates) until it is turned on."""
    falta = faltaAnfitrion()
    if falta:
        print("SALTADA: " + falta)
        return SALTADA
    with Linea("versiones", prefijo, servicio) as e:
        p, nueva = pluginReal(e)
        sku, bundle, vieja = p["sku"], p["bundle"], p["version"]
        afirmar(resumen(e.json("instalar", sku))[sku]["ok"], "instalar " + sku)
        r = e.orden("revertir", sku)
        afirmar(r.returncode == 2 and "No hay ninguna versión anterior guardada" in r.stderr,
                "revertir sin nada guardado: %d %s" % (r.returncode, r.stderr))
        e.control("publicar", {"sku": sku, "version": nueva})
        afirmar(resumen(e.json("actualizar"))[sku]["ok"], "actualizar " + sku)
        afirmar(guardadas(e, bundle) == [vieja], "guardadas tras actualizar: %s" % guardadas(e, bundle))

        lineas = e.json("revertir", sku)
        hecho = resumen(lineas)[sku]
        afirmar(hecho["ok"] and hecho["resultado"] == "revertido", "revertir: %s" % hecho)
        afirmar(fasesDe(lineas, sku) == ["cola", "instalando", "listo"], "fases: %s" % fasesDe(lineas, sku))
        cargaSolo(e.vst3Usuario, {bundle: vieja})
        afirmar(guardadas(e, bundle) == [nueva], "guardadas tras revertir: %s" % guardadas(e, bundle))
        afirmar(bundles(e.vst3Usuario) == [bundle], "la carpeta tras revertir: %s" % bundles(e.vst3Usuario))
        # A version asked for that is not kept names those that are; the one left is reached by its number.
        r = e.orden("revertir", sku, "0.0.1")
        afirmar(r.returncode == 2 and nueva in r.stderr, "revertir a una versión no guardada: " + r.stderr)
        afirmar(resumen(e.json("revertir", sku, nueva))[sku]["ok"], "revertir a " + nueva)
        afirmar(version(e.vst3Usuario, bundle) == nueva and guardadas(e, bundle) == [vieja],
                "ida y vuelta: %s %s" % (version(e.vst3Usuario, bundle), guardadas(e, bundle)))
        historia = [(l["accion"], l["antes"], l["despues"]) for l in e.json("historial")[0]
                    if l["accion"] == "revertir" and l["bien"]]
        afirmar(historia == [("revertir", nueva, vieja), ("revertir", vieja, nueva)], "historial: %s" % historia)

        # A going back cut short leaves the kept bundle set aside in its entry: the next job puts it back.
        entrada = os.path.join(e.datos, "versiones", "guardadas", bundle)
        entrada = os.path.join(entrada, bundles(entrada)[0])
        os.rename(os.path.join(entrada, bundle), os.path.join(entrada, "%s.moviendo-%d" % (bundle, time.time() * 1000)))

        # Off: the host finds nothing, lista says so, an install waits; on: it loads again.
        afirmar(resumen(e.json("desactivar", sku))[sku]["ok"], "desactivar")
        afirmar(guardadas(e, bundle) == [vieja], "lo apartado en el almacén: %s" % bundles(entrada))
        cargaSolo(e.vst3Usuario, {})
        fila = [x for x in e.json("lista")[0] if x["sku"] == sku][0]
        afirmar(fila["estado"] == "desactivado" and fila["desactivado"], "lista: %s" % fila)
        r = e.orden("instalar", sku)
        afirmar(r.returncode == 2 and "desactivado" in r.stderr and bundles(e.vst3Usuario) == [],
                "instalar un plugin desactivado: %d %s" % (r.returncode, r.stderr))
        afirmar(resumen(e.json("desactivar", sku))[sku]["omitido"], "desactivar dos veces")
        afirmar(resumen(e.json("activar", sku))[sku]["ok"], "activar")
        cargaSolo(e.vst3Usuario, {bundle: nueva})
        afirmar(not os.path.exists(os.path.join(e.datos, "versiones", "desactivadas", bundle)),
                "quedó algo de lo desactivado")
        afirmar(restos(e) == [], "restos: %s" % restos(e))


def conSiguiente(e):
    """Every catalogue entry packed from a built bundle, with the later version the build made of it."""
    versiones = sorted(os.listdir(PLUGINS), key=lambda v: [int(x) for x in v.split(".")])
    reales = []
    for p in e.catalogo()["plugins"]:
        hechas = [v for v in versiones if os.path.isdir(os.path.join(PLUGINS, v, p["bundle"]))]
        if p["version"] in hechas and hechas[-1] != p["version"]:
            reales.append((p, hechas[hechas.index(p["version"]) + 1]))
    return reales


def tamano(carpeta):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(carpeta) for f in fs)


def versiones_limite(prefijo, servicio):
    """The store keeps the two newest replaced versions of a plug-in, and stays within the configured bound:
    past it the oldest kept version goes first."""
    falta = faltaAnfitrion()
    if falta:
        print("SALTADA: " + falta)
        return SALTADA
    with Linea("versiones_limite", prefijo, servicio) as e:
        c = e.catalogo()["plugins"][5]
        afirmar(resumen(e.json("instalar", c["sku"]))[c["sku"]]["ok"], "instalar " + c["sku"])
        hechas = [c["version"]]
        for _ in range(3):
            hechas.append(masUno(hechas[-1]))
            e.control("publicar", {"sku": c["sku"], "version": hechas[-1]})
            afirmar(resumen(e.json("actualizar", c["sku"]))[c["sku"]]["ok"], "actualizar a " + hechas[-1])
        afirmar(guardadas(e, c["bundle"]) == [hechas[2], hechas[1]], "las dos últimas: %s de %s" %
                (guardadas(e, c["bundle"]), hechas))
        afirmar(resumen(e.json("desinstalar", c["sku"]))[c["sku"]]["ok"], "desinstalar " + c["sku"])

        reales = conSiguiente(e)
        afirmar(len(reales) >= 2, "hacen falta dos plugins reales con una versión siguiente: %s" % reales)
        (a, nuevaA), (b, nuevaB) = reales[:2]
        afirmar(all(x["ok"] for x in resumen(e.json("instalar", a["sku"], b["sku"])).values()), "instalar")
        ta, tb = (tamano(os.path.join(e.vst3Usuario, x["bundle"])) for x in (a, b))
        limite = -(-max(ta, tb) // (1 << 20))
        afirmar(limite << 20 < ta + tb, "los plugins de prueba son demasiado chicos: %d %d" % (ta, tb))
        with open(os.path.join(e.datos, "config.json"), "w") as f:
            json.dump({"limiteDeVersionesMiB": limite}, f)
        e.control("publicar", {"sku": a["sku"], "version": nuevaA})
        afirmar(resumen(e.json("actualizar", a["sku"]))[a["sku"]]["ok"], "actualizar " + a["sku"])
        e.control("publicar", {"sku": b["sku"], "version": nuevaB})
        afirmar(resumen(e.json("actualizar", b["sku"]))[b["sku"]]["ok"], "actualizar " + b["sku"])
        afirmar(guardadas(e, a["bundle"]) == [] and guardadas(e, b["bundle"]) == [b["version"]],
                "con %d MiB: %s %s" % (limite, guardadas(e, a["bundle"]), guardadas(e, b["bundle"])))
        # The member stays when the folder is chosen again.
        afirmar(e.orden("carpeta", "usuario").returncode == 0, "carpeta usuario")
        with open(os.path.join(e.datos, "config.json")) as f:
            afirmar(json.load(f).get("limiteDeVersionesMiB") == limite, "se perdió el límite")


if __name__ == "__main__":
    ejecutar({f.__name__: f for f in (tabla, fallos, senal, turnos, carpeta_sistema, espejo, espejo_manipulado,
                                      espejo_consistente,
                                      espejo_medios, espejo_turnos, historial, anfitrion, enlaces, reanudar,
                                      restos_muertos, carpeta_que_falta, salida_json, senal_al_poner, retirado,
                                      retener, simular, exportar, caos, versiones, versiones_limite,
                                      versiones_equipo, a_la_vez)})
