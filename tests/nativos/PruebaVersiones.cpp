#include "Motor/EstadoLocal/Estado.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// The page reads the same table: both sides must agree on which copy is
// older, or the page offers an update that the engine then refuses.
TEST(Versiones, LaTablaQueComparteConLaPagina)
{
    const juce::File archivo(VELMORAND_CASOS_DE_VERSION);
    const auto casos = juce::JSON::parse(archivo);
    ASSERT_TRUE(casos.isArray()) << archivo.getFullPathName();
    ASSERT_GT(casos.size(), 0);
    for (const auto& caso : *casos.getArray())
    {
        const auto a = caso["a"].toString();
        const auto b = caso["b"].toString();
        EXPECT_EQ(center::compararVersiones(a, b), static_cast<int>(caso["resultado"]))
            << "\"" << a << "\" frente a \"" << b << "\"";
    }
}
