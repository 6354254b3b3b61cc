/*
 * Checks the channel that carries job progress from any thread to the message loop. Notices enter
 * through avisarProgreso or publicar and wait until bombear() runs the loop, where the callback
 * from anotarEn stores them in a vector for checking. Closing or destroying the channel must drop
 * what is still waiting. The last test fixes the exact JSON text of one progress notice.
 */
#include "BucleDeMensajes.h"
#include "Motor/Trabajos/Tareas.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <thread>

using namespace center;

namespace
{
struct Recibido
{
    juce::String sku, fase;
    double avance;
    juce::String mensaje, tarea;
};

// The returned callback keeps a reference to the vector, so the vector must outlive the channel;
// the tests declare it first for that reason.
Emisor anotarEn(std::vector<Recibido>& recibidos)
{
    return [&recibidos](const juce::String& sku, const juce::String& fase, double avance,
                        const juce::String& mensaje, const juce::String& tarea) {
        recibidos.push_back({sku, fase, avance, mensaje, tarea});
    };
}

Tarea tareaDe(ClaseDeTarea clase, const juce::String& etiqueta)
{
    Tarea t;
    t.clase = clase;
    t.etiqueta = etiqueta;
    return t;
}

// Runs the message loop until nothing is waiting.
void bombear()
{
    bucle_de_mensajes::atenderPendientes();
}
} // namespace

TEST(CanalDeProgreso, EntregaEnOrdenEnElHiloDeMensajes)
{
    std::vector<Recibido> recibidos;
    CanalDeProgreso canal(anotarEn(recibidos));
    canal.avisarProgreso(tareaDe(claseMover, "torvela"), "cola", 0);
    canal.avisarProgreso(tareaDe(claseDesinstalar, "-Torvela.vst3"), "permiso", 0);

    // From another thread, as the worker reports.
    std::thread trabajador(
        [&]
        {
            const auto t = tareaDe(claseInstalar, "brisa");
            for (int i = 1; i <= 20; ++i)
                canal.avisarProgreso(t, "descargando", i / 20.0);
            canal.avisarProgreso(t, "error", 1, "Sin red.");
        });
    trabajador.join();
    EXPECT_TRUE(recibidos.empty()) << "nothing is delivered before the message loop runs";
    bombear();

    // 2 notices from this thread, 20 "descargando" steps and 1 error make 23. Step i lands at
    // index i + 1: step 1 (0.05) at 2, step 20 (1.0) at 21, and the error at 22.
    ASSERT_EQ(recibidos.size(), 23u);
    EXPECT_EQ(recibidos[0].sku, "torvela");
    EXPECT_EQ(recibidos[0].tarea, "mover");
    EXPECT_EQ(recibidos[0].avance, 0.0);
    EXPECT_EQ(recibidos[1].sku, "-Torvela.vst3");
    EXPECT_EQ(recibidos[1].fase, "permiso");
    // An uninstall task is reported under the same name as an install; here only the leading "-"
    // of the sku tells them apart.
    EXPECT_EQ(recibidos[1].tarea, "instalar");
    for (int i = 1; i <= 20; ++i)
        EXPECT_DOUBLE_EQ(recibidos[static_cast<size_t>(i + 1)].avance, i / 20.0);
    EXPECT_EQ(recibidos[22].fase, "error");
    EXPECT_EQ(recibidos[22].mensaje, "Sin red.");
    EXPECT_EQ(recibidos[22].tarea, "instalar");
}

TEST(CanalDeProgreso, CerradoNoEntregaNadaDeLoYaPublicado)
{
    std::vector<Recibido> recibidos;
    int respuestas = 0;
    {
        CanalDeProgreso canal(anotarEn(recibidos));
        canal.avisarProgreso(tareaDe(claseInstalar, "brisa"), "listo", 1);
        canal.publicar([&] { ++respuestas; });
        canal.cerrar();
        EXPECT_FALSE(canal.abierto());
        // A notice sent after closing must be dropped as well, not only those already queued.
        canal.avisarProgreso(tareaDe(claseInstalar, "brisa"), "error", 1, "tarde");
    }
    {
        // The owner going away closes the channel too.
        auto canal = std::make_unique<CanalDeProgreso>(anotarEn(recibidos));
        canal->avisarProgreso(tareaDe(claseMover, "torvela"), "cola", 0);
        canal->publicar([&] { ++respuestas; });
        canal.reset();
    }
    // Both channels are destroyed by now, so anything they left in the queue must run without
    // reaching the vector or the counter.
    bombear();
    EXPECT_TRUE(recibidos.empty());
    EXPECT_EQ(respuestas, 0);

    // An open channel does deliver.
    CanalDeProgreso canal(anotarEn(recibidos));
    canal.publicar([&] { ++respuestas; });
    bombear();
    EXPECT_EQ(respuestas, 1);
}

TEST(CanalDeProgreso, Documento)
{
    const auto doc = documentoDeProgreso("-Torvela.vst3", "permiso", 0.5, "", "instalar");
    // Comparing the whole text fixes the key order too, and shows that an empty message is still
    // written. The true argument asks for a single line.
    EXPECT_EQ(
        juce::JSON::toString(doc, true),
        R"({"sku": "-Torvela.vst3", "fase": "permiso", "avance": 0.5, "mensaje": "", "tarea": "instalar"})");
}
