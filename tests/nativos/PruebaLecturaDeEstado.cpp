#include "BucleDeMensajes.h"

#include "Puente/LecturaDeEstado.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace center;

namespace
{
// A reading that counts itself and, while `retener` is set, stays inside
// until it is released: the calls that arrive meanwhile pile up behind it.
struct LecturaRetenida
{
    std::atomic<int> lecturas{0};
    juce::WaitableEvent dentro, soltar;
    std::atomic<bool> retener{true};

    LecturaDeEstado::Leer leer()
    {
        return [this](const Argumentos& a)
        {
            const int n = ++lecturas;
            if (retener.load())
            {
                dentro.signal();
                soltar.wait(10000);
            }
            return juce::var(juce::String(n) + ":" + argumento(a, 0).toString());
        };
    }
};
} // namespace

// The call returns at once and its answer comes later on the message thread;
// the twenty calls made during one reading are answered by the next one
// (one reading per distinct arguments), in the order they came.
TEST(LecturaDeEstado, FueraDelHiloDeMensajesYAgrupada)
{
    LecturaRetenida lectura;
    LecturaDeEstado estado(lectura.leer());
    std::vector<juce::String> respuestas;
    std::vector<int> orden;
    std::atomic<bool> enElHiloDeMensajes{true};
    auto completar = [&](int i)
    {
        return [&, i](const juce::var& v)
        {
            enElHiloDeMensajes =
                enElHiloDeMensajes && juce::MessageManager::getInstance()->isThisTheMessageThread();
            respuestas.push_back(v.toString());
            orden.push_back(i);
        };
    };

    estado.pedir({juce::var("a")}, completar(0));
    ASSERT_TRUE(lectura.dentro.wait(10000));
    EXPECT_TRUE(respuestas.empty());
    for (int i = 1; i <= 20; ++i)
        estado.pedir({juce::var(i % 5 == 0 ? "b" : "a")}, completar(i));
    lectura.retener = false;
    lectura.soltar.signal();
    ASSERT_TRUE(bucle_de_mensajes::atenderHasta([&] { return respuestas.size() == 21; }, 10000));

    EXPECT_TRUE(enElHiloDeMensajes.load());
    EXPECT_EQ(lectura.lecturas.load(), 3); // the first; then "a" and "b" once each
    EXPECT_EQ(respuestas[0], "1:a");
    for (int i = 1; i <= 20; ++i)
    {
        EXPECT_EQ(orden[static_cast<size_t>(i)], i);
        EXPECT_EQ(respuestas[static_cast<size_t>(i)], i % 5 == 0 ? "3:b" : "2:a") << i;
    }

    // A call after the burst gets a reading of its own.
    estado.pedir({juce::var("a")}, completar(21));
    ASSERT_TRUE(bucle_de_mensajes::atenderHasta([&] { return respuestas.size() == 22; }, 10000));
    EXPECT_EQ(respuestas.back(), "4:a");
}

// Gone with a reading under way: it waits for it, and the answer, posted to
// the message thread before or during that wait, is never delivered.
TEST(LecturaDeEstado, AlIrseNoContesta)
{
    LecturaRetenida lectura;
    std::atomic<int> contestadas{0};
    {
        LecturaDeEstado estado(lectura.leer());
        estado.pedir({}, [&](const juce::var&) { ++contestadas; });
        ASSERT_TRUE(lectura.dentro.wait(10000));
        lectura.soltar.signal();
    }
    bucle_de_mensajes::atenderPendientes();
    EXPECT_EQ(contestadas.load(), 0);
    EXPECT_EQ(lectura.lecturas.load(), 1);
}
