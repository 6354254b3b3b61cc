// Downloads through the Windows HTTP stack (WinINet), from a small server on
// the loopback interface made with JUCE's own sockets.
#include "CuerpoDePrueba.h"
#include "Motor/Trabajos/Descarga.h"
#include "EntornoDePrueba.h"
#include "Plataforma/Resumen.h"
#include "RegistroDeAvisos.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace center;

namespace
{
// Answers every request with one status, body and declared length, then
// closes the connection.
class ServidorMinimo
{
public:
    std::string cuerpo;
    int largoDeclarado = -1; // -1: the body's own length
    // Past this many bytes of the body nothing more is sent until `soltar`
    // (or five seconds): a read that waits for bytes that do not come.
    size_t retenerTras = std::string::npos;
    std::atomic<bool> soltar{false};

    ~ServidorMinimo()
    {
        fin = true;
        escucha.close();
        if (hilo.joinable())
            hilo.join();
    }

    bool iniciar()
    {
        if (!escucha.createListener(0, "127.0.0.1"))
            return false;
        hilo = std::thread(
            [this]
            {
                while (!fin)
                {
                    std::unique_ptr<juce::StreamingSocket> cliente(escucha.waitForNextConnection());
                    if (cliente == nullptr || fin)
                        return;
                    atender(*cliente);
                }
            });
        return true;
    }

    juce::String direccion(const juce::String& ruta) const
    {
        return "http://127.0.0.1:" + juce::String(escucha.getBoundPort()) + ruta;
    }

    std::string peticiones()
    {
        std::lock_guard<std::mutex> cierre(candado);
        return recibidas;
    }

private:
    juce::StreamingSocket escucha;
    std::thread hilo;
    std::atomic<bool> fin{false};
    std::mutex candado;
    std::string recibidas;

    void atender(juce::StreamingSocket& cliente)
    {
        std::string peticion;
        char bufer[2048];
        while (peticion.find("\r\n\r\n") == std::string::npos)
        {
            if (cliente.waitUntilReady(true, 5000) <= 0)
                return;
            const int n = cliente.read(bufer, sizeof(bufer), false);
            if (n <= 0)
                return;
            peticion.append(bufer, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> cierre(candado);
            recibidas += peticion;
        }
        const auto largo = largoDeclarado < 0 ? cuerpo.size() : static_cast<size_t>(largoDeclarado);
        const auto cabecera =
            "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " + std::to_string(largo) +
            "\r\nConnection: close\r\n\r\n";
        const auto respuesta = cabecera + cuerpo.substr(0, retenerTras);
        // A write may take only part of the bytes.
        for (size_t hecho = 0; hecho < respuesta.size();)
        {
            if (cliente.waitUntilReady(false, 5000) <= 0)
                return;
            const int n = cliente.write(respuesta.data() + hecho, static_cast<int>(respuesta.size() - hecho));
            if (n <= 0)
                return;
            hecho += static_cast<size_t>(n);
        }
        for (int i = 0; i < 500 && retenerTras != std::string::npos && !soltar && !fin; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Closed only when the client has read everything and hung up.
        while (cliente.waitUntilReady(true, 2000) > 0 && cliente.read(bufer, sizeof(bufer), false) > 0)
        {
        }
    }
};

} // namespace

class DescargaWindows : public EntornoDePrueba
{
protected:
    ServidorMinimo servidor;
    RegistroDeAvisos registro;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        servidor.cuerpo = cuerpoDePrueba(300 * 1024);
        ASSERT_TRUE(servidor.iniciar());
    }

    Tarea tarea(const juce::String& sha)
    {
        Tarea t;
        t.datos.sku = "trv-01";
        t.datos.url = servidor.direccion("/v1/descargas/torvela.zip");
        t.datos.sha256 = sha;
        t.datos.archivo = "paquete.zip";
        t.etiqueta = "trv-01";
        return t;
    }

    // The job's download with its digest as the signed entry and, when given, the signed size.
    static ResultadoDeDescarga bajar(const Tarea& t, const Seguimiento& s, juce::int64 tamano = -1)
    {
        EntradaFirmada firmada;
        firmada.sha256 = t.datos.sha256;
        firmada.tamano = tamano;
        return descargar(t, s, firmada);
    }
};

TEST_F(DescargaWindows, PaqueteVerificado)
{
    const auto r = bajar(tarea(sha256De(servidor.cuerpo)), registro.seguimiento());
    ASSERT_EQ(r.error, "");
    juce::MemoryBlock recibido;
    ASSERT_TRUE(juce::File(r.archivo).loadFileAsData(recibido));
    EXPECT_EQ(recibido, juce::MemoryBlock(servidor.cuerpo.data(), servidor.cuerpo.size()));
    EXPECT_EQ(juce::File(r.archivo).getParentDirectory(), carpetaDeTrabajo());
    EXPECT_NE(servidor.peticiones().find("GET /v1/descargas/torvela.zip "), std::string::npos);
    EXPECT_NE(servidor.peticiones().find("User-Agent: VelmorandCenter/" VELMORAND_VERSION "\r\n"),
              std::string::npos);

    juce::StringArray fases;
    for (const auto& aviso : registro.copia())
        fases.addIfNotAlreadyThere(aviso.fase);
    EXPECT_EQ(fases, juce::StringArray("descargando", "verificando", "instalando"));
}

TEST_F(DescargaWindows, Fallos)
{
    // Another digest: the file is removed.
    auto r = bajar(tarea(sha256De("otro")), registro.seguimiento());
    EXPECT_EQ(r.error, juce::String::fromUTF8("El archivo descargado no coincide con el original "
                                              "(verificación SHA-256). Prueba de nuevo."));
    EXPECT_FALSE(carpetaDeTrabajo().getChildFile("paquete.zip").exists());

    // Fewer bytes than the declared length.
    servidor.largoDeclarado = static_cast<int>(servidor.cuerpo.size()) + 1000;
    r = bajar(tarea(sha256De(servidor.cuerpo)), registro.seguimiento());
    EXPECT_EQ(r.error, juce::String::fromUTF8("La descarga se cortó. Prueba de nuevo."));
    servidor.largoDeclarado = -1;

    // More bytes than the signed size: refused, nothing kept.
    r = bajar(tarea(sha256De(servidor.cuerpo)), registro.seguimiento(),
              static_cast<juce::int64>(servidor.cuerpo.size()) - 1000);
    EXPECT_EQ(r.error,
              juce::String::fromUTF8("El servidor mandó más bytes de los que tiene el paquete firmado: "
                                     "se descartó la descarga."));
    EXPECT_FALSE(carpetaDeTrabajo().getChildFile("paquete.zip").exists());
    EXPECT_TRUE(carpetaDeTrabajo().findChildFiles(juce::File::findFiles, false, "nuevo-*").isEmpty());

    // An empty digest is never "compare nothing".
    EXPECT_EQ(descargar(tarea({}), registro.seguimiento(), EntradaFirmada{}).error,
              fraseDeConfianza(FalloDeConfianza::digestoNoValido));

    // Nothing listening.
    auto sinServidor = tarea(sha256De(servidor.cuerpo));
    juce::StreamingSocket libre;
    ASSERT_TRUE(libre.createListener(0, "127.0.0.1"));
    sinServidor.datos.url = "http://127.0.0.1:" + juce::String(libre.getBoundPort()) + "/x.zip";
    libre.close();
    r = bajar(sinServidor, registro.seguimiento());
    EXPECT_EQ(r.error, juce::String::fromUTF8("No se pudo conectar para descargar. Revisa tu internet."));
}

// A stop ends a read that waits for bytes that do not come, at once.
TEST_F(DescargaWindows, ParadaDuranteUnaLecturaBloqueada)
{
    if (bajoWine())
        GTEST_SKIP() << "El WinINet de Wine no termina una lectura que espera cuando se cierra su conexión.";
    servidor.retenerTras = 100 * 1024;
    std::atomic<juce::uint32> pedida{0};
    std::thread parador(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            pedida = juce::Time::getMillisecondCounter();
            registro.parar = true;
        });
    const auto r = bajar(tarea(sha256De(servidor.cuerpo)), registro.seguimiento());
    const auto ahora = juce::Time::getMillisecondCounter();
    parador.join();
    servidor.soltar = true;

    EXPECT_EQ(r.error, "Cancelado.");
    // Well within the five seconds the server holds back (the goal is 100 ms).
    EXPECT_LT(ahora - pedida.load(), 500u);
}
