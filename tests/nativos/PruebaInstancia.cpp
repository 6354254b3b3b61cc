// The single-instance channel as two copies of the program see it, through a
// stand-in that takes it as the program does (AyudanteInstancia.cpp).

#include "CuerpoDePrueba.h"
#include "EntornoDePrueba.h"
#include "RegistroDeAvisos.h"
#include "ServidorDePrueba.h"

#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Motor/Trabajos/Descarga.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace center;

namespace
{
// One copy of the stand-in: its first line, its later lines, its CPU time.
class Copia
{
public:
    Copia(const std::string& linea, const std::vector<std::pair<std::string, std::string>>& variables = {})
    {
        int entradaHijo[2], salidaHijo[2];
        if (pipe2(entradaHijo, O_CLOEXEC) != 0 || pipe2(salidaHijo, O_CLOEXEC) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            dup2(entradaHijo[0], 0);
            dup2(salidaHijo[1], 1);
            for (const auto& [nombre, valor] : variables)
                setenv(nombre.c_str(), valor.c_str(), 1);
            execl(VELMORAND_AYUDANTE_INSTANCIA, VELMORAND_AYUDANTE_INSTANCIA, linea.c_str(), nullptr);
            _exit(127);
        }
        close(entradaHijo[0]);
        close(salidaHijo[1]);
        entrada = entradaHijo[1];
        salida = salidaHijo[0];
        primera = leerLinea(10000);
    }

    ~Copia()
    {
        if (entrada >= 0)
            close(entrada);
        if (pid > 0)
        {
            // It ends when its input closes; a copy that does not is stopped.
            for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (waitpid(pid, nullptr, WNOHANG) == 0)
            {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (salida >= 0)
            close(salida);
    }

    // The next line it printed; empty when none came in time.
    std::string leerLinea(int esperaMs)
    {
        const auto hasta = std::chrono::steady_clock::now() + std::chrono::milliseconds(esperaMs);
        for (;;)
        {
            const auto fin = pendiente.find('\n');
            if (fin != std::string::npos)
            {
                auto linea = pendiente.substr(0, fin);
                pendiente.erase(0, fin + 1);
                return linea;
            }
            const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   hasta - std::chrono::steady_clock::now())
                                   .count();
            pollfd espera{salida, POLLIN, 0};
            if (falta <= 0 || poll(&espera, 1, static_cast<int>(falta)) != 1)
                return {};
            char b[512];
            const auto n = read(salida, b, sizeof b);
            if (n <= 0)
                return {};
            pendiente.append(b, static_cast<size_t>(n));
        }
    }

    // Its user and system time so far, in clock ticks.
    long tiempoDeCpu() const
    {
        const auto texto = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
        const auto campos =
            juce::StringArray::fromTokens(texto.fromLastOccurrenceOf(")", false, false).trim(), " ", "");
        // After the name: state is the first; utime and stime are the 12th and 13th.
        return campos.size() > 12 ? campos[11].getLargeIntValue() + campos[12].getLargeIntValue() : -1;
    }

    pid_t pid = -1;
    std::string primera;

private:
    int entrada = -1;
    int salida = -1;
    std::string pendiente;
};

// The channel's socket, wherever under the work folder it lies.
juce::String buscarEnchufe(const juce::File& carpeta, int nivel = 0)
{
    for (const auto& hijo :
         juce::RangedDirectoryIterator(carpeta, false, "*", juce::File::findFilesAndDirectories))
    {
        struct stat info
        {
        };
        const auto ruta = hijo.getFile().getFullPathName();
        if (lstat(ruta.toRawUTF8(), &info) != 0)
            continue;
        if (S_ISSOCK(info.st_mode))
            return ruta;
        if (S_ISDIR(info.st_mode) && nivel < 2)
            if (const auto dentro = buscarEnchufe(hijo.getFile(), nivel + 1); dentro.isNotEmpty())
                return dentro;
    }
    return {};
}

int conectar(const juce::String& ruta)
{
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    std::strncpy(dir.sun_path, ruta.toRawUTF8(), sizeof dir.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0)
        connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir); // may stay pending
    return fd;
}
} // namespace

class Instancia : public EntornoDePrueba
{
protected:
    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        chmod(raiz.getChildFile("runtime").getFullPathName().toRawUTF8(), 0700);
    }

    // A second copy hands its line to the first, which shows it.
    static void seEntrega(Copia& primera, const std::string& linea)
    {
        Copia segunda(linea);
        EXPECT_EQ(segunda.primera, "entregada");
        EXPECT_EQ(primera.leerLinea(8000), "llegó:" + linea);
    }

    // What the copy spends while it should only wait, over one second.
    static long cpuEnUnSegundo(const Copia& copia)
    {
        const auto antes = copia.tiempoDeCpu();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return copia.tiempoDeCpu() - antes;
    }
};

TEST_F(Instancia, LaSegundaCopiaEntregaSuLineaALaPrimera)
{
    Copia primera("uno");
    ASSERT_EQ(primera.primera, "primera");
    seEntrega(primera, "--abrir algo con espacios");
    seEntrega(primera, "otra");
}

// Nothing another user or a package can put in the work folder lets a second
// interactive copy run beside the first.
TEST_F(Instancia, NiUnPaqueteNiOtroUsuarioDanDosCopias)
{
    ServidorDePrueba servidor;
    servidor.http.Get("/p",
                      [](const httplib::Request&, httplib::Response& r) { r.set_content("abc", "x/y"); });
    servidor.iniciar();
    const auto descargarComo = [&](const char* archivo)
    {
        Tarea t;
        t.datos.sku = "x";
        t.datos.url = servidor.direccion("/p");
        t.datos.archivo = archivo;
        EntradaFirmada firmada;
        firmada.sha256 = sha256De("abc");
        firmada.tamano = 3;
        RegistroDeAvisos avisos;
        EXPECT_EQ(descargar(t, avisos.seguimiento(), firmada).error, "");
    };
    const auto tomarTemporal = [&](bool deOtro)
    {
        quitar("XDG_RUNTIME_DIR");
        const auto tomada =
            raiz.getChildFile("tmp").getChildFile("VelmorandCenter-" + juce::String((int)getuid()));
        const auto ajena = raiz.getChildFile("ajena");
        ASSERT_TRUE(ajena.createDirectory());
        chmod(ajena.getFullPathName().toRawUTF8(), 0777);
        if (deOtro)
        {
            ASSERT_EQ(chown(ajena.getFullPathName().toRawUTF8(), 65534, 65534), 0);
            ASSERT_EQ(rename(ajena.getFullPathName().toRawUTF8(), tomada.getFullPathName().toRawUTF8()), 0);
        }
        else
            ASSERT_EQ(symlink(ajena.getFullPathName().toRawUTF8(), tomada.getFullPathName().toRawUTF8()), 0);
    };

    struct Caso
    {
        const char* nombre;
        std::function<void()> antes;   // before the first copy
        std::function<void()> despues; // while it runs
        bool soloRoot = false;
    };
    const Caso casos[] = {
        {"un paquete con el nombre del bloqueo", [] {}, [&] { descargarComo("Velmorand-Center.bloqueo"); }},
        {"un paquete con el nombre del canal", [] {}, [&] { descargarComo("Velmorand-Center.instancia"); }},
        {"un paquete con el nombre de su carpeta", [] {}, [&] { descargarComo("(instancia)"); }},
        {"la carpeta temporal es un enlace de otro", [&] { tomarTemporal(false); }, [] {}},
        {"la carpeta temporal es de otro usuario", [&] { tomarTemporal(true); }, [] {}, true},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.nombre);
        if (caso.soloRoot && geteuid() != 0)
            continue;
        TearDown();
        SetUp();
        caso.antes();
        Copia primera("uno");
        ASSERT_EQ(primera.primera, "primera");
        caso.despues();
        seEntrega(primera, "dos");
    }
}

// Connections that never say anything, more of them than the copy has
// descriptors to spare: the channel still takes a second copy's line, and
// the copy does not spin while they wait.
TEST_F(Instancia, ConexionesOciosasNiCallanElCanalNiGastanCpu)
{
    Copia primera("uno", {{"PRUEBA_DESCRIPTORES_LIBRES", "6"}});
    ASSERT_EQ(primera.primera, "primera");
    const auto enchufe = buscarEnchufe(carpetaDeTrabajo());
    ASSERT_TRUE(enchufe.isNotEmpty());

    std::vector<int> ociosas;
    for (int i = 0; i < 100; ++i)
        ociosas.push_back(conectar(enchufe));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(cpuEnUnSegundo(primera), 30);

    seEntrega(primera, "dos");
    EXPECT_LT(cpuEnUnSegundo(primera), 30);
    for (int fd : ociosas)
        if (fd >= 0)
            close(fd);
}

// A copy that has run out of descriptors of its own cannot take a connection
// at all: it waits instead of trying again at once, for ever.
TEST_F(Instancia, SinDescriptoresEsperaEnVezDeGirar)
{
    Copia primera("uno", {{"PRUEBA_LLENAR_DESCRIPTORES", "1"}});
    ASSERT_EQ(primera.primera, "primera");
    const auto enchufe = buscarEnchufe(carpetaDeTrabajo());
    ASSERT_TRUE(enchufe.isNotEmpty());
    const int pendiente = conectar(enchufe);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(cpuEnUnSegundo(primera), 30);
    close(pendiente);
}
