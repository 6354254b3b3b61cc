#pragma once

#include "Plataforma/Candado.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The one lock that every process of the user (the window and any number of
// command-line copies) takes before it changes the plug-in folders: to run a
// job, or to repair. Its file lives in the private work folder, only while held,
// under a name no package file can take (those keep letters, digits, "-", "_",
// "." and space).
namespace center
{

// Said to whoever waits for it.
inline const char* const mensajeDeEspera = "Esperando a que termine otro trabajo…";

class CandadoDelMotor
{
public:
    CandadoDelMotor();
    ~CandadoDelMotor();

    // Without waiting. With no private work folder to hold it in there is
    // nothing to share it through either: the job goes on, and fails there
    // with its own sentence.
    bool intentar();
    void soltar();
    bool tomado() const { return tomadoSinCarpeta || (candado != nullptr && candado->tomado()); }

private:
    std::unique_ptr<plataforma::CandadoDeArchivo> candado;
    bool tomadoSinCarpeta = false;
};

// The repair of every search folder, when no other process of the user is
// running a job (that process repairs before its next job); true when it ran.
bool repararSiNadieTrabaja();

// The same repair for a command that is about to read the folders: waits for
// the lock when another process holds it (calling `alEsperar` once first).
void repararEsperando(const std::function<void()>& alEsperar);

} // namespace center
