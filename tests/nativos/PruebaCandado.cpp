#include "EntornoDePrueba.h"

#include "Motor/EstadoLocal/CandadoDelMotor.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Candado.h"

using namespace center;

class Candado : public EntornoDePrueba
{
};

// Two holders (as two processes would be): one at a time, and the file only
// while it is held.
TEST_F(Candado, UnoALaVezYSinArchivoAlSoltar)
{
    CandadoDelMotor primero, segundo;
    ASSERT_TRUE(primero.intentar());
    EXPECT_TRUE(primero.intentar()); // already held
    EXPECT_FALSE(segundo.intentar());
    EXPECT_TRUE(carpetaDeTrabajo().getChildFile("(motor)").existsAsFile());
    EXPECT_FALSE(repararSiNadieTrabaja());

    primero.soltar();
    EXPECT_FALSE(carpetaDeTrabajo().getChildFile("(motor)").exists());
    EXPECT_TRUE(segundo.intentar());
    EXPECT_FALSE(primero.intentar());
    segundo.soltar();
    EXPECT_TRUE(repararSiNadieTrabaja());
    EXPECT_EQ(carpetaDeTrabajo().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

#ifndef _WIN32
// A link planted at the lock's name is never followed: no lock, nothing made
// where it points.
TEST_F(Candado, EnlaceEnSuLugarNoSeSigue)
{
    const auto carpeta = raiz.getChildFile("trabajo");
    ASSERT_TRUE(carpeta.createDirectory());
    const auto destino = raiz.getChildFile("ajeno");
    ASSERT_TRUE(destino.createSymbolicLink(carpeta.getChildFile("candado"), true));
    ASSERT_TRUE(carpeta.getChildFile("candado").isSymbolicLink());
    plataforma::CandadoDeArchivo candado(carpeta.getChildFile("candado"));
    EXPECT_FALSE(candado.intentar());
    EXPECT_FALSE(destino.exists());
}
#endif
