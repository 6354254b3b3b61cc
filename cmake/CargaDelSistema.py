"""Points a PE32+ image's load-configuration entry at its `_load_config_used`
record (the GNU linker here leaves the entry empty), so that the record's
DependentLoadFlags take effect. Arguments: the image, the `nm` of the tool chain."""
import struct
import subprocess
import sys

imagen, nm = sys.argv[1], sys.argv[2]
simbolos = subprocess.run([nm, imagen], capture_output=True, text=True, check=True).stdout
direccion = None
for linea in simbolos.splitlines():
    partes = linea.split()
    if len(partes) == 3 and partes[2] == "_load_config_used":
        direccion = int(partes[0], 16)
if direccion is None:
    sys.exit("CargaDelSistema: no hay _load_config_used en " + imagen)

with open(imagen, "r+b") as f:
    datos = bytearray(f.read())
    pe = struct.unpack_from("<I", datos, 0x3C)[0]
    if datos[pe:pe + 4] != b"PE\0\0":
        sys.exit("CargaDelSistema: no es una imagen PE: " + imagen)
    opcional = pe + 24
    if struct.unpack_from("<H", datos, opcional)[0] != 0x20B:
        sys.exit("CargaDelSistema: no es PE32+: " + imagen)
    base = struct.unpack_from("<Q", datos, opcional + 24)[0]
    entradas = opcional + 112
    tamano = None
    # The record's own Size field, read through the section that holds it.
    rva = direccion - base
    secciones = opcional + struct.unpack_from("<H", datos, pe + 20)[0]
    for i in range(struct.unpack_from("<H", datos, pe + 6)[0]):
        s = secciones + 40 * i
        tam_virtual, virtual, _, crudo = struct.unpack_from("<IIII", datos, s + 8)
        if virtual <= rva < virtual + tam_virtual:
            tamano = struct.unpack_from("<I", datos, crudo + rva - virtual)[0]
    if tamano is None:
        sys.exit("CargaDelSistema: _load_config_used fuera de las secciones")
    struct.pack_into("<II", datos, entradas + 10 * 8, rva, tamano)
    f.seek(0)
    f.write(datos)
