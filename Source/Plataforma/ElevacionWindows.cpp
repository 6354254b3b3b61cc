/*
 * Runs a program elevated through the shell's "runas" verb and blocks until it ends, and reads and
 * writes the files of a plan folder. The launch maps a failed start to a refused or not-started
 * result. CarpetaDelPlan keeps only the plan's path, derives its folder from it and looks at the
 * disk anew at each call. The functions that take a user id have no work here and answer nothing
 * or false.
 */
#include "Plataforma/Elevacion.h"

#include "Plataforma/Archivos.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace center::plataforma
{

Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros,
                            void* ventanaPadre)
{
    // S_FALSE (COM already set up alike on this thread) also counts as success and needs its own
    // CoUninitialize; a failure, such as another threading model, must not be balanced. Hence the
    // SUCCEEDED test at the end.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    juce::StringArray citados;
    for (const auto& p : parametros)
        citados.add(p.startsWith("--") ? p : p.quoted());
    // Both texts stay in named locals because info holds bare pointers into them until
    // ShellExecuteExW returns.
    const auto archivo = programa.getFullPathName();
    const auto lineaDeParametros = citados.joinIntoString(" ");

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOCLOSEPROCESS hands us the process handle to wait on and close; NOASYNC finishes the launch
    // before the call returns.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = static_cast<HWND>(ventanaPadre);
    info.lpVerb = L"runas";
    info.lpFile = archivo.toWideCharPointer();
    info.lpParameters = lineaDeParametros.toWideCharPointer();
    info.nShow = SW_HIDE;

    Lanzamiento resultado;
    if (ShellExecuteExW(&info))
    {
        if (info.hProcess != nullptr)
        {
            WaitForSingleObject(info.hProcess, INFINITE);
            DWORD salida = 0;
            GetExitCodeProcess(info.hProcess, &salida);
            CloseHandle(info.hProcess);
        }
    }
    else
    {
        // Read at once, before another call can overwrite it. A declined prompt gives rechazado
        // with 0; a missing program gives sinArrancar with 2.
        const DWORD error = GetLastError();
        resultado = error == ERROR_CANCELLED
                        ? Lanzamiento{ResultadoDeLanzamiento::rechazado, 0}
                        : Lanzamiento{ResultadoDeLanzamiento::sinArrancar, static_cast<int>(error)};
    }

    if (SUCCEEDED(com))
        CoUninitialize();
    return resultado;
}

std::optional<juce::int64> usuarioPorQuienActua()
{
    // The elevated copy runs as the same user there.
    return std::nullopt;
}

std::optional<juce::File> carpetaPersonalDe(juce::int64)
{
    return std::nullopt;
}

std::optional<juce::String> leerArchivoDe(juce::int64, const juce::StringArray&)
{
    return std::nullopt;
}

bool esCarpetaDe(const juce::File&, juce::int64)
{
    return false;
}

CarpetaDelPlan::CarpetaDelPlan(const juce::File& archivo) : plan(archivo) {}

CarpetaDelPlan::~CarpetaDelPlan() = default;

juce::File CarpetaDelPlan::ruta() const
{
    return plan.getParentDirectory();
}

bool CarpetaDelPlan::esPrivadaDelUsuario() const
{
    // INVALID_FILE_ATTRIBUTES has all bits set, so it is excluded before single bits are tested.
    const auto atributos = GetFileAttributesW(ruta().getFullPathName().toWideCharPointer());
    return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::optional<juce::String> CarpetaDelPlan::leerPlan() const
{
    // A reparse point (link or junction) could lead the elevated copy elsewhere.
    const auto atributos = GetFileAttributesW(plan.getFullPathName().toWideCharPointer());
    if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return std::nullopt;
    juce::FileInputStream entrada(plan);
    if (!entrada.openedOk())
        return std::nullopt;
    // An empty plan gives empty text, not nullopt.
    return entrada.readEntireStreamAsString();
}

bool CarpetaDelPlan::escribirParaElUsuario(const juce::String& nombre, const juce::String& texto) const
{
    // The elevated copy runs as the same user: the file is the user's already.
    return reemplazarArchivo(ruta().getChildFile(nombre), texto.toRawUTF8(), texto.getNumBytesAsUTF8(), true);
}

} // namespace center::plataforma
