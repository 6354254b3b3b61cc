// The elevated copy's install: handed the downloaded package and the signed
// list, it checks and unpacks the package itself, and places only what the
// maker signed.
#include "EntornoDePrueba.h"

#include "Motor/Archivos/LoteElevado.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "PaqueteDePrueba.h"
#include "Plataforma/Resumen.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace center;

// Runs a one-operation install plan against a package, a list of signed packages and that list's
// signature, then checks both the returned code and what appeared in the destination folder. SetUp
// builds a good bundle zip and its SHA-256. Each refusal case alters the bytes, the list, the
// signing key or the plan's digest, and ejecutar writes the pieces to disk and runs them. The
// unaltered combination must install.
class PaqueteFirmado : public EntornoDePrueba
{
protected:
    juce::File plan, destino;
    juce::MemoryBlock paquete;
    juce::String digesto;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        plan = raiz.getChildFile("plan-1.json");
        destino = raiz.getChildFile("destino");
        paquete = paqueteDePrueba::zipDelBundle();
        // The digest function takes a file, so the bytes go through a temporary one that is
        // deleted when SetUp ends; the digest text is what stays.
        juce::TemporaryFile t;
        t.getFile().replaceWithData(paquete.getData(), paquete.getSize());
        digesto = plataforma::resumenSha256(t.getFile());
    }

    // The default version matches the one ejecutar puts in the plan, so passing another makes the
    // signed list and the plan disagree.
    static juce::MemoryBlock lista(const juce::String& sha, juce::int64 tamano,
                                   const juce::String& version = "1.0.0")
    {
        return paqueteDePrueba::lista(sha, tamano, version);
    }

    // Overwrites the same files under raiz on each call, so a loop can run case after case without
    // input left from the one before.
    int ejecutar(const juce::MemoryBlock& datosDelPaquete, const juce::MemoryBlock& listaFirmada,
                 const juce::MemoryBlock& firma, const juce::String& shaDelPlan)
    {
        raiz.getChildFile("paquete.zip")
            .replaceWithData(datosDelPaquete.getData(), datosDelPaquete.getSize());
        raiz.getChildFile("paquetes").replaceWithData(listaFirmada.getData(), listaFirmada.getSize());
        raiz.getChildFile("paquetes.firma").replaceWithData(firma.getData(), firma.getSize());
        Operacion o{"paquete", raiz.getChildFile("paquete.zip").getFullPathName(),
                    destino.getChildFile("Plug.vst3").getFullPathName(), 0};
        // The list and its signature go in as bare names, while the zip and the destination are
        // full paths; both files were just written in the plan's own folder.
        o.paquete = {"paquetes", "paquetes.firma", "plug", "1.0.0", shaDelPlan, "Plug.vst3"};
        EXPECT_TRUE(escribirJson(plan, documentoDePlan({o}), true));
        return ejecutarPlan(plan);
    }
};

TEST_F(PaqueteFirmado, SoloLoQueFirmoElFabricante)
{
    // Checked before the cases run: with an unusable seed they could all be refused for their
    // signature, and the loop would prove nothing about the other checks.
    const auto semilla = paqueteDePrueba::semillaDeDesarrollo();
    ASSERT_EQ(semilla.length(), 64);
    const auto tamano = static_cast<juce::int64>(paquete.getSize());
    // One flipped bit keeps the size equal to the signed one, so the digest has to catch the
    // change. The longer copy below differs in size as well.
    auto cambiado = paquete;
    static_cast<char*>(cambiado.getData())[10] ^= 1;
    auto masLargo = paquete;
    masLargo.append("x", 1);
    const juce::String otroDigesto(std::string(64, 'a'));
    struct Caso
    {
        const char* nombre;
        juce::MemoryBlock datos, lista;
        juce::String semilla, shaDelPlan;
    };
    // In the third row plan and list agree on a digest that is not the package's, so the bytes
    // themselves must be hashed. In the fourth, bytes and list agree and the plan is the odd one
    // out.
    const std::vector<Caso> casos = {
        {"bytes del paquete cambiados", cambiado, lista(digesto, tamano), semilla, digesto},
        {"lista firmada por otra clave", paquete, lista(digesto, tamano), {}, digesto},
        {"digesto del catálogo distinto del firmado", paquete, lista(otroDigesto, tamano), semilla,
         otroDigesto},
        {"plan con otro digesto que la lista", paquete, lista(digesto, tamano), semilla, otroDigesto},
        {"paquete más largo que lo firmado", masLargo, lista(digesto, tamano), semilla, digesto},
        {"versión distinta de la firmada", paquete, lista(digesto, tamano, "2.0.0"), semilla, digesto},
    };
    for (const auto& c : casos)
    {
        const auto l = c.lista;
        EXPECT_EQ(codigoDeNumero(ejecutar(c.datos, l, paqueteDePrueba::firmar(l, c.semilla), c.shaDelPlan)),
                  CodigoDeOperacion::paqueteDistinto)
            << c.nombre;
        // The result file must tell the same story as the return value: one operation in the plan,
        // so a list with one code.
        EXPECT_EQ(leerCodigos(archivoDeResultado(plan)),
                  std::optional<std::vector<CodigoDeOperacion>>(
                      std::vector<CodigoDeOperacion>{CodigoDeOperacion::paqueteDistinto}))
            << c.nombre;
        // Nothing placed and nothing left beside the bundle's place.
        EXPECT_EQ(destino.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << c.nombre;
    }

    // Run last with nothing altered, this shows that the refusals above came from the changed
    // piece and not from the way the test builds its plan.
    const auto buena = lista(digesto, tamano);
    EXPECT_EQ(codigoDeNumero(ejecutar(paquete, buena, paqueteDePrueba::firmar(buena, semilla), digesto)),
              CodigoDeOperacion::hecha);
    EXPECT_EQ(destino.getChildFile("Plug.vst3/Contents/Resources/moduleinfo.json").loadFileAsString(),
              "{\"Version\": \"1.0.0\"}");
    EXPECT_EQ(destino.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

#ifndef _WIN32
// Written out by hand because ejecutar would put a regular file at paquete.zip. The link leads to
// the right bytes, and the list and signature are good, so the link itself is what remains to be
// refused.
TEST_F(PaqueteFirmado, UnEnlaceEnLugarDelPaqueteNoSeSigue)
{
    const auto fuera = raiz.getChildFile("fuera.zip");
    fuera.replaceWithData(paquete.getData(), paquete.getSize());
    const auto buena = lista(digesto, static_cast<juce::int64>(paquete.getSize()));
    const auto firma = paqueteDePrueba::firmar(buena, paqueteDePrueba::semillaDeDesarrollo());
    raiz.getChildFile("paquetes").replaceWithData(buena.getData(), buena.getSize());
    raiz.getChildFile("paquetes.firma").replaceWithData(firma.getData(), firma.getSize());
    ASSERT_EQ(::symlink(fuera.getFullPathName().toRawUTF8(),
                        raiz.getChildFile("paquete.zip").getFullPathName().toRawUTF8()),
              0);
    Operacion o{"paquete", raiz.getChildFile("paquete.zip").getFullPathName(),
                destino.getChildFile("Plug.vst3").getFullPathName(), 0};
    o.paquete = {"paquetes", "paquetes.firma", "plug", "1.0.0", digesto, "Plug.vst3"};
    ASSERT_TRUE(escribirJson(plan, documentoDePlan({o}), true));
    EXPECT_EQ(codigoDeNumero(ejecutarPlan(plan)), CodigoDeOperacion::paqueteDistinto);
    EXPECT_FALSE(destino.getChildFile("Plug.vst3").exists());
}
#endif
