#!/usr/bin/env python3
"""The installed command line timed end to end against the tools a user would
otherwise reach for, everything served by nginx on loopback. Each round runs
ours and the peer one after the other (the order alternating between rounds);
the figure is the median over rounds of peer time / our time, so above 1 we
are faster. Usage: lineadeordenes.py PREFIJO [RONDAS] [--largo]

PREFIJO is an installed tree (cmake --install). --largo adds the update of
20 packages of 20 MiB from a server that gives each connection 10 MB/s."""

import hashlib
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile


def puertoLibre():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def escribir(ruta, datos):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, "wb") as f:
        f.write(datos)


def paquete(ruta, bundle, version, tamano):
    """A zip holding one bundle folder with its module information and a binary of `tamano` bytes."""
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with zipfile.ZipFile(ruta, "w", zipfile.ZIP_STORED) as z:
        z.writestr(bundle + "/Contents/Resources/moduleinfo.json",
                   json.dumps({"Name": bundle[:-5], "Version": version}))
        z.writestr(bundle + "/Contents/x86_64-linux/" + bundle[:-5] + ".so", os.urandom(tamano))
    with open(ruta, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def firmar(datos):
    """The Ed25519 signature of the development key (the seed kept in the repository)."""
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servicio",
                           "clave-de-desarrollo.semilla")) as f:
        semilla = bytes.fromhex(f.read().strip())
    return Ed25519PrivateKey.from_private_bytes(semilla).sign(datos)


def instalado(vst3, bundle, version):
    escribir(os.path.join(vst3, bundle, "Contents", "Resources", "moduleinfo.json"),
             json.dumps({"Name": bundle[:-5], "Version": version}).encode())


class Banco:
    def __init__(self, prefijo):
        self.programa = os.path.join(prefijo, "bin", "velmorand-center")
        self.raiz = tempfile.mkdtemp(prefix="velmorand-banco-")
        os.chmod(self.raiz, 0o755)
        self.web = os.path.join(self.raiz, "web")
        self.casa = os.path.join(self.raiz, "casa")
        self.vst3 = os.path.join(self.casa, ".vst3")
        os.makedirs(self.vst3)
        self.puerto = puertoLibre()
        self.nginx = None

    def api(self, conjunto, lento=False):
        return "http://127.0.0.1:%d/%s%s" % (self.puerto, "lento/" if lento else "", conjunto)

    def arrancarNginx(self):
        conf = os.path.join(self.raiz, "nginx.conf")
        usuario = "user root;\n" if os.geteuid() == 0 else ""
        with open(conf, "w") as f:
            f.write(usuario + """worker_processes 4;
daemon off;
pid %(r)s/nginx.pid;
error_log %(r)s/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 30;
  default_type application/octet-stream;
  client_body_temp_path %(r)s/tmp; proxy_temp_path %(r)s/tmp; fastcgi_temp_path %(r)s/tmp;
  uwsgi_temp_path %(r)s/tmp; scgi_temp_path %(r)s/tmp;
  server {
    listen 127.0.0.1:%(p)d;
    root %(w)s;
    location /lento/ { alias %(w)s/; limit_rate 10m; }
  }
}
""" % {"r": self.raiz, "p": self.puerto, "w": self.web})
        os.makedirs(os.path.join(self.raiz, "tmp"), exist_ok=True)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.nginx = subprocess.Popen([nginx, "-p", self.raiz, "-e", os.path.join(self.raiz, "error.log"),
                                       "-c", conf], stderr=subprocess.DEVNULL)
        limite = time.monotonic() + 10
        while time.monotonic() < limite:
            try:
                socket.create_connection(("127.0.0.1", self.puerto), 0.2).close()
                return
            except OSError:
                time.sleep(0.02)
        raise SystemExit("nginx no arrancó (" + os.path.join(self.raiz, "error.log") + ")")

    def cerrar(self):
        if self.nginx:
            self.nginx.terminate()
            self.nginx.wait()
        shutil.rmtree(self.raiz, ignore_errors=True)

    def entorno(self):
        e = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        e.update({"HOME": self.casa, "XDG_CONFIG_HOME": os.path.join(self.casa, ".config"),
                  "XDG_DATA_HOME": os.path.join(self.casa, ".local", "share"),
                  "XDG_CACHE_HOME": os.path.join(self.casa, ".cache"),
                  "VELMORAND_VST3_SISTEMA": os.path.join(self.raiz, "sistema")})
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            e.pop(k, None)
        return e

    def nuestro(self, *argumentos):
        return [self.programa] + list(argumentos)

    def catalogo(self, conjunto, plugins, extra=None):
        doc = {"plugins": plugins, "categorias": [{"id": "fx", "nombre": "Efectos"}]}
        doc.update(extra or {})
        escribir(os.path.join(self.web, conjunto, "v1", "center", "catalogo"), json.dumps(doc).encode())
        # The packages that exist, in a list signed with the development key, as the service signs it.
        paquetes = []
        for p in plugins:
            ruta = os.path.join(self.web, conjunto, "v1", "descargas", p["archivo"])
            if os.path.isfile(ruta):
                paquetes.append({"sku": p["sku"], "bundle": p["bundle"], "version": p["version"],
                                 "sha256": p["sha256"], "tamano": os.path.getsize(ruta)})
        if paquetes:
            lista = json.dumps({"formato": 1, "emitido": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
                                "paquetes": paquetes}).encode()
            escribir(os.path.join(self.web, conjunto, "v1", "center", "paquetes"), lista)
            escribir(os.path.join(self.web, conjunto, "v1", "center", "paquetes.firma"), firmar(lista))


def plugin(i, bundle, version="1.0.0", archivo=None, sha=None, **extra):
    p = {"sku": "b-%05d" % i, "nombre": "Banco %d" % i, "categoria": "fx", "version": version,
         "bundle": bundle, "archivo": archivo or "pkg/%05d.zip" % i, "sha256": sha or "0" * 64}
    p.update(extra)
    return p


def medir(orden, entorno, antes=None):
    if antes:
        antes()
    t0 = time.perf_counter()
    r = subprocess.run(orden, env=entorno, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, shell=isinstance(orden, str))
    t = time.perf_counter() - t0
    if r.returncode != 0:
        raise SystemExit("falló %s: %s" % (orden, r.stderr.decode(errors="replace")))
    return t


def comparar(nombre, rondas, nuestro, par, entorno, antesNuestro=None, antesPar=None):
    razones, nuestros, pares = [], [], []
    for ronda in range(rondas):
        if ronda % 2 == 0:
            a = medir(nuestro, entorno, antesNuestro)
            b = medir(par, entorno, antesPar)
        else:
            b = medir(par, entorno, antesPar)
            a = medir(nuestro, entorno, antesNuestro)
        nuestros.append(a)
        pares.append(b)
        razones.append(b / a)
    fila = (nombre, statistics.median(nuestros), statistics.median(pares), statistics.median(razones))
    print("| %s | %.3f s | %.3f s | %.2f |" % fila, flush=True)
    return fila


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    prefijo = sys.argv[1]
    rondas = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 7
    largo = "--largo" in sys.argv
    b = Banco(prefijo)
    try:
        b.arrancarNginx()
        e = b.entorno()
        print("| Medida | Nuestro (mediana) | Par (mediana) | Par ÷ nuestro (mediana por ronda) |")
        print("|---|---|---|---|")

        # lista of a small catalogue against fetching it.
        b.catalogo("c14", [plugin(i, "Pequeno%02d.vst3" % i) for i in range(14)])
        comparar("`lista` de 14 plugins vs `curl -s`", rondas, b.nuestro("lista", "--api", b.api("c14")),
                 ["curl", "-s", "-o", "/dev/null", b.api("c14") + "/v1/center/catalogo"], e)

        # lista --json of large catalogues, half of them installed.
        for n in (5000, 20000):
            conjunto = "c%d" % n
            b.catalogo(conjunto, [plugin(i, "Grande%05d.vst3" % i, "1.2.%d" % (i % 7)) for i in range(n)])
            vst3 = os.path.join(b.raiz, "v%d" % n)
            for i in range(0, n, 2):
                instalado(vst3, "Grande%05d.vst3" % i, "1.2.%d" % (i % 5))
            en = dict(e, HOME=os.path.join(b.raiz, "h%d" % n))
            os.makedirs(en["HOME"], exist_ok=True)
            os.symlink(vst3, os.path.join(en["HOME"], ".vst3"))
            par = "curl -s %s/v1/center/catalogo | jq '.plugins | length' >/dev/null; " \
                  "find %s/ -maxdepth 1 -name '*.vst3' | wc -l >/dev/null" % (b.api(conjunto), vst3)
            comparar("`lista --json` de %d plugins vs `curl | jq` + `find | wc`" % n, rondas,
                     b.nuestro("lista", "--json", "--api", b.api(conjunto)), par, en)

        # instalar of a 3 MiB package against the shell pipeline.
        sha = paquete(os.path.join(b.web, "ci", "v1", "descargas", "pkg", "tres.zip"), "Tres.vst3", "1.0.0",
                      3 << 20)
        b.catalogo("ci", [plugin(1, "Tres.vst3", archivo="pkg/tres.zip", sha=sha)])
        obra = os.path.join(b.raiz, "obra")
        destino = os.path.join(b.raiz, "destino")

        def limpiarNuestro():
            shutil.rmtree(os.path.join(b.vst3, "Tres.vst3"), ignore_errors=True)

        def limpiarPar():
            shutil.rmtree(obra, ignore_errors=True)
            shutil.rmtree(destino, ignore_errors=True)
            os.makedirs(obra)
            os.makedirs(destino)

        url = b.api("ci") + "/v1/descargas/pkg/tres.zip"
        tuberia = ("cd %s && curl -s -o p.zip %s && echo '%s  p.zip' | sha256sum -c --quiet && unzip -q p.zip -d x "
                   "&& cp -a x/Tres.vst3 %s/") % (obra, url, sha, destino)
        comparar("`instalar` de 3 MiB vs `curl -o && sha256sum -c && unzip -q && cp -a`", rondas,
                 b.nuestro("instalar", "b-00001", "--api", b.api("ci")), tuberia, e, limpiarNuestro, limpiarPar)

        # espejo of 200 packages and 200 pictures against wget -i.
        piezas, urls = [], []
        for i in range(200):
            ruta = "pkg/e%03d.zip" % i
            s = paquete(os.path.join(b.web, "ce", "v1", "descargas", ruta), "Esp%03d.vst3" % i, "1.0.0", 32 << 10)
            escribir(os.path.join(b.web, "ce", "v1", "descargas", "img", "e%03d.webp" % i), os.urandom(16 << 10))
            piezas.append(plugin(i, "Esp%03d.vst3" % i, archivo=ruta, sha=s, imagen="img/e%03d.webp" % i))
            urls += [b.api("ce") + "/v1/descargas/" + ruta, b.api("ce") + "/v1/descargas/img/e%03d.webp" % i]
        b.catalogo("ce", piezas)
        lista = os.path.join(b.raiz, "urls.txt")
        with open(lista, "w") as f:
            f.write("\n".join(urls) + "\n")
        espejo = os.path.join(b.raiz, "espejo")
        copia = os.path.join(b.raiz, "copia")
        comparar("`espejo` de 200 paquetes + 200 imágenes vs `wget -i`", rondas,
                 b.nuestro("espejo", espejo, "--api", b.api("ce")),
                 "wget -q -x -nH -P %s -i %s" % (copia, lista), e,
                 lambda: shutil.rmtree(espejo, ignore_errors=True), lambda: shutil.rmtree(copia, ignore_errors=True))

        if largo:
            # actualizar of 20 × 20 MiB at 10 MB/s per connection against four curls at once.
            plugins, urls = [], []
            for i in range(20):
                ruta = "pkg/a%02d.zip" % i
                s = paquete(os.path.join(b.web, "ca", "v1", "descargas", ruta), "Act%02d.vst3" % i, "2.0.0",
                            20 << 20)
                plugins.append(plugin(i, "Act%02d.vst3" % i, "2.0.0", archivo=ruta, sha=s))
                urls.append(b.api("ca", True) + "/v1/descargas/" + ruta)
            b.catalogo("ca", plugins)

            def viejos():
                for i in range(20):
                    shutil.rmtree(os.path.join(b.vst3, "Act%02d.vst3" % i), ignore_errors=True)
                    instalado(b.vst3, "Act%02d.vst3" % i, "1.0.0")

            lote = os.path.join(b.raiz, "lote")
            with open(os.path.join(b.raiz, "lote.txt"), "w") as f:
                f.write("\n".join(urls) + "\n")
            bucle = ("cd %s && xargs -P4 -n1 sh -c 'f=$(basename \"$0\"); curl -s -o \"$f\" \"$0\" && "
                     "sha256sum \"$f\" >/dev/null && unzip -q -o \"$f\" -d \"x$f\"' < %s/lote.txt") % (lote, b.raiz)
            comparar("`actualizar` de 20 × 20 MiB a 10 MB/s por conexión vs `xargs -P4`", max(3, rondas // 2),
                     b.nuestro("actualizar", "--api", b.api("ca", True)), bucle, e, viejos,
                     lambda: (shutil.rmtree(lote, ignore_errors=True), os.makedirs(lote)))
    finally:
        b.cerrar()


if __name__ == "__main__":
    main()
