#!/usr/bin/env python3
"""The installed program, end to end, as a user drives it. One case per run:
casos.py PREFIJO SERVICIO CASO. Screenshots of each step stay in the folder
named by VELMORAND_CAPTURAS when it is set."""

import hashlib
import json
import os
import pwd
import re
import subprocess
import time

import anfitrion
from escena import (SALTADA, Escena, Fallo, PedidosDeActivar, afirmar, arbol, ejecutar, esperar,
                    ponerPkexecDePrueba, programaNginx, propiedad, vivo)

USUARIO_DE_PRUEBA = "velmorand-prueba"
# The program's own version (from the build): the service offers it as the
# newest Center, so no update notice covers what a case reads.
VERSION = os.environ.get("VELMORAND_VERSION", "")


def regla(programa):
    """The sudo rule scripts/probar.d/programa.sh makes for this build's program."""
    return "/etc/sudoers.d/velmorand-programa-" + hashlib.sha256(programa.encode()).hexdigest()[:16]

# Where the row menu's entries fall below a row (a plug-in with release notes; "Mantener esta
# versión" and "Desactivar" lie between the two); with a kept version to go back to, one entry more
# stands before "Desinstalar".
REINSTALAR, DESINSTALAR, ENTRADA = 116, 236, 36
# The window's height the dialog coordinates below were taken at.
ALTO_DE_LA_VENTANA = 860
# The settings dialog: the two folder choices, the move box and the save button.
OPCION_SISTEMA, OPCION_USUARIO, OPCION_OTRA = (419, 280), (419, 369), (419, 458)
CASILLA_MOVER, GUARDAR = (404, 641), (920, 713)
# Without plug-ins to move the dialog has no move box: its save button stands higher.
GUARDAR_SIN_CASILLA = (920, 698)
BUSCAR_ACTUALIZACIONES, AJUSTES, CUENTA = (1139, 45), (1312, 45), (122, 794)


def version(carpeta, bundle):
    ruta = os.path.join(carpeta, bundle, "Contents", "Resources", "moduleinfo.json")
    try:
        with open(ruta, encoding="utf-8") as f:
            return json.load(f).get("Version")
    except (OSError, ValueError):
        return None


def bundles(carpeta):
    return sorted(os.listdir(carpeta)) if os.path.isdir(carpeta) else []


def restosDeTrabajo(e):
    # The single-instance lock and channel live in a sub-folder of their own.
    return [n for n in bundles(e.trabajo) if n != "(instancia)"]


def sinRestosDeTrabajo(e, salvo=()):
    """Only the single-instance files (and what salvo names) may stay in the work folder after a job."""
    restos = [n for n in restosDeTrabajo(e) if n not in salvo]
    afirmar(restos == [], "quedaron restos del trabajo en %s: %s" % (e.trabajo, restos))


def ponerBundle(carpeta, bundle, v):
    recursos = os.path.join(carpeta, bundle, "Contents", "Resources")
    os.makedirs(recursos, exist_ok=True)
    with open(os.path.join(recursos, "moduleinfo.json"), "w") as f:
        json.dump({"Name": bundle, "Version": v}, f)


def elegir(e, condicion, salvo=()):
    """The first plug-in of the service's catalogue that fits (tests follow the catalogue, whatever it holds)."""
    return next(p for p in e.catalogo()["plugins"] if condicion(p) and p["nombre"] not in salvo)


def conNotas(p):
    # Its row menu has the release-notes entry; its bundle lies at the top of the package.
    return bool(p.get("novedades") or p.get("video")) and not p.get("ruta") and not p.get("anteriores")


def masNueva(v):
    partes = [int(x) for x in v.split(".")]
    partes[0] += 1
    return ".".join(map(str, partes))


def busquedaDeUnaCategoria(e):
    """A search text that shows exactly the plug-ins of the first category, in order."""
    catalogo = e.catalogo()
    categoria = catalogo["categorias"][0]
    suyos = [p["nombre"] for p in catalogo["plugins"] if p["categoria"] == categoria]
    for n in range(3, len(categoria) + 1):
        t = categoria[:n].lower()
        if not t.isascii():
            break
        pasan = [p["nombre"] for p in catalogo["plugins"]
                 if t in " ".join(str(p.get(k, "")) for k in ("nombre", "descripcion", "categoria", "coleccion")).lower()]
        if pasan == suyos:
            return t, suyos
    raise Fallo("ninguna búsqueda muestra solo la categoría " + categoria)


def abrir(e, extra=None, api=None):
    """Starts the program and waits for the painted catalogue (the first row's button or mark)."""
    p = e.arrancar(extra, api)
    e.ventana()
    visto = []

    def pintado():
        # The banner and the notices come with the catalogue and push the list down.
        e.fila = e.herramientas(60) + 136
        visto.append(e.estadoDeFila())
        # Offline, the buttons that download show disabled.
        return visto[-1] in ("boton", "instalado", "apagado")

    try:
        esperar(pintado, 60, "")
    except Fallo:
        raise Fallo("no pasó a tiempo: el catálogo pintado (la primera fila en «%s»)" % visto[-1])
    return p


def instalarDesdeFila(e, p, carpeta, segundos=60):
    """Search, press the row's button, follow the row to "INSTALADO"."""
    nombre, bundle = p["nombre"], p["bundle"]
    e.mostrarSolo(nombre)
    e.esperarFila("boton", 30, "el botón de " + nombre)
    e.clic(1230, e.fila)
    vistos = []
    limite = time.monotonic() + segundos
    while True:
        c = e.captura()
        estado = e.estadoDeFila(c)
        if not vistos or vistos[-1] != estado:
            vistos.append(estado)
            e.captura("%s-%s" % (nombre.lower().replace(" ", "-"), estado))
        if estado == "instalado" and os.path.isdir(os.path.join(carpeta, bundle)):
            return vistos
        afirmar(estado != "error", "la instalación de %s falló (ver capturas)" % nombre)
        afirmar(time.monotonic() < limite, "%s no llegó a INSTALADO: %s" % (nombre, vistos))
        time.sleep(0.15)


def esperarSalida(p, segundos, que):
    try:
        return p.wait(timeout=segundos)
    except subprocess.TimeoutExpired:
        raise Fallo(que)


# ---------------------------------------------------------------------------


def primera_instalacion(prefijo, servicio):
    with Escena("primera_instalacion", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        p = elegir(e, conNotas)
        # Slow enough for the row's phases to be seen.
        e.control("fallos", {"descargaLenta": max(400000, int(p["tamano"]) // 3), "sku": p["sku"]})
        abrir(e)
        e.mostrarSolo(p["nombre"])
        e.esperarFila("boton", 30, "el catálogo con el botón «Instalar»")
        e.captura("catalogo")
        afirmar(bundles(e.vst3Usuario) == [], "ya había algo instalado")
        vistos = instalarDesdeFila(e, p, e.vst3Usuario)
        afirmar("progreso" in vistos, "la fila no mostró el avance: %s" % vistos)
        afirmar(version(e.vst3Usuario, p["bundle"]) == p["version"],
                "la versión instalada no es la del catálogo (%s)" % p["version"])
        afirmar(bundles(e.vst3Usuario) == [p["bundle"]], "hay otros bundles: %s" % bundles(e.vst3Usuario))
        esperar(lambda: e.toast() == "bien", 10, "el aviso de instalación")
        e.captura("instalado")
        sinRestosDeTrabajo(e)
        agente = e.control("estado").get("ultimoAgente", "")
        afirmar(agente.startswith("VelmorandCenter/"), "la descarga llegó al servicio como «%s»" % agente)
        with open(os.path.join(e.datos, "historial.jsonl")) as f:
            linea = json.loads(f.read().splitlines()[-1])
        afirmar((linea["origen"], linea["accion"], linea["sku"], linea["despues"], linea["bien"]) ==
                ("ventana", "instalar", p["sku"], p["version"], True), "el historial de la ventana: %s" % linea)


def reinstalar_desinstalar(prefijo, servicio):
    with Escena("reinstalar_desinstalar", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        p = elegir(e, conNotas)
        abrir(e)
        instalarDesdeFila(e, p, e.vst3Usuario)
        marca = os.path.join(e.vst3Usuario, p["bundle"], "marca")
        open(marca, "w").close()

        e.clicQueCambia(1301, e.fila, (1080, e.fila + 40, 200, 150), "el menú de la fila")
        e.captura("menu")
        e.clic(1150, e.fila + REINSTALAR)
        esperar(lambda: not os.path.exists(marca) and version(e.vst3Usuario, p["bundle"]) == p["version"], 30,
                "el bundle reinstalado")
        e.esperarFila("instalado", 30)
        esperar(lambda: e.toast() == "bien", 10, "el aviso de la reinstalación")
        e.captura("reinstalado")

        e.clicQueCambia(1301, e.fila, (1080, e.fila + 40, 200, 150), "el menú de la fila")
        e.clic(1152, e.fila + DESINSTALAR)
        esperar(lambda: bundles(e.vst3Usuario) == [], 30, "el bundle quitado")
        e.esperarFila("boton", 30, "el botón «Instalar» de nuevo")
        esperar(lambda: e.toast() == "neutro", 10, "el aviso de la desinstalación")
        e.captura("desinstalado")
        sinRestosDeTrabajo(e)


def actualizaciones(prefijo, servicio):
    with Escena("actualizaciones", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        p = elegir(e, conNotas)
        renombrado = elegir(e, lambda q: bool(q.get("anteriores")) and not q.get("ruta"), salvo=(p["nombre"],))
        viejo = renombrado["anteriores"][0]
        # A plug-in under the name it had before.
        ponerBundle(e.vst3Usuario, viejo, "0.1.0")
        abrir(e)
        instalarDesdeFila(e, p, e.vst3Usuario)
        # The former name is an update from the start.
        afirmar(e.pastilla(), "falta la cuenta de actualizaciones por el nombre anterior de " + renombrado["nombre"])
        nueva = masNueva(p["version"])
        e.control("publicar", {"sku": p["sku"], "version": nueva, "novedades": "Más rápido."})
        esperar(lambda: e.toast() is None, 15, "el aviso anterior quitado")
        e.clic(*BUSCAR_ACTUALIZACIONES)
        esperar(lambda: e.toast() == "neutro", 30, "el aviso con las actualizaciones")
        herr = e.herramientas()
        c = e.captura("hay-actualizaciones")
        afirmar(e.pastilla(c), "falta la cuenta de actualizaciones en la barra lateral")
        afirmar(herr > 300, "falta el aviso de actualizaciones sobre la lista")

        e.clic(*e.botonActualizarTodo())
        esperar(lambda: version(e.vst3Usuario, p["bundle"]) == nueva
                and version(e.vst3Usuario, renombrado["bundle"]) == renombrado["version"]
                and not os.path.exists(os.path.join(e.vst3Usuario, viejo)), 60,
                "%s %s y %s con su nombre nuevo" % (p["nombre"], nueva, renombrado["nombre"]))
        esperar(lambda: e.herramientas() < herr - 30, 30, "el aviso de actualizaciones quitado")
        c = e.captura("al-dia")
        afirmar(not e.pastilla(c), "la cuenta de actualizaciones sigue en la barra lateral")
        afirmar(bundles(e.vst3Usuario) == sorted([p["bundle"], renombrado["bundle"]]),
                "bundles inesperados: %s" % bundles(e.vst3Usuario))
        sinRestosDeTrabajo(e)


def mover(prefijo, servicio):
    with Escena("mover", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        a = elegir(e, conNotas)
        b = elegir(e, conNotas, salvo=(a["nombre"],))
        abrir(e)
        instalarDesdeFila(e, a, e.vst3Usuario)
        instalarDesdeFila(e, b, e.vst3Usuario)
        nombres = sorted([a["bundle"], b["bundle"]])

        for opcion, destino, origen in ((OPCION_SISTEMA, e.sistema, e.vst3Usuario),
                                        (OPCION_USUARIO, e.vst3Usuario, e.sistema)):
            esperar(lambda: e.toast() is None, 15, "el aviso anterior quitado")
            e.clicQueCambia(*AJUSTES, (400, 250, 560, 300), "el diálogo de configuración")
            e.clicQueCambia(*opcion, (390, 620, 400, 40), "la casilla de mover")
            e.clic(*CASILLA_MOVER)
            e.captura("ajustes-hacia-" + os.path.basename(destino))
            e.clic(*GUARDAR)
            esperar(lambda: bundles(destino) == nombres and bundles(origen) == [], 30,
                    "los bundles movidos a " + destino)
            esperar(lambda: e.toast() == "bien", 10, "el aviso de la mudanza")
            with open(os.path.join(e.datos, "config.json"), encoding="utf-8") as f:
                modo = json.load(f).get("modo")
            afirmar(modo == ("sistema" if destino == e.sistema else "usuario"), "config.json dice " + str(modo))
            time.sleep(0.8)
            e.captura("movidos-a-" + os.path.basename(destino))
            for n in nombres:
                afirmar(version(destino, n) is not None, n + " llegó sin su información")
        sinRestosDeTrabajo(e)


def comoUsuario(*orden):
    try:
        pwd.getpwnam(USUARIO_DE_PRUEBA)
    except KeyError:
        return False
    return subprocess.run(["setpriv", "--reuid", USUARIO_DE_PRUEBA, "--regid", USUARIO_DE_PRUEBA, "--init-groups",
                           *orden]).returncode == 0


def faltaParaElevar(prefijo):
    """Why the unprivileged user cannot gain root through the installed program here, or None."""
    if os.geteuid() != 0:
        return "hace falta root para cambiar al usuario " + USUARIO_DE_PRUEBA
    lista = os.environ.get("VELMORAND_CARPETAS_DEL_EQUIPO", "")
    if not lista.startswith("/") or lista.startswith("/etc/"):
        return ("esta compilación lee la lista del administrador en %s; configura con "
                "-DVELMORAND_CARPETAS_DEL_EQUIPO=<compilación>/equipo/carpetas" % lista)
    ejecutable = os.path.realpath(os.path.join(prefijo, "bin", "velmorand-center"))
    if not comoUsuario("test", "-x", ejecutable):
        # A build folder the user cannot reach (a checkout under /root): no
        # sudo rule may name a program outside the build folder.
        return "el usuario %s no llega a %s" % (USUARIO_DE_PRUEBA, ejecutable)
    try:
        pwd.getpwnam(USUARIO_DE_PRUEBA)
        with open(regla(ejecutable)) as f:
            texto = f.read()
    except (KeyError, OSError):
        texto = ""
    if ejecutable + " --velmorand-operaciones" not in texto:
        return ("falta el usuario %s o la regla %s para %s; ejecuta scripts/probar.d/programa.sh"
                % (USUARIO_DE_PRUEBA, regla(ejecutable), ejecutable))
    return None


def elevacion(prefijo, servicio):
    falta = faltaParaElevar(prefijo)
    if falta:
        print("SALTADA: " + falta)
        return SALTADA
    return elevacionComoUsuario(prefijo, servicio)


def ponerPkexec(e):
    """The stand-in for pkexec first on the program's PATH; answers the file that counts its prompts."""
    ponerPkexecDePrueba(e.bin)
    return os.path.join(e.casa, "permisos")


def elevacionComoUsuario(prefijo, servicio):
    with Escena("elevacion", prefijo, servicio, usuario=USUARIO_DE_PRUEBA) as e:
        pw = pwd.getpwnam(USUARIO_DE_PRUEBA)
        cuenta = ponerPkexec(e)
        # Installs go to the computer-wide folder, which this user cannot write.
        datos = e.datos
        for d in (os.path.join(e.config, "Velmorand"), datos):
            os.makedirs(d, exist_ok=True)
            os.chown(d, pw.pw_uid, pw.pw_gid)
        config = os.path.join(datos, "config.json")
        with open(config, "w") as f:
            json.dump({"modo": "sistema", "carpeta": "", "anteriores": []}, f)
        os.chown(config, pw.pw_uid, pw.pw_gid)
        e.control("center", {"version": VERSION})
        e.control("fallos", {"descargaLenta": 1500000})
        busqueda, nombres = busquedaDeUnaCategoria(e)
        primeros = [elegir(e, lambda q, n=n: q["nombre"] == n) for n in nombres[:3]]
        dos = sorted(q["bundle"] for q in primeros[:2])

        p = abrir(e, {"VELMORAND_CUENTA": cuenta})
        e.mostrarSolo(busqueda, filas=len(nombres))
        e.esperarFila("boton", 30, "el catálogo")
        # The first two rows of the category: the second is queued while the first downloads.
        e.clic(1230, e.fila)
        e.clic(1230, e.fila + 101)
        esperar(lambda: bundles(e.sistema) == dos, 60, "los dos bundles en la carpeta de la computadora")
        for b in dos:
            afirmar(os.stat(os.path.join(e.sistema, b)).st_uid == 0, b + " no es de root")
        with open(cuenta) as f:
            afirmar(f.read() == "1\n", "se pidió permiso más de una vez")
        esperar(lambda: e.estadoDeFila() == "instalado", 20, "las filas en INSTALADO")
        e.captura("dos-con-un-permiso")
        sinRestosDeTrabajo(e)
        e.cerrarVentana()
        esperarSalida(p, 20, "el programa no terminó al cerrar la ventana")

        abrir(e, {"VELMORAND_CUENTA": cuenta, "VELMORAND_PRUEBA_UAC": "cancelar"})
        tercero = primeros[2]
        e.mostrarSolo(tercero["nombre"])
        e.esperarFila("boton", 30, "el botón de " + tercero["nombre"])
        e.clic(1230, e.fila)
        e.esperarFila("error", 30, "la frase del permiso negado")
        e.captura("permiso-negado")
        afirmar(bundles(e.sistema) == dos, "%s se instaló sin permiso" % tercero["nombre"])
        sinRestosDeTrabajo(e)


def nombranA(ruta):
    """The processes whose arguments name ruta."""
    pids = []
    for entrada in os.listdir("/proc"):
        if entrada.isdigit():
            try:
                with open("/proc/%s/cmdline" % entrada, "rb") as f:
                    if ruta.encode() in f.read().split(b"\0"):
                        pids.append(int(entrada))
            except OSError:
                pass
    return pids


def cerrar_esperando_permiso(prefijo, servicio):
    """The window closed while an install waits for the administrator's consent: the program ends at once,
    the elevated copy, allowed later, installs alone, and the next start finds it done and nothing left."""
    falta = faltaParaElevar(prefijo)
    if falta:
        print("SALTADA: " + falta)
        return SALTADA
    with Escena("cerrar_esperando_permiso", prefijo, servicio, usuario=USUARIO_DE_PRUEBA) as e:
        pw = pwd.getpwnam(USUARIO_DE_PRUEBA)
        cuenta = os.path.join(e.casa, "permisos")
        permiso = os.path.join(e.raiz, "permiso-dado")
        ponerPkexecDePrueba(e.bin, permiso)
        for d in (os.path.join(e.config, "Velmorand"), e.datos):
            os.makedirs(d, exist_ok=True)
            os.chown(d, pw.pw_uid, pw.pw_gid)
        config = os.path.join(e.datos, "config.json")
        with open(config, "w") as f:
            json.dump({"modo": "sistema", "carpeta": "", "anteriores": []}, f)
        os.chown(config, pw.pw_uid, pw.pw_gid)
        e.control("center", {"version": VERSION})
        q = elegir(e, lambda q: True)

        p = abrir(e, {"VELMORAND_CUENTA": cuenta})
        e.mostrarSolo(q["nombre"])
        e.esperarFila("boton", 30, "el botón de " + q["nombre"])
        e.clic(1230, e.fila)
        esperar(lambda: os.path.exists(cuenta), 60, "el aviso de permiso")
        planes = [os.path.join(e.trabajo, n) for n in restosDeTrabajo(e) if re.fullmatch(r"plan-\d+\.json", n)]
        afirmar(len(planes) == 1 and nombranA(planes[0]), "el plan que espera el permiso: %s" % planes)
        e.captura("esperando-permiso")
        inicio = time.monotonic()
        e.cerrarVentana()
        esperarSalida(p, 10, "el programa no terminó al cerrar la ventana mientras esperaba el permiso")
        cerrado = time.monotonic() - inicio
        afirmar(bundles(e.sistema) == [] and os.path.exists(planes[0]),
                "sin permiso aún: %s, plan %s" % (bundles(e.sistema), os.path.exists(planes[0])))

        # Allowed after the program has gone, the copy installs alone and ends.
        open(permiso, "w").close()
        esperar(lambda: bundles(e.sistema) == [q["bundle"]], 60, "el bundle puesto por la copia elevada")
        esperar(lambda: nombranA(planes[0]) == [], 30, "la copia elevada terminada")
        afirmar(version(e.sistema, q["bundle"]) == q["version"] and
                os.stat(os.path.join(e.sistema, q["bundle"])).st_uid == 0, "lo que puso la copia elevada")

        p = abrir(e, {"VELMORAND_CUENTA": cuenta})
        e.mostrarSolo(q["nombre"])
        e.esperarFila("instalado", 30, q["nombre"] + " instalado")
        sinRestosDeTrabajo(e)
        e.cerrarVentana()
        esperarSalida(p, 20, "el programa no terminó al cerrar la ventana")
        print("Cerrado en %.2f s mientras esperaba el permiso" % cerrado)


def descarga_fallida(prefijo, servicio):
    with Escena("descarga_fallida", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        p = elegir(e, conNotas)
        abrir(e)
        instalarDesdeFila(e, p, e.vst3Usuario)
        nueva = masNueva(p["version"])
        e.control("publicar", {"sku": p["sku"], "version": nueva, "novedades": "Más rápido."})
        sha = next(q["sha256"] for q in e.catalogo()["plugins"] if q["sku"] == p["sku"])
        parcial = ("nuevo-%s.parcial" % sha, "nuevo-%s.validador" % sha)
        for nombre, fallo in (("cortada", {"descargaCortada": True}),
                              ("digesto", {"descargaCortada": False, "digestoErroneo": True})):
            # Slow enough for the row to show the transfer before the failure.
            e.control("fallos", dict(fallo, sku=p["sku"], descargaLenta=max(400000, int(p["tamano"]) // 3)))
            e.clic(*BUSCAR_ACTUALIZACIONES)
            esperar(lambda: e.herramientas() > 300, 30, "la actualización")
            e.mostrarSolo(p["nombre"])
            esperar(lambda: e.estadoDeFila() in ("boton", "error"), 30, "el botón «Actualizar»")
            # Under a failure's sentence the button sits a little lower.
            e.clic(1225, e.fila + 8)
            # A digest the signed list does not name is refused before any download.
            if fallo.get("descargaCortada"):
                e.esperarFila("progreso", 30, "la descarga en curso")
            e.esperarFila("error", 60, "la frase del fallo en la fila")
            e.captura("fallo-" + nombre)
            afirmar(version(e.vst3Usuario, p["bundle"]) == p["version"], "la versión anterior no quedó instalada")
            afirmar(bundles(e.vst3Usuario) == [p["bundle"]], "restos en la carpeta: %s" % bundles(e.vst3Usuario))
            # A cut transfer keeps its bytes, tied to the package's digest, for
            # the next try to go on from; bytes that fail the digest are deleted
            # (the cut's part of the real package stays for its next try).
            if fallo.get("descargaCortada"):
                afirmar(all(n in restosDeTrabajo(e) for n in parcial), "no quedó el parcial: %s" % restosDeTrabajo(e))
            sinRestosDeTrabajo(e, salvo=parcial)


# ---- what a DAW finds: the test host on the folders the program fills ----

# The bundles the build made, as VERSION/NAME.vst3 (the service packs them).
PLUGINS = os.environ.get("VELMORAND_PLUGINS", "")


def faltaAnfitrion():
    if not (anfitrion.ANFITRION and os.access(anfitrion.ANFITRION, os.X_OK) and os.path.isdir(PLUGINS)):
        return "esta compilación no tiene el anfitrión de prueba ni los plugins de demostración"
    return None


def pluginReal(e, salvo=()):
    """A catalogue entry packed from a built bundle, with the later version the build made of it."""
    versiones = sorted(os.listdir(PLUGINS), key=lambda v: [int(x) for x in v.split(".")])
    for p in e.catalogo()["plugins"]:
        hechas = [v for v in versiones if os.path.isdir(os.path.join(PLUGINS, v, p["bundle"]))]
        if conNotas(p) and p["version"] in hechas and hechas[-1] != p["version"] and p["nombre"] not in salvo:
            return p, hechas[hechas.index(p["version"]) + 1]
    raise Fallo("el catálogo no tiene ningún plugin real con una versión siguiente construida")


def cargaSolo(carpeta, esperado, usuario=None, pantalla=None):
    """The test host, run on the folder, creates exactly these bundles at these
    versions, each processing a block; nothing else is there."""
    try:
        vistos = anfitrion.escanear(carpeta, usuario, pantalla)
    except (RuntimeError, ValueError) as error:
        raise Fallo(str(error))
    cargados = {p["bundle"]: p["version"] for p in vistos
                if p["seCrea"] and p["procesa"] and p["pico"] > 0.1 and p["fabricante"] == "Velmorand"}
    afirmar(cargados == esperado and len(vistos) == len(esperado),
            "en %s el anfitrión%s esperaba %s y vio %s" % (carpeta, " como " + usuario if usuario else "",
                                                           esperado, vistos))


def usuarioParaAnfitrion():
    """The unprivileged test user when it exists and can run the host."""
    try:
        pwd.getpwnam(USUARIO_DE_PRUEBA)
    except KeyError:
        return None
    return USUARIO_DE_PRUEBA if os.geteuid() == 0 and comoUsuario("test", "-x", anfitrion.ANFITRION) else None


def actualizarDesdeFila(e, p):
    """Looks for updates and presses "Actualizar todo" with only the plug-in's row shown
    (the row's own button moves with a failure's sentence above it)."""
    esperar(lambda: e.toast() is None, 15, "el aviso anterior quitado")
    e.clic(*BUSCAR_ACTUALIZACIONES)
    esperar(lambda: e.herramientas() > 300, 30, "la actualización")
    e.mostrarSolo(p["nombre"])
    esperar(lambda: e.estadoDeFila() in ("boton", "error"), 30, "el botón «Actualizar»")
    e.clic(*e.botonActualizarTodo())


def esperarActualizado(e, p, carpeta, nueva):
    """The new version in the folder, the updates notice gone and the row (which moved up with it) installed."""
    herr = e.herr
    esperar(lambda: version(carpeta, p["bundle"]) == nueva, 60, "%s %s instalado" % (p["nombre"], nueva))
    esperar(lambda: e.herramientas() < herr - 30, 30, "el aviso de actualizaciones quitado")
    e.fila = e.herr + 136
    e.esperarFila("instalado", 30)


def desinstalarDesdeFila(e, carpeta, conVersionGuardada=False):
    e.clicQueCambia(1301, e.fila, (1080, e.fila + 40, 200, 150), "el menú de la fila")
    e.clic(1152, e.fila + DESINSTALAR + (ENTRADA if conVersionGuardada else 0))
    esperar(lambda: bundles(carpeta) == [], 60, "el bundle quitado de " + carpeta)
    e.esperarFila("boton", 30, "el botón «Instalar» de nuevo")


def anfitrion_carga_lo_instalado(prefijo, servicio):
    falta = faltaAnfitrion()
    if falta:
        print("SALTADA: " + falta)
        return SALTADA
    usuario = usuarioParaAnfitrion()
    if usuario is None:
        print("Sin el usuario %s: el anfitrión corre solo como %s" % (USUARIO_DE_PRUEBA, pwd.getpwuid(os.geteuid())[0]))
    with Escena("anfitrion_carga_lo_instalado", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        p, nueva = pluginReal(e)
        bundle = p["bundle"]
        abrir(e)
        instalarDesdeFila(e, p, e.vst3Usuario)
        cargaSolo(e.vst3Usuario, {bundle: p["version"]})
        if usuario:
            cargaSolo(e.vst3Usuario, {bundle: p["version"]}, usuario)

        # The next version's package arrives with one byte of its module changed: it does not
        # match its digest, so it is refused and the old bundle stays and loads.
        e.control("publicar", {"sku": p["sku"], "version": nueva, "novedades": "Más rápido."})
        e.control("fallos", {"moduloEstropeado": True, "sku": p["sku"]})
        actualizarDesdeFila(e, p)
        e.esperarFila("error", 60, "la frase del digesto erróneo en la fila")
        e.captura("digesto-erroneo")
        cargaSolo(e.vst3Usuario, {bundle: p["version"]})

        e.control("normal", {})
        actualizarDesdeFila(e, p)
        esperarActualizado(e, p, e.vst3Usuario, nueva)
        e.captura("actualizado")
        cargaSolo(e.vst3Usuario, {bundle: nueva})
        if usuario:
            cargaSolo(e.vst3Usuario, {bundle: nueva}, usuario)

        # The version it replaced is kept: the menu offers to go back to it.
        desinstalarDesdeFila(e, e.vst3Usuario, conVersionGuardada=True)
        cargaSolo(e.vst3Usuario, {})
        sinRestosDeTrabajo(e)


def anfitrion_tras_mover_al_equipo(prefijo, servicio):
    falta = faltaAnfitrion() or faltaParaElevar(prefijo)
    if not falta and not comoUsuario("test", "-x", anfitrion.ANFITRION):
        falta = "el usuario %s no llega a %s" % (USUARIO_DE_PRUEBA, anfitrion.ANFITRION)
    if falta:
        print("SALTADA: " + falta)
        return SALTADA
    with Escena("anfitrion_tras_mover_al_equipo", prefijo, servicio, usuario=USUARIO_DE_PRUEBA,
                casaDelUsuario=True) as e:
        cuenta = ponerPkexec(e)
        e.control("center", {"version": VERSION})
        p, nueva = pluginReal(e)
        bundle = p["bundle"]
        abrir(e, {"VELMORAND_CUENTA": cuenta})
        instalarDesdeFila(e, p, e.vst3Usuario)
        cargaSolo(e.vst3Usuario, {bundle: p["version"]}, USUARIO_DE_PRUEBA)

        e.control("publicar", {"sku": p["sku"], "version": nueva, "novedades": "Más rápido."})
        actualizarDesdeFila(e, p)
        esperarActualizado(e, p, e.vst3Usuario, nueva)
        cargaSolo(e.vst3Usuario, {bundle: nueva}, USUARIO_DE_PRUEBA)

        # To the computer-wide folder, which this user cannot write: through the elevated copy.
        esperar(lambda: e.toast() is None, 15, "el aviso anterior quitado")
        e.clicQueCambia(*AJUSTES, (400, 250, 560, 300), "el diálogo de configuración")
        e.clicQueCambia(*OPCION_SISTEMA, (390, 620, 400, 40), "la casilla de mover")
        e.clic(*CASILLA_MOVER)
        e.clic(*GUARDAR)
        esperar(lambda: bundles(e.sistema) == [bundle] and bundles(e.vst3Usuario) == [], 60,
                "el bundle movido a " + e.sistema)
        afirmar(os.stat(os.path.join(e.sistema, bundle)).st_uid == 0, bundle + " no es de root")
        esperar(lambda: e.toast() == "bien", 10, "el aviso de la mudanza")
        e.captura("movido-al-equipo")
        # The modes root's copy set serve a user who did not install, and root.
        for quien in (USUARIO_DE_PRUEBA, None):
            cargaSolo(e.sistema, {bundle: nueva}, quien)
            cargaSolo(e.vst3Usuario, {}, quien)

        esperar(lambda: e.toast() is None, 15, "el aviso anterior quitado")
        e.mostrarSolo(p["nombre"])
        e.esperarFila("instalado", 30)
        desinstalarDesdeFila(e, e.sistema)
        cargaSolo(e.sistema, {}, USUARIO_DE_PRUEBA)
        sinRestosDeTrabajo(e)


def codigoDelBuzon(e, correo):
    texto = e.control("buzon")
    codigos = [m.group(1) for linea in str(texto).splitlines() if correo in linea
               for m in [re.search(r"(\d{6})\s*$", linea)] if m]
    return codigos[-1] if codigos else None


def sesiones(e):
    try:
        with open(os.path.join(e.datosServicio, "sesiones.json")) as f:
            datos = json.load(f)
    except (OSError, ValueError):
        return 0
    return len(datos.get("sesiones", []) if isinstance(datos, dict) else datos)


def sesion(prefijo, servicio):
    with Escena("sesion", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        archivo = os.path.join(e.datos, "sesion.bin")
        p = abrir(e)
        e.herramientas()
        e.clicQueCambia(*CUENTA, (450, 300, 500, 200), "el diálogo para entrar")
        e.escribir("demo@velmorand.com")
        e.teclas("Tab")
        e.escribir("velmorand-demo")
        e.teclas("Return")
        esperar(lambda: os.path.exists(archivo), 20, "sesion.bin tras entrar con la contraseña")
        esperar(lambda: e.toast() == "bien", 10, "el saludo")
        e.captura("con-contrasena")
        afirmar(b"velmorand" not in open(archivo, "rb").read(), "sesion.bin guarda el correo a la vista")
        afirmar(sesiones(e) == 1, "el servicio no abrió una sesión")
        afirmar(e.conSesion(), "el botón de la cuenta no muestra a quien entró")

        e.cerrarVentana()
        esperarSalida(p, 20, "el programa no terminó al cerrar la ventana")
        p = abrir(e)
        e.herramientas()
        esperar(e.conSesion, 20, "tras reiniciar, el botón de la cuenta con quien entró")
        e.captura("sigue-dentro")
        # Signed in: the account button opens "Mi cuenta", whose button signs out.
        e.clicQueCambia(*CUENTA, (450, 300, 500, 200), "el diálogo de la cuenta")
        e.captura("mi-cuenta")
        e.teclas("Escape")
        afirmar(os.path.exists(archivo), "la sesión no sobrevivió al reinicio")

        # Signed out through the service, then in again with a mailed code.
        e.control("caducar", {})
        e.clic(*BUSCAR_ACTUALIZACIONES)
        esperar(lambda: not os.path.exists(archivo), 20, "sesion.bin borrado al vencer la sesión")
        esperar(lambda: e.toast() == "mal", 10, "el aviso de la sesión vencida")
        e.captura("sesion-vencida")
        afirmar(not e.conSesion(), "el botón de la cuenta sigue con la sesión vencida")
        afirmar(sesiones(e) == 0, "el servicio aún tiene la sesión")

        esperar(lambda: e.toast() is None, 15, "el aviso anterior quitado")
        e.clicQueCambia(*CUENTA, (450, 300, 500, 200), "el diálogo para entrar")
        e.clicQueCambia(662, 326, (480, 380, 420, 120), "la entrada con código")  # "Con un código por mail"
        e.clic(682, 407)  # the address field
        e.escribir("demo@velmorand.com")
        antes = e.muestra(480, 400, 420, 200)
        e.teclas("Return")
        codigo = esperar(lambda: codigoDelBuzon(e, "demo@velmorand.com"), 20, "el código en el buzón")
        # The code's field shows (and takes the keys) once the request is answered.
        esperar(lambda: e.muestra(480, 400, 420, 200) != antes, 15, "el campo del código")
        time.sleep(0.2)
        e.escribir(codigo)
        e.teclas("Return")
        esperar(lambda: os.path.exists(archivo), 20, "sesion.bin tras entrar con el código")
        esperar(lambda: e.toast() == "bien", 10, "el saludo")
        e.captura("con-codigo")
        afirmar(e.conSesion() and sesiones(e) == 1, "no quedó dentro con el código")


def sin_conexion(prefijo, servicio):
    with Escena("sin_conexion", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        q = elegir(e, conNotas)
        p = abrir(e)
        instalarDesdeFila(e, q, e.vst3Usuario)
        time.sleep(1)
        e.cerrarVentana()
        esperarSalida(p, 20, "el programa no terminó al cerrar la ventana")

        # Nothing listens on port 9 of the loopback.
        primero = abrir(e, api="http://127.0.0.1:9")
        e.mostrarSolo(q["nombre"])
        e.esperarFila("instalado", 30, q["nombre"] + " instalado, de la copia del catálogo")
        c = e.captura("sin-conexion")
        afirmar(e.avisoRojo(c), "falta el aviso rojo de sin conexión")
        # What needs the service stays in its place, disabled.
        otro = elegir(e, conNotas, salvo=(q["nombre"],))
        e.mostrarSolo(otro["nombre"])
        e.esperarFila("apagado", 15, "«Instalar» de %s apagado sin conexión" % otro["nombre"])
        e.captura("instalar-apagado")

        # Something covers the window; a second start brings the first forward.
        tapa = subprocess.Popen(["xmessage", "-geometry", "1600x1000+0+0", "-bg", "white", "tapa"],
                                env={"DISPLAY": e.display, "PATH": "/usr/bin:/bin"})
        e.procesos.append(tapa)
        esperar(lambda: e.captura().cuenta((255, 255, 255), e.x, e.y, e.ancho, e.alto, 3, 8) > 10000, 10,
                "la ventana tapada")
        pedidos = PedidosDeActivar(e.display)
        segundo = e.arrancar(api="http://127.0.0.1:9")
        afirmar(esperarSalida(segundo, 20, "la segunda copia no terminó") == 0, "la segunda copia falló")
        afirmar(pedidos.esperar(int(e.idVentana), 10), "la primera ventana no pidió pasar al frente")
        pedidos.cerrar()
        esperar(lambda: e.captura().cuenta((255, 255, 255), e.x, e.y, e.ancho, e.alto, 3, 8) < 1000, 10,
                "la primera ventana al frente")
        e.captura("al-frente")
        afirmar(primero.poll() is None, "la primera copia terminó")
        afirmar(len(e.ventanas()) == 1, "hay más de una ventana")


def cerrar_en_descarga(prefijo, servicio):
    with Escena("cerrar_en_descarga", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        q = elegir(e, conNotas)
        e.control("fallos", {"descargaLenta": 100000, "sku": q["sku"]})
        p = abrir(e)
        e.mostrarSolo(q["nombre"])
        e.esperarFila("boton", 30, "el botón de " + q["nombre"])
        e.clic(1230, e.fila)
        esperar(lambda: e.estadoDeFila() == "progreso" and restosDeTrabajo(e) != [],
                30, "la descarga en curso")
        e.captura("descargando")
        procesos = arbol(p.pid)
        afirmar(len(procesos) >= 3, "faltan la vista o los procesos de WebKit: %s" % procesos)
        inicio = time.monotonic()
        e.cerrarVentana()
        esperarSalida(p, 10, "el programa no terminó al cerrar la ventana")
        esperar(lambda: not any(vivo(q) for q in procesos), 10, "todos los procesos terminados")
        print("Cerrado en %.2f s con %d procesos" % (time.monotonic() - inicio, len(procesos)))

        e.control("normal", {})
        e.control("center", {"version": VERSION})
        abrir(e)
        e.mostrarSolo(q["nombre"])
        e.esperarFila("boton", 30, q["nombre"] + " sin instalar")
        afirmar(bundles(e.vst3Usuario) == [], "quedó un bundle a medias: %s" % bundles(e.vst3Usuario))
        e.captura("despues")
        print("En la carpeta de trabajo quedó:", restosDeTrabajo(e))


def cancelar_descarga(prefijo, servicio):
    """"Cancelar" on a downloading row: the folder as it was, the partial package kept, and the next
    install asks only for the rest of it."""
    with Escena("cancelar_descarga", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        q = elegir(e, conNotas)
        tamano = int(q["tamano"])
        e.control("fallos", {"descargaLenta": max(100000, tamano // 10), "sku": q["sku"]})
        abrir(e)
        e.mostrarSolo(q["nombre"])
        e.esperarFila("boton", 30, "el botón de " + q["nombre"])
        e.clic(1230, e.fila)
        parcial = lambda: [n for n in restosDeTrabajo(e) if n.endswith(".parcial")]
        esperar(lambda: e.estadoDeFila() == "progreso" and parcial() and
                os.path.getsize(os.path.join(e.trabajo, parcial()[0])) > 0, 30, "la descarga en curso")
        e.captura("descargando")
        # "Cancelar" stands where "Instalar" stood, at the status cell's end.
        e.clic(1240, e.fila)
        e.esperarFila("boton", 15, "el botón «Instalar» otra vez tras cancelar")
        e.captura("cancelada")
        afirmar(bundles(e.vst3Usuario) == [], "la carpeta de plugins cambió: %s" % bundles(e.vst3Usuario))
        afirmar(len(parcial()) == 1, "no quedó la descarga a medias: %s" % restosDeTrabajo(e))
        guardado = os.path.getsize(os.path.join(e.trabajo, parcial()[0]))
        afirmar(0 < guardado < tamano, "la descarga a medias tiene %d de %d bytes" % (guardado, tamano))

        e.control("normal", {})
        antes = e.control("estado")["bytesServidos"]
        instalarDesdeFila(e, q, e.vst3Usuario)
        servidos = e.control("estado")["bytesServidos"] - antes
        afirmar(servidos <= tamano - guardado, "se volvieron a pedir %d bytes de %d (%d ya estaban)" %
                (servidos, tamano, guardado))
        print("Reanudada: %d de %d bytes pedidos de nuevo" % (servidos, tamano))
        sinRestosDeTrabajo(e)


def distintos(a, b, region, e):
    """How many pixels of the region (page coordinates) differ between two screenshots."""
    x, y, ancho, alto = region
    n = 0
    for yy in range(e.y + y, e.y + y + alto):
        for xx in range(e.x + x, e.x + x + ancho):
            if a.pixel(xx, yy) != b.pixel(xx, yy):
                n += 1
    return n


def pixelesDelIcono(prefijo, tamano):
    """The drawn icon of that size, as the ARGB numbers of _NET_WM_ICON."""
    png = os.path.join(prefijo, "share", "icons", "hicolor", "%dx%d" % (tamano, tamano), "apps", "velmorand-center.png")
    crudo = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True, timeout=30).stdout
    return [(crudo[i + 3] << 24) | (crudo[i] << 16) | (crudo[i + 1] << 8) | crudo[i + 2] for i in range(0, len(crudo), 4)]


def mismosPixeles(a, b):
    """ARGB pixels alike once premultiplied, as a window manager draws them (the
    program keeps its pictures premultiplied, one step off at most)."""
    def pre(p):
        alfa = (p >> 24) & 0xFF
        return [alfa] + [((p >> k) & 0xFF) * alfa // 255 for k in (16, 8, 0)]
    return a is not None and len(a) == len(b) and all(
        abs(x - y) <= 1 for p, q in zip(a, b) for x, y in zip(pre(p), pre(q)))


def iconosDeVentana(valores):
    """_NET_WM_ICON split into {size: pixels}."""
    # Xlib hands format 32 over as signed longs.
    valores = [v & 0xFFFFFFFF for v in valores]
    iconos, i = {}, 0
    while i + 2 <= len(valores):
        ancho, alto = valores[i], valores[i + 1]
        iconos[ancho] = valores[i + 2 : i + 2 + ancho * alto]
        i += 2 + ancho * alto
    return iconos


def extremoDelBuscador(e, c):
    """The right end of the focused search box, inside its border (page coordinates):
    found by the top edge's focus colour, the longest amber run of the tool row."""
    mejor = None
    for y in range(e.herr - 6, e.herr + 12):
        xs = [x for x in range(600, e.ancho) if
              (lambda p: p[0] > 180 and 90 < p[1] < 170 and p[2] < 90)(c.pixel(e.x + x, e.y + y))]
        if len(xs) > 100 and (mejor is None or len(xs) > mejor[2]):
            mejor = (y, xs[-1], len(xs))
    afirmar(mejor is not None, "no se ve el borde del buscador con el foco")
    arriba, derecha, _ = mejor
    return (derecha - 36, arriba + 6, 36, 24)


def ayudas(e):
    """The web view's popup windows on screen: tooltips, and the editing menu."""
    r = subprocess.run(["xwininfo", "-display", e.display, "-root", "-children"], capture_output=True, text=True,
                       timeout=20).stdout
    # The view's unmapped group leader is listed too, at its fixed 10x10.
    return [l for l in r.splitlines() if '("velmorand-vista"' in l and " 10x10+" not in l]


def escritorio(prefijo, servicio):
    """The real window under a window manager: no browser menu, the icon and
    class a dock matches, the page's minimum size, the shortcuts."""
    with Escena("escritorio", prefijo, servicio, gestor=True) as e:
        e.control("center", {"version": VERSION})
        p = elegir(e, conNotas)
        programa = abrir(e)
        ventana = int(e.idVentana)

        # The emblem in every size the build draws, and the class the desktop entry names.
        iconos = iconosDeVentana(propiedad(e.display, ventana, "_NET_WM_ICON"))
        for tamano in (16, 32, 48, 64, 128, 256):
            afirmar(mismosPixeles(iconos.get(tamano), pixelesDelIcono(prefijo, tamano)),
                    "el icono de %d px de la ventana no es el emblema (tamaños: %s)" % (tamano, sorted(iconos)))
        with open(os.path.join(prefijo, "share", "applications", "velmorand-center.desktop"), encoding="utf-8") as f:
            clase = [l.split("=", 1)[1].strip() for l in f if l.startswith("StartupWMClass=")]
        afirmar(clase and '"%s"' % clase[0] in e.xprop("-id", str(ventana), "WM_CLASS"),
                "StartupWMClass %s no es la clase de la ventana: %s" % (clase, e.xprop("-id", str(ventana), "WM_CLASS")))

        # A tooltip goes with the click that opens a menu or a dialog, and does
        # not come back over it when the pointer moves a little.
        for que, (x, y) in (("el menú de la fila", (1301, e.fila)), ("la configuración", AJUSTES)):
            e.xdotool("mousemove", str(e.x + x), str(e.y + y))
            esperar(lambda: ayudas(e), 10, "la ayuda del botón de " + que)
            e.clic(x, y)
            time.sleep(0.5)
            e.xdotool("mousemove", str(e.x + x + 2), str(e.y + y + 1))
            time.sleep(2)
            e.captura("sin-ayuda-sobre-" + que.split()[-1])
            afirmar(not ayudas(e), "la ayuda sigue sobre " + que)
            e.teclas("Escape")
            time.sleep(0.5)

        # A right-click on a row and on the empty list shows nothing and keeps
        # the search and the view as they were.
        e.mostrarSolo(p["nombre"])
        e.clic(700, e.fila + 400)  # the search box lets go of the focus (no caret blinking)
        pagina = (0, 0, e.ancho, e.alto)
        # On the thumbnail, which has no tooltip to come and go.
        for nombre, (x, y) in (("fila", (350, e.fila)), ("vacio", (700, e.fila + 400))):
            e.xdotool("mousemove", str(e.x + x), str(e.y + y))
            time.sleep(0.8)
            antes = e.captura("antes-clic-derecho-" + nombre)
            e.clicDerecho(x, y)
            time.sleep(1.5)
            despues = e.captura("clic-derecho-" + nombre)
            n = distintos(antes, despues, pagina, e)
            afirmar(n < 50, "el clic derecho en %s cambió %d píxeles (un menú)" % (nombre, n))
        # In a text field the editing entries remain.
        e.xdotool("mousemove", str(e.x + 865), str(e.y + e.herr + 15))
        time.sleep(0.8)
        antes = e.captura("antes-menu-del-buscador")
        e.clicDerecho(865, e.herr + 15)
        esperar(lambda: distintos(antes, e.captura(), (800, e.herr, 400, 300), e) > 3000, 10,
                "el menú de edición del buscador")
        e.captura("menu-del-buscador")
        # Cut, copy, paste and select all: about 110 pixels high; the engine's own
        # editing menu is some 185.
        altos = [int(m.group(1)) for m in (re.search(r" \d+x(\d+)\+", l) for l in ayudas(e)) if m]
        afirmar(altos and max(altos) < 150, "el menú de edición tiene %s píxeles de alto" % altos)
        e.teclas("Escape")
        esperar(lambda: distintos(antes, e.captura(), (800, e.herr + 60, 400, 240), e) < 50, 10,
                "el menú de edición cerrado")

        # Ctrl+F puts the cursor in the search box from anywhere in the page.
        e.clic(700, e.fila + 400)
        e.teclas("ctrl+f")
        e.teclas("ctrl+a", "BackSpace")
        time.sleep(0.5)  # the focused border's transition
        vacio = e.captura("buscador-vacio")
        e.escribir("zzzz")
        esperar(lambda: e.hay((7, 8, 10), 700, e.fila - 20, 40, 40, minimo=1500, tolerancia=3), 10,
                "la lista vacía por la búsqueda escrita tras Ctrl+F")
        escrito = e.captura("ctrl-f")
        # The field's right end stays bare once it holds text: no clear glyph of the engine's own.
        extremo = extremoDelBuscador(e, escrito)
        n = distintos(vacio, escrito, extremo, e)
        afirmar(n < 20, "al escribir en el buscador aparecieron %d píxeles en su extremo %s" % (n, extremo))
        # There is no reload: the search typed stays through F5 and Ctrl+R.
        e.teclas("F5")
        e.teclas("ctrl+r")
        time.sleep(2)
        afirmar(e.hay((7, 8, 10), 700, e.fila - 20, 40, 40, minimo=1500, tolerancia=3)
                and e.herramientas(5) == e.herr, "F5 o Ctrl+R recargaron la página")
        e.teclas("ctrl+a", "BackSpace")

        # At its smallest the window still gives the page its own minimum.
        e.xdotool("windowsize", str(ventana), "600", "400")
        time.sleep(2)
        g = e.geometria()
        e.captura("minima")
        afirmar(g[2] >= 1100 and g[3] >= 700, "la página queda en %dx%d, menos que 1100x700" % (g[2], g[3]))

        # Ctrl+Q closes the program as closing the window does.
        e.clic(560, 40)  # the header, beside the title
        e.teclas("ctrl+q")
        afirmar(esperarSalida(programa, 20, "Ctrl+Q no cerró el programa") == 0, "el programa terminó con error")


def dialogo_de_carpeta(prefijo, servicio):
    """The folder dialog is tied to the window, the page waits for it, and its
    answer reaches the settings dialog that asked."""
    with Escena("dialogo_de_carpeta", prefijo, servicio, gestor=True) as e:
        e.control("center", {"version": VERSION})
        elegida = e.carpeta("Audio/Plugins VST3")
        abrir(e)
        principal = int(e.idVentana)
        e.clicQueCambia(*AJUSTES, (400, 250, 560, 300), "el diálogo de configuración")
        e.clic(*OPCION_OTRA)  # with no folder chosen yet, the folder dialog opens
        dialogo = esperar(lambda: e.xdotool("search", "--onlyvisible", "--name", "^Elige la carpeta"), 20,
                          "el diálogo de carpetas")
        dialogo = int(dialogo.split()[0])
        time.sleep(1)
        c = e.captura("dialogo-de-carpetas")
        # Dark, as the program: few of its pixels are the light theme's background or white.
        g = dict(v.split("=") for v in e.xdotool("getwindowgeometry", "--shell", str(dialogo)).split())
        x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        claros = c.cuenta((248, 248, 248), x, y, w, h, 10, paso=4)
        afirmar(claros < (w // 4) * (h // 4) // 5, "el diálogo de carpetas es claro: %d de %d puntos"
                % (claros, (w // 4) * (h // 4)))
        afirmar(propiedad(e.display, dialogo, "WM_TRANSIENT_FOR") == [principal],
                "el diálogo de carpetas no es transitorio de la ventana: %s"
                % propiedad(e.display, dialogo, "WM_TRANSIENT_FOR"))
        # It speaks Spanish, and opens in the nearest existing folder of the
        # install folder, which is not made yet.
        afirmar(not os.path.exists(e.vst3Usuario), "la carpeta de instalación ya existe")
        pid = propiedad(e.display, dialogo, "_NET_WM_PID")
        afirmar(pid, "el diálogo de carpetas no dice su proceso")
        with open("/proc/%d/environ" % pid[0], "rb") as f:
            entorno = f.read().split(b"\0")
        with open("/proc/%d/cmdline" % pid[0], "rb") as f:
            orden = f.read().split(b"\0")
        afirmar(b"LANGUAGE=es" in entorno, "el diálogo de carpetas no va en español: %s"
                % [v for v in entorno if v.startswith((b"LANG", b"LC_"))])
        afirmar(("--filename=" + e.casa + "/").encode() in orden, "el diálogo no empieza en %s: %s" % (e.casa, orden))

        # A click on the page behind and Escape there change nothing while it is open.
        e.clic(100, 500)
        time.sleep(0.5)
        e.teclas("Escape")
        time.sleep(0.5)
        e.xdotool("windowactivate", "--sync", str(dialogo))
        time.sleep(0.3)
        # The dialog takes a typed path; Enter chooses it.
        e.teclas("ctrl+l")
        time.sleep(0.3)
        e.escribir(elegida + "/")
        time.sleep(0.5)
        e.teclas("Return")
        esperar(lambda: not e.xdotool("search", "--onlyvisible", "--name", "^Elige la carpeta"), 20,
                "el diálogo de carpetas cerrado")
        time.sleep(0.8)
        e.captura("carpeta-elegida")
        # The dialog is centred in the window, whose height the manager may
        # have trimmed to the screen: its buttons move by half the difference.
        e.geometria()
        e.clic(GUARDAR_SIN_CASILLA[0], GUARDAR_SIN_CASILLA[1] - (ALTO_DE_LA_VENTANA - e.alto) // 2)
        config = os.path.join(e.datos, "config.json")

        def guardada():
            try:
                with open(config, encoding="utf-8") as f:
                    c = json.load(f)
            except (OSError, ValueError):
                return None
            return c if c.get("modo") == "otra" else None
        c = esperar(guardada, 15, "la carpeta elegida guardada desde el diálogo que la pidió")
        afirmar(c.get("carpeta") == elegida, "se guardó %s en lugar de %s" % (c.get("carpeta"), elegida))


def junto_a_la_linea(prefijo, servicio):
    """A command-line install while the window installs another: both end well, one after the other on disk."""
    with Escena("junto_a_la_linea", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        q = elegir(e, conNotas)
        otro = elegir(e, lambda p: p["sku"] != q["sku"])
        e.control("fallos", {"descargaLenta": 400000, "sku": q["sku"]})
        abrir(e)
        e.mostrarSolo(q["nombre"])
        e.esperarFila("boton", 30, "el botón de " + q["nombre"])
        e.clic(1230, e.fila)
        esperar(lambda: "(motor)" in restosDeTrabajo(e), 30, "el trabajo de la ventana con el candado del motor")
        entorno = e.entorno()
        del entorno["DISPLAY"]
        linea = subprocess.run([e.ejecutable, "instalar", otro["sku"]], env=entorno, capture_output=True, text=True,
                               timeout=120)
        afirmar(linea.returncode == 0, "la línea de órdenes terminó con %d: %s" % (linea.returncode, linea.stderr))
        afirmar("Esperando a que termine otro trabajo…" in linea.stderr, "no esperó: " + linea.stderr)
        e.esperarFila("instalado", 60, q["nombre"] + " instalado por la ventana")
        e.captura("los-dos")
        primero, segundo = (os.path.join(e.vst3Usuario, p["bundle"]) for p in (q, otro))
        afirmar(version(e.vst3Usuario, q["bundle"]) == q["version"] and
                version(e.vst3Usuario, otro["bundle"]) == otro["version"], "faltan: %s" % bundles(e.vst3Usuario))
        afirmar(os.stat(primero).st_mtime <= os.stat(segundo).st_mtime, "los dos trabajos a la vez en la carpeta")
        sinRestosDeTrabajo(e)


def la_linea_cambia_la_ventana(prefijo, servicio):
    """A command-line install while the window is open and idle: its row shows it installed, with no focus change."""
    with Escena("la_linea_cambia_la_ventana", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        q = elegir(e, conNotas)
        abrir(e)
        e.mostrarSolo(q["nombre"])
        e.esperarFila("boton", 30, "el botón de " + q["nombre"])
        entorno = e.entorno()
        del entorno["DISPLAY"]
        linea = subprocess.run([e.ejecutable, "instalar", q["sku"]], env=entorno, capture_output=True, text=True,
                               timeout=120)
        afirmar(linea.returncode == 0, "la línea de órdenes terminó con %d: %s" % (linea.returncode, linea.stderr))
        e.esperarFila("instalado", 10, q["nombre"] + " instalado por la línea de órdenes, visto en la ventana")
        e.captura("instalado-por-la-linea")


def espejo_en_la_ventana(prefijo, servicio):
    """The window against a mirror that nginx serves: the catalogue is painted and a row installs from it."""
    with Escena("espejo_en_la_ventana", prefijo, servicio) as e:
        if programaNginx() is None:
            print("SALTADA: falta nginx (scripts/preparar.sh lo instala)")
            return SALTADA
        e.control("center", {"version": VERSION})
        carpeta = os.path.join(e.raiz, "espejo")
        entorno = e.entorno()
        del entorno["DISPLAY"]
        copia = subprocess.run([e.ejecutable, "espejo", carpeta], env=entorno, capture_output=True, text=True,
                               timeout=120)
        afirmar(copia.returncode == 0, "espejo: %d %s" % (copia.returncode, copia.stderr))
        p = elegir(e, conNotas)
        _, api = e.nginx(carpeta)
        abrir(e, api=api)
        instalarDesdeFila(e, p, e.vst3Usuario)
        afirmar(version(e.vst3Usuario, p["bundle"]) == p["version"], "no se instaló desde el espejo")
        with open(os.path.join(e.raiz, "nginx", "access.log")) as f:
            pedidos = f.read()
        afirmar("GET /v1/center/catalogo" in pedidos and "GET /v1/descargas/" + p["archivo"] in pedidos,
                "la ventana no usó el espejo")



def retenido_en_la_ventana(prefijo, servicio):
    """A plug-in held from the command line keeps its version through the window's "Actualizar todo" and
    leaves the count of updates; the other one is updated."""
    with Escena("retenido_en_la_ventana", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        p = elegir(e, conNotas)
        q = elegir(e, conNotas, salvo=(p["nombre"],))
        for x in (p, q):
            ponerBundle(e.vst3Usuario, x["bundle"], "0.1.0")
        entorno = e.entorno()
        del entorno["DISPLAY"]
        r = subprocess.run([e.ejecutable, "retener", p["sku"]], env=entorno, capture_output=True, text=True,
                           timeout=120)
        afirmar(r.returncode == 0, "retener: %d %s" % (r.returncode, r.stderr))
        abrir(e)
        esperar(lambda: e.pastilla(), 30, "la cuenta de actualizaciones")
        e.clic(*e.botonActualizarTodo())
        esperar(lambda: version(e.vst3Usuario, q["bundle"]) == q["version"], 60, q["nombre"] + " actualizado")
        # Held, it does not count: the count goes once the other is done.
        esperar(lambda: not e.pastilla(e.captura()), 30, "la cuenta de actualizaciones quitada")
        afirmar(version(e.vst3Usuario, p["bundle"]) == "0.1.0", p["nombre"] + " se actualizó estando retenido")


def busDeAccesibilidad(e):
    """A session bus of the case's own with the accessibility bus on it; its address."""
    lanzador = "/usr/libexec/at-spi-bus-launcher"
    if not os.access(lanzador, os.X_OK):
        return None
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    e.procesos.append(bus)
    direccion = bus.stdout.readline().strip()
    entorno = {"DBUS_SESSION_BUS_ADDRESS": direccion, "DISPLAY": e.display, "PATH": "/usr/bin:/bin"}
    e.procesos.append(subprocess.Popen([lanzador, "--launch-immediately"], env=entorno,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return entorno


def accesible(prefijo, servicio):
    """The window as a screen reader finds it, walking from the AT-SPI desktop:
    the application and its window named "Velmorand Center", the window the
    application's child, and under it the toolbar's buttons and each row's
    "Instalar …" button by the plug-in's name."""
    with Escena("accesible", prefijo, servicio) as e:
        e.control("center", {"version": VERSION})
        entorno = busDeAccesibilidad(e)
        if entorno is None:
            print("SALTADA: no hay at-spi-bus-launcher")
            return SALTADA
        abrir(e, extra={"DBUS_SESSION_BUS_ADDRESS": entorno["DBUS_SESSION_BUS_ADDRESS"], "NO_AT_BRIDGE": "0"})
        esperados = set("Instalar " + p["nombre"] for p in e.catalogo()["plugins"])
        visto = []

        def encontrado():
            r = subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "accesible.py")],
                               env=entorno, capture_output=True, text=True, timeout=60)
            if r.returncode == SALTADA:
                raise Saltar(r.stdout.strip())
            visto[:] = [json.loads(r.stdout)] if r.returncode == 0 else [r.stderr]
            apps = [a for a in visto[0] if a["nombre"] == "Velmorand Center"] if r.returncode == 0 else []
            ventanas = [v for a in apps for v in a["ventanas"] if v["nombre"] == "Velmorand Center"]
            # The rows the list draws, each by its plug-in's name, and the toolbar's buttons.
            return any(v["indice"] == 0 and {"Configuración", "Buscar actualizaciones"} <= set(v["botones"]) and
                       set(b for b in v["botones"] if b.startswith("Instalar ")) == esperados
                       for v in ventanas)

        try:
            esperar(encontrado, 60, "")
        except Saltar as s:
            print("SALTADA: " + str(s))
            return SALTADA
        except Fallo:
            raise Fallo("desde el escritorio de AT-SPI no se llega a la ventana con %s: %s" % (esperados, visto))


class Saltar(Exception):
    pass


if __name__ == "__main__":
    ejecutar({f.__name__: f for f in (primera_instalacion, reinstalar_desinstalar, actualizaciones, mover,
                                      elevacion, descarga_fallida, sesion, sin_conexion, cerrar_en_descarga,
                                      cancelar_descarga, la_linea_cambia_la_ventana,
                                      junto_a_la_linea, espejo_en_la_ventana, anfitrion_carga_lo_instalado,
                                      anfitrion_tras_mover_al_equipo, escritorio, dialogo_de_carpeta,
                                      retenido_en_la_ventana, accesible,
                                      cerrar_esperando_permiso)})
