#!/usr/bin/env python3
"""Start-up and memory of the installed program: the time from start to the
painted catalogue (the rows' buttons on screen) and, at rest, the resident
memory (RSS and PSS) of the program with its helper and WebKit's processes.
bench/programa.py PREFIJO [VECES]"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "programa"))
import escena  # noqa: E402


def memoria(pid):
    """RSS and PSS (KiB) of each process of the tree, by name."""
    partes = []
    for q in escena.arbol(pid):
        try:
            with open("/proc/%d/comm" % q) as f:
                nombre = f.read().strip()
            rss = pss = 0
            with open("/proc/%d/smaps_rollup" % q) as f:
                for linea in f:
                    campos = linea.split()
                    if campos[0] == "Rss:":
                        rss = int(campos[1])
                    elif campos[0] == "Pss:":
                        pss = int(campos[1])
            partes.append((nombre, rss, pss))
        except OSError:
            pass
    return partes


def main():
    prefijo = os.path.abspath(sys.argv[1])
    veces = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    tiempos, medidas = [], []
    for _ in range(veces):
        with escena.Escena("banco", prefijo, os.path.join(prefijo, "bin", "velmorand-servicio")) as e:
            e.control("center", {"version": os.environ.get("VELMORAND_VERSION", "")})
            inicio = time.monotonic()
            p = e.arrancar()
            e.ventana()
            # The list is painted when the first row's amber button shows.
            e.herr = e.herramientas()
            e.fila = e.herr + 136
            escena.esperar(lambda: e.estadoDeFila() == "boton", 60, "el catálogo pintado")
            tiempos.append(time.monotonic() - inicio)
            time.sleep(5)  # at rest
            medidas.append(memoria(p.pid))
            e.cerrarVentana()
            p.wait(timeout=20)
    print("Arranque hasta el catálogo pintado: mediana %.2f s (mín %.2f, máx %.2f, %d veces)"
          % (statistics.median(tiempos), min(tiempos), max(tiempos), veces))
    partes = medidas[-1]
    print("Memoria en reposo, %d procesos: RSS %.1f MiB, PSS %.1f MiB"
          % (len(partes), sum(p[1] for p in partes) / 1024, sum(p[2] for p in partes) / 1024))
    for nombre, rss, pss in partes:
        print("  %-18s RSS %7.1f MiB  PSS %7.1f MiB" % (nombre, rss / 1024, pss / 1024))


if __name__ == "__main__":
    main()
