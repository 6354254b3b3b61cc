#!/usr/bin/env python3
"""Start-up and memory of the installed program against the floor, in one run
on one X server and one service: the time from start to the painted catalogue
(the first row's amber button on screen) and, at rest, the memory (RSS and PSS
summed over the process tree), first of the program (with its helper and
WebKit's processes), then of WebKitGTK's bare browser (MiniBrowser, with
compositing off as the helper's policy has it) showing the same page saved as
static HTML (bench/pagina-estatica.mjs) beside web/'s style and pictures.
Prints both and the ratios (ours ÷ the floor).
bench/programa.py PREFIJO [VECES]"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

aqui = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(aqui, "..", "tests", "programa"))
import escena  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def memoria(pid):
    """RSS, PSS, private and anonymous memory (KiB) of each process of the tree,
    by name. PSS shares a library's pages among every process on the machine
    that maps it (other WebKit programs too), so it moves with whatever else
    runs; the private part is this process's alone, and the anonymous part
    (heaps, no file) does not depend on other programs at all."""
    partes = []
    for q in escena.arbol(pid):
        try:
            with open("/proc/%d/comm" % q) as f:
                nombre = f.read().strip()
            rss = pss = propia = anonima = 0
            with open("/proc/%d/smaps_rollup" % q) as f:
                for linea in f:
                    campos = linea.split()
                    if campos[0] == "Rss:":
                        rss = int(campos[1])
                    elif campos[0] == "Pss:":
                        pss = int(campos[1])
                    elif campos[0] in ("Private_Clean:", "Private_Dirty:"):
                        propia += int(campos[1])
                    elif campos[0] == "Anonymous:":
                        anonima = int(campos[1])
            partes.append((nombre, rss, pss, propia, anonima))
        except OSError:
            pass
    return partes


def pintada(e):
    """Waits for the first row's amber button, reading just the screen's parts
    that show it (the tool row's column, then the row's status cell) straight
    from the X server, a few milliseconds apart; answers the time it came,
    half-way between the last read without it and the first with it, and
    leaves the tool row's top in e.herr. The tool row is looked for each time:
    found while the page is still being laid out, its first place may not be
    its last."""
    limite = time.monotonic() + 60
    antes = None
    while True:
        t = time.monotonic()
        herr = e.herramientasEn(e.lector.region(e.x + 315, e.y + 100, 1, 600))
        if herr is not None:
            e.herr, e.fila = herr, herr + 136
            x, y, ancho, alto = e.celda()
            celda = e.lector.region(e.x + x, e.y + y, ancho, alto)
            # A sparse look for the button's amber first, so that each read
            # stays short; the cell's whole reading only once it is there.
            ambar = celda.cuenta(escena.AMBAR, e.x + x, e.y + y, ancho, alto, 60, 4)
            if ambar >= 20 and e.estadoDeFila(celda) == "boton":
                return t if antes is None else (antes + t) / 2
        if t > limite:
            raise escena.Fallo("no pasó a tiempo: el catálogo pintado")
        antes = t
        # The X server draws the windows too: it is left some room between reads.
        time.sleep(0.003)


def programa(e):
    inicio = time.monotonic()
    p = e.arrancar()
    geometria = e.ventana()
    t = pintada(e) - inicio
    time.sleep(5)  # at rest
    m = memoria(p.pid)
    filas = e.muestra(0, e.herr, geometria[2], 420)
    e.cerrarVentana()
    p.wait(timeout=20)
    return t, m, geometria, filas


def minibrowser(e, pagina, geometria):
    entorno = e.entorno({"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
    inicio = time.monotonic()
    p = subprocess.Popen([MINIBROWSER, "file://" + pagina], env=entorno, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    e.programas.append(p)
    e.ventana()
    # The program's width; taller by the browser's own bar.
    e.xdotool("windowsize", e.idVentana, str(geometria[2]), str(geometria[3] + 60))
    e.geometria()
    t = pintada(e) - inicio
    time.sleep(5)
    m = memoria(p.pid)
    filas = e.muestra(0, e.herr, geometria[2], 420)
    p.terminate()
    p.wait(timeout=20)
    return t, m, filas


def resumen(nombre, tiempos, medidas):
    """Prints the times and the memory (median of the runs' sums, and the last run by process); answers the
    PSS and the anonymous memory."""
    suma = lambda k: statistics.median(sum(x[k] for x in m) / 1024 for m in medidas)
    pss = suma(2)
    print("%s: arranque hasta el catálogo pintado mediana %.2f s (mín %.2f, máx %.2f, %d veces); "
          "en reposo %d procesos, RSS %.1f MiB, PSS %.1f MiB, propia %.1f MiB, anónima %.1f MiB (medianas)"
          % (nombre, statistics.median(tiempos), min(tiempos), max(tiempos), len(tiempos), len(medidas[-1]), suma(1), pss,
             suma(3), suma(4)))
    for n, r, p, u, a in medidas[-1]:
        print("  %-18s RSS %7.1f MiB  PSS %7.1f MiB  propia %7.1f MiB  anónima %7.1f MiB"
              % (n, r / 1024, p / 1024, u / 1024, a / 1024))
    return pss, suma(4)


def main():
    prefijo = os.path.abspath(sys.argv[1])
    veces = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    nuestros, piso = [], []
    with escena.Escena("banco", prefijo, os.path.join(prefijo, "bin", "velmorand-servicio")) as e:
        e.lector = escena.LectorDePantalla(e.display)
        e.control("center", {"version": os.environ.get("VELMORAND_VERSION", "")})
        carpeta = tempfile.mkdtemp(prefix="velmorand-estatica-")
        for vez in range(veces):
            nuestros.append(programa(e))
            if vez == 0:
                g = nuestros[0][2]
                subprocess.run(["node", os.path.join(aqui, "pagina-estatica.mjs"), e.api, carpeta, str(g[2]), str(g[3]),
                                os.environ.get("VELMORAND_VERSION", "")], check=True)
            piso.append(minibrowser(e, os.path.join(carpeta, "index.html"), nuestros[0][2]))
        subprocess.run(["rm", "-rf", carpeta])
        e.lector.cerrar()
    print("Ventana %d×%d" % nuestros[0][2][2:])
    pssNuestro, anonimaNuestra = resumen("Velmorand Center", [x[0] for x in nuestros], [x[1] for x in nuestros])
    pssPiso, anonimaPiso = resumen("MiniBrowser con la página estática", [x[0] for x in piso], [x[1] for x in piso])
    a, b = nuestros[-1][3], piso[-1][2]
    iguales = sum(1 for x, y in zip(a, b) if x == y) / max(1, min(len(a), len(b)))
    print("Píxeles de las filas iguales en los dos: %.1f %%" % (100 * iguales))
    tn = statistics.median(x[0] for x in nuestros)
    tp = statistics.median(x[0] for x in piso)
    # Each round starts the program, then the floor, one after the other: the
    # median of the rounds' own ratios is not moved by a host whose speed
    # drifts during the run, as the ratio of the two medians can be.
    porVuelta = statistics.median(x[0] / y[0] for x, y in zip(nuestros, piso))
    print("Razones (nuestro ÷ piso): arranque %.2f (objetivo ≤ 1.05; mediana de las vueltas %.2f), PSS %.2f "
          "(objetivo ≤ 1.08), memoria anónima %.2f" % (tn / tp, porVuelta, pssNuestro / pssPiso,
                                                     anonimaNuestra / anonimaPiso))


if __name__ == "__main__":
    main()
