#include "CarpetaNueva.h"

#include "Motor/EstadoLocal/AlmacenDeVersiones.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace center;

namespace
{
// An entry of the store: NAME/MILLISECONDS/NAME with its version and `bytes` of data.
void entrada(const juce::File& base, const juce::String& nombre, const juce::String& cuando,
             const juce::String& version, int bytes = 10, const juce::String& comoSeLlama = {})
{
    const auto bundle = base.getChildFile("guardadas/" + nombre + "/" + cuando + "/" +
                                          (comoSeLlama.isNotEmpty() ? comoSeLlama : nombre));
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources/moduleinfo.json")
                    .replaceWithText("{\"Version\": \"" + version + "\"}"));
    juce::MemoryBlock datos(static_cast<size_t>(bytes), true);
    ASSERT_TRUE(bundle.getChildFile("Contents/datos").replaceWithData(datos.getData(), datos.getSize()));
}

std::vector<juce::String> versiones(const juce::File& base, const juce::String& nombre)
{
    std::vector<juce::String> lista;
    for (const auto& v : versionesGuardadas(nombre, base))
        lista.push_back(v.version);
    return lista;
}
} // namespace

// What pruning keeps: the two newest versions of each bundle (not two copies of
// one), within the bound, oldest out first; a move cut short is put back
// first; half-made entries go.
TEST(AlmacenDeVersiones, PodarGuardaDosVersionesDentroDelLimite)
{
    const auto raiz = carpetaNueva("velmorand-almacen");
    ASSERT_NE(raiz, juce::File());
    struct Caso
    {
        const char* nombre;
        std::function<void(const juce::File&)> preparar;
        juce::int64 limite;
        std::vector<juce::String> quedanA, quedanB;
    };
    const std::vector<Caso> casos = {
        {"tres versiones",
         [](const juce::File& b)
         {
             entrada(b, "A.vst3", "1766300000001", "1.0");
             entrada(b, "A.vst3", "1766300000002", "2.0");
             entrada(b, "A.vst3", "1766300000003", "3.0");
         },
         1000,
         {"3.0", "2.0"},
         {}},
        {"una reinstalación no echa a la versión anterior",
         [](const juce::File& b)
         {
             entrada(b, "A.vst3", "1766300000001", "1.0");
             entrada(b, "A.vst3", "1766300000002", "2.0");
             entrada(b, "A.vst3", "1766300000003", "2.0");
         },
         1000,
         {"2.0", "1.0"},
         {}},
        {"el límite saca primero la más vieja",
         [](const juce::File& b)
         {
             entrada(b, "A.vst3", "1766300000001", "1.0", 400);
             entrada(b, "B.vst3", "1766300000002", "5.0", 400);
             entrada(b, "A.vst3", "1766300000003", "2.0", 400);
         },
         1000,
         {"2.0"},
         {"5.0"}},
        {"más grande que el límite",
         [](const juce::File& b) { entrada(b, "A.vst3", "1766300000001", "1.0", 2000); },
         1000,
         {},
         {}},
        {"un traslado cortado vuelve y lo a medias se va",
         [](const juce::File& b)
         {
             entrada(b, "A.vst3", "1766300000001", "1.0", 10, "A.vst3.moviendo-1766300000009");
             entrada(b, "B.vst3", "1766300000002.parcial", "5.0");
             ASSERT_TRUE(b.getChildFile("guardadas/B.vst3/1766300000003").createDirectory());
         },
         1000,
         {"1.0"},
         {}},
    };
    for (const auto& c : casos)
    {
        const auto base = raiz.getChildFile("base");
        base.deleteRecursively(false);
        c.preparar(base);
        podarAlmacen(base, c.limite);
        EXPECT_EQ(versiones(base, "A.vst3"), c.quedanA) << c.nombre;
        EXPECT_EQ(versiones(base, "B.vst3"), c.quedanB) << c.nombre;
        // Nothing else is left: no half-made entry, no empty folder.
        int entradas = 0;
        for (const auto& e : juce::RangedDirectoryIterator(base.getChildFile("guardadas"), true, "*",
                                                           juce::File::findDirectories))
            entradas +=
                e.getFile().getParentDirectory().getParentDirectory() == base.getChildFile("guardadas");
        EXPECT_EQ(entradas, static_cast<int>(c.quedanA.size() + c.quedanB.size())) << c.nombre;
    }
    raiz.deleteRecursively(false);
}
