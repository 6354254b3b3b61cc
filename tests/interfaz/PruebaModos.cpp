/*
 * Checks how the command line chooses between operations mode and the interactive start, first on
 * the parser alone and then on the built program. The fixture runs that program as a child process
 * without a display and hands back its exit code and output. The last test follows a whole plan:
 * it is written as JSON, executed by the child, and judged by the exit code, the removed bundle
 * and the result file.
 */
#include "EntornoDePrueba.h"

#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/Archivos/LoteElevado.h"
#include "Aplicacion/ModoDeArranque.h"

// The run mode from the arguments, and the program's exit codes in
// operations mode (which opens no window and needs no display).
TEST(ModoDeArranque, BanderaExactaYPrimeraAparicion)
{
    // The flag may stand anywhere but must match a whole argument, case included; an added "=", a
    // leading space or an unknown suffix leaves the mode interactive. The plan is the argument
    // right after the first match, hence /a.json and not /b.json, and is empty when none follows.
    struct Caso
    {
        juce::StringArray argumentos;
        bool operaciones;
        const char* plan;
    } casos[] = {
        {{}, false, ""},
        {{"--velmorand-operaciones"}, true, ""},
        {{"--velmorand-operaciones", "/tmp/plan 1.json"}, true, "/tmp/plan 1.json"},
        {{"x", "--velmorand-operaciones", "/a.json", "--velmorand-operaciones", "/b.json"}, true, "/a.json"},
        {{"--velmorand-operaciones-mover", "/m.json"}, true, "/m.json"},
        {{"--velmorand-operaciones-desinstalar", "/d.json"}, true, "/d.json"},
        {{"--velmorand-operaciones-varias", "/v.json"}, true, "/v.json"},
        {{"--velmorand-operaciones-instalar", "/a.json"}, false, ""},
        {{"--VELMORAND-OPERACIONES", "/a.json"}, false, ""},
        {{"--velmorand-operaciones=/a.json"}, false, ""},
        {{" --velmorand-operaciones", "/a.json"}, false, ""},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.argumentos.joinIntoString(" | ").toStdString());
        const auto modo = center::leerModoDeArranque(caso.argumentos);
        EXPECT_EQ(modo.operaciones, caso.operaciones);
        EXPECT_EQ(modo.plan, caso.plan);
    }
}

class ProgramaSinPantalla : public EntornoDePrueba
{
protected:
    struct Salida
    {
        // Stays -1 when the child does not start or does not end in time, so neither can pass for
        // an exit code the tests expect.
        int codigo = -1;
        juce::String texto;
    };

    Salida ejecutar(const juce::StringArray& argumentos)
    {
        // The child inherits this environment, so both variables must go before it starts.
        quitar("DISPLAY");
        quitar("WAYLAND_DISPLAY");
        juce::StringArray orden{VELMORAND_PRUEBA_PROGRAMA};
        orden.addArray(argumentos);
        juce::ChildProcess proceso;
        Salida salida;
        if (!proceso.start(orden, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return salida;
        // Reads until the child closes its output, before waiting for its exit: a child blocked on
        // a full pipe would never finish. The 20 seconds below therefore count only from the end
        // of the output.
        salida.texto = proceso.readAllProcessOutput();
        if (proceso.waitForProcessToFinish(20000))
            salida.codigo = static_cast<int>(proceso.getExitCode());
        else
            proceso.kill();
        return salida;
    }
};

TEST_F(ProgramaSinPantalla, CodigosDelModoDeOperaciones)
{
    const auto plan = raiz.getChildFile("plan-1.json").getFullPathName();
    // A plan that is absent, empty or relative ends with 1; in the fourth case the absolute path
    // comes second, after a relative one.
    struct Caso
    {
        juce::StringArray argumentos;
        int codigo;
    } casos[] = {
        {{"--velmorand-operaciones"}, 1},
        {{"--velmorand-operaciones", "plan.json"}, 1},
        {{"--velmorand-operaciones", ""}, 1},
        {{"--velmorand-operaciones", "relativo/plan.json", plan}, 1},
        {{"otro", "--velmorand-operaciones"}, 1},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.argumentos.joinIntoString(" | ").toStdString());
        const auto salida = ejecutar(caso.argumentos);
        EXPECT_EQ(salida.codigo, caso.codigo);
        // Operations mode never reaches the window (which would complain here).
        EXPECT_FALSE(salida.texto.contains("pantalla")) << salida.texto;
    }
}

TEST_F(ProgramaSinPantalla, BanderaEnMayusculasArrancaInteractivo)
{
    const auto plan = raiz.getChildFile("plan-1.json").getFullPathName();
    const auto salida = ejecutar({"--VELMORAND-OPERACIONES", plan});
    // The interactive start looks for the display, and says so in Spanish.
    EXPECT_EQ(salida.codigo, 1);
    EXPECT_TRUE(salida.texto.contains("necesita una pantalla")) << salida.texto;
}

TEST_F(ProgramaSinPantalla, PlanConEspaciosSeEjecuta)
{
    const auto carpeta = raiz.getChildFile("con espacios");
    const auto bundle = raiz.getChildFile("sistema").getChildFile("Viejo.vst3");
    ASSERT_TRUE(bundle.getChildFile("Contents").createDirectory());
    ASSERT_TRUE(carpeta.createDirectory());
    const auto plan = carpeta.getChildFile("plan-1.json");
    // Hides the fixture's quitar function within this test; ejecutar still reaches that function.
    center::Operacion quitar;
    quitar.tipo = "quitar";
    quitar.destino = bundle.getFullPathName();
    ASSERT_TRUE(center::escribirJson(plan, center::documentoDePlan({quitar}), true));

    // The path travels as one element of the argument array, so its space needs no quoting.
    const auto salida = ejecutar({"--velmorand-operaciones", plan.getFullPathName()});
    EXPECT_EQ(salida.codigo, 0) << salida.texto;
    EXPECT_FALSE(bundle.exists());
    // The result file's path is derived from the plan's, and it holds one code per operation: one
    // removal, one hecha.
    const auto codigos = center::leerCodigos(center::archivoDeResultado(plan));
    ASSERT_TRUE(codigos.has_value());
    EXPECT_EQ(*codigos, std::vector<center::CodigoDeOperacion>{center::CodigoDeOperacion::hecha});
}
