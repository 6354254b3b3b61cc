// Many install jobs queued at once against the development service: every job
// must end with one whole sequence of events, in queue order, with the
// resident memory flat and the message thread quick to answer. Prints the
// figures. Usage: BancoCarga [velmorand-servicio] [jobs]
#include "BucleDeMensajes.h"
#include "CarpetasAparte.h"
#include "Motor/Trabajos/Instalador.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

extern char** environ;

using namespace center;

namespace
{
// Reads this process's own resident memory, not the service's. In a line such as "VmRSS:   20480
// kB" the number is read up to the first character that is not a digit, giving 20480; if the field
// is missing the result is 0.
long memoriaResidenteKiB()
{
    return juce::File("/proc/self/status")
        .loadFileAsString()
        .fromFirstOccurrenceOf("VmRSS:", false, false)
        .trim()
        .getLargeIntValue();
}

// Owns the child process: it lives as long as this object, and the destructor ends it and waits
// for it.
struct Servicio
{
    pid_t pid = 0;
    juce::String direccion;

    // Starts the service and waits for the first line it prints, which tells where it listens.
    // Returns true only if that line holds an address on the local machine.
    bool arrancar(const juce::String& ejecutable, const juce::File& datos)
    {
        int tubo[2];
        if (::pipe(tubo) != 0)
            return false;
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        // The child's standard output goes into the pipe, where the address is read, and its error
        // output is discarded so that it does not mix with the figures.
        posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
        posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn takes pointers to writable characters, so each argument lives in a named
        // string that lasts until the call is over.
        std::string exe = ejecutable.toStdString(), d = datos.getFullPathName().toStdString();
        std::string a1 = "--puerto", a2 = "0", a3 = "--datos";
        char* argv[] = {exe.data(), a1.data(), a2.data(), a3.data(), d.data(), nullptr};
        const int r = posix_spawn(&pid, exe.c_str(), &acciones, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&acciones);
        ::close(tubo[1]);
        if (r != 0)
            return false;
        std::string salida;
        char c;
        // Reads one byte at a time, up to the line break. The parent's write end is already
        // closed, so if the child exits without printing, read returns 0 and the loop ends.
        while (::read(tubo[0], &c, 1) == 1 && c != '\n')
            salida += c;
        ::close(tubo[0]);
        direccion = juce::String(salida).fromFirstOccurrenceOf("http://", true, false).trim();
        return direccion.startsWith("http://127.0.0.1:");
    }

    ~Servicio()
    {
        // A pid of 0 means that nothing was started, and kill with 0 would signal this program's
        // whole process group.
        if (pid > 0)
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Escapes each part of a path but keeps the slashes between them: "a b/c.zip" becomes
// "a%20b/c.zip".
juce::String codificar(const juce::String& ruta)
{
    juce::StringArray partes;
    partes.addTokens(ruta, "/", {});
    for (auto& p : partes)
        p = juce::URL::addEscapeChars(p, false);
    return partes.joinIntoString("/");
}

// Takes the list by value because it sorts it, and p must lie between 0 and 1. The position is
// rounded down: with 100 values and p 0.95, 0.95 * 99 is 94.05, so element 94 is returned. An
// empty list gives 0.
double percentil(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}
} // namespace

int main(int argc, char** argv)
{
    const juce::String ejecutable = argc > 1 ? argv[1] : "build/servicio/velmorand-servicio";
    const int cantidad = argc > 2 ? std::atoi(argv[2]) : 300;
    // Must exist before anything is posted to the message thread, which in this program is the one
    // running main.
    juce::ScopedJuceInitialiser_GUI juce;

    // Every place of the program in a folder of its own.
    const auto raiz = juce::File::createTempFile("banco-carga");
    apuntarCarpetasA(raiz);

    int salida = 0;
    {
        // Declared before the installer and so destroyed after it: the service is still there for
        // as long as the installer is. The inner block ends both before the folder is deleted.
        Servicio servicio;
        if (!servicio.arrancar(juce::File(ejecutable).getFullPathName(), raiz.getChildFile("datos")))
        {
            std::printf("no se pudo arrancar %s\n", ejecutable.toRawUTF8());
            raiz.deleteRecursively();
            return 1;
        }
        const auto catalogo =
            juce::JSON::parse(juce::URL(servicio.direccion + "/v1/center/catalogo").readEntireTextStream());
        const auto* plugins = catalogo.getProperty("plugins", {}).getArray();
        if (plugins == nullptr || plugins->isEmpty())
        {
            std::printf("el catálogo no tiene plugins\n");
            raiz.deleteRecursively();
            return 1;
        }

        struct Evento
        {
            juce::String sku, fase;
            double instante;
        };
        std::vector<Evento> eventos;
        // Room for 40 events per job, 12000 with the default 300 jobs, before the list has to
        // grow.
        eventos.reserve(static_cast<size_t>(cantidad) * 40);
        std::map<juce::String, int> terminados;
        std::vector<juce::String> ordenDeFin;
        // The callback fills the same lists that the loop below reads, with no lock, so it has to
        // run on the message thread.
        Instalador instalador(
            [&](const juce::String& sku, const juce::String& fase, double, const juce::String& mensaje,
                const juce::String&)
            {
                eventos.push_back({sku, fase, juce::Time::getMillisecondCounterHiRes()});
                if (fase == "listo" || fase == "error")
                {
                    // Counted rather than just marked, so that a job that ends twice shows up in
                    // the check.
                    ++terminados[sku];
                    ordenDeFin.push_back(sku);
                    if (fase == "error")
                        std::printf("  %s: %s\n", sku.toRawUTF8(), mensaje.toRawUTF8());
                }
            });

        std::vector<juce::String> ordenDeCola;
        const auto memoriaInicial = memoriaResidenteKiB();
        const auto inicio = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < cantidad; ++i)
        {
            // The catalogue is gone through again and again: with 3 plugins, job 7 takes the one
            // at index 1.
            const auto& p = plugins->getReference(i % plugins->size());
            DatosPlugin datos;
            // The job number makes each sku unique, for example with "-007" at the end. The tables
            // below are keyed by sku, so repeats of one plugin would otherwise be counted as a
            // single job.
            const auto sku = p.getProperty("sku", {}).toString() + "-" + juce::String(i).paddedLeft('0', 3);
            datos.sku = sku;
            datos.url =
                servicio.direccion + "/v1/descargas/" + codificar(p.getProperty("archivo", {}).toString());
            datos.sha256 = p.getProperty("sha256", {}).toString();
            datos.bundle = p.getProperty("bundle", {}).toString();
            datos.ruta = p.getProperty("ruta", {}).toString();
            // Only the file name, without folders; a name with no slash is kept whole.
            datos.archivo = p.getProperty("archivo", {}).toString().fromLastOccurrenceOf("/", false, false);
            if (const auto* anteriores = p.getProperty("anteriores", {}).getArray())
                for (const auto& n : *anteriores)
                    datos.anteriores.add(n.toString());
            instalador.instalar(datos);
            ordenDeCola.push_back(sku);
        }
        const auto encolados = juce::Time::getMillisecondCounterHiRes() - inicio;

        // While the jobs run: how long a message posted to the message thread
        // waits for its turn (what a click from the page waits), and the memory.
        std::vector<double> esperas;
        std::vector<long> memoria;
        double siguienteSonda = 0, siguienteMemoria = 0;
        bool sondaEnVuelo = false;
        long memoriaAlDiezPorCiento = 0;
        // Ten minutes in milliseconds. If jobs are still missing by then, the loop ends and they
        // count as incomplete, so the program returns 1.
        const auto limite = inicio + 600000.0;
        while (static_cast<int>(ordenDeFin.size()) < cantidad &&
               juce::Time::getMillisecondCounterHiRes() < limite)
        {
            const auto ahora = juce::Time::getMillisecondCounterHiRes();
            // Only one probe is under way at a time, sent at least 20 ms after the last, so a slow
            // thread does not pile up probes that would then measure each other.
            if (!sondaEnVuelo && ahora >= siguienteSonda)
            {
                sondaEnVuelo = true;
                juce::MessageManager::callAsync(
                    [&, enviada = ahora]
                    {
                        esperas.push_back(juce::Time::getMillisecondCounterHiRes() - enviada);
                        sondaEnVuelo = false;
                    });
                siguienteSonda = ahora + 20;
            }
            // 0 means not measured yet. With 300 jobs the figure is taken once, when 30 have
            // ended; with fewer than 10 jobs the threshold is 0 and it is taken on the first pass.
            if (memoriaAlDiezPorCiento == 0 && static_cast<int>(ordenDeFin.size()) >= cantidad / 10)
                memoriaAlDiezPorCiento = memoriaResidenteKiB();
            if (ahora >= siguienteMemoria)
            {
                memoria.push_back(memoriaResidenteKiB());
                siguienteMemoria = ahora + 250;
            }
            // Messages are delivered here, the probes among them. Without it no probe would ever
            // come back, and the time spent in one message is part of what the next one waits.
            bucle_de_mensajes::atenderUno();
        }
        const auto total = juce::Time::getMillisecondCounterHiRes() - inicio;
        instalador.detener();

        // Each job: one sequence that opens with "cola" and closes with
        // "listo" or "error" once, nothing after it; the ends in queue order.
        std::map<juce::String, std::vector<juce::String>> porSku;
        for (const auto& e : eventos)
            porSku[e.sku].push_back(e.fase);
        int enteras = 0, listos = 0;
        // Goes by the queue, not by the events, so a job that never reported anything gets an
        // empty list and fails the check.
        for (const auto& sku : ordenDeCola)
        {
            const auto& fases = porSku[sku];
            // Exactly one end, and that end in last place, means nothing came after it: "cola",
            // "listo", "descargando" fails on the last phase, and "cola", "error", "listo" on the
            // count of 2.
            const bool entera = !fases.empty() && fases.front() == "cola" && terminados[sku] == 1 &&
                                (fases.back() == "listo" || fases.back() == "error");
            enteras += entera ? 1 : 0;
            listos += !fases.empty() && fases.back() == "listo" ? 1 : 0;
        }
        // The comparison also covers length, so a missing or repeated end counts as out of order.
        const bool enOrden = ordenDeFin == ordenDeCola;

        const auto mitad = memoria.size() / 2;
        const long memoriaMitad = memoria.empty() ? 0 : memoria[mitad];
        const long memoriaFinal = memoria.empty() ? 0 : memoria.back();
        const long memoriaMaxima = memoria.empty() ? 0 : *std::max_element(memoria.begin(), memoria.end());
        std::printf("%d trabajos de instalación encolados de una vez en %.1f ms, terminados en %.1f s "
                    "(%.1f trabajos/s, %zu eventos)\n",
                    cantidad, encolados, total / 1000.0, cantidad / (total / 1000.0), eventos.size());
        std::printf("  secuencias enteras: %d de %d (%d listos); fines en el orden de la cola: %s\n", enteras,
                    cantidad, listos, enOrden ? "sí" : "no");
        std::printf(
            "  memoria residente: al encolar %.1f MiB, con el 10 %% hecho %.1f MiB, a mitad de tiempo "
            "%.1f MiB, al final %.1f MiB, máxima %.1f MiB\n",
            static_cast<double>(memoriaInicial) / 1024.0,
            static_cast<double>(memoriaAlDiezPorCiento) / 1024.0, static_cast<double>(memoriaMitad) / 1024.0,
            static_cast<double>(memoriaFinal) / 1024.0, static_cast<double>(memoriaMaxima) / 1024.0);
        std::printf(
            "  espera de un mensaje en el hilo de mensajes (%zu sondas): mediana %.2f ms, p95 %.2f ms, "
            "p99 %.2f ms, máxima %.2f ms\n",
            esperas.size(), percentil(esperas, 0.5), percentil(esperas, 0.95), percentil(esperas, 0.99),
            percentil(esperas, 1.0));
        // Where a job's time goes: from the previous job's end to its first
        // byte asked for, its download, and the rest (unpacking and placing).
        {
            std::map<juce::String, std::map<juce::String, double>> primera;
            // emplace keeps the first instant of each phase: if "descargando" is reported many
            // times, only its start counts.
            for (const auto& e : eventos)
                primera[e.sku].emplace(e.fase, e.instante);
            double antes = 0, bajada = 0, resto = 0, finAnterior = inicio;
            int medidos = 0;
            for (const auto& sku : ordenDeFin)
            {
                auto& f = primera[sku];
                // Jobs without all three phases, such as those that failed, are left out of the
                // averages, and finAnterior stays at the last job measured.
                if (f.count("descargando") == 0 || f.count("instalando") == 0 || f.count("listo") == 0)
                    continue;
                // If the previous job ended at 100 ms and this one reports its phases at 104, 150
                // and 170, it adds 4 ms of waiting, 46 of download and 20 of placing.
                antes += f["descargando"] - finAnterior;
                bajada += f["instalando"] - f["descargando"];
                resto += f["listo"] - f["instalando"];
                finAnterior = f["listo"];
                ++medidos;
            }
            if (medidos > 0)
                std::printf(
                    "  por trabajo, de media: %.1f ms hasta empezar la descarga, %.1f ms de descarga y "
                    "verificación, %.1f ms de desempaquetado y colocación\n",
                    antes / medidos, bajada / medidos, resto / medidos);
        }
        // A job that ends in "error" has a whole sequence but still makes the result 1: success
        // needs every job at "listo", and in queue order.
        salida = enteras == cantidad && listos == cantidad && enOrden ? 0 : 1;
    }
    raiz.deleteRecursively();
    return salida;
}
