/*
 * Starts a program behind the Windows consent prompt and keeps the settings and folders of the
 * whole machine. ejecutarElevado shares a request with a detached thread that asks for consent,
 * and waits for its answer under a mutex. Settings live in one key of HKEY_LOCAL_MACHINE, whose
 * owner and permissions soloAdministradores judges before a value is read or written. Folders are
 * walked from the top down by AncladaWindows, which keeps each step open so that none can be
 * renamed meanwhile. As the elevated copy runs as the same user, the queries about another user
 * have no answer here.
 */
#include "Plataforma/Elevacion.h"

#include "Plataforma/RutaWin32.h"

#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"

#include <windows.h>

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace center::plataforma
{

namespace
{
// The folder list and the records of RegistroWindows share this key, so a record called Carpetas
// would be the list itself.
const wchar_t* const claveDeCarpetas = L"SOFTWARE\\Velmorand\\Center";
const wchar_t* const valorDeCarpetas = L"Carpetas";

// SYSTEM, the Administrators group or TrustedInstaller: who may change what
// the elevated copy trusts.
bool esAdministrativo(PSID sid)
{
    if (sid == nullptr)
        return false;
    // EqualSid compares the identity itself, not membership: an account that belongs to
    // Administrators does not match, only the group does.
    for (const auto tipo : {WinLocalSystemSid, WinBuiltinAdministratorsSid})
    {
        BYTE buffer[SECURITY_MAX_SID_SIZE];
        DWORD tamano = sizeof(buffer);
        if (CreateWellKnownSid(tipo, nullptr, buffer, &tamano) && EqualSid(sid, buffer))
            return true;
    }
    // Allocated by the conversion and released with LocalFree; it stays null if the conversion
    // fails, which also makes the answer false.
    PSID instalador = nullptr;
    const bool es = ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                           &instalador) &&
                    EqualSid(sid, instalador);
    if (instalador != nullptr)
        LocalFree(instalador);
    return es;
}

// Only administrators own the key and may write it, change its permissions
// or its owner.
bool soloAdministradores(HKEY clave)
{
    // Owner and list point inside `descriptor`, so that is the one thing to free, and only after
    // their last use.
    PSID dueno = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(clave, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &dueno, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A missing list gives everyone full access in Windows, so it is a refusal and not an empty
    // set of permissions. It also keeps the loop from reading through a null pointer.
    bool bien = esAdministrativo(dueno) && dacl != nullptr;
    // The generic rights are included because an entry may still hold them in that form, not yet
    // turned into the specific ones.
    constexpr ACCESS_MASK escritura =
        KEY_SET_VALUE | KEY_CREATE_SUB_KEY | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; bien && i < dacl->AceCount; ++i)
    {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
        {
            bien = false;
            break;
        }
        const auto* cabecera = static_cast<ACE_HEADER*>(ace);
        // An inherit-only entry applies to subkeys and not to this key.
        if (cabecera->AceType != ACCESS_ALLOWED_ACE_TYPE || (cabecera->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const auto* permitido = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The SID lies inside the entry and starts at SidStart. An ordinary group with read access
        // passes; the same group with KEY_SET_VALUE makes the key unacceptable.
        if ((permitido->Mask & escritura) != 0 && !esAdministrativo(const_cast<DWORD*>(&permitido->SidStart)))
            bien = false;
    }
    LocalFree(descriptor);
    return bien;
}

// Answers more than its name says: it is also true when the attributes cannot be read or the entry
// is no folder. False therefore means a real folder.
bool esPuntoDeReanalisis(HANDLE h)
{
    FILE_BASIC_INFO info{};
    return !GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof(info)) ||
           (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
           (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Every step of a folder held open: while a handle is open without sharing
// deletion, Windows renames neither that folder nor any folder above it.
class AncladaWindows : public CarpetaAnclada
{
public:
    explicit AncladaWindows(juce::File r) : carpeta(std::move(r)) {}
    ~AncladaWindows() override
    {
        for (auto h : pasos)
            CloseHandle(h);
    }
    juce::File ruta() const override { return carpeta; }

    // Opens the next step; false when it is missing, a link or junction, or not a folder.
    bool abrir(const juce::File& paso, bool crear, bool& falta)
    {
        // Deletion is deliberately not among the shared modes, which is what holds the folder in
        // place. Backup semantics are required to open a folder at all, and the reparse flag opens
        // a link itself instead of its target, so that it can be recognised below.
        HANDLE h =
            CreateFileW(rutaWin32(paso).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        // This error means that only the last step is missing; with a missing parent Windows
        // reports a path error and nothing is made. If someone else creates the folder first,
        // CreateDirectoryW fails and the step is refused.
        if (h == INVALID_HANDLE_VALUE && crear && GetLastError() == ERROR_FILE_NOT_FOUND &&
            CreateDirectoryW(rutaWin32(paso).c_str(), nullptr))
            h = CreateFileW(rutaWin32(paso).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
        if (h == INVALID_HANDLE_VALUE)
        {
            const auto error = GetLastError();
            falta = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            return false;
        }
        // Kept before it is judged, so the destructor closes it even when it is refused. In that
        // case `falta` is left as the caller set it.
        pasos.push_back(h);
        return !esPuntoDeReanalisis(h);
    }

private:
    juce::File carpeta;
    std::vector<HANDLE> pasos;
};

} // namespace

juce::Array<juce::File> carpetasDelEquipo()
{
    juce::Array<juce::File> carpetas;
    PWSTR comunes = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, &comunes)))
        carpetas.add(juce::File(juce::String(comunes)).getChildFile("VST3"));
    // Called on failure as well, as SHGetKnownFolderPath asks for; a null pointer is accepted.
    CoTaskMemFree(comunes);

    HKEY clave = nullptr;
    // READ_CONTROL is what lets soloAdministradores read the owner and the permissions.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, claveDeCarpetas, 0, KEY_READ | READ_CONTROL, &clave) !=
        ERROR_SUCCESS)
        return carpetas;
    DWORD tipo = 0, bytes = 0;
    std::vector<wchar_t> texto;
    // The first query has no buffer and brings back only type and size, so a value of another type
    // or of 1 MiB or more is never loaded.
    if (soloAdministradores(clave) &&
        RegQueryValueExW(clave, valorDeCarpetas, nullptr, &tipo, nullptr, &bytes) == ERROR_SUCCESS &&
        tipo == REG_MULTI_SZ && bytes < (1u << 20))
    {
        // Registry text is not guaranteed to be terminated, so two spare zero characters close
        // both the last string and the list: 10 bytes give 7 characters. If the value grew since
        // the first query, the second one fails and the list is dropped.
        texto.resize(bytes / sizeof(wchar_t) + 2, L'\0');
        if (RegQueryValueExW(clave, valorDeCarpetas, nullptr, &tipo, reinterpret_cast<BYTE*>(texto.data()),
                             &bytes) != ERROR_SUCCESS)
            texto.clear();
    }
    RegCloseKey(clave);
    // An empty string ends a REG_MULTI_SZ list, so a NUL where a path should begin stops the loop.
    for (size_t i = 0; i < texto.size() && texto[i] != L'\0';)
    {
        // A bare drive such as "C:\" is skipped for its length of three; relative and network
        // paths fail the test for the colon.
        const juce::String ruta(texto.data() + i);
        i += static_cast<size_t>(ruta.length()) + 1;
        // Whole paths on a drive only.
        if (ruta.length() > 3 && ruta[1] == ':' && ruta[2] == '\\')
            carpetas.addIfNotAlreadyThere(juce::File(ruta));
    }
    return carpetas;
}

namespace
{
// Keeps nothing open between calls: each one opens the key and judges it again, so a change of
// permissions counts from the next call on.
class RegistroWindows : public RegistroDelEquipo
{
public:
    std::optional<juce::String> leer(const juce::String& nombre) const override
    {
        HKEY clave = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, claveDeCarpetas, 0, KEY_READ | READ_CONTROL, &clave) !=
            ERROR_SUCCESS)
            return std::nullopt;
        std::optional<juce::String> texto;
        DWORD tipo = 0, bytes = 0;
        if (soloAdministradores(clave) &&
            RegQueryValueExW(clave, nombre.toWideCharPointer(), nullptr, &tipo, nullptr, &bytes) ==
                ERROR_SUCCESS &&
            tipo == REG_SZ && bytes <= 8192)
        {
            // Sized in whole characters with two spare zeros, so the text ends even if it was
            // stored without its NUL.
            std::vector<wchar_t> datos(bytes / sizeof(wchar_t) + 2, L'\0');
            if (RegQueryValueExW(clave, nombre.toWideCharPointer(), nullptr, &tipo,
                                 reinterpret_cast<BYTE*>(datos.data()), &bytes) == ERROR_SUCCESS)
                texto = juce::String(datos.data());
        }
        RegCloseKey(clave);
        return texto;
    }

    bool escribir(const juce::String& nombre, const juce::String& texto) override
    {
        HKEY clave = nullptr;
        // Creates the key when it is missing. A new key is judged like an old one, since its
        // permissions come from its parent.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, claveDeCarpetas, 0, nullptr, 0,
                            KEY_READ | KEY_SET_VALUE | READ_CONTROL, nullptr, &clave,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const auto* datos = texto.toWideCharPointer();
        // REG_SZ counts its closing NUL: "ab" takes (2 + 1) * 2 = 6 bytes.
        const auto bytes = static_cast<DWORD>((std::wcslen(datos) + 1) * sizeof(wchar_t));
        // The order matters: the value is written only once the key has passed.
        const bool bien = soloAdministradores(clave) &&
                          RegSetValueExW(clave, nombre.toWideCharPointer(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(datos), bytes) == ERROR_SUCCESS;
        RegCloseKey(clave);
        return bien;
    }
};
} // namespace

std::unique_ptr<RegistroDelEquipo> abrirRegistroDelEquipo()
{
    // Succeeds even when the key cannot be opened; that shows later, as a missing text from leer
    // or a false from escribir.
    return std::make_unique<RegistroWindows>();
}

juce::String dondeGuardaElEquipo()
{
    return "HKEY_LOCAL_MACHINE\\" + juce::String(claveDeCarpetas);
}

juce::File almacenDelEquipo()
{
    return {};
}

juce::String dondeSeAdmitenCarpetas()
{
    return juce::String::fromUTF8("el valor Carpetas (una ruta por línea) de HKEY_LOCAL_MACHINE\\") +
           juce::String(claveDeCarpetas);
}

// The first admitted folder that contains `carpeta` decides, with no retry on the next. On failure
// `resultado` stays null, and the handles taken so far are closed as `anclada` goes out of scope.
Anclaje anclarCarpeta(const juce::File& carpeta, const juce::Array<juce::File>& admitidas, bool crear,
                      std::unique_ptr<CarpetaAnclada>& resultado)
{
    resultado.reset();
    const auto ruta = carpeta.getFullPathName();
    for (const auto& admitida : admitidas)
    {
        const auto base = admitida.getFullPathName();
        if (!mismaOMasAdentro(ruta, base))
            continue;
        auto anclada = std::make_unique<AncladaWindows>(carpeta);
        juce::StringArray pasos;
        // With "C:\V" admitted and "C:\V\A\B" asked for, the rest is "\A\B", which splits into an
        // empty step, A and B. The empty one is dropped; the admitted folder itself leaves no
        // steps.
        pasos.addTokens(ruta.substring(base.length()), "\\", {});
        pasos.removeEmptyStrings();
        if (pasos.contains(".") || pasos.contains(".."))
            return Anclaje::rechazada;
        auto actual = admitida;
        bool falta = false;
        if (!anclada->abrir(actual, crear, falta))
            return falta ? Anclaje::falta : Anclaje::rechazada;
        // Going down while holding what is above means that a folder already checked cannot be
        // swapped before the next one is opened inside it.
        for (const auto& paso : pasos)
        {
            actual = actual.getChildFile(paso);
            if (!anclada->abrir(actual, crear, falta))
                return falta ? Anclaje::falta : Anclaje::rechazada;
        }
        resultado = std::move(anclada);
        return Anclaje::anclada;
    }
    return Anclaje::rechazada;
}

namespace
{
// One request for the consent prompt, shared by the side that waits for an
// answer and the thread that asks (ShellExecuteExW returns only once the user
// answers the prompt).
struct Peticion
{
    // ShellExecuteExW reads these through plain pointers. Shared ownership keeps them alive when
    // the waiting side has already left.
    std::wstring archivo, parametros;
    HWND padre = nullptr;
    std::mutex cerrojo;
    std::condition_variable aviso;
    // At most one of the two becomes true, as each side tests the other's flag with `cerrojo`
    // held. That decides who closes the process handle: the waiting side once `respondida` is set,
    // the asking thread if `abandonada` is.
    bool respondida = false, abandonada = false;
    BOOL lanzado = FALSE;
    DWORD error = 0;
    HANDLE proceso = nullptr;
};

void pedir(const std::shared_ptr<Peticion>& p)
{
    // The shell may hand the launch to COM extensions that need a single-threaded apartment, so
    // this thread sets one up for itself.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The first flag is needed to get a process handle to wait on. NOASYNC makes the call finish
    // its work before returning, since this thread ends soon afterwards and runs no message loop.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = p->padre;
    info.lpVerb = L"runas";
    info.lpFile = p->archivo.c_str();
    info.lpParameters = p->parametros.c_str();
    info.nShow = SW_HIDE;
    const BOOL lanzado = ShellExecuteExW(&info);
    // Read at once, before another call can replace the error.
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
    // Balances only a successful CoInitializeEx, which includes the answer that COM was already
    // set up.
    if (SUCCEEDED(com))
        CoUninitialize();
}
} // namespace

Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros,
                            void* ventanaPadre, const std::function<bool()>& dejarDeEsperar)
{
    juce::StringArray citados;
    // Anything starting with "--" goes unquoted, so such an option must not contain spaces; other
    // parameters, paths among them, are quoted.
    for (const auto& p : parametros)
        citados.add(p.startsWith("--") ? p : p.quoted());

    auto peticion = std::make_shared<Peticion>();
    peticion->archivo = programa.getFullPathName().toWideCharPointer();
    peticion->parametros = citados.joinIntoString(" ").toWideCharPointer();
    peticion->padre = static_cast<HWND>(ventanaPadre);
    // The prompt cannot be called off from here, so the thread may outlive this function. It holds
    // its own reference to the request.
    std::thread(pedir, peticion).detach();

    const auto dejar = [&dejarDeEsperar] { return dejarDeEsperar && dejarDeEsperar(); };
    {
        // A steady clock, so that changing the system time neither shortens nor lengthens the
        // wait.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(minutosParaElPermiso);
        std::unique_lock<std::mutex> l(peticion->cerrojo);
        // The flag is tested again after each wake-up, because wait_for may return with no answer,
        // by timeout or by itself. The lock is released only inside that wait.
        while (!peticion->respondida)
        {
            if (dejar())
            {
                peticion->abandonada = true;
                return {ResultadoDeLanzamiento::abandonado, 0};
            }
            if (std::chrono::steady_clock::now() >= limite)
            {
                peticion->abandonada = true;
                return {ResultadoDeLanzamiento::sinArrancar, sinRespuestaAlPermiso};
            }
            peticion->aviso.wait_for(l, std::chrono::milliseconds(msEntreVistazos));
        }
    }

    // No lock is needed any more: the thread filled in these fields before setting `respondida`
    // and does not write them again. ERROR_CANCELLED is how Windows reports that the user
    // declined.
    if (!peticion->lanzado)
        return peticion->error == ERROR_CANCELLED
                   ? Lanzamiento{ResultadoDeLanzamiento::rechazado, 0}
                   : Lanzamiento{ResultadoDeLanzamiento::sinArrancar, static_cast<int>(peticion->error)};
    // A launch can succeed without handing over a process; there is then nothing to wait for.
    if (peticion->proceso != nullptr)
    {
        // The time limit covered the prompt alone; once the program runs, only the caller can end
        // the wait. Closing the handle then does not stop the program.
        while (WaitForSingleObject(peticion->proceso, msEntreVistazos) == WAIT_TIMEOUT)
            if (dejar())
            {
                CloseHandle(peticion->proceso);
                return {ResultadoDeLanzamiento::abandonado, 0};
            }
        CloseHandle(peticion->proceso);
    }
    return {};
}

std::optional<bool> algunProcesoNombra(const juce::File&)
{
    // An elevated process's command line cannot be read from a user's one.
    return std::nullopt;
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

// Opens nothing, so the methods below start again from the path each time.
CarpetaDelPlan::CarpetaDelPlan(const juce::File& archivo) : plan(archivo) {}

CarpetaDelPlan::~CarpetaDelPlan() = default;

std::optional<juce::int64> CarpetaDelPlan::paraQuien(bool copiaElevada) const
{
    if (!copiaElevada)
        return std::nullopt;
    // Without a folder whose owner can be read, the copy acts for nobody it
    // could name: it is then treated as acting for an unknown user (-1), so
    // that the rule still applies.
    PSID dueno = nullptr;
    PSECURITY_DESCRIPTOR seguridad = nullptr;
    juce::int64 rid = -1;
    // The last part of the owner's SID serves as the number: one ending in -1001 gives 1001. Its
    // index is the count minus one, hence the test for a count above zero. The number is copied
    // before the descriptor that holds the SID is freed.
    if (GetNamedSecurityInfoW(rutaWin32(ruta()).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dueno,
                              nullptr, nullptr, nullptr, &seguridad) == ERROR_SUCCESS &&
        dueno != nullptr && IsValidSid(dueno) && *GetSidSubAuthorityCount(dueno) > 0)
        rid = *GetSidSubAuthority(dueno, *GetSidSubAuthorityCount(dueno) - 1u);
    if (seguridad != nullptr)
        LocalFree(seguridad);
    return rid;
}

juce::File CarpetaDelPlan::ruta() const
{
    return plan.getParentDirectory();
}

bool CarpetaDelPlan::esPrivadaDelUsuario() const
{
    // Answers whether the path is an existing real folder, not a link or junction; owner and
    // permissions play no part in this test.
    const auto atributos = GetFileAttributesW(rutaWin32(ruta()).c_str());
    return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::optional<juce::String> CarpetaDelPlan::leerPlan() const
{
    // A reparse point (link or junction) could lead the elevated copy elsewhere.
    const auto atributos = GetFileAttributesW(rutaWin32(plan).c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return std::nullopt;
    juce::FileInputStream entrada(formaLarga(plan));
    if (!entrada.openedOk())
        return std::nullopt;
    return entrada.readEntireStreamAsString();
}

bool CarpetaDelPlan::copiarDelUsuario(const juce::String& nombre, const juce::File& destino,
                                      juce::int64 maximo) const
{
    // The colon is refused too, as it would introduce a drive or an alternate data stream of the
    // file.
    if (nombre.containsAnyOf("\\/:") || nombre.isEmpty() || nombre == "." || nombre == "..")
        return false;
    const auto archivo = ruta().getChildFile(nombre);
    // A reparse point (link or junction) could lead the elevated copy elsewhere.
    HANDLE h = CreateFileW(rutaWin32(archivo).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO info{};
    // Attributes come from the open handle, so they belong to the very file that is read. Sharing
    // only reads keeps others from writing or replacing it during the copy.
    bool bien = GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof(info)) &&
                (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    // `destino` should be missing or empty, because JUCE opens an existing file at its end.
    juce::FileOutputStream salida(formaLarga(destino));
    bien = bien && salida.openedOk();
    std::vector<char> bufer(1 << 20);
    juce::int64 copiados = 0;
    while (bien && copiados <= maximo)
    {
        DWORD leidos = 0;
        // Goes one byte past `maximo` so that an oversized file shows in the size of the copy.
        // With a `maximo` of 1048576 the first read asks for 1048576 bytes and the second for 1; a
        // longer file stops there, and the result does not report it.
        const auto pedidos = static_cast<DWORD>(
            std::min<juce::int64>(static_cast<juce::int64>(bufer.size()), maximo + 1 - copiados));
        if (!ReadFile(h, bufer.data(), pedidos, &leidos, nullptr))
            bien = false;
        else if (leidos == 0)
            break;
        else
        {
            bien = salida.write(bufer.data(), leidos);
            copiados += leidos;
        }
    }
    CloseHandle(h);
    return bien && salida.getStatus().wasOk();
}

std::unique_ptr<CarpetaAnclada> CarpetaDelPlan::anclar(const juce::String& relativa) const
{
    juce::StringArray pasos;
    pasos.addTokens(relativa, "\\/", {});
    // An empty step is refused here, not dropped as in anclarCarpeta, so "a//b" and a leading or
    // closing separator give null.
    if (pasos.isEmpty() || pasos.contains({}) || pasos.contains(".") || pasos.contains(".."))
        return nullptr;
    auto actual = ruta();
    for (const auto& paso : pasos)
        actual = actual.getChildFile(paso);
    auto anclada = std::make_unique<AncladaWindows>(actual);
    bool falta = false;
    auto paso = ruta();
    // The plan's folder is opened and held as well, or it could be renamed while the steps below
    // it are walked. Nothing is created, and a missing step and a link both end in null.
    if (!anclada->abrir(paso, false, falta))
        return nullptr;
    for (const auto& p : pasos)
    {
        paso = paso.getChildFile(p);
        if (!anclada->abrir(paso, false, falta))
            return nullptr;
    }
    return anclada;
}

bool CarpetaDelPlan::escribirParaElUsuario(const juce::String& nombre, const juce::String& texto) const
{
    // The elevated copy runs as the same user: the file is the user's already.
    return reemplazarArchivo(ruta().getChildFile(nombre), texto.toRawUTF8(), texto.getNumBytesAsUTF8(), true);
}

} // namespace center::plataforma
