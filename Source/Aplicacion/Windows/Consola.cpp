#include "LineaDeOrdenes/LineaDeOrdenes.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

// velmorand-center.com, the console front end beside velmorand-center.exe. A
// console looks for .com before .exe, so `velmorand-center lista` runs the
// command line here, with its output, exit codes and --json as on Linux.
// Anything else (no words, a file to open, the window's own options) is the
// window's: it starts the program beside with the same arguments and ends.
namespace
{
// One argument as the C runtime and CommandLineToArgvW read it back.
std::wstring citado(const std::wstring& argumento)
{
    if (!argumento.empty() && argumento.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argumento;
    std::wstring resultado = L"\"";
    size_t barras = 0;
    for (const wchar_t c : argumento)
    {
        if (c == L'\\')
        {
            ++barras;
            continue;
        }
        // Backslashes count only before a quote: doubled there, kept elsewhere.
        resultado.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
        barras = 0;
        resultado += c;
    }
    resultado.append(barras * 2, L'\\');
    return resultado + L"\"";
}

int abrirLaVentana(const std::wstring& programa, int argc, wchar_t** argv)
{
    std::wstring linea = citado(programa);
    for (int i = 1; i < argc; ++i)
        linea += L" " + citado(argv[i]);
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    PROCESS_INFORMATION proceso{};
    if (!CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio,
                        &proceso))
    {
        std::fprintf(stderr, "No se pudo abrir Velmorand Center (%s): error %lu del sistema.\n",
                     juce::String(programa.c_str()).toRawUTF8(), GetLastError());
        return 1;
    }
    // The window goes on by itself; the console gets its prompt back.
    AllowSetForegroundWindow(proceso.dwProcessId);
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
    return 0;
}

std::wstring programaDeLaVentana()
{
    std::wstring propio(32768, L'\0');
    const DWORD largo = GetModuleFileNameW(nullptr, propio.data(), static_cast<DWORD>(propio.size()));
    propio.resize(largo);
    const auto punto = propio.find_last_of(L'.');
    return (punto == std::wstring::npos ? propio : propio.substr(0, punto)) + L".exe";
}
} // namespace

int main()
{
    // The arguments as the user typed them, in every script (the narrow argv
    // holds only the console's code page).
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr)
        return 1;

    int codigo = 0;
    if (argc > 1 && center::esOrdenDeLaLinea(juce::String(argv[1])))
    {
        juce::StringArray argumentos;
        for (int i = 1; i < argc; ++i)
            argumentos.add(juce::String(argv[i]));
        // The command line writes UTF-8; the console shows it as such while
        // the command runs, and gets its own code page back after.
        const UINT paginaAnterior = GetConsoleOutputCP();
        if (paginaAnterior != 0)
            SetConsoleOutputCP(CP_UTF8);
        codigo = center::ejecutarLineaDeOrdenes(argumentos);
        std::fflush(stdout);
        std::fflush(stderr);
        if (paginaAnterior != 0)
            SetConsoleOutputCP(paginaAnterior);
    }
    else
    {
        codigo = abrirLaVentana(programaDeLaVentana(), argc, argv);
    }
    LocalFree(argv);
    return codigo;
}
