#include "CuerpoDePrueba.h"
#include "Motor/Trabajos/Descarga.h"
#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Plataforma/Transferencia.h"
#include "EntornoDePrueba.h"
#include "ProxyDePrueba.h"
#include "RegistroDeAvisos.h"
#include "ServidorDePrueba.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Resumen.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace center;

namespace
{
// Serves `datos` in slices with a pause after each, declaring the length or not.
void servirDespacio(httplib::Server& http, const std::string& ruta, std::shared_ptr<std::string> datos,
                    size_t trozo, int pausaMs, bool conLargo)
{
    http.Get(ruta,
             [=](const httplib::Request&, httplib::Response& respuesta)
             {
                 auto proveer = [=](size_t desde, httplib::DataSink& destino)
                 {
                     if (desde >= datos->size())
                     {
                         destino.done();
                         return true;
                     }
                     const auto n = std::min(trozo, datos->size() - desde);
                     std::this_thread::sleep_for(std::chrono::milliseconds(pausaMs));
                     return destino.write(datos->data() + desde, n);
                 };
                 if (conLargo)
                     respuesta.set_content_provider(datos->size(), "application/zip",
                                                    [=](size_t desde, size_t, httplib::DataSink& d)
                                                    { return proveer(desde, d); });
                 else
                     respuesta.set_chunked_content_provider("application/zip", proveer);
             });
}

// Until the other side shows it got there; bounded, so a fault fails the test
// instead of hanging it.
bool esperarA(const std::function<bool()>& llegado)
{
    const auto limite = juce::Time::getMillisecondCounter() + 30000;
    while (!llegado())
    {
        if (juce::Time::getMillisecondCounter() > limite)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

// A client that a loaded machine holds back between connecting and asking
// still gets its answer, and the connection closes after it.
TEST(ServidorDePrueba, ContestaAQuienTardaEnPedir)
{
    ServidorDePrueba servidor;
    servidor.http.Get("/p",
                      [](const httplib::Request&, httplib::Response& r) { r.set_content("abc", "x/y"); });
    servidor.iniciar();
    const auto direccion = servidor.direccion("/p");
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    dir.sin_port = htons(static_cast<uint16_t>(std::stoi(direccion.substr(direccion.rfind(':') + 1))));
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(c, 0);
    const timeval espera{30, 0}; // a connection left open fails the test instead of hanging it
    ASSERT_EQ(::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera), 0);
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string pedido = "GET /p HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(c, pedido.data(), pedido.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pedido.size()));
    std::string respuesta;
    char b[4096];
    for (ssize_t n; (n = ::recv(c, b, sizeof b, 0)) > 0;)
        respuesta.append(b, static_cast<size_t>(n));
    ::close(c);
    ASSERT_EQ(respuesta.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << respuesta;
    EXPECT_EQ(respuesta.substr(respuesta.size() - 3), "abc");
}

class Descarga : public EntornoDePrueba
{
protected:
    ServidorDePrueba servidor;
    RegistroDeAvisos registro;

    // The defaults describe a complete plugin, so a test changes only the field it is about. An
    // empty sha is accepted and means that there is nothing to compare the package with.
    Tarea tarea(const std::string& ruta, const juce::String& sha = {},
                const juce::String& archivo = "paquete.zip")
    {
        Tarea t;
        t.datos.sku = "trv-01";
        t.datos.url = servidor.direccion(ruta);
        t.datos.sha256 = sha;
        t.datos.archivo = archivo;
        t.datos.bundle = "Torvela.vst3";
        t.etiqueta = "trv-01";
        t.bundle = "Torvela.vst3";
        return t;
    }

    // A digest no body has, for the cases about the transfer itself, whose
    // bytes never reach the comparison.
    static inline const juce::String otroDigesto = juce::String::repeatedString("0", 64);

    // The job's download with its digest as the signed entry (`otroDigesto`
    // when the job has none) and, when given, the signed size.
    static ResultadoDeDescarga bajar(const Tarea& t, const Seguimiento& s, juce::int64 tamano = -1)
    {
        EntradaFirmada firmada;
        firmada.sha256 = esDigestoSha256(t.datos.sha256) ? t.datos.sha256 : otroDigesto;
        firmada.tamano = tamano;
        return descargar(t, s, firmada);
    }

    // The place of a finished package, by its cleaned name. Together with parcial() it tells a
    // complete transfer from a cut one.
    juce::File paquete(const juce::String& nombre = "paquete.zip")
    {
        return carpetaDeTrabajo().getChildFile(nombre);
    }

    // Where a cut transfer waits: named after the digest, or after the
    // package when there is no digest to tie it to.
    juce::File parcial(const juce::String& clave = otroDigesto)
    {
        return carpetaDeTrabajo().getChildFile("nuevo-" + clave + ".parcial");
    }
};

TEST_F(Descarga, LargoDeclaradoDigestoYCabecera)
{
    const auto datos = cuerpoDePrueba(300000);
    servidor.http.Get("/p", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(datos, "application/zip"); });
    servidor.iniciar();

    const auto r = bajar(tarea("/p", sha256De(datos)), registro.seguimiento());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.archivo, paquete().getFullPathName());
    EXPECT_EQ(paquete().getSize(), 300000);
    EXPECT_EQ(servidor.agentesRecibidos(), "1:VelmorandCenter/" VELMORAND_VERSION "\n");

    const auto fases = registro.fases();
    ASSERT_GE(fases.size(), 3);
    EXPECT_EQ(fases[0], "descargando");
    EXPECT_EQ(registro.copia().front().avance, 0.0);
    EXPECT_EQ(fases[fases.size() - 2], "verificando");
    EXPECT_EQ(fases[fases.size() - 1], "instalando");
    // The work folder is private to the user.
    EXPECT_EQ(carpetaDeTrabajo().getFullPathName(),
              raiz.getChildFile("runtime/VelmorandCenter").getFullPathName());
}

TEST_F(Descarga, SinLargoNoHayFracciones)
{
    auto datos = std::make_shared<std::string>(cuerpoDePrueba(200000));
    servirDespacio(servidor.http, "/p", datos, 20000, 30, false);
    servidor.iniciar();

    const auto r = bajar(tarea("/p", sha256De(*datos)), registro.seguimiento());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(registro.fases(), juce::StringArray({"descargando", "verificando", "instalando"}));
}

TEST_F(Descarga, CuerpoCortadoSeDetecta)
{
    servidor.http.Get("/p",
                      [](const httplib::Request&, httplib::Response& r)
                      {
                          r.set_content_provider(1000000, "application/zip",
                                                 [](size_t desde, size_t, httplib::DataSink& d)
                                                 {
                                                     // Half the body, a pause (the client is reading by
                                                     // then), then the rest but one byte, and the connection
                                                     // ends.
                                                     static const std::string trozo(500000, 'x');
                                                     if (desde == 0)
                                                         return d.write(trozo.data(), trozo.size());
                                                     std::this_thread::sleep_for(
                                                         std::chrono::milliseconds(300));
                                                     d.write(trozo.data(), 499999);
                                                     return false;
                                                 });
                      });
    servidor.iniciar();

    const auto r = bajar(tarea("/p", "00"), registro.seguimiento());
    EXPECT_EQ(r.error, "La descarga se cortó. Prueba de nuevo.");
    EXPECT_EQ(r.archivo, "");
    EXPECT_TRUE(parcial().existsAsFile()); // the partial file stays
    EXPECT_FALSE(paquete().exists());
    EXPECT_FALSE(registro.fases().contains("verificando"));
}

// A server that answers, sends the body short at once and closes, with no
// pause the client could read in: its answer arrived, so the body was cut.
TEST_F(Descarga, CuerpoCortadoDeUnaVezSeDetecta)
{
    for (const size_t enviados : {size_t{999999}, size_t{1}, size_t{0}})
    {
        SCOPED_TRACE(enviados);
        const int escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(escucha, 0);
        sockaddr_in dir{};
        dir.sin_family = AF_INET;
        dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t largo = sizeof dir;
        ASSERT_EQ(::bind(escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
        ASSERT_EQ(::listen(escucha, 1), 0);
        ASSERT_EQ(::getsockname(escucha, reinterpret_cast<sockaddr*>(&dir), &largo), 0);
        std::thread servidorCrudo(
            [escucha, enviados]
            {
                const int c = ::accept(escucha, nullptr, nullptr);
                // One answer only: a retry finds nobody listening at once.
                ::shutdown(escucha, SHUT_RDWR);
                if (c < 0)
                    return;
                std::string pedido;
                char b[4096];
                while (pedido.find("\r\n\r\n") == std::string::npos)
                {
                    const auto n = ::recv(c, b, sizeof b, 0);
                    if (n <= 0)
                        break;
                    pedido.append(b, static_cast<size_t>(n));
                }
                std::string respuesta = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n"
                                        "Content-Length: 1000000\r\nConnection: close\r\n\r\n";
                respuesta.append(enviados, 'x');
                size_t hecho = 0;
                while (hecho < respuesta.size())
                {
                    const auto n =
                        ::send(c, respuesta.data() + hecho, respuesta.size() - hecho, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    hecho += static_cast<size_t>(n);
                }
                ::close(c);
            });
        Tarea t = tarea("/p");
        t.datos.url = "http://127.0.0.1:" + juce::String(ntohs(dir.sin_port)) + "/p";
        const auto r = bajar(t, registro.seguimiento());
        servidorCrudo.join();
        ::close(escucha);
        EXPECT_EQ(r.error, "La descarga se cortó. Prueba de nuevo.");
        EXPECT_EQ(r.archivo, "");
    }
}

TEST_F(Descarga, SigueUnaRedireccion)
{
    const auto datos = cuerpoDePrueba(5000);
    servidor.http.Get("/viejo",
                      [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/nuevo"); });
    servidor.http.Get("/nuevo", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(datos, "application/zip"); });
    servidor.iniciar();

    const auto r = bajar(tarea("/viejo", sha256De(datos)), registro.seguimiento());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(paquete().getSize(), 5000);
}

TEST_F(Descarga, LaDireccionSePideTalCual)
{
    std::string pedida;
    servidor.http.Get(R"(/p.*)",
                      [&](const httplib::Request& q, httplib::Response& r)
                      {
                          pedida = q.target;
                          r.set_content("abc", "x/y");
                      });
    servidor.iniciar();

    // Only blanks and non-ASCII characters are encoded; the rest goes as it came.
    const std::pair<juce::String, std::string> casos[] = {
        {"/p?firma=a+b%2Fc&vacio&x=%7E!", "/p?firma=a+b%2Fc&vacio&x=%7E!"},
        {juce::String::fromUTF8("/p q?a=b c&d=\xc3\xa9"), "/p%20q?a=b%20c&d=%C3%A9"},
    };
    for (const auto& [direccion, esperada] : casos)
    {
        const auto r = bajar(tarea(direccion.toStdString(), sha256De("abc")), registro.seguimiento());
        EXPECT_EQ(r.error, "") << direccion;
        EXPECT_EQ(pedida, esperada) << direccion;
    }
}

TEST_F(Descarga, DigestosQueNoCoinciden)
{
    const std::string pagina = "<html><body>Not found</body></html>";
    servidor.http.Get("/p",
                      [&](const httplib::Request&, httplib::Response& r)
                      {
                          r.status = 404;
                          r.set_content(pagina, "text/html");
                      });
    servidor.iniciar();

    const auto correcto = sha256De(pagina);
    // An error page, a wrong digest, an upper-case one, one with spaces.
    for (const auto& sha : {sha256De("otra cosa"), correcto.toUpperCase(), " " + correcto + " "})
    {
        const auto r = bajar(tarea("/p", sha), registro.seguimiento());
        EXPECT_EQ(r.error, juce::String::fromUTF8("El archivo descargado no coincide con el original "
                                                  "(verificación SHA-256). Prueba de nuevo."))
            << sha;
        EXPECT_FALSE(paquete().exists()) << sha;
    }
    // The same page with its own digest passes: what it is, is the unpacking's to find.
    // An empty or malformed digest is never "compare nothing": refused before any byte.
    for (const auto& sha : {juce::String(), juce::String("00"), correcto.toUpperCase()})
    {
        EntradaFirmada sinDigesto;
        sinDigesto.sha256 = sha;
        EXPECT_EQ(descargar(tarea("/p", sha), registro.seguimiento(), sinDigesto).error,
                  fraseDeConfianza(FalloDeConfianza::digestoNoValido))
            << sha;
        EXPECT_FALSE(paquete().exists()) << sha;
        EXPECT_FALSE(parcial("paquete.zip").exists()) << sha;
    }
    EXPECT_EQ(bajar(tarea("/p", correcto), registro.seguimiento()).error, "");
    EXPECT_TRUE(paquete().existsAsFile());
}

TEST_F(Descarga, ParadaDuranteLaTransferencia)
{
    auto datos = std::make_shared<std::string>(cuerpoDePrueba(4000000));
    servirDespacio(servidor.http, "/p", datos, 65536, 20, true);
    servidor.iniciar();

    // Once the body has begun: the stop is then one during the transfer.
    const auto enCurso = parcial();
    std::thread parador(
        [this, enCurso]
        {
            esperarA([&] { return enCurso.existsAsFile(); });
            registro.parar = true;
        });
    const auto inicio = juce::Time::getMillisecondCounter();
    const auto r = bajar(tarea("/p", "00"), registro.seguimiento());
    const auto duracion = juce::Time::getMillisecondCounter() - inicio;
    parador.join();

    EXPECT_EQ(r.error, "Cancelado.");
    EXPECT_LT(duracion, 3000u); // the whole body would take more than 1.2 s
    EXPECT_TRUE(parcial().existsAsFile());
    EXPECT_LT(parcial().getSize(), 4000000);
    EXPECT_FALSE(paquete().exists());
}

TEST_F(Descarga, ParadaAntesDeLeer)
{
    servidor.http.Get("/p",
                      [](const httplib::Request&, httplib::Response& r) { r.set_content("abc", "x/y"); });
    servidor.iniciar();
    registro.parar = true;
    EXPECT_EQ(bajar(tarea("/p"), registro.seguimiento()).error, "Cancelado.");
    EXPECT_EQ(registro.fases(), juce::StringArray({"descargando"}));
}

// The spacing holds as the receiver sees it, also when it is slow to take
// some events in.
TEST_F(Descarga, AvisosSeparadosMasDe120ms)
{
    auto datos = std::make_shared<std::string>(cuerpoDePrueba(1500000));
    servirDespacio(servidor.http, "/p", datos, 16384, 8, true);
    servidor.iniciar();

    for (const int demora : {0, 15})
    {
        RegistroDeAvisos avisos;
        avisos.demoraAlternaMs = demora;
        ASSERT_EQ(bajar(tarea("/p", sha256De(*datos)), avisos.seguimiento()).error, "");
        std::vector<RegistroDeAvisos::Aviso> descargando;
        for (const auto& a : avisos.copia())
            if (a.fase == "descargando")
                descargando.push_back(a);
        ASSERT_GE(descargando.size(), 3u) << demora;
        for (size_t i = 1; i < descargando.size(); ++i)
        {
            EXPECT_GT(descargando[i].instante - descargando[i - 1].instante, 120u) << demora;
            EXPECT_GT(descargando[i].avance, descargando[i - 1].avance);
            EXPECT_LE(descargando[i].avance, 1.0);
        }
    }
}

// A package larger than the work folder's free space is refused when its
// length arrives, before a byte is stored, with a sentence that names the
// folder and both sizes; nothing stays behind, not even an earlier partial.
TEST_F(Descarga, SinLugarParaElPaquete)
{
    const juce::int64 enorme = juce::int64{1} << 50; // a petabyte: no test machine has it free
    servidor.http.Get("/p",
                      [&](const httplib::Request&, httplib::Response& r)
                      {
                          // A first byte, so that the head goes out; then the line ends.
                          r.set_content_provider(static_cast<size_t>(enorme), "application/zip",
                                                 [](size_t, size_t, httplib::DataSink& d)
                                                 {
                                                     d.write("x", 1);
                                                     return false;
                                                 });
                      });
    servidor.iniciar();
    const auto sha = juce::String::repeatedString("ab", 32);
    ASSERT_TRUE(carpetaDeTrabajo().createDirectory());
    escribir(parcial(sha), "");
    const auto r = bajar(tarea("/p", sha), registro.seguimiento());
    // The free space itself moves with whatever else the machine writes.
    EXPECT_TRUE(r.error.startsWith(juce::String::fromUTF8("No hay lugar para descargar el plugin: ocupa ") +
                                   juce::File::descriptionOfSizeInBytes(enorme) + " y en " +
                                   carpetaDeTrabajo().getFullPathName() + " quedan "))
        << r.error;
    EXPECT_TRUE(r.error.endsWith(" libres.")) << r.error;
    EXPECT_FALSE(paquete().exists());
    EXPECT_FALSE(parcial(sha).exists());
}

TEST_F(Descarga, SinServidorNoQuedaArchivo)
{
    servidor.iniciar();
    auto t = tarea("/p");
    servidor.detener();
    EXPECT_EQ(bajar(t, registro.seguimiento()).error,
              "No se pudo conectar para descargar. Revisa tu internet.");
    EXPECT_FALSE(paquete().exists());
}

TEST_F(Descarga, NombresDePaquete)
{
    struct Caso
    {
        const char* archivo;
        const char* sku;
        const char* nombre;
    };
    // Slashes, backslashes, colons and parentheses are dropped, not replaced, so "../../x.zip"
    // becomes "....x.zip" and stays inside the folder. The sku steps in only when the name is
    // empty to begin with: "///" is cleaned down to nothing and remains empty, a result the caller
    // has to handle.
    for (const auto& c :
         {Caso{"../../x.zip", "a", "....x.zip"}, Caso{"", "trv-01", "trv-01.zip"},
          Caso{"Plug 1.2 (x64).zip", "a", "Plug 1.2 x64.zip"}, Caso{"a\\b/c:d.zip", "a", "abcd.zip"},
          Caso{"...", "a", "..."}, Caso{"///", "a", ""}})
    {
        DatosPlugin d;
        d.archivo = c.archivo;
        d.sku = c.sku;
        EXPECT_EQ(nombreDePaquete(d), c.nombre) << c.archivo;
    }
}

TEST_F(Descarga, NombreSinArchivoNoTocaNada)
{
    servidor.http.Get("/p",
                      [](const httplib::Request&, httplib::Response& r) { r.set_content("abc", "x/y"); });
    servidor.iniciar();
    const auto trabajo = carpetaDeTrabajo();
    ASSERT_TRUE(trabajo.createDirectory());
    escribir(trabajo.getChildFile("queda.txt"), "1");
    escribir(trabajo.getParentDirectory().getChildFile("queda.txt"), "2");

    for (const auto* nombre : {"..", ".", "()", "...."})
    {
        const auto r = bajar(tarea("/p", "", nombre), registro.seguimiento());
        EXPECT_EQ(r.error, "No se pudo escribir el archivo temporal.") << nombre;
    }
    EXPECT_TRUE(trabajo.isDirectory());
    EXPECT_EQ(trabajo.getChildFile("queda.txt").loadFileAsString(), "1");
    EXPECT_EQ(trabajo.getParentDirectory().getChildFile("queda.txt").loadFileAsString(), "2");
    EXPECT_EQ(servidor.agentesRecibidos(), "");
}

TEST_F(Descarga, SinDireccion)
{
    Tarea t;
    t.datos.sku = "x";
    EXPECT_EQ(bajar(t, registro.seguimiento()).error, "Datos del plugin incompletos.");
    EXPECT_TRUE(registro.fases().isEmpty());
    EXPECT_FALSE(carpetaDeTrabajo().exists());
}

TEST_F(Descarga, SoloDireccionesHttpOHttps)
{
    const auto datos = cuerpoDePrueba(3000);
    servidor.http.Get("/p", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(datos, "application/zip"); });
    servidor.iniciar();
    // A readable local file with the right digest: a file: address would fetch it.
    const auto local = raiz.getChildFile("local.zip");
    ASSERT_TRUE(local.replaceWithData(datos.data(), datos.size()));
    const auto rutaLocal = local.getFullPathName().toStdString();
    const auto http = servidor.direccion("/p");
    const auto sinEsquema = http.substr(std::string("http://").size());

    const char* const rechazo =
        "La dirección de descarga no es válida: solo se descarga por http:// o https://.";
    const std::pair<std::string, const char*> casos[] = {
        {http, ""},
        {"HTTP://" + sinEsquema, ""},
        {"hTtP://" + sinEsquema, ""},
        {"file://" + rutaLocal, rechazo},
        {"FILE://" + rutaLocal, rechazo},
        {"file:" + rutaLocal, rechazo},
        {rutaLocal, rechazo},
        {"ftp://" + sinEsquema, rechazo},
        {"gopher://" + sinEsquema, rechazo},
        {"dict://" + sinEsquema, rechazo},
        {"javascript:alert(1)", rechazo},
        {"data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==", rechazo},
        {sinEsquema, rechazo},
        {"//" + sinEsquema, rechazo},
        {" " + http, rechazo},
        {"\t" + http, rechazo},
        {"\n" + http, rechazo},
        {"ht tp://" + sinEsquema, rechazo},
        {"http:/" + sinEsquema, rechazo},
        {"http:" + sinEsquema, rechazo},
        {"http:///p", rechazo},
        {"http://", rechazo},
        {"http:\\\\" + sinEsquema, rechazo},
        {"http://\\" + sinEsquema, rechazo},
        {"https+x://" + sinEsquema, rechazo},
        {"httpx://" + sinEsquema, rechazo},
    };
    for (const auto& [direccion, error] : casos)
    {
        SCOPED_TRACE(direccion);
        RegistroDeAvisos avisos;
        paquete().deleteFile();
        auto t = tarea("/p", sha256De(datos));
        t.datos.url = juce::String::fromUTF8(direccion.c_str());
        const auto r = bajar(t, avisos.seguimiento());
        EXPECT_EQ(r.error, juce::String::fromUTF8(error));
        if (*error != '\0')
        {
            // Refused before anything is fetched or written.
            EXPECT_TRUE(avisos.fases().isEmpty());
            EXPECT_FALSE(paquete().exists());
        }
    }
    EXPECT_EQ(servidor.agentesRecibidos(),
              "1:VelmorandCenter/1.0.7\n1:VelmorandCenter/1.0.7\n1:VelmorandCenter/1.0.7\n");
}

// Another user who takes the work folder's name in the shared temporary folder
// (a link to a folder of theirs, or one open to all) blocks nothing: the
// package goes to the user's private folder instead.
TEST_F(Descarga, CarpetaTemporalTomadaPorOtroNoImpideDescargar)
{
    const auto datos = cuerpoDePrueba(4000);
    servidor.http.Get("/p", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(datos, "application/zip"); });
    servidor.iniciar();
    quitar("XDG_RUNTIME_DIR");
    const auto tomada =
        raiz.getChildFile("tmp").getChildFile("VelmorandCenter-" + juce::String((int)getuid()));
    const auto ajena = raiz.getChildFile("ajena");
    for (const bool comoEnlace : {true, false})
    {
        SCOPED_TRACE(comoEnlace ? "enlace" : "abierta a todos");
        tomada.deleteRecursively(false);
        ajena.deleteRecursively(false);
        ASSERT_TRUE(ajena.createDirectory());
        chmod(ajena.getFullPathName().toRawUTF8(), 0777);
        if (comoEnlace)
            ASSERT_EQ(symlink(ajena.getFullPathName().toRawUTF8(), tomada.getFullPathName().toRawUTF8()), 0);
        else
            ASSERT_EQ(rename(ajena.getFullPathName().toRawUTF8(), tomada.getFullPathName().toRawUTF8()), 0);

        const auto r = bajar(tarea("/p", sha256De(datos)), registro.seguimiento());
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(juce::File(r.archivo).getParentDirectory(),
                  raiz.getChildFile("casa/.cache/VelmorandCenter"));
        EXPECT_EQ(juce::File(r.archivo).getSize(), 4000);
        // Nothing went into the folder the other user holds.
        EXPECT_EQ((comoEnlace ? ajena : tomada).getNumberOfChildFiles(juce::File::findFilesAndDirectories),
                  0);
    }
}

// Every address on the way counts: a redirect to another scheme is refused
// like the same address given first.
TEST_F(Descarga, LasRedireccionesTambienSoloHttpOHttps)
{
    const auto datos = cuerpoDePrueba(2000);
    std::string destino;
    servidor.http.Get("/desvio",
                      [&](const httplib::Request&, httplib::Response& r) { r.set_redirect(destino); });
    servidor.http.Get(R"(/dir/p.*|/p)", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(datos, "application/zip"); });
    servidor.iniciar();
    const auto local = raiz.getChildFile("local.zip");
    ASSERT_TRUE(local.replaceWithData(datos.data(), datos.size()));
    const auto sinEsquema = servidor.direccion("/p").substr(std::string("http://").size());

    const char* const rechazo =
        "La dirección de descarga no es válida: solo se descarga por http:// o https://.";
    const std::pair<std::string, const char*> casos[] = {
        {"/p", ""},
        {"p", ""},
        {"//" + sinEsquema, ""},
        {"HTTP://" + sinEsquema, ""},
        {"file://" + local.getFullPathName().toStdString(), rechazo},
        {"FILE://" + local.getFullPathName().toStdString(), rechazo},
        {"ftp://" + sinEsquema, rechazo},
        {"gopher://" + sinEsquema, rechazo},
        {"dict://" + sinEsquema, rechazo},
        {"javascript:alert(1)", rechazo},
    };
    for (const auto& [a, error] : casos)
    {
        SCOPED_TRACE(a);
        destino = a;
        paquete().deleteFile();
        RegistroDeAvisos avisos;
        const auto r = bajar(tarea("/desvio", sha256De(datos)), avisos.seguimiento());
        EXPECT_EQ(r.error, juce::String::fromUTF8(error));
        EXPECT_EQ(paquete().existsAsFile(), *error == '\0');
    }

    // A chain longer than five is cut.
    servidor.http.Get(R"(/cadena/(\d+))", [](const httplib::Request& q, httplib::Response& r)
                      { r.set_redirect("/cadena/" + std::to_string(std::stoi(q.matches[1]) + 1)); });
    EXPECT_EQ(bajar(tarea("/cadena/0"), registro.seguimiento()).error,
              "No se pudo conectar para descargar. Revisa tu internet.");
}

// A stop ends a read that waits for bytes that do not come, at once.
TEST_F(Descarga, ParadaDuranteUnaLecturaBloqueada)
{
    // Shared with the server's thread, which may still be in its wait when
    // this test's body has returned.
    const auto soltar = std::make_shared<std::atomic<bool>>(false);
    const auto retenido = std::make_shared<std::atomic<bool>>(false);
    servidor.http.Get("/p",
                      [soltar, retenido](const httplib::Request&, httplib::Response& r)
                      {
                          r.set_content_provider(
                              1000000, "application/zip",
                              [soltar, retenido](size_t desde, size_t, httplib::DataSink& d)
                              {
                                  static const std::string trozo(100000, 'x');
                                  if (desde == 0)
                                      return d.write(trozo.data(), trozo.size());
                                  *retenido = true;
                                  for (int i = 0; i < 500 && !*soltar; ++i)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                  return false;
                              });
                      });
    servidor.iniciar();

    std::atomic<juce::uint32> pedida{0};
    // Once the client has the first bytes and the server holds back the rest.
    const auto enCurso = parcial(sha256De("x"));
    std::thread parador(
        [&]
        {
            esperarA([&] { return retenido->load() && enCurso.existsAsFile(); });
            pedida = juce::Time::getMillisecondCounter();
            registro.parar = true;
        });
    const auto r = bajar(tarea("/p", sha256De("x")), registro.seguimiento());
    const auto ahora = juce::Time::getMillisecondCounter();
    parador.join();
    *soltar = true;

    EXPECT_EQ(r.error, "Cancelado.");
    // Well within the second the server still holds back (the goal is 100 ms).
    EXPECT_LT(ahora - pedida.load(), 500u);
    EXPECT_TRUE(enCurso.existsAsFile());
}

// The user's proxy, from the usual variables, and its refusals in words of their own.
TEST_F(Descarga, ProxyDeLaRed)
{
    const auto datos = cuerpoDePrueba(50000);
    servidor.http.Get("/p", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(datos, "application/zip"); });
    servidor.iniciar();
    const auto http = servidor.direccion("/p");
    const auto https = "https" + http.substr(4);
    const auto anfitrion = http.substr(7, http.find('/', 7) - 7);

    const auto* const rechazo =
        "El proxy de tu red no dejó pasar la descarga. Revisa la configuración del proxy.";
    const auto* const clave =
        "El proxy de tu red pide usuario y contraseña. Añádelos a la dirección del proxy.";
    struct Caso
    {
        const char* variable;
        bool sinProxy;
        int respuesta;
        bool segura;
        const char* error;
        const char* pedido; // the proxy's first line, "" for none
    };
    const Caso casos[] = {
        {"http_proxy", false, 0, false, "", "GET "},
        {"http_proxy", true, 0, false, "", ""},
        {"http_proxy", false, 407, false, clave, "GET "},
        {"HTTPS_PROXY", false, 403, true, rechazo, "CONNECT "},
        {"https_proxy", false, 407, true, clave, "CONNECT "},
        // A tunnel to a server that speaks no TLS: https never goes on in clear.
        {"https_proxy", false, 0, true, "No se pudo conectar para descargar. Revisa tu internet.",
         "CONNECT "},
    };
    for (const auto& c : casos)
    {
        SCOPED_TRACE(std::string(c.variable) + " " + std::to_string(c.respuesta) +
                     (c.sinProxy ? " no_proxy" : ""));
        ProxyDePrueba proxy;
        proxy.respuesta = c.respuesta;
        ASSERT_TRUE(proxy.iniciar());
        for (const char* v :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            quitar(v);
        poner(c.variable, proxy.direccion());
        if (c.sinProxy)
            poner("no_proxy", "127.0.0.1");

        paquete().deleteFile();
        auto t = tarea("/p", sha256De(datos));
        t.datos.url = c.segura ? https : http;
        const auto r = bajar(t, registro.seguimiento());
        EXPECT_EQ(r.error, juce::String::fromUTF8(c.error));
        EXPECT_EQ(paquete().existsAsFile(), *c.error == '\0');
        const auto pedidos = proxy.pedidos();
        if (*c.pedido == '\0')
            EXPECT_TRUE(pedidos.empty());
        else
        {
            ASSERT_EQ(pedidos.size(), 1u);
            EXPECT_EQ(pedidos[0].rfind(c.pedido + (c.segura ? anfitrion : http) + " HTTP/1.1", 0), 0u)
                << pedidos[0];
        }
    }
}

// A thread keeps its connection: the next package from the same host pays no
// new connection; another thread has its own.
TEST_F(Descarga, ElHiloConservaSuConexion)
{
    const auto datos = cuerpoDePrueba(100000);
    servidor.http.Get("/p", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(datos, "application/zip"); });
    servidor.iniciar(true);

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(bajar(tarea("/p", sha256De(datos)), registro.seguimiento()).error, "");
    std::thread([&] { EXPECT_EQ(bajar(tarea("/p", sha256De(datos)), registro.seguimiento()).error, ""); })
        .join();

    const auto puertos = servidor.puertosDeCliente();
    ASSERT_EQ(puertos.size(), 4u);
    EXPECT_EQ(puertos[1], puertos[0]);
    EXPECT_EQ(puertos[2], puertos[0]);
    EXPECT_NE(puertos[3], puertos[0]);
}

// A body longer than the signed size never lands: with its length declared it
// is refused before a byte is stored, without one it is cut the moment it
// passes, and nothing of it stays for a retry.
TEST_F(Descarga, UnCuerpoMayorQueElTamanoFirmadoSeCortaYNoQuedaNada)
{
    const auto firmado = cuerpoDePrueba(300000);
    auto grande = std::make_shared<std::string>(firmado + std::string(4000000, 'x'));
    std::atomic<size_t> servidos{0};
    servidor.http.Get("/declarado", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(*grande, "application/zip"); });
    servidor.http.Get("/sin-largo",
                      [&](const httplib::Request&, httplib::Response& r)
                      {
                          r.set_chunked_content_provider("application/zip",
                                                         [&](size_t desde, httplib::DataSink& d)
                                                         {
                                                             if (desde >= grande->size())
                                                             {
                                                                 d.done();
                                                                 return true;
                                                             }
                                                             const auto n = std::min<size_t>(
                                                                 65536, grande->size() - desde);
                                                             servidos = desde + n;
                                                             return d.write(grande->data() + desde, n);
                                                         });
                      });
    servidor.iniciar();

    const auto tamano = static_cast<juce::int64>(firmado.size());
    for (const auto* ruta : {"/declarado", "/sin-largo"})
    {
        SCOPED_TRACE(ruta);
        // The signed digest is of the signed bytes: the first 300000 of the body.
        const auto r = bajar(tarea(ruta, sha256De(firmado)), registro.seguimiento(), tamano);
        EXPECT_EQ(r.error, juce::String::fromUTF8("El servidor mandó más bytes de los que tiene el paquete "
                                                  "firmado: se descartó la descarga."));
        EXPECT_FALSE(paquete().exists());
        EXPECT_FALSE(parcial(sha256De(firmado)).exists());
        EXPECT_TRUE(carpetaDeTrabajo().findChildFiles(juce::File::findFiles, false, "nuevo-*").isEmpty());
    }
    // The client stopped reading soon after the signed size, far from the whole body.
    EXPECT_LT(servidos.load(), grande->size());

    // The progress counts against the signed size; the same bytes at their size install.
    servidor.http.Get("/justo", [&](const httplib::Request&, httplib::Response& r)
                      { r.set_content(firmado, "application/zip"); });
    EXPECT_EQ(bajar(tarea("/justo", sha256De(firmado)), registro.seguimiento(), tamano).error, "");
    EXPECT_EQ(paquete().getSize(), tamano);
}

// After a redirect from the network, the next host's addresses are checked
// before anything is sent: a name that resolves inside is refused unasked.
TEST_F(Descarga, UnNombreQueLlevaDentroNoSePide)
{
    servidor.http.Get("/p",
                      [](const httplib::Request&, httplib::Response& r) { r.set_content("abc", "x/y"); });
    servidor.iniciar();
    const auto porNombre =
        "http://localhost:" + servidor.direccion("/p").substr(std::string("http://127.0.0.1:").size());
    plataforma::ReceptorHttp receptor;
    for (const bool dentroVale : {false, true})
    {
        plataforma::PeticionHttp peticion;
        peticion.direccion = porNombre;
        peticion.aceptaDestino = [dentroVale](const juce::String& ip)
        { return dentroVale || !esHostInterno(ip); };
        EXPECT_EQ(plataforma::pedirHttp(peticion, receptor),
                  dentroVale ? plataforma::FinDePeticion::respondida
                             : plataforma::FinDePeticion::destinoRechazado);
        EXPECT_EQ(servidor.agentesRecibidos().empty(), !dentroVale);
    }
}
