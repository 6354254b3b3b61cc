// Cut downloads go on from where they stopped, on both platforms' HTTP stacks.
#include "CuerpoDePrueba.h"
#include "EntornoDePrueba.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Motor/Trabajos/DescargaConReintentos.h"
#include "Motor/Trabajos/Parciales.h"
#include "RegistroDeAvisos.h"
#include "ServidorDeTramos.h"

using namespace center;

namespace
{
// Kept as UTF-8 bytes, so they have to go through String::fromUTF8 before they are compared with
// what the download returns.
const char* const errorDeCorte = "La descarga se cortó. Prueba de nuevo.";
const char* const errorDeResumen =
    "El archivo descargado no coincide con el original (verificación SHA-256). Prueba de nuevo.";
const char* const errorDeConexion = "No se pudo conectar para descargar. Revisa tu internet.";
constexpr size_t tamano = 300000;

// A partial file left by an earlier attempt.
enum class Previo
{
    nada,
    bien,     // the body's first bytes, with the server's validator
    viejo,    // the body's first bytes, with a validator the server no longer has
    erroneo,  // other bytes, with the server's validator
    completo, // as many bytes as the body: the server has no range left to give
};

// The table fills these fields by position, so a new one has to go where every row can be brought
// into line with it.
struct Caso
{
    const char* nombre;
    // Where the server cuts the body, one offset per cut: with {100000} the next request asks from
    // byte 100000.
    std::vector<size_t> cortes;
    Previo previo = Previo::nada;
    bool honrarRangos = true;
    bool conEtiqueta = true;
    // Asks for the digest of another text, so that even a perfect download fails its check.
    bool otroDigesto = false;
    const char* ruta = "/p";
    const char* error = "";
    // The Range header of each request ("" for none); "=" marks one with
    // If-Range naming the server's validator, "~" one naming the old one.
    std::vector<std::string> rangos;
};
} // namespace

class Reanudacion : public EntornoDePrueba
{
};

// Runs each row against a server of its own and an empty folder, then checks three things: the
// error phrase, the trail of Range headers and the files left behind.
TEST_F(Reanudacion, Casos)
{
    const auto cuerpo = cuerpoDePrueba(tamano);
    const std::string etiqueta = "\"v1\"";
    // What the rows pin down: four requests at most when the download keeps being cut, so the
    // fourth cut is reported. A cut that brought no new bytes is not retried. Without a validator
    // the second request has no Range. A resumed file with a wrong digest is fetched once more
    // from zero, and only a second mismatch is reported. Both /saltos/5 and /saltos/6 make six
    // requests, but the sixth one of /saltos/6 is still a redirect and ends in a connection error.
    const Caso casos[] = {
        {"cuerpo entero", {}, Previo::nada, true, true, false, "/p", "", {""}},
        {"un corte se reanuda", {100000}, Previo::nada, true, true, false, "/p", "", {"", "100000="}},
        {"tres cortes se reanudan",
         {100000, 150000, 200000},
         Previo::nada,
         true,
         true,
         false,
         "/p",
         "",
         {"", "100000=", "150000=", "200000="}},
        {"el cuarto corte se informa",
         {50000, 100000, 150000, 200000},
         Previo::nada,
         true,
         true,
         false,
         "/p",
         errorDeCorte,
         {"", "50000=", "100000=", "150000="}},
        {"corte en el último byte",
         {tamano - 1},
         Previo::nada,
         true,
         true,
         false,
         "/p",
         "",
         {"", std::to_string(tamano - 1) + "="}},
        {"rangos no honrados: de cero",
         {100000},
         Previo::nada,
         false,
         true,
         false,
         "/p",
         "",
         {"", "100000="}},
        {"sin validador: de cero", {100000}, Previo::nada, true, false, false, "/p", "", {"", ""}},
        {"un corte sin avance no se repite",
         {0},
         Previo::bien,
         true,
         true,
         false,
         "/p",
         errorDeCorte,
         {"120000="}},
        {"parcial de antes", {}, Previo::bien, true, true, false, "/p", "", {"120000="}},
        {"validador cambiado", {}, Previo::viejo, true, true, false, "/p", "", {"120000~"}},
        {"parcial erróneo: de cero", {}, Previo::erroneo, true, true, false, "/p", "", {"120000=", ""}},
        {"digesto erróneo tras reanudar",
         {},
         Previo::bien,
         true,
         true,
         true,
         "/p",
         errorDeResumen,
         {"120000=", ""}},
        {"nada que pedir: de cero",
         {},
         Previo::completo,
         true,
         true,
         false,
         "/p",
         "",
         {std::to_string(tamano) + "=", ""}},
        {"cinco saltos", {}, Previo::nada, true, true, false, "/saltos/5", "", {"", "", "", "", "", ""}},
        {"seis saltos",
         {},
         Previo::nada,
         true,
         true,
         false,
         "/saltos/6",
         errorDeConexion,
         {"", "", "", "", "", ""}},
    };

    for (const int salto : {302, 301})
        for (const auto& c : casos)
        {
            // Only the rows with redirects depend on the status code, so the others run once, with
            // 302.
            if (salto == 301 && std::string(c.ruta).rfind("/saltos/", 0) != 0)
                continue;
            SCOPED_TRACE(std::string(c.nombre) + " " + std::to_string(salto));
            ServidorDeTramos servidor;
            servidor.servir(cuerpo, c.conEtiqueta ? etiqueta : "");
            servidor.honrarRangos = c.honrarRangos;
            servidor.estadoDeSalto = salto;
            servidor.cortarEn(c.cortes);
            ASSERT_TRUE(servidor.iniciar());

            const auto carpeta = raiz.getChildFile("trabajo");
            // Partial files are found again by name, so one left by the row before could change
            // this row's first request.
            carpeta.deleteRecursively();
            ASSERT_TRUE(carpeta.createDirectory());
            EncargoDeDescarga encargo;
            encargo.direccion = servidor.direccion(c.ruta);
            encargo.destino = carpeta.getChildFile("paquete.zip");
            encargo.sha256 = c.otroDigesto ? sha256De("otro") : sha256De(cuerpo);
            const auto parcial = archivoParcial(encargo);
            // The name comes from the digest, which is how a later attempt at the same package
            // finds its bytes.
            EXPECT_EQ(parcial, carpeta.getChildFile("nuevo-" + encargo.sha256 + ".parcial"));
            // The validator lies beside it under the same name: ".parcial" is replaced, not added
            // to.
            const auto validador = parcial.withFileExtension(".validador");
            if (c.previo != Previo::nada)
            {
                // 120000 bytes are a true prefix of the body; `completo` takes all 300000, so
                // nothing is left to ask for.
                std::string previo = c.previo == Previo::completo ? cuerpo : cuerpo.substr(0, 120000);
                // The length stays the same, so the request looks like a good resume and only the
                // digest can tell the difference.
                if (c.previo == Previo::erroneo)
                    previo.assign(previo.size(), 'x');
                ASSERT_TRUE(parcial.replaceWithData(previo.data(), previo.size()));
                ASSERT_TRUE(validador.replaceWithText(c.previo == Previo::viejo ? "\"v0\"" : etiqueta));
            }

            RegistroDeAvisos registro;
            encargo.alAvanzar = [&](const juce::String& fase, double avance)
            {
                Tarea t;
                registro.seguimiento().aviso(t, fase, avance);
            };
            const auto error = descargarArchivo(encargo).frase();
            EXPECT_EQ(error, juce::String::fromUTF8(c.error));

            std::vector<std::string> rangos;
            for (const auto& p : servidor.pedidos())
            {
                // Shortens the header to the table's form: "bytes=100000-" becomes "100000", and
                // "100000=" when If-Range names the current validator. Only a final dash is
                // dropped, so a range with an end would not match.
                auto r = p.rango.rfind("bytes=", 0) == 0 ? p.rango.substr(6) : p.rango;
                if (!r.empty() && r.back() == '-')
                    r.pop_back();
                if (!p.siRango.empty())
                    r += p.siRango == etiqueta ? "=" : "~";
                rangos.push_back(r);
            }
            EXPECT_EQ(rangos, c.rangos);

            if (*c.error == '\0')
            {
                juce::MemoryBlock recibido;
                ASSERT_TRUE(encargo.destino.loadFileAsData(recibido));
                // Compares every byte, so a resume that repeated or lost some at the joint would
                // show.
                EXPECT_EQ(recibido, juce::MemoryBlock(cuerpo.data(), cuerpo.size()));
                EXPECT_FALSE(parcial.exists());
                EXPECT_FALSE(validador.exists());
                EXPECT_EQ(registro.fases()[registro.fases().size() - 1], "verificando");
            }
            else
            {
                EXPECT_FALSE(encargo.destino.exists());
                // A cut keeps its bytes for the next attempt; bytes that failed
                // the digest are gone.
                EXPECT_EQ(parcial.existsAsFile(), error == juce::String::fromUTF8(errorDeCorte));
            }
        }
}

// Partial files of packages that no job names any more, or a week old, go;
// one written moments ago may be another copy's download and stays.
TEST_F(Reanudacion, LimpiezaDeParciales)
{
    const auto carpeta = raiz.getChildFile("trabajo");
    ASSERT_TRUE(carpeta.createDirectory());
    // 64 characters each, the length of a SHA-256 in hexadecimal, as in the real names.
    const juce::String a(std::string(64, 'a').c_str()), b(std::string(64, 'b').c_str()),
        c(std::string(64, 'c').c_str()), d(std::string(64, 'd').c_str());
    const auto ahora = juce::Time::getCurrentTime();
    // With `a` and `c` named by jobs: `a` is an hour old and stays; `b` has no job and its three
    // minutes are already too old; `c` has a job but is past the week; `d` has no job but was
    // written just now and stays.
    const std::pair<juce::String, juce::Time> parciales[] = {
        {a, ahora - juce::RelativeTime::hours(1)},
        {b, ahora - juce::RelativeTime::minutes(3)},
        {c, ahora - juce::RelativeTime::days(8)},
        {d, ahora},
    };
    for (const auto& [clave, cuando] : parciales)
        for (const char* extension : {".parcial", ".validador"})
        {
            const auto archivo = carpeta.getChildFile("nuevo-" + clave + extension);
            ASSERT_TRUE(archivo.replaceWithText("x"));
            // Set after the write, which would otherwise leave the current time on the file.
            ASSERT_TRUE(archivo.setLastModificationTime(cuando));
        }
    ASSERT_TRUE(carpeta.getChildFile("nuevo-trv-01-1234").createDirectory()); // an unpacking's folder
    // Neither this file nor the folder above is a partial download, so the clean-up has to leave
    // both alone.
    ASSERT_TRUE(carpeta.getChildFile("paquete.zip").replaceWithText("x"));

    limpiarParciales(carpeta, {a, c});

    juce::StringArray quedan;
    for (const auto& entrada :
         juce::RangedDirectoryIterator(carpeta, false, "*", juce::File::findFilesAndDirectories))
        quedan.add(entrada.getFile().getFileName());
    // A directory listing has no fixed order. The expected names below are added already sorted,
    // so a new one has to go in its place.
    quedan.sort(false);
    juce::StringArray esperados;
    esperados.add("nuevo-" + a + ".parcial");
    esperados.add("nuevo-" + a + ".validador");
    esperados.add("nuevo-" + d + ".parcial");
    esperados.add("nuevo-" + d + ".validador");
    esperados.add("nuevo-trv-01-1234");
    esperados.add("paquete.zip");
    EXPECT_EQ(quedan, esperados);
}
