"""The installed polkit action: the Spanish message, administrator
authentication every time, and the installed executable in operations mode."""
import os
import sys
import xml.etree.ElementTree as ET

prefijo = sys.argv[1]
archivo = os.path.join(prefijo, "share", "polkit-1", "actions", "com.velmorand.center.policy")
raiz = ET.parse(archivo).getroot()
accion = raiz.find("action")
fallos = []
if accion.findtext("message") != "Velmorand Center quiere instalar plugins en la carpeta VST3 del equipo":
    fallos.append("mensaje: %r" % accion.findtext("message"))
for clave in ("allow_any", "allow_inactive", "allow_active"):
    if accion.find("defaults").findtext(clave) != "auth_admin":
        fallos.append("%s: %r" % (clave, accion.find("defaults").findtext(clave)))
notas = {a.get("key"): a.text for a in accion.findall("annotate")}
programa = os.path.join(prefijo, "bin", "velmorand-center")
if notas.get("org.freedesktop.policykit.exec.path") != programa:
    fallos.append("exec.path: %r, no %r" % (notas.get("org.freedesktop.policykit.exec.path"), programa))
if notas.get("org.freedesktop.policykit.exec.argv1") != "--velmorand-operaciones":
    fallos.append("exec.argv1: %r" % notas.get("org.freedesktop.policykit.exec.argv1"))
if not os.access(programa, os.X_OK):
    fallos.append("falta el programa " + programa)
for f in fallos:
    print("FALLO:", f)
sys.exit(1 if fallos else 0)
