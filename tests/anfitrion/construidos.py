#!/usr/bin/env python3
"""Every demonstration bundle the build made loads in the test host at the
version of its folder (bundles/VERSION/NAME.vst3) and processes a block.
construidos.py ANFITRION CARPETA"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "programa"))
from anfitrion import escanear  # noqa: E402

anfitrion, carpeta = sys.argv[1], sys.argv[2]
fallos = []
versiones = sorted(os.listdir(carpeta))
if len(versiones) < 2:
    fallos.append("faltan versiones en %s: %s" % (carpeta, versiones))
for version in versiones:
    esperados = sorted(os.listdir(os.path.join(carpeta, version)))
    vistos = escanear(os.path.join(carpeta, version), anfitrion=anfitrion)
    print(json.dumps(vistos, ensure_ascii=False))
    if sorted(p["bundle"] for p in vistos) != esperados:
        fallos.append("%s: el anfitrión vio %s" % (version, [p["bundle"] for p in vistos]))
    for p in vistos:
        sano = (p["version"] == version and p["nombre"] + ".vst3" == p["bundle"] and p["fabricante"] == "Velmorand"
                and p["seCrea"] and p["procesa"] and 0.1 < p["pico"] <= 1.0)
        if not sano:
            fallos.append("%s/%s: %s" % (version, p["bundle"], p))
print("\n".join(fallos) or "todos los bundles cargan")
sys.exit(1 if fallos else 0)
