/*
 * Checks where the window opens, how that place survives on disk, and which desktop scale is read.
 * A table feeds remembered places, screen areas and a pointer to calcularApertura and compares the
 * content rectangle, maximised flag and minimum sizes it returns. Other tests pass that result
 * through conElMarco, as when the real frame becomes known, and send a place through guardarLugar
 * and leerLugar. The scale test stands apart and gives escalaDe plain strings, so no case needs a
 * real display.
 */
#include "Aplicacion/LugarDeVentana.h"
#include "Aplicacion/MedidasDeVentana.h"
#include "Plataforma/Pantalla.h"

#include <gtest/gtest.h>

using namespace center::ventana;
using R = juce::Rectangle<int>;

namespace
{
const R izquierda{0, 0, 1920, 1080};
// Starts at x = 1920, where izquierda ends, so the two lie side by side without overlapping and a
// point falls in one of them at most.
const R derecha{1920, 0, 2560, 1440};
const R pequena{0, 0, 1280, 720};

// Without a frame argument the remembered border is zero on its four sides, so the expected
// numbers come from the content size alone.
LugarGuardado guardado(R normal, bool maximizada = false, juce::BorderSize<int> marco = {})
{
    return {normal, maximizada, marco};
}
} // namespace

// Which screen, where and how big, for a table of screens, pointers and
// remembered places.
TEST(LugarDeVentana, AbreEnteraEnLaPantallaDelPuntero)
{
    // Order is top, left, bottom, right: the frame adds 32 to the height and 4 to the width.
    const juce::BorderSize<int> marco{30, 2, 2, 2};
    // Centring is done on the framed size. Without a frame, 1360x860 on 1920x1080 gives x = (1920
    // - 1360) / 2 = 280 and y = 110. With the frame, 1200x760 becomes 1204x792, whose top is (1080
    // - 792) / 2 = 144, and the content starts 30 lower, at 174. On the 720 high screen the frame
    // leaves 720 - 32 = 688, below the usual minimum of 700, so the minimum drops to 688 and the
    // window opens maximised.
    const struct
    {
        const char* que;
        std::optional<LugarGuardado> antes;
        std::vector<R> areas;
        // Picks the screen; when no area contains it, the first in the list is used, so the order
        // of areas matters.
        juce::Point<int> puntero;
        R contenido;
        bool maximizada;
        int anchoMinimo, altoMinimo;
    } casos[] = {
        {"primera vez, centrada",
         std::nullopt,
         {izquierda},
         {5, 5},
         R(280, 110, 1360, 860),
         false,
         1100,
         700},
        {"en la pantalla del puntero",
         std::nullopt,
         {izquierda, derecha},
         {2000, 100},
         R(1920 + 600, 290, 1360, 860),
         false,
         1100,
         700},
        {"sin puntero en ninguna: la primera",
         std::nullopt,
         {izquierda, derecha},
         {-50, -50},
         R(280, 110, 1360, 860),
         false,
         1100,
         700},
        {"el lugar de antes",
         guardado({300, 200, 1200, 760}, false, marco),
         {izquierda},
         {5, 5},
         R(300, 200, 1200, 760),
         false,
         1100,
         700},
        {"el lugar de antes en otra pantalla: su tamaño aquí",
         guardado({2100, 100, 1200, 760}),
         {izquierda, derecha},
         {5, 5},
         R(360, 160, 1200, 760),
         false,
         1100,
         700},
        {"el lugar de antes, que ya no cabe: su tamaño, centrado",
         guardado({1000, 600, 1200, 760}, false, marco),
         {izquierda},
         {5, 5},
         R(360, 174, 1200, 760),
         false,
         1100,
         700},
        {"maximizada antes",
         guardado({300, 200, 1200, 760}, true),
         {izquierda},
         {5, 5},
         R(300, 200, 1200, 760),
         true,
         1100,
         700},
        {"pantalla justa: sin marco aún cabe",
         std::nullopt,
         {pequena},
         {5, 5},
         R(0, 0, 1280, 720),
         false,
         1100,
         700},
        {"pantalla pequeña con marco",
         guardado({0, 0, 1200, 700}, false, marco),
         {pequena},
         {5, 5},
         R(40, 30, 1200, 688),
         true,
         1100,
         688},
        {"más baja que el mínimo",
         std::nullopt,
         {R(0, 0, 1024, 600)},
         {5, 5},
         R(0, 0, 1024, 600),
         true,
         1024,
         600},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.que);
        const auto a = calcularApertura(caso.antes, caso.areas, caso.puntero);
        EXPECT_EQ(a.contenido, caso.contenido);
        EXPECT_EQ(a.maximizada, caso.maximizada);
        EXPECT_EQ(a.anchoMinimo, caso.anchoMinimo);
        EXPECT_EQ(a.altoMinimo, caso.altoMinimo);
        // Whole on its screen, frame included.
        EXPECT_TRUE(a.area.contains(a.marco.addedTo(a.contenido)));
    }
}

// Only the remembered place itself is insisted on once the window manager
// manages the window; a first start keeps the manager's own choice.
TEST(LugarDeVentana, SoloElLugarRecordadoSeImpone)
{
    EXPECT_TRUE(calcularApertura(guardado({300, 200, 1200, 760}), {izquierda}, {5, 5}).recordada);
    // The remembered place is whole, but on the right screen while the pointer is on the left one:
    // only its size is reused, so it does not count as remembered.
    EXPECT_FALSE(calcularApertura(guardado({2100, 100, 1200, 760}), {izquierda, derecha}, {5, 5}).recordada);
    EXPECT_FALSE(calcularApertura(std::nullopt, {izquierda}, {5, 5}).recordada);
}

TEST(LugarDeVentana, ElMarcoRealPuedeDejarMenosSitio)
{
    // Frameless, the 720 high screen still holds the minimum of 700, so it starts unmaximised.
    auto a = calcularApertura(std::nullopt, {R(0, 0, 1280, 720)}, {});
    EXPECT_FALSE(a.maximizada);
    // The frame takes 37 + 1 = 38 from the height, leaving 682, under 700. The width keeps 1278,
    // above its minimum, so only altoMinimo changes.
    EXPECT_TRUE(conElMarco(a, {37, 1, 1, 1}));
    EXPECT_TRUE(a.maximizada);
    EXPECT_EQ(a.altoMinimo, 720 - 38);
    EXPECT_EQ(a.anchoMinimo, anchoMinimo);
    // The same frame again changes nothing, and the result says so.
    EXPECT_FALSE(conElMarco(a, {37, 1, 1, 1}));
}

TEST(LugarDeVentana, SeGuardaYSeLee)
{
    const auto archivo = juce::File::createTempFile(".json");
    // A negative x is valid, as for a screen left of the origin, and four different border sides
    // would reveal any swapped on the way to disk or back.
    const LugarGuardado lugar{{-300, 40, 1500, 900}, true, {28, 1, 2, 3}};
    ASSERT_TRUE(guardarLugar(archivo, lugar));
    const auto leido = leerLugar(archivo);
    ASSERT_TRUE(leido.has_value());
    EXPECT_EQ(leido->normal, lugar.normal);
    EXPECT_EQ(leido->maximizada, true);
    EXPECT_EQ(leido->marco, lugar.marco);

    // Nothing usable from what is not a place.
    for (const char* texto : {"", "[]", "{\"x\": 1}", "{\"x\": 0, \"y\": 0, \"ancho\": 0, \"alto\": 10}",
                              "{\"x\": 0, \"y\": 0, \"ancho\": 99999, \"alto\": 10}",
                              "{\"x\": \"0\", \"y\": 0, \"ancho\": 10, \"alto\": 10}"})
    {
        archivo.replaceWithText(texto);
        EXPECT_FALSE(leerLugar(archivo).has_value()) << texto;
    }
    archivo.deleteFile();
    // A missing file gives no place, just like unusable content.
    EXPECT_FALSE(leerLugar(archivo).has_value());
}

// The desktop's scale from GDK_SCALE and the display's X resources: the
// larger of the two, Xft.dpi counting only above 96 and in its own line.
TEST(EscalaDelEscritorio, GdkScaleYXftDpi)
{
    // The scale from Xft.dpi is its value over 96: 144 gives 1.5 and 240 gives 2.5, which beats a
    // GDK_SCALE of 2. An explicit GDK_SCALE of 1 yields 1.0, while 96 dpi alone yields nothing.
    const struct
    {
        const char* gdk;
        const char* recursos;
        std::optional<double> escala;
    } casos[] = {
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
        {"2", nullptr, 2.0},
        {"0", nullptr, std::nullopt},
        {"12", nullptr, std::nullopt},
        {nullptr, "Xft.dpi:\t144\n", 1.5},
        {nullptr, "Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 1.25},
        {nullptr, "Xft.dpi: 192", 2.0},
        {nullptr, "Xft.dpi:\t96\n", std::nullopt},
        {nullptr, "Xft.dpi:\t72\n", std::nullopt},
        {nullptr, "Xft.dpi:\tmucho\n", std::nullopt},
        {nullptr, "Xft.dpi:\t144px\n", std::nullopt},
        {nullptr, "Xft.dpi:\t9600\n", std::nullopt},
        {nullptr, "NoXft.dpi:\t144\n", std::nullopt},
        {"2", "Xft.dpi:\t144\n", 2.0},
        {"2", "Xft.dpi:\t240\n", 2.5},
        {"1", "Xft.dpi:\t96\n", 1.0},
    };
    for (const auto& c : casos)
        EXPECT_EQ(center::plataforma::escalaDe(c.gdk, c.recursos), c.escala)
            << (c.gdk ? c.gdk : "-") << " " << (c.recursos ? c.recursos : "-");
}
