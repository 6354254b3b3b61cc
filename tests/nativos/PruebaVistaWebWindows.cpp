// The WebView2 transport's own decisions, tested where no runtime is
// installed: which addresses are the page's, what each packed file is
// answered with, the script every document starts with, the runtime's
// version, the view's colour and bounds, the message without a runtime, and
// the references the COM objects are held by.
#include "EntornoDePrueba.h"

#include "Aplicacion/Recursos.h"
#include "VistaWeb/VistaWeb.h"
#include "VistaWeb/Windows/ComPtr.h"
#include "VistaWeb/Windows/LogicaWebView2.h"

#include <gtest/gtest.h>

namespace wv = center::webview2;

TEST(VistaWebWindows, SoloLasDireccionesDeLaRaizSonDeLaPagina)
{
    struct Caso
    {
        const char* uri;
        const char* ruta; // nullptr: outside the page's origin, refused
    };
    const Caso casos[] = {
        {"https://juce.backend/", "/"},
        {"https://juce.backend", "/"},
        {"https://juce.backend/index.html?v=1#arriba", "/index.html?v=1"},
        {"https://juce.backend?v=1", "/?v=1"},
        {"HTTPS://JUCE.Backend/app.js", "/app.js"},
        // The path keeps its letter case: the resource table decides.
        {"https://juce.backend/Index.html", "/Index.html"},
        {"https://juce.backend.example.com/", nullptr},
        {"https://juce.backend:8443/", nullptr},
        {"https://juce.backend@example.com/", nullptr},
        {"http://juce.backend/", nullptr},
        {"juce://juce.backend/", nullptr},
        {"https://velmorand.com/", nullptr},
        {"about:blank", nullptr},
        {"data:text/html,hola", nullptr},
        {"", nullptr},
    };
    for (const auto& caso : casos)
    {
        const auto ruta = wv::rutaBajoLaRaiz(caso.uri);
        EXPECT_EQ(ruta.has_value(), caso.ruta != nullptr) << caso.uri;
        EXPECT_EQ(wv::navegacionPermitida(caso.uri), caso.ruta != nullptr) << caso.uri;
        if (ruta && caso.ruta != nullptr)
        {
            EXPECT_EQ(ruta->toStdString(), caso.ruta) << caso.uri;
        }
    }
}

TEST(VistaWebWindows, LaRaizNeutraSeCargaEnElOrigenDelMotor)
{
    const auto raiz = center::VistaWeb::raizDelProveedor();
    EXPECT_EQ(wv::direccionDelMotor(raiz), "https://juce.backend/");
    EXPECT_EQ(wv::direccionDelMotor(raiz + "index.html?v=2"), "https://juce.backend/index.html?v=2");
    EXPECT_EQ(wv::direccionDelMotor("https://velmorand.com/"), "https://velmorand.com/");
    // What the engine loads for the root is the page's own origin.
    EXPECT_EQ(wv::rutaBajoLaRaiz(wv::direccionDelMotor(raiz)), juce::String("/"));
    // The page's module builds the same origin from the platform it is told.
    const auto plataforma = center::VistaWeb::Opciones().datosDeInicio()["__juce__platform"];
    ASSERT_TRUE(plataforma.isArray());
    EXPECT_EQ(plataforma[0].toString(), "windows");
}

// Every packed file, asked for at the engine's origin, is answered with its
// own type; a type that would add a header of its own is never sent.
TEST(VistaWebWindows, CadaArchivoEmpaquetadoSeSirveConSuTipo)
{
    for (const auto& fila : center::tablaDeRecursos)
    {
        const auto ruta = wv::rutaBajoLaRaiz(juce::String("https://juce.backend") + fila.ruta + "?v=1");
        ASSERT_TRUE(ruta.has_value()) << fila.ruta;
        const auto recurso = center::buscarRecurso(*ruta);
        ASSERT_TRUE(recurso.has_value()) << fila.ruta;
        EXPECT_FALSE(recurso->datos.empty()) << fila.ruta;
        EXPECT_EQ(wv::cabecerasDeRespuesta(recurso->tipoMime),
                  "Content-Type: " + juce::String(fila.tipoMime));
    }
    EXPECT_FALSE(center::buscarRecurso(*wv::rutaBajoLaRaiz("https://juce.backend/mock.js")).has_value());
    for (const char* tipo : {"", "text/html\r\nSet-Cookie: a=b", "text/html\nX: y", "text/\x7fhtml"})
        EXPECT_FALSE(wv::cabecerasDeRespuesta(tipo).has_value()) << tipo;
}

// The start-up script, run as a document would run it: the page finds its
// data as given and its messages reach the native side as the same text.
TEST(VistaWebWindows, ElGuionDeInicioEntregaDatosYMensajes)
{
    auto* objeto = new juce::DynamicObject();
    juce::var datos(objeto);
    const auto raro = juce::String::fromUTF8("a\"b</script>\xc3\xb1\xe2\x80\xa8z");
    objeto->setProperty("version", juce::Array<juce::var>{"1.0.7"});
    objeto->setProperty("raro", juce::Array<juce::var>{raro});

    juce::JavascriptEngine motor;
    const auto preparar = motor.execute("var window = { chrome: { webview: { postMessage: function (t) { "
                                        "window.recibido = t; } } } };");
    ASSERT_TRUE(preparar.wasOk()) << preparar.getErrorMessage();
    const auto guion = motor.execute(wv::guionDeInicio(datos));
    ASSERT_TRUE(guion.wasOk()) << guion.getErrorMessage() << "\n" << wv::guionDeInicio(datos);

    EXPECT_EQ(motor.evaluate("window.__JUCE__.initialisationData.version[0]").toString(), "1.0.7");
    EXPECT_EQ(motor.evaluate("window.__JUCE__.initialisationData.raro[0]").toString(), raro);
    const juce::String mensaje =
        R"({"eventId":"__juce__invoke","payload":{"name":"estado","params":[],"resultId":1}})";
    motor.execute("window.__JUCE__.postMessage(" + juce::JSON::toString(juce::var(mensaje)) + ");");
    EXPECT_EQ(motor.evaluate("window.recibido").toString(), mensaje);
}

TEST(VistaWebWindows, VersionColorYLimites)
{
    for (const char* ninguna : {"", "  ", "0.0.0.0"})
        EXPECT_FALSE(wv::versionInstalada(ninguna).has_value()) << ninguna;
    EXPECT_EQ(wv::versionInstalada(" 120.0.2210.91 "), juce::String("120.0.2210.91"));

    const auto color = wv::colorDelMotor(juce::Colour(0xff07080a));
    EXPECT_EQ(color, (std::array<juce::uint8, 4>{255, 7, 8, 10}));

    struct Caso
    {
        juce::Rectangle<int> logicos;
        double escala;
        juce::Rectangle<int> fisicos;
    };
    const Caso casos[] = {
        {{0, 0, 1360, 860}, 1.0, {0, 0, 1360, 860}},
        {{0, 0, 1360, 860}, 1.5, {0, 0, 2040, 1290}},
        {{1, 1, 3, 3}, 1.25, {1, 1, 4, 4}},
        {{0, 0, 100, 50}, 0.0, {0, 0, 100, 50}},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(wv::limitesFisicos(caso.logicos, caso.escala), caso.fisicos) << caso.escala;
}

// Wine has no WebView2 runtime: the program says so, in Spanish, with the
// address of Microsoft's download.
TEST(VistaWebWindows, SinMotorLoDiceConLaDireccionDeDescarga)
{
    if (!bajoWine())
        GTEST_SKIP() << "Este Windows puede tener el runtime de WebView2 instalado.";
    const auto falta = center::VistaWeb::motorAusente();
    ASSERT_TRUE(falta.has_value());
    EXPECT_TRUE(falta->contains("https://developer.microsoft.com/microsoft-edge/webview2/")) << *falta;
    EXPECT_TRUE(falta->contains(juce::String::fromUTF8("no está instalado"))) << *falta;
    EXPECT_EQ(center::VistaWeb::carpetaDeDatosDelMotor(), "WebView2");
}

// A runtime registered for the user whose library is not in its version's
// folder is a damaged one, not a missing one.
TEST(VistaWebWindows, UnMotorRegistradoQueNoCargaSeDiceDanado)
{
    if (!bajoWine())
        GTEST_SKIP() << "Este Windows puede tener el runtime de WebView2 instalado.";
    const auto carpeta = juce::File::createTempFile("motor");
    ASSERT_TRUE(carpeta.getChildFile("9.8.7.6").createDirectory());
    const wchar_t* clave =
        L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const auto poner = [clave](const wchar_t* nombre, const juce::String& valor)
    {
        const auto bytes = static_cast<DWORD>((valor.length() + 1) * sizeof(wchar_t));
        return RegSetKeyValueW(HKEY_CURRENT_USER, clave, nombre, REG_SZ, valor.toWideCharPointer(), bytes);
    };
    ASSERT_EQ(poner(L"pv", "9.8.7.6"), ERROR_SUCCESS);
    ASSERT_EQ(poner(L"location", carpeta.getFullPathName()), ERROR_SUCCESS);
    const auto falta = center::VistaWeb::motorAusente();
    RegDeleteTreeW(HKEY_CURRENT_USER, clave);
    carpeta.deleteRecursively();
    ASSERT_TRUE(falta.has_value());
    EXPECT_TRUE(falta->contains(juce::String::fromUTF8("(versión 9.8.7.6) está registrado"))) << *falta;
    EXPECT_FALSE(falta->contains(juce::String::fromUTF8("no está instalado"))) << *falta;
}

// A runtime that is there but refuses is not told to the user as a missing
// one: each refusal says what to do, and the rest give the runtime's code.
TEST(VistaWebWindows, ElRechazoDelMotorNoSeConfundeConSuFalta)
{
    struct Caso
    {
        long resultado;
        const char* dice;
    };
    const Caso casos[] = {
        {static_cast<long>(0x80070002), "anterior a la versión 91.0.864.35"},
        {static_cast<long>(0x80070005), "Velmorand\\Center\\WebView2"},
        {static_cast<long>(0x8007139F), "Cierra las demás copias"},
        {static_cast<long>(0x80004005), "rechazó abrir la vista (código 0x80004005)"},
        {static_cast<long>(0x8000FFFF), "(código 0x8000FFFF)"},
    };
    for (const auto& caso : casos)
    {
        const auto texto = wv::textoDelRechazo(caso.resultado);
        EXPECT_TRUE(texto.startsWith("No se pudo mostrar la ventana de Velmorand Center: ")) << texto;
        EXPECT_TRUE(texto.contains(juce::String::fromUTF8(caso.dice))) << texto;
        EXPECT_FALSE(texto.contains(juce::String::fromUTF8("no está instalado"))) << texto;
    }
    const auto danado = wv::avisoMotorDanado("120.0.2210.91", 193);
    EXPECT_TRUE(danado.contains(juce::String::fromUTF8("(versión 120.0.2210.91) está registrado"))) << danado;
    EXPECT_TRUE(danado.contains("(error 193 del sistema)")) << danado;
    EXPECT_FALSE(danado.contains(juce::String::fromUTF8("no está instalado"))) << danado;
}

namespace
{
// A COM object declared as the runtime's are (a table of functions), that
// counts its references.
struct Contado
{
    struct Tabla
    {
        HRESULT(STDMETHODCALLTYPE* QueryInterface)(Contado*, REFIID, void**);
        ULONG(STDMETHODCALLTYPE* AddRef)(Contado*);
        ULONG(STDMETHODCALLTYPE* Release)(Contado*);
    };
    const Tabla* lpVtbl;
    ULONG cuenta;
};
const Contado::Tabla tablaContada{
    [](Contado*, REFIID, void**) -> HRESULT { return E_NOINTERFACE; },
    [](Contado* yo) -> ULONG { return ++yo->cuenta; },
    [](Contado* yo) -> ULONG { return --yo->cuenta; },
};

// One of the system's own interfaces, declared as a C++ class.
struct ContadoDeClase
{
    ULONG cuenta = 1;
    ULONG AddRef() { return ++cuenta; }
    ULONG Release() { return --cuenta; }
};
} // namespace

// Every reference taken is given back once: adopted, retained, copied, moved,
// replaced, filled as an out-parameter; the extended controller through its
// base's slots, and a system interface through its methods.
TEST(VistaWebWindows, ComPtrDevuelveCadaReferencia)
{
    using wv::ComPtr;
    Contado a{&tablaContada, 1};
    Contado b{&tablaContada, 1};
    {
        auto p = ComPtr<Contado>::adoptar(&a);
        EXPECT_EQ(a.cuenta, 1u);
        auto q = ComPtr<Contado>::retener(&b);
        EXPECT_EQ(b.cuenta, 2u);
        {
            ComPtr<Contado> copia = p;
            EXPECT_EQ(a.cuenta, 2u);
            ComPtr<Contado> movida = std::move(copia);
            EXPECT_EQ(a.cuenta, 2u);
            EXPECT_FALSE(copia);
            movida = q;
            EXPECT_EQ(a.cuenta, 1u);
            EXPECT_EQ(b.cuenta, 3u);
        }
        EXPECT_EQ(b.cuenta, 2u);
        // An out-parameter: what was held goes before the slot is given.
        auto** hueco = q.salida();
        EXPECT_EQ(b.cuenta, 1u);
        EXPECT_EQ(*hueco, nullptr);
        ++a.cuenta;
        *hueco = &a;
        EXPECT_EQ(q.get(), &a);
        p.reset();
        p.reset();
        EXPECT_EQ(a.cuenta, 1u);
    }
    EXPECT_EQ(a.cuenta, 0u);
    EXPECT_EQ(b.cuenta, 1u);

    static ULONG cuentaDelControl = 1;
    wv::ICoreWebView2Controller2::Tabla tabla{};
    tabla.base.AddRef = [](wv::ICoreWebView2Controller*) -> ULONG { return ++cuentaDelControl; };
    tabla.base.Release = [](wv::ICoreWebView2Controller*) -> ULONG { return --cuentaDelControl; };
    wv::ICoreWebView2Controller2 control2{&tabla};
    {
        auto c = ComPtr<wv::ICoreWebView2Controller2>::retener(&control2);
        EXPECT_EQ(cuentaDelControl, 2u);
    }
    EXPECT_EQ(cuentaDelControl, 1u);

    ContadoDeClase flujo;
    {
        const auto f = ComPtr<ContadoDeClase>::retener(&flujo);
        EXPECT_EQ(flujo.cuenta, 2u);
    }
    EXPECT_EQ(flujo.cuenta, 1u);
}

// The window's PNG and JPEG go through the Windows Imaging Component: what is
// written reads back the same (PNG exactly, JPEG within its loss).
TEST(ImagenesWindows, PngYJpegVanYVuelven)
{
    juce::Image imagen(juce::Image::ARGB, 7, 5, true);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            imagen.setPixelAt(
                x, y,
                x == 0 ? juce::Colours::transparentBlack
                       : juce::Colour(static_cast<juce::uint8>(30 * x), static_cast<juce::uint8>(50 * y),
                                      static_cast<juce::uint8>(200), static_cast<juce::uint8>(255)));
    juce::PNGImageFormat png;
    juce::MemoryOutputStream escrito;
    ASSERT_TRUE(png.writeImageToStream(imagen, escrito));
    juce::MemoryInputStream firma(escrito.getData(), escrito.getDataSize(), false);
    EXPECT_TRUE(png.canUnderstand(firma));
    juce::MemoryInputStream lectura(escrito.getData(), escrito.getDataSize(), false);
    const auto leida = png.decodeImage(lectura);
    ASSERT_TRUE(leida.isValid());
    ASSERT_EQ(leida.getBounds(), imagen.getBounds());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(leida.getPixelAt(x, y).getARGB(), imagen.getPixelAt(x, y).getARGB()) << x << "," << y;

    juce::Image plana(juce::Image::RGB, 16, 16, false);
    plana.clear(plana.getBounds(), juce::Colour(0xff3080c0));
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(0.9f);
    juce::MemoryOutputStream comprimido;
    ASSERT_TRUE(jpeg.writeImageToStream(plana, comprimido));
    juce::MemoryInputStream entrada(comprimido.getData(), comprimido.getDataSize(), false);
    const auto vuelta = juce::ImageFileFormat::loadFrom(entrada);
    ASSERT_EQ(vuelta.getBounds(), plana.getBounds());
    const auto centro = vuelta.getPixelAt(8, 8);
    EXPECT_NEAR(centro.getRed(), 0x30, 8);
    EXPECT_NEAR(centro.getGreen(), 0x80, 8);
    EXPECT_NEAR(centro.getBlue(), 0xc0, 8);

    juce::MemoryInputStream basura("no es una imagen", 16, false);
    EXPECT_FALSE(png.canUnderstand(basura));
}
