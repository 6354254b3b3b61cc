#pragma once

#include "VistaWeb/Windows/ComPtr.h"
#include "VistaWeb/Windows/InterfacesWebView2.h"

#include <atomic>
#include <functional>

// The handler objects the program gives the runtime for its callbacks.
namespace center::webview2
{

// One handler object the runtime holds: the interface's table, a count of
// references and the function it calls. The table is the object's first
// member, so the interface pointer is the object's address.
template <typename Interfaz, typename A, typename B> class Manejador
{
public:
    using Funcion = std::function<void(A, B)>;

    static Interfaz* crear(const GUID& iid, Funcion funcion)
    {
        auto* m = new Manejador(iid, std::move(funcion));
        return &m->cara;
    }

private:
    Manejador(const GUID& i, Funcion f) : iid(i), funcion(std::move(f)) { cara.lpVtbl = &tabla; }

    static Manejador* de(Interfaz* yo) { return reinterpret_cast<Manejador*>(yo); }

    static HRESULT STDMETHODCALLTYPE consultar(Interfaz* yo, REFIID pedida, void** salida)
    {
        if (salida == nullptr)
            return E_POINTER;
        if (IsEqualIID(pedida, IID_IUnknown) || IsEqualIID(pedida, de(yo)->iid))
        {
            sumar(yo);
            *salida = yo;
            return S_OK;
        }
        *salida = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE sumar(Interfaz* yo) { return ++de(yo)->cuenta; }
    static ULONG STDMETHODCALLTYPE restar(Interfaz* yo)
    {
        const auto quedan = --de(yo)->cuenta;
        if (quedan == 0)
            delete de(yo);
        return quedan;
    }
    static HRESULT STDMETHODCALLTYPE invocar(Interfaz* yo, A a, B b)
    {
        if (de(yo)->funcion)
            de(yo)->funcion(a, b);
        return S_OK;
    }

    Interfaz cara;
    std::atomic<ULONG> cuenta{1};
    GUID iid;
    Funcion funcion;
    static constexpr typename Interfaz::Tabla tabla{&consultar, &sumar, &restar, &invocar};
};

// Creates the handler, hands it to `registrar` and drops this side's reference.
template <typename Interfaz, typename A, typename B, typename Registrar>
void conManejador(const GUID& iid, std::function<void(A, B)> funcion, Registrar registrar)
{
    const auto manejador =
        ComPtr<Interfaz>::adoptar(Manejador<Interfaz, A, B>::crear(iid, std::move(funcion)));
    registrar(manejador.get());
}

} // namespace center::webview2
