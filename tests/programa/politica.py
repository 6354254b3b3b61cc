"""The installed polkit actions, one per kind of batch: each with its Spanish
message, administrator authentication every time, and the installed
executable with the flag of that kind, all flags different."""
import os
import sys
import xml.etree.ElementTree as ET

prefijo = sys.argv[1]
archivo = os.path.join(prefijo, "share", "polkit-1", "actions", "com.velmorand.center.policy")
programa = os.path.join(prefijo, "bin", "velmorand-center")
ESPERADAS = {
    "com.velmorand.center.instalar": (
        "--velmorand-operaciones",
        "Velmorand Center quiere instalar o actualizar plugins en la carpeta VST3 del equipo"),
    "com.velmorand.center.mover": (
        "--velmorand-operaciones-mover",
        "Velmorand Center quiere mover plugins entre la carpeta VST3 del equipo y la del usuario"),
    "com.velmorand.center.desinstalar": (
        "--velmorand-operaciones-desinstalar",
        "Velmorand Center quiere desinstalar plugins de la carpeta VST3 del equipo"),
    "com.velmorand.center.cambiar": (
        "--velmorand-operaciones-varias",
        "Velmorand Center quiere instalar, mover o desinstalar plugins en la carpeta VST3 del equipo"),
}
fallos = []
acciones = {a.get("id"): a for a in ET.parse(archivo).getroot().findall("action")}
if sorted(acciones) != sorted(ESPERADAS):
    fallos.append("acciones: %s" % sorted(acciones))
for ident, (argumento, mensaje) in ESPERADAS.items():
    accion = acciones.get(ident)
    if accion is None:
        continue
    if accion.findtext("message") != mensaje:
        fallos.append("%s mensaje: %r" % (ident, accion.findtext("message")))
    for clave in ("allow_any", "allow_inactive", "allow_active"):
        if accion.find("defaults").findtext(clave) != "auth_admin":
            fallos.append("%s %s: %r" % (ident, clave, accion.find("defaults").findtext(clave)))
    notas = {a.get("key"): a.text for a in accion.findall("annotate")}
    if notas.get("org.freedesktop.policykit.exec.path") != programa:
        fallos.append("%s exec.path: %r, no %r" % (ident, notas.get("org.freedesktop.policykit.exec.path"), programa))
    if notas.get("org.freedesktop.policykit.exec.argv1") != argumento:
        fallos.append("%s exec.argv1: %r" % (ident, notas.get("org.freedesktop.policykit.exec.argv1")))
if not os.access(programa, os.X_OK):
    fallos.append("falta el programa " + programa)
for f in fallos:
    print("FALLO:", f)
sys.exit(1 if fallos else 0)
