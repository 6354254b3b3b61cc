// The Windows program in operations mode, started as the elevated batch
// starts it: the executable, the flag and the plan's path in double quotes.
#ifdef _WIN32

#include "EntornoDePrueba.h"

#include "Plataforma/Entorno.h"

#include <windows.h>

namespace
{
juce::File programa()
{
    return center::plataforma::ejecutableActual().getParentDirectory().getChildFile(
        VELMORAND_PROGRAMA_RELATIVO);
}

// The program's exit code, or -1 when it could not be started.
int ejecutar(const juce::String& parametros)
{
    auto linea = programa().getFullPathName().quoted() + " " + parametros;
    std::wstring texto(linea.toWideCharPointer());
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    PROCESS_INFORMATION proceso{};
    if (!CreateProcessW(nullptr, texto.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio,
                        &proceso))
        return -1;
    WaitForSingleObject(proceso.hProcess, INFINITE);
    DWORD salida = 0;
    GetExitCodeProcess(proceso.hProcess, &salida);
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
    return static_cast<int>(salida);
}
} // namespace

class ProgramaWindows : public EntornoDePrueba
{
};

TEST_F(ProgramaWindows, SinPlanUtilizableTerminaConUno)
{
    ASSERT_TRUE(programa().existsAsFile()) << programa().getFullPathName();
    const auto plan = raiz.getChildFile("tmp\\VelmorandCenter\\plan-1.json");
    const auto resultado = raiz.getChildFile("tmp\\VelmorandCenter\\plan-1.resultado.json");
    escribir(plan, "{\"operaciones\": []}");
    for (const auto& parametros :
         {juce::String(), juce::String("--velmorand-operaciones"),
          juce::String("--velmorand-operaciones plan-1.json"),
          "--velmorand-operaciones " + raiz.getChildFile("falta.json").getFullPathName().quoted(),
          "--velmorand-operaciones " + plan.getFullPathName().quoted(),
          "--VELMORAND-OPERACIONES " + plan.getFullPathName().quoted()})
        EXPECT_EQ(ejecutar(parametros), 1) << parametros;
    EXPECT_FALSE(resultado.exists());
}

#endif
