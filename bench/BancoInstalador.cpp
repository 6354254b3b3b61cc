// The install engine against the single-purpose tools, on the same inputs in
// one run: a package downloaded from a loopback server (against curl -o), with
// its digest computed on the way (against curl -o alone), its SHA-256 in a pass
// of its own (against openssl dgst), its unpacking (against unzip -q), the
// placing of the unpacked bundle (against cp -a), the whole install (against
// curl -o && sha256sum && unzip -q && cp -a) and a small package downloaded
// and verified (against curl -o).
// Usage: BancoInstalador [folder] [MiB] [files] [rounds]
#include "Motor/Trabajos/Descarga.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/Trabajos/Paquete.h"
#include "Plataforma/Resumen.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace center;

namespace
{
// The work stands before `bien` in the && so that it runs even after an earlier failure, while a
// false `bien` stays false. One flag can therefore be carried through a whole series of
// measurements. The steady clock keeps changes of the system time out of the result.
double segundos(const std::function<bool()>& trabajo, bool& bien)
{
    const auto inicio = std::chrono::steady_clock::now();
    bien = trabajo() && bien;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// Goes through the shell, which is why callers can chain commands with && and redirect output.
// Only a status of 0 counts as success.
bool orden(const juce::String& texto)
{
    return std::system(texto.toRawUTF8()) == 0;
}

// The quotes keep a path with spaces as a single word for the shell.
juce::String citado(const juce::File& f)
{
    return "'" + f.getFullPathName() + "'";
}

// `clave` includes the colon, as in "VmRSS:". The number is read from what follows and stops at
// the unit, so "VmRSS:   5120 kB" gives 5120. A key that is not there gives -1.
long kibDe(const char* clave)
{
    const auto estado = juce::File("/proc/self/status").loadFileAsString();
    const int i = estado.indexOf(clave);
    return i < 0 ? -1 : estado.substring(i + static_cast<int>(std::strlen(clave))).trim().getLargeIntValue();
}

// Runs `trabajo` in a fresh child and gives its time and how far its resident
// memory rose above where it started.
bool enHijo(const std::function<bool()>& trabajo, double& tiempo, long& crecimientoKib)
{
    int tubo[2];
    if (::pipe(tubo) != 0)
        return false;
    // The child works on a copy of the memory, so variables that `trabajo` changes do not change
    // in the parent. What comes back is the exit code, the two numbers in the pipe and whatever
    // was written to disk.
    const pid_t hijo = ::fork();
    if (hijo == 0)
    {
        ::close(tubo[0]);
        juce::File("/proc/self/clear_refs").replaceWithText("5"); // resets the peak
        // Read after the peak is reset and before the work, so that the peak minus this value is
        // the growth caused by the work: a start of 20480 KiB and a peak of 23552 KiB give 3072
        // KiB.
        const long antes = kibDe("VmRSS:");
        bool bien = true;
        double datos[2];
        datos[0] = segundos(trabajo, bien);
        datos[1] = static_cast<double>(kibDe("VmHWM:") - antes);
        // Sixteen bytes fit in the pipe without waiting for the reader. The child leaves through
        // _exit so that it runs neither the destructors nor the exit handlers it inherited from
        // the parent.
        if (::write(tubo[1], datos, sizeof(datos)) != sizeof(datos))
            ::_exit(2);
        ::_exit(bien ? 0 : 1);
    }
    ::close(tubo[1]);
    double datos[2] = {0, 0};
    // The parent has already closed its own writing end, so a child that dies before writing ends
    // this read with fewer bytes instead of leaving it waiting.
    const bool leido = ::read(tubo[0], datos, sizeof(datos)) == sizeof(datos);
    ::close(tubo[0]);
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    tiempo = datos[0];
    crecimientoKib = static_cast<long>(datos[1]);
    // The figures count only if they arrived whole and the child ended by itself with code 0; a
    // child killed by a signal is a failure.
    return leido && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// One row of the final table. `objetivo` is the smallest accepted value of the tool's time divided
// by ours, and the two vectors gather seconds, one entry per run.
struct Medida
{
    const char* nombre;
    const char* herramienta;
    double objetivo;
    std::vector<double> nuestro, suyo;
};

// The fastest run is the one least disturbed by the rest of the machine. It needs at least one
// sample, so main must go through at least one round.
double mejor(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}
} // namespace

int main(int argc, char** argv)
{
    const juce::File base = argc > 1 ? juce::File(juce::String(argv[1])) : juce::File("/tmp");
    const juce::int64 mib = argc > 2 ? std::atoll(argv[2]) : 1024;
    const int archivos = argc > 3 ? std::atoi(argv[3]) : 5000;
    const int vueltas = argc > 4 ? std::atoi(argv[4]) : 3;
    const auto raiz = base.getNonexistentChildFile("banco-instalador", {});
    const auto bundle = raiz.getChildFile("fuente/Banco.vst3");
    const auto zip = raiz.getChildFile("Banco.zip");

    // Seven files in eight of random bytes (stored as they are, as zip does with
    // what does not compress), one in eight from a small alphabet (deflate
    // halves it): the package stays close to the bundle's size and unpacking
    // still inflates.
    std::printf("Preparando %lld MiB en %d archivos...\n", static_cast<long long>(mib), archivos);
    std::mt19937_64 azar(11);
    // The division drops the remainder: 1024 MiB in 5,000 files gives 214,748 bytes each, slightly
    // under the size asked for. `archivos` must not be zero.
    const auto porArchivo = static_cast<size_t>(mib * 1024 * 1024 / archivos);
    std::vector<char> bloque(porArchivo);
    for (int i = 0; i < archivos; ++i)
    {
        const bool comprimible = i % 8 == 0;
        // Each 64-bit draw fills eight bytes, and the inner bound cuts the last group short when
        // the size is not a multiple of eight: 214,748 bytes end with a group of four. The
        // compressible files keep four bits of each byte, which gives the letters a to p.
        for (size_t j = 0; j < porArchivo; j += 8)
        {
            auto x = azar();
            for (size_t k = j; k < std::min(j + 8, porArchivo); ++k, x >>= 8)
                bloque[k] = comprimible ? static_cast<char>('a' + (x & 15)) : static_cast<char>(x & 0xff);
        }
        // A hundred files per folder: file 250 goes to Contents/d2/f250.bin.
        const auto archivo = bundle.getChildFile("Contents/d" + juce::String(i / 100))
                                 .getChildFile("f" + juce::String(i) + ".bin");
        archivo.getParentDirectory().createDirectory();
        if (!archivo.replaceWithData(bloque.data(), porArchivo))
            return 1;
    }
    // Run from the bundle's parent folder so that the entries in the package begin with
    // "Banco.vst3", the name looked for after unpacking.
    if (!orden("cd " + citado(bundle.getParentDirectory()) + " && zip -q -r -1 " + citado(zip) +
               " Banco.vst3"))
        return 1;
    std::printf("Paquete: %.0f MiB\n", static_cast<double>(zip.getSize()) / (1024.0 * 1024.0));
    const auto digesto = plataforma::resumenSha256(zip);
    // A package of the size most plug-ins have.
    const auto pequeno = raiz.getChildFile("Pequeno.zip");
    {
        // These are plain random bytes under a .zip name. That is enough because this package is
        // only downloaded and verified, not unpacked.
        std::vector<char> bytes(3400 * 1000);
        for (auto& b : bytes)
            b = static_cast<char>(azar() & 0xff);
        if (!pequeno.replaceWithData(bytes.data(), bytes.size()))
            return 1;
    }
    const auto digestoPequeno = plataforma::resumenSha256(pequeno);

    // The loopback server in a process of its own, so that neither side's
    // memory or threads count for the other.
    httplib::Server servidor;
    // Bound before the fork so that both processes have what they need: the parent learns the port
    // the system chose, and the child inherits the socket it will serve from.
    const int puerto = servidor.bind_to_any_port("127.0.0.1");
    const pid_t proceso = ::fork();
    if (proceso == 0)
    {
        // The pattern admits just the two package names, and the captured one picks the file under
        // `raiz`.
        servidor.Get(R"(/(Banco|Pequeno)\.zip)",
                     [raiz](const httplib::Request& q, httplib::Response& r)
                     {
                         const auto ruta = raiz.getChildFile(juce::String(q.matches[1].str()) + ".zip")
                                               .getFullPathName()
                                               .toStdString();
                         // Each request opens its own descriptor, which has to stay open while the
                         // content is being sent; the last callback closes it.
                         const int fd = ::open(ruta.c_str(), O_RDONLY);
                         const auto tamano = static_cast<size_t>(::lseek(fd, 0, SEEK_END));
                         r.set_content_provider(
                             tamano, "application/zip",
                             [fd](size_t desde, size_t largo, httplib::DataSink& d)
                             {
                                 // One buffer of 1 MiB per server thread, kept between calls. A
                                 // larger request is served in part, and the library asks again
                                 // from the new offset.
                                 static thread_local std::vector<char> b(1 << 20);
                                 // pread takes the offset with each call, so it does not matter
                                 // that measuring the size left the descriptor at the end of the
                                 // file.
                                 const auto n = ::pread(fd, b.data(), std::min(largo, b.size()),
                                                        static_cast<off_t>(desde));
                                 // An empty or failed read returns false, which makes the library
                                 // give up the transfer.
                                 return n > 0 && d.write(b.data(), static_cast<size_t>(n));
                             },
                             [fd](bool) { ::close(fd); });
                     });
        servidor.listen_after_bind();
        ::_exit(0);
    }
    const auto direccion = "http://127.0.0.1:" + juce::String(puerto) + "/Banco.zip";
    const auto direccionPequena = "http://127.0.0.1:" + juce::String(puerto) + "/Pequeno.zip";
    ::setenv("XDG_RUNTIME_DIR", raiz.getFullPathName().toRawUTF8(), 1);

    // An objective above 1 asks the engine to be faster than the tool, and one below 1 allows it
    // to be slower: 1.5 means the tool must take at least 1.5 times as long, while 0.9 lets the
    // engine take up to about 1.11 times the tool's time.
    Medida descarga{"descarga", "curl -o", 1.5, {}, {}};
    Medida descargaVerificada{"descarga+digesto", "curl -o", 1.3, {}, {}};
    Medida paquetePequeno{"3,4 MB+digesto", "curl -o", 1.0 / 1.5, {}, {}};
    Medida instalacion{"instalación", "curl&&sha256sum&&unzip&&cp", 3.0, {}, {}};
    Medida verificacion{"verificación", "openssl dgst -sha256", 0.9, {}, {}};
    Medida desempaquetado{"desempaquetado", "unzip -q", 0.8, {}, {}};
    Medida colocacion{"colocación", "cp -a", 0.9, {}, {}};
    long crecimientoMaximo = 0;
    bool bien = true;

    // Where the engine leaves the package, under the runtime folder set just above. The file name
    // has to agree with the one `bajar` builds, because the size check and the later steps read
    // the package from here.
    const auto bajado = raiz.getChildFile("VelmorandCenter/Banco.zip");
    const auto deCurl = raiz.getChildFile("curl.zip");
    const auto abierto = raiz.getChildFile("abierto");
    const auto deUnzip = raiz.getChildFile("unzip");
    const auto puesto = raiz.getChildFile("VST3/Banco.vst3");
    const auto deCp = raiz.getChildFile("cp");

    // One install job's download through the engine.
    const auto bajar = [](const char* nombre, const juce::String& desde, const juce::String& sha)
    {
        // The task and the signed entry carry the same digest. An empty error text from the engine
        // is what counts as success.
        Tarea tarea;
        tarea.datos.sku = nombre;
        tarea.datos.archivo = juce::String(nombre) + ".zip";
        tarea.datos.url = desde;
        tarea.datos.sha256 = sha;
        EntradaFirmada firmada;
        firmada.sha256 = sha;
        firmada.tamano = -1;
        return descargar(tarea, Seguimiento{}, firmada).error.isEmpty();
    };

    for (int vuelta = 0; vuelta < vueltas; ++vuelta)
    {
        // The side that goes first changes with each round, so neither always meets the state the
        // other left behind. With three rounds the engine goes first in two.
        const bool nosotrosPrimero = vuelta % 2 == 0;
        // Runs both sides once, with a sync before each so that data still waiting to be written
        // from one is not paid for by the other. The sync stays outside the times, which are taken
        // inside the two functions.
        auto par = [&](const std::function<void()>& nuestro, const std::function<void()>& suyo)
        {
            orden("sync");
            (nosotrosPrimero ? nuestro : suyo)();
            orden("sync");
            (nosotrosPrimero ? suyo : nuestro)();
        };

        par(
            [&]
            {
                double t = 0;
                long kib = 0;
                // Done in a child so that the memory growth starts from a known point and is not
                // hidden by what earlier rounds already used. The package stays on disk for the
                // steps that follow.
                bien = enHijo([&] { return bajar("Banco", direccion, {}); }, t, kib) && bien;
                descarga.nuestro.push_back(t);
                crecimientoMaximo = std::max(crecimientoMaximo, kib);
            },
            [&]
            {
                descarga.suyo.push_back(segundos(
                    [&] { return orden("curl -s -o " + citado(deCurl) + " '" + direccion + "'"); }, bien));
            });
        // Checked outside the timing. Both copies must have the full size, or the run ends as
        // failed.
        bien = bien && bajado.getSize() == zip.getSize() && deCurl.getSize() == zip.getSize();

        // The same download with the digest computed as it arrives; curl -o as above.
        {
            double t = 0;
            long kib = 0;
            bien = enHijo([&] { return bajar("Banco", direccion, digesto); }, t, kib) && bien;
            descargaVerificada.nuestro.push_back(t);
            // Uses this round's curl time again instead of downloading once more, so both rows are
            // compared with the same figure.
            descargaVerificada.suyo.push_back(descarga.suyo.back());
            crecimientoMaximo = std::max(crecimientoMaximo, kib);
        }

        // A small package, downloaded and verified several times in a row.
        for (int i = 0; i < 5; ++i)
            par(
                [&]
                {
                    // Measured in this process, without the child used for the large package. Five
                    // pairs per round give fifteen samples a side in three rounds.
                    paquetePequeno.nuestro.push_back(
                        segundos([&] { return bajar("Pequeno", direccionPequena, digestoPequeno); }, bien));
                },
                [&]
                {
                    paquetePequeno.suyo.push_back(segundos(
                        [&] { return orden("curl -s -o " + citado(deCurl) + " '" + direccionPequena + "'"); },
                        bien));
                });

        par(
            [&]
            {
                // A SHA-256 in hexadecimal has 64 characters, so the length tells a finished
                // digest from a failed one. Both sides read the package the engine downloaded
                // last.
                verificacion.nuestro.push_back(
                    segundos([&] { return plataforma::resumenSha256(bajado).length() == 64; }, bien));
            },
            [&]
            {
                verificacion.suyo.push_back(segundos(
                    [&] { return orden("openssl dgst -sha256 " + citado(bajado) + " >/dev/null"); }, bien));
            });

        // Cleared before the timing starts, so that both sides unpack into a new folder and the
        // deletion is not charged to either.
        abierto.deleteRecursively();
        deUnzip.deleteRecursively();
        par(
            [&]
            {
                desempaquetado.nuestro.push_back(segundos(
                    [&]
                    {
                        bool vacio = false;
                        // The returned text is the error, so empty means it was unpacked. `vacio`
                        // is only there because the call needs it.
                        return extraerZip(bajado, abierto, vacio).isEmpty();
                    },
                    bien));
            },
            [&]
            {
                desempaquetado.suyo.push_back(segundos(
                    [&] { return orden("unzip -q " + citado(bajado) + " -d " + citado(deUnzip)); }, bien));
            });

        // Both sides copy from the engine's unpacked bundle. This is only a path, so it remains
        // good for the whole install below, where the folder is deleted and unpacked again.
        const auto origen = abierto.getChildFile("Banco.vst3");
        // Removes the enclosing VST3 folder as well, so creating it is part of what the engine is
        // timed on.
        puesto.getParentDirectory().deleteRecursively();
        deCp.deleteRecursively();
        par(
            [&]
            {
                colocacion.nuestro.push_back(segundos(
                    [&]
                    {
                        // One operation goes in, so its result is the code at position 0.
                        return ejecutarOperaciones(
                                   {{"poner", origen.getFullPathName(), puesto.getFullPathName(), 0}})
                                   .at(0) == CodigoDeOperacion::hecha;
                    },
                    bien));
            },
            [&]
            {
                colocacion.suyo.push_back(
                    segundos([&] { return orden("cp -a " + citado(origen) + " " + citado(deCp)); }, bien));
            });
        // A spot check on the first file: it must have reached its final place with its full size.
        bien = bien &&
               puesto.getChildFile("Contents/d0/f0.bin").getSize() == static_cast<juce::int64>(porArchivo);

        // The whole install: download with its digest, unpacking, placing.
        abierto.deleteRecursively();
        // The previous step left unpacked and placed copies; without clearing them this would
        // measure replacing a bundle instead of a first install.
        deUnzip.deleteRecursively();
        puesto.getParentDirectory().deleteRecursively();
        deCp.deleteRecursively();
        par(
            [&]
            {
                instalacion.nuestro.push_back(segundos(
                    [&]
                    {
                        bool vacio = false;
                        // The three steps stop at the first failure, just as the shell chain on
                        // the other side does.
                        return bajar("Banco", direccion, digesto) &&
                               extraerZip(bajado, abierto, vacio).isEmpty() &&
                               ejecutarOperaciones(
                                   {{"poner", origen.getFullPathName(), puesto.getFullPathName(), 0}})
                                       .at(0) == CodigoDeOperacion::hecha;
                    },
                    bien));
            },
            [&]
            {
                instalacion.suyo.push_back(segundos(
                    [&]
                    {
                        // sha256sum only computes the digest here, with its output thrown away; it
                        // stands for the cost of the verification.
                        return orden("curl -s -o " + citado(deCurl) + " '" + direccion + "' && sha256sum " +
                                     citado(deCurl) + " >/dev/null && unzip -q " + citado(deCurl) + " -d " +
                                     citado(deUnzip) + " && cp -a " +
                                     citado(deUnzip.getChildFile("Banco.vst3")) + " " + citado(deCp));
                    },
                    bien));
            });
        bien = bien &&
               puesto.getChildFile("Contents/d0/f0.bin").getSize() == static_cast<juce::int64>(porArchivo);
    }

    ::kill(proceso, SIGTERM);
    ::waitpid(proceso, nullptr, 0);
    // Cleaned up before looking at the result, so a failed run leaves no folder behind either. The
    // table is printed only when the operations succeeded, since the time of a failed one would
    // say nothing.
    raiz.deleteRecursively();
    if (!bien)
    {
        std::fprintf(stderr, "Una de las operaciones falló\n");
        return 1;
    }

    const double tamano = static_cast<double>(mib);
    std::printf("\n%-18s %-28s %10s %10s %8s %9s\n", "operación", "herramienta", "nuestro s", "suyo s",
                "razón", "objetivo");
    for (const auto* m : {&descarga, &descargaVerificada, &paquetePequeno, &verificacion, &desempaquetado,
                          &colocacion, &instalacion})
    {
        // The tool's best time over ours, so higher is better: 3.0 s against 2.0 s gives 1.50,
        // which just meets an objective of 1.5.
        const double razon = mejor(m->suyo) / mejor(m->nuestro);
        std::printf("%-18s %-28s %10.3f %10.3f %8.2f    ≥ %s %s\n", m->nombre, m->herramienta,
                    mejor(m->nuestro), mejor(m->suyo), razon, juce::String(m->objetivo, 2).toRawUTF8(),
                    razon >= m->objetivo ? "cumple" : "NO CUMPLE");
    }
    // The growth is kept in KiB, so the limit of 8 MiB is 8,192. The figure is the largest of the
    // big downloads, with and without digest.
    std::printf("memoria residente añadida por la descarga: %.1f MiB (objetivo ≤ 8 MiB) %s\n",
                static_cast<double>(crecimientoMaximo) / 1024.0,
                crecimientoMaximo <= 8 * 1024 ? "cumple" : "NO CUMPLE");
    std::printf(
        "(%.0f MiB, %d archivos, mejor de %d vueltas; razón = tiempo de la herramienta ÷ el nuestro)\n",
        tamano, archivos, vueltas);
    // A missed objective is only printed; the exit code speaks of operations that failed, not of
    // slow ones.
    return 0;
}
