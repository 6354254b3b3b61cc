#include "Plataforma/Elevacion.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace center::plataforma
{

Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros,
                            void* ventanaPadre)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    juce::StringArray citados;
    for (const auto& p : parametros)
        citados.add(p.startsWith("--") ? p : p.quoted());
    const auto archivo = programa.getFullPathName();
    const auto lineaDeParametros = citados.joinIntoString(" ");

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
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
        const DWORD error = GetLastError();
        resultado = error == ERROR_CANCELLED ? Lanzamiento{1, 0} : Lanzamiento{2, static_cast<int>(error)};
    }

    if (SUCCEEDED(com))
        CoUninitialize();
    return resultado;
}

std::optional<juce::String> leerPlanConfiable(const juce::File& plan)
{
    // A reparse point (link or junction) could lead the elevated copy elsewhere.
    const auto atributos = GetFileAttributesW(plan.getFullPathName().toWideCharPointer());
    if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return std::nullopt;
    juce::FileInputStream entrada(plan);
    if (!entrada.openedOk())
        return std::nullopt;
    return entrada.readEntireStreamAsString();
}

void entregarAlUsuario(const juce::File&)
{
    // The elevated copy runs as the same user: the file is the user's already.
}

} // namespace center::plataforma
