/*
 * Wraps a file lock in the work folder so that one process at a time repairs or changes the
 * plug-in folders. Both repair functions hold a local lock object, whose destructor releases it on
 * every return.
 */
#include "Motor/EstadoLocal/CandadoDelMotor.h"

#include "Motor/Archivos/Reparacion.h"
#include "Plataforma/Entorno.h"

namespace center
{

CandadoDelMotor::CandadoDelMotor() = default;

CandadoDelMotor::~CandadoDelMotor()
{
    soltar();
}

bool CandadoDelMotor::intentar()
{
    if (tomado())
        return true;
    const auto carpeta = plataforma::prepararCarpetaDeTrabajo();
    if (!carpeta)
    {
        // This flag makes tomado() true although no file is locked.
        tomadoSinCarpeta = true;
        return true;
    }
    // Each retry builds a new lock object, replacing the one that failed.
    candado = std::make_unique<plataforma::CandadoDeArchivo>(carpeta->getChildFile("(motor)"));
    return candado->intentar();
}

void CandadoDelMotor::soltar()
{
    tomadoSinCarpeta = false;
    candado.reset();
}

bool repararSiNadieTrabaja()
{
    CandadoDelMotor candado;
    if (!candado.intentar())
        return false;
    repararCarpetas();
    limpiarRestos();
    return true;
}

void repararEsperando(const std::function<void()>& alEsperar)
{
    CandadoDelMotor candado;
    if (!candado.intentar())
    {
        if (alEsperar)
            alEsperar();
        constexpr int esperaDelCandadoMs = 200;
        while (!candado.intentar())
            juce::Thread::sleep(esperaDelCandadoMs);
    }
    // Runs only once the lock is held.
    repararCarpetas();
    limpiarRestos();
}

} // namespace center
