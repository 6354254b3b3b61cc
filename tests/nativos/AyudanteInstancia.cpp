// Takes the program's single-instance channel as the program does, for the
// tests: prints "primera" or "entregada", then each command line that reaches
// it ("llegó:" and the line). Ends when its input closes.
//   PRUEBA_DESCRIPTORES_LIBRES=N  then only N more descriptors may be opened
//   PRUEBA_LLENAR_DESCRIPTORES=1  then every free descriptor is taken

#include "Plataforma/Instancia.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
int descriptoresAbiertos()
{
    int n = 0;
    if (auto* d = opendir("/proc/self/fd"))
    {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
        n -= 3; // ".", ".." and the listing's own
    }
    return n;
}

void decir(const juce::String& texto)
{
    std::printf("%s\n", texto.toRawUTF8());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    const auto linea = juce::String::fromUTF8(argc > 1 ? argv[1] : "");
    juce::ScopedJuceInitialiser_GUI juce;
    center::plataforma::Instancia instancia("Velmorand Center");
    const auto arranque = instancia.reclamar(linea, [](const juce::String& otra)
                                             { decir(juce::String::fromUTF8("llegó:") + otra); });
    if (arranque == center::plataforma::Instancia::Arranque::entregada)
    {
        decir("entregada");
        return 0;
    }

    if (const char* libres = std::getenv("PRUEBA_DESCRIPTORES_LIBRES"))
    {
        const rlimit limite{static_cast<rlim_t>(descriptoresAbiertos() + std::atoi(libres)),
                            static_cast<rlim_t>(descriptoresAbiertos() + std::atoi(libres))};
        setrlimit(RLIMIT_NOFILE, &limite);
    }
    if (std::getenv("PRUEBA_LLENAR_DESCRIPTORES") != nullptr)
        while (dup(2) >= 0)
        {
        }

    juce::LinuxEventLoop::registerFdCallback(0,
                                             [](int)
                                             {
                                                 char b[64];
                                                 if (read(0, b, sizeof b) <= 0)
                                                 {
                                                     juce::LinuxEventLoop::unregisterFdCallback(0);
                                                     juce::MessageManager::getInstance()->stopDispatchLoop();
                                                 }
                                             });
    decir("primera");
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
