#include "EntornoDePrueba.h"

#include "Motor/EstadoLocal/Anotados.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Plataforma/Rutas.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <algorithm>
#include <set>
#include <vector>

using namespace center;

class Escaneo : public EntornoDePrueba
{
protected:
    // A bundle folder; with a version, its module information file too.
    static void bundle(const juce::File& carpeta, const juce::String& nombre, const char* version = nullptr)
    {
        // `getChildFile` would take a name starting with "~" as an absolute path on systems with
        // home folders, so the child path is built by `rutaHija`.
        const auto b = plataforma::rutaHija(carpeta, nombre);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(b.createDirectory());
        // Null and empty text differ: null leaves the bundle without the file, while "" writes a
        // file whose version is empty.
        if (version != nullptr)
            escribir(b.getChildFile("Contents/Resources/moduleinfo.json"),
                     juce::String("{\r\n  \"Name\": \"x\",\r\n  \"Version\": \"") + version + "\"\r\n}");
    }

    // Asks for the state of specific names. They travel as the second argument, so an empty list
    // has to fill the first place.
    static juce::var pedir(const juce::StringArray& nombres)
    {
        juce::Array<juce::var> lista;
        for (const auto& n : nombres)
            lista.add(n);
        return estado({juce::var(juce::Array<juce::var>()), juce::var(lista)});
    }

    // Anything that is not an object gives an empty set, so an empty result alone does not prove
    // that the member exists.
    static std::set<juce::String> claves(const juce::var& objeto)
    {
        std::set<juce::String> todas;
        if (auto* o = objeto.getDynamicObject())
            for (const auto& p : o->getProperties())
                todas.insert(p.name.toString());
        return todas;
    }

    // Arrays in a `var` compare element by element, so a comparison against this list also checks
    // the folder order.
    static juce::var lista(std::initializer_list<juce::File> carpetas)
    {
        juce::Array<juce::var> rutas;
        for (const auto& c : carpetas)
            rutas.add(c.getFullPathName());
        return rutas;
    }
};

TEST_F(Escaneo, LaCarpetaDeInstalacionGanaLaVersion)
{
    bundle(carpetaVst3Usuario(), "Torvela.vst3", "1.0.0");
    // The system copy is newer on purpose: 2.0.0 loses to 1.0.0 because the user folder is the
    // install folder here.
    bundle(carpetaVst3Sistema(), "Torvela.vst3", "2.0.0");
    const auto doc = pedir({"Torvela.vst3"});
    EXPECT_EQ(doc["instalados"]["Torvela.vst3"].toString(), "1.0.0");
    EXPECT_EQ(doc["ubicaciones"]["Torvela.vst3"], lista({carpetaVst3Usuario(), carpetaVst3Sistema()}));
    EXPECT_EQ(doc["carpeta"].toString(), carpetaVst3Usuario().getFullPathName());

    // Members in the order the page reads them.
    const auto texto = juce::JSON::toString(doc, true);
    EXPECT_LT(texto.indexOf("\"instalados\""), texto.indexOf("\"ubicaciones\""));
    EXPECT_LT(texto.indexOf("\"ubicaciones\""), texto.indexOf("\"carpeta\""));
}

// A plug-in this user installed that the catalogue asked about no longer
// names (by sku or by any bundle name) is answered apart while it is on disk,
// its version and folders read like the others'.
TEST_F(Escaneo, LosRetiradosDelCatalogoSiguenALaVista)
{
    anotarInstalado({"ret", "Retirada", "Retirada.vst3", "1.1.0"}); // withdrawn, on disk
    anotarInstalado({"ido", "Ida", "Ida.vst3", "1.0.0"});           // withdrawn, gone from disk
    anotarInstalado({"trv", "Torvela", "Torvela.vst3", "2.0.0"});   // still in the catalogue
    anotarInstalado({"viejo", "Orla", "Orla.vst3", "1.0.0"});       // its bundle under another sku
    bundle(carpetaVst3Usuario(), "Retirada.vst3", "1.1.0");
    bundle(carpetaVst3Sistema(), "Torvela.vst3", "2.0.0");
    bundle(carpetaVst3Usuario(), "Orla.vst3", "1.0.0");

    auto arreglo = [](juce::StringArray textos)
    {
        juce::Array<juce::var> a;
        for (const auto& t : textos)
            a.add(t);
        return juce::var(a);
    };
    const auto doc = estado({arreglo({"trv", "orla"}), arreglo({"Torvela.vst3", "Orla.vst3"})});
    ASSERT_TRUE(doc["retirados"].isArray());
    ASSERT_EQ(doc["retirados"].size(), 1);
    EXPECT_EQ(juce::JSON::toString(doc["retirados"][0], true),
              R"({"sku": "ret", "nombre": "Retirada", "bundle": "Retirada.vst3"})");
    EXPECT_EQ(doc["instalados"]["Retirada.vst3"].toString(), "1.1.0");
    EXPECT_EQ(doc["ubicaciones"]["Retirada.vst3"], lista({carpetaVst3Usuario()}));
    EXPECT_EQ(claves(doc["instalados"]),
              (std::set<juce::String>{"Torvela.vst3", "Orla.vst3", "Retirada.vst3"}));

    // Without the catalogue's lists nothing is withdrawn.
    EXPECT_FALSE(estado({}).getProperty("retirados", {}).isArray());
}

TEST_F(Escaneo, FueraDeLaCarpetaDeInstalacionGanaLaMasAlta)
{
    // This becomes the install folder and stays empty, so no case below can be settled by the
    // install folder rule.
    const auto otra = raiz.getChildFile("otra");
    ASSERT_TRUE(otra.createDirectory());
    const auto anterior = raiz.getChildFile("anterior");
    // Paths go into the JSON text escaped (Windows' backslashes).
    auto enJson = [](const juce::File& f) { return f.getFullPathName().replace("\\", "\\\\"); };
    escribir(archivoDeConfiguracion(), R"({"modo": "otra", "carpeta": ")" + enJson(otra) +
                                           R"(", "anteriores": [")" + enJson(anterior) + R"("]})");
    // Has to come after the file is written and before the first scan, so that the scan works with
    // the new settings.
    olvidarConfiguracionLeida();

    struct Caso
    {
        // A null version means no bundle in that folder; "" means a bundle whose version is empty.
        const char *usuario, *sistema, *anterior, *esperada;
    };
    // The first case fails if versions are compared as text: "1.9" sorts after "1.10", but part by
    // part 10 beats 9. In the last one the empty version counts as zero and loses to 0.1.
    const Caso casos[] = {
        {"1.9", "1.10", nullptr, "1.10"}, {"1.2", "1.2.0", nullptr, "1.2"}, // a tie: the earlier folder wins
        {"2.0", "1.5", "3", "3"},         {nullptr, "1.0", "0.9", "1.0"},   {"", "0.1", nullptr, "0.1"},
    };
    int n = 0;
    for (const auto& caso : casos)
    {
        // Bundles from earlier cases stay on disk, so each case gets its own name, from Caso1.vst3
        // on.
        const auto nombre = "Caso" + juce::String(++n) + ".vst3";
        if (caso.usuario)
            bundle(carpetaVst3Usuario(), nombre, caso.usuario);
        if (caso.sistema)
            bundle(carpetaVst3Sistema(), nombre, caso.sistema);
        if (caso.anterior)
            bundle(anterior, nombre, caso.anterior);
        EXPECT_EQ(pedir({nombre})["instalados"][juce::Identifier(nombre)].toString(), caso.esperada)
            << nombre;
    }
}

TEST_F(Escaneo, NombresPedidos)
{
    bundle(carpetaVst3Usuario(), "Torvela.vst3");
    bundle(carpetaVst3Usuario(), ".Oculto.vst3");
    bundle(carpetaVst3Usuario(), "Sin.vst");
    // A name that begins with "~" is a name, not a home folder.
    bundle(carpetaVst3Usuario(), "~Tilde.vst3");
    escribir(carpetaVst3Sistema().getChildFile("Archivo.vst3"), "no es un bundle");

    // Two names survive. The others fail on different grounds: letter case, a leading dot, the
    // wrong extension, a path separator, a plain file, and a bundle that is not there.
    const auto doc = pedir({"Torvela.vst3", "torvela.VST3", ".Oculto.vst3", "Sin.vst", "a/b.vst3",
                            "Archivo.vst3", "Falta.vst3", "~Tilde.vst3"});
    const std::set<juce::String> esperadas{"Torvela.vst3", "~Tilde.vst3"};
    EXPECT_EQ(claves(doc["instalados"]), esperadas);
    EXPECT_EQ(claves(doc["ubicaciones"]), esperadas);
    // Without module information the version is empty text.
    EXPECT_TRUE(doc["instalados"]["Torvela.vst3"].isString());
    EXPECT_EQ(doc["instalados"]["Torvela.vst3"].toString(), "");

    // An empty list asks for nothing and gets nothing, unlike a call with no list, which reads the
    // disk. `isObject` is checked because `claves` would also be empty for a missing member.
    const auto vacio = pedir({});
    EXPECT_TRUE(claves(vacio["instalados"]).empty());
    EXPECT_TRUE(vacio["ubicaciones"].isObject());
}

TEST_F(Escaneo, SinListaSeListaElDisco)
{
    bundle(carpetaVst3Usuario(), "Uno.vst3", "1");
    bundle(carpetaVst3Usuario(), ".Oculto.vst3");
    // The extension matches in any letter case when the disk is listed, and a hidden name is
    // accepted too, although it is refused when asked for by name.
    bundle(carpetaVst3Sistema(), "MAYUS.VST3");
    bundle(carpetaVst3Sistema(), "Uno.vst3", "2");
    bundle(carpetaVst3Sistema(), "Otra cosa");
    bundle(carpetaVst3Sistema(), "Viejo.vst3.viejo-123");
    escribir(carpetaVst3Sistema().getChildFile("Archivo.vst3"), "x");

    const std::set<juce::String> esperadas{"Uno.vst3", ".Oculto.vst3", "MAYUS.VST3"};
    // Three ways of giving no list: the second argument missing, no arguments, and text where an
    // array is expected.
    for (const auto& doc : {estado({juce::var(juce::Array<juce::var>())}), estado({}),
                            estado({juce::var(juce::Array<juce::var>()), juce::var("Uno.vst3")})})
    {
        EXPECT_EQ(claves(doc["instalados"]), esperadas);
        EXPECT_EQ(doc["instalados"]["Uno.vst3"].toString(), "1");
        EXPECT_EQ(doc["ubicaciones"]["Uno.vst3"], lista({carpetaVst3Usuario(), carpetaVst3Sistema()}));
    }
}

// The work grows with the names, not with their square: the same reading at
// 1,000 and at 4,000 names takes about four times as long, sixteen if any
// step compares each name with all the others. Rounds alternate the two sizes
// and the median of their ratios is taken, so that a slow moment of the
// machine weighs on one round only.
TEST_F(Escaneo, CreceComoLosNombres)
{
    auto nombre = [](int i) { return "Bundle" + juce::String(i).paddedLeft('0', 5) + ".vst3"; };
    // Of the names asked for, n are installed, n are the same in another
    // letter case (counted once) and n / 2 are missing.
    auto pedidos = [&](int n)
    {
        juce::Array<juce::var> lista;
        for (int i = 0; i < n; ++i)
            lista.add(nombre(i));
        for (int i = 0; i < n / 2; ++i)
        {
            lista.add(nombre(i).toLowerCase());
            lista.add(nombre(i).toUpperCase());
        }
        for (int i = 0; i < n / 2; ++i)
            lista.add("Falta" + nombre(i));
        return juce::var(lista);
    };
    const int pocos = 1000, muchos = 4000;
    for (int i = 0; i < muchos; ++i)
        ASSERT_TRUE(plataforma::rutaHija(i % 2 == 0 ? carpetaVst3Usuario() : carpetaVst3Sistema(), nombre(i))
                        .createDirectory());
    const auto pocosPedidos = pedidos(pocos), muchosPedidos = pedidos(muchos);
    auto medir = [](const juce::var& lista, int esperados)
    {
        const auto inicio = juce::Time::getHighResolutionTicks();
        const auto doc = estado({juce::var(juce::Array<juce::var>()), lista});
        const auto fin = juce::Time::getHighResolutionTicks();
        EXPECT_EQ(doc["instalados"].getDynamicObject()->getProperties().size(), esperados);
        return juce::Time::highResolutionTicksToSeconds(fin - inicio);
    };
    std::vector<double> razones;
    for (int ronda = 0; ronda < 7; ++ronda)
    {
        const double corto = medir(pocosPedidos, pocos);
        const double largo = medir(muchosPedidos, muchos);
        razones.push_back(largo / corto);
    }
    std::sort(razones.begin(), razones.end());
    for (int i = 0; i < muchos; ++i)
        plataforma::rutaHija(i % 2 == 0 ? carpetaVst3Usuario() : carpetaVst3Sistema(), nombre(i))
            .deleteFile();
    EXPECT_LT(razones[razones.size() / 2], 8.0) << "de 1000 a 4000 nombres";
}

TEST_F(Escaneo, LecturaDeVersion)
{
    struct Caso
    {
        const char *texto, *version;
    };
    // The version is looked for as text, not by parsing JSON: the first quoted text after the
    // first "Version", trimmed. That is why a number is skipped and "Vendor" comes back, a nested
    // 0.5 beats the later 9, and an unclosed document still gives 1.0.
    const Caso casos[] = {
        {R"({"Name": "T", "Version": "1.3.0"})", "1.3.0"},
        {R"({"Version" :  "  2.0 "})", "2.0"},
        {R"({"Version": 5, "Vendor": "Velmorand"})", "Vendor"},
        {R"({"version": "1.0"})", ""},
        {R"({"Version"})", ""},
        {R"({"Version": "1.0)", "1.0"},
        {R"({"A": {"Version": "0.5"}, "Version": "9"})", "0.5"},
        {"", ""},
    };
    const auto b = raiz.getChildFile("T.vst3");
    for (const auto& caso : casos)
    {
        escribir(b.getChildFile("Contents/Resources/moduleinfo.json"), caso.texto);
        EXPECT_EQ(leerVersion(b), caso.version) << caso.texto;
    }
    // A bundle that does not exist reads as empty text, the same as one without a version.
    EXPECT_EQ(leerVersion(raiz.getChildFile("Falta.vst3")), "");
}

TEST(Versiones, Comparacion)
{
    struct Caso
    {
        const char *a, *b;
        int resultado;
    };
    // Versions compare part by part, with missing or empty parts as 0 and only the leading number
    // of a part counting: "1.0rc2" is 1.0, below 1.0.1. In "-99999999999999999999.1" the first
    // part stops at -9223372036854775807 and ties, so the extra .1 decides and the result is 1.
    const Caso casos[] = {
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"2.0-beta", "2.0", 0},
        {"", "0", 0},
        {"", "0.0.1", -1},
        {"1..2", "1.0.2", 0},
        {" 3", "3", 0},
        {"-1", "0", -1},
        {"+2", "2", 0},
        {"x", "0", 0},
        {"1.2.3.4", "1.2.3", 1},
        {"10", "9.99", 1},
        {"1.0rc2", "1.0.1", -1},
        // Parts past the 64-bit range stay at its largest value.
        {"99999999999999999999", "9223372036854775807", 0},
        {"-99999999999999999999.1", "-9223372036854775807", 1},
        {"9223372036854775806", "99999999999999999999", -1},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(compararVersiones(caso.a, caso.b), caso.resultado) << caso.a << " vs " << caso.b;
}
