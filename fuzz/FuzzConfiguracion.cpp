// "config.json" as any bytes: the reading falls back to defaults and every
// folder it gives is a full path.
#include "Motor/EstadoLocal/Configuracion.h"
#include "Entorno.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    entornoDeFuzz("velmorand-fuzz-config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano)
{
    const auto archivo = center::archivoDeConfiguracion();
    archivo.getParentDirectory().createDirectory();
    archivo.replaceWithData(datos, tamano);
    center::olvidarConfiguracionLeida();

    const auto configuracion = center::leerConfiguracion();
    EXIGIR(configuracion.modo == "usuario" || configuracion.modo == "sistema" ||
           configuracion.modo == "otra");
    EXIGIR(center::carpetaDeInstalacion(configuracion).getFullPathName().startsWithChar('/'));
    const auto carpetas = center::carpetasDondeBuscar();
    EXIGIR(carpetas.size() >= 2);
    for (const auto& carpeta : carpetas)
        EXIGIR(carpeta.getFullPathName().startsWithChar('/'));
    return 0;
}
