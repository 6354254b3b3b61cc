#include "Plataforma/Elevacion.h"

#include "Plataforma/Archivos.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace center::plataforma
{

namespace
{
// One request for the consent prompt, shared by the side that waits for an
// answer and the thread that asks (ShellExecuteExW returns only once the user
// answers the prompt).
struct Peticion
{
    std::wstring archivo, parametros;
    HWND padre = nullptr;
    std::mutex cerrojo;
    std::condition_variable aviso;
    bool respondida = false, abandonada = false;
    BOOL lanzado = FALSE;
    DWORD error = 0;
    HANDLE proceso = nullptr;
};

void pedir(const std::shared_ptr<Peticion>& p)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = p->padre;
    info.lpVerb = L"runas";
    info.lpFile = p->archivo.c_str();
    info.lpParameters = p->parametros.c_str();
    info.nShow = SW_HIDE;
    const BOOL lanzado = ShellExecuteExW(&info);
    const DWORD error = lanzado ? 0 : GetLastError();
    {
        const std::lock_guard<std::mutex> l(p->cerrojo);
        if (p->abandonada)
        {
            // Answered after the wait was over: the plan is gone by now, and
            // the copy ends without finding it.
            if (info.hProcess != nullptr)
                CloseHandle(info.hProcess);
        }
        else
        {
            p->lanzado = lanzado;
            p->error = error;
            p->proceso = info.hProcess;
            p->respondida = true;
        }
    }
    p->aviso.notify_all();
    if (SUCCEEDED(com))
        CoUninitialize();
}
} // namespace

Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros,
                            void* ventanaPadre)
{
    juce::StringArray citados;
    for (const auto& p : parametros)
        citados.add(p.startsWith("--") ? p : p.quoted());

    auto peticion = std::make_shared<Peticion>();
    peticion->archivo = programa.getFullPathName().toWideCharPointer();
    peticion->parametros = citados.joinIntoString(" ").toWideCharPointer();
    peticion->padre = static_cast<HWND>(ventanaPadre);
    std::thread(pedir, peticion).detach();

    {
        std::unique_lock<std::mutex> l(peticion->cerrojo);
        if (!peticion->aviso.wait_for(l, std::chrono::minutes(minutosParaElPermiso),
                                      [&] { return peticion->respondida; }))
        {
            peticion->abandonada = true;
            return {ResultadoDeLanzamiento::sinArrancar, sinRespuestaAlPermiso};
        }
    }

    if (!peticion->lanzado)
        return peticion->error == ERROR_CANCELLED
                   ? Lanzamiento{ResultadoDeLanzamiento::rechazado, 0}
                   : Lanzamiento{ResultadoDeLanzamiento::sinArrancar, static_cast<int>(peticion->error)};
    if (peticion->proceso != nullptr)
    {
        WaitForSingleObject(peticion->proceso, INFINITE);
        CloseHandle(peticion->proceso);
    }
    return {};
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
    return entrada.readEntireStreamAsString();
}

bool CarpetaDelPlan::escribirParaElUsuario(const juce::String& nombre, const juce::String& texto) const
{
    // The elevated copy runs as the same user: the file is the user's already.
    return reemplazarArchivo(ruta().getChildFile(nombre), texto.toRawUTF8(), texto.getNumBytesAsUTF8(), true);
}

} // namespace center::plataforma
