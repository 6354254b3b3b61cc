#include "Plataforma/Candado.h"

#include "Plataforma/RutaWin32.h"

#include <windows.h>

namespace center::plataforma
{

struct CandadoDeArchivo::Impl
{
    juce::File archivo;
    HANDLE manija = INVALID_HANDLE_VALUE;
};

CandadoDeArchivo::CandadoDeArchivo(const juce::File& archivo) : impl(std::make_unique<Impl>())
{
    impl->archivo = archivo;
}

CandadoDeArchivo::~CandadoDeArchivo()
{
    soltar();
}

bool CandadoDeArchivo::tomado() const
{
    return impl->manija != INVALID_HANDLE_VALUE;
}

bool CandadoDeArchivo::intentar()
{
    if (tomado())
        return true;
    // Opened without sharing: a second opener is refused while this handle
    // lives, and the system removes the file when it closes.
    impl->manija = ::CreateFileW(rutaWin32(impl->archivo).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return tomado();
}

void CandadoDeArchivo::soltar()
{
    if (!tomado())
        return;
    ::CloseHandle(impl->manija);
    impl->manija = INVALID_HANDLE_VALUE;
}

} // namespace center::plataforma
