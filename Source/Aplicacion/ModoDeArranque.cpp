#include "Aplicacion/ModoDeArranque.h"

#include "Motor/Archivos/LoteElevado.h"
#include "Plataforma/Rutas.h"

namespace center
{

ModoDeArranque leerModoDeArranque(const juce::StringArray& argumentos)
{
    ModoDeArranque modo;
    for (int i = 0; i < argumentos.size(); ++i)
    {
        if (esOpcionDeOperaciones(argumentos[i]))
        {
            modo.operaciones = true;
            modo.plan = i + 1 < argumentos.size() ? argumentos[i + 1] : juce::String();
            break;
        }
    }
    return modo;
}

int ejecutarModoDeOperaciones(const ModoDeArranque& modo)
{
    if (!plataforma::esRutaAbsoluta(modo.plan))
        return 1;
    return ejecutarPlan(plataforma::archivoDeRuta(modo.plan), true);
}

} // namespace center
