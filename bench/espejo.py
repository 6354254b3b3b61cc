#!/usr/bin/env python3
"""The mirror over many small files: a source of N packages and N pictures
served by nginx with the repository's mirror rules, copied by `espejo` into an
empty folder, then again with nothing changed (the record spares every read),
then with --verificar (every package read again). Prints the wall time of each
run and the bytes it read back.
bench/espejo.py PREFIJO [N]"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

aqui = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(aqui, "..", "tests", "programa"))
import escena  # noqa: E402


def main():
    prefijo = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    raiz = tempfile.mkdtemp(prefix="velmorand-banco-espejo-")
    os.chmod(raiz, 0o755)  # nginx's workers read it as another user
    try:
        fuente = os.path.join(raiz, "fuente")
        plugins = []
        for i in range(n):
            paquete = os.urandom(64 * 1024)
            nombre = "p%03d" % i
            for ruta, datos in (("%s/%s-1.0.0.zip" % (nombre, nombre), paquete),
                                ("imagenes/%s.png" % nombre, os.urandom(8 * 1024))):
                destino = os.path.join(fuente, "v1", "descargas", *ruta.split("/"))
                os.makedirs(os.path.dirname(destino), exist_ok=True)
                with open(destino, "wb") as f:
                    f.write(datos)
            plugins.append({"sku": nombre, "nombre": nombre, "bundle": nombre + ".vst3", "version": "1.0.0",
                            "archivo": "%s/%s-1.0.0.zip" % (nombre, nombre), "imagen": "imagenes/%s.png" % nombre,
                            "sha256": hashlib.sha256(paquete).hexdigest(), "tamano": len(paquete)})
        os.makedirs(os.path.join(fuente, "v1", "center"))
        with open(os.path.join(fuente, "v1", "center", "catalogo"), "w") as f:
            json.dump({"plugins": plugins, "categorias": []}, f)

        nginx = os.path.join(raiz, "nginx")
        os.makedirs(os.path.join(nginx, "tmp"))
        puerto = escena.sinPuerto()
        with open(os.path.join(nginx, "nginx.conf"), "w") as f:
            f.write(escena.NGINX.format(raiz=nginx, puerto=puerto, espejo=fuente, reglas=os.path.realpath(
                os.path.join(aqui, "..", "espejo", "velmorand-espejo.conf"))))
        servidor = subprocess.Popen([escena.programaNginx(), "-p", nginx, "-c", os.path.join(nginx, "nginx.conf")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        api = "http://127.0.0.1:%d" % puerto

        def responde():
            try:
                with urllib.request.urlopen(api + "/v1/center/catalogo", timeout=2):
                    return True
            except OSError:
                return False

        try:
            escena.esperar(responde, 15, "nginx")
            copia = os.path.join(raiz, "copia")
            entorno = dict(os.environ, VELMORAND_API=api, HOME=raiz, XDG_RUNTIME_DIR=raiz, LANG="C.UTF-8")
            entorno.pop("DISPLAY", None)
            for que, extra in (("primera copia", []), ("sin cambios", []), ("--verificar", ["--verificar"])):
                inicio = time.monotonic()
                r = subprocess.run([os.path.join(prefijo, "bin", "velmorand-center"), "espejo", copia, "--json",
                                    *extra], env=entorno, capture_output=True, text=True, timeout=600)
                segundos = time.monotonic() - inicio
                total = json.loads(r.stdout.splitlines()[-1])
                print("%-14s %6.2f s  copiados %4d  ya estaban %4d  leídos %9d bytes  código %d" % (
                    que, segundos, total["descargados"], total["presentes"], total["leidos"], r.returncode))
        finally:
            servidor.terminate()
            servidor.wait(timeout=10)
    finally:
        shutil.rmtree(raiz, ignore_errors=True)


if __name__ == "__main__":
    main()
