/*
 * Implements a COM object by hand: a structure holding a table pointer, followed by the reference
 * count and the option values. The runtime sees only the interface pointer; each call arrives
 * through the table at a static function, which casts that pointer back to the whole object. The
 * count starts at one for the creator, and the object deletes itself when the last reference is
 * released. Strings are copied in when set and copied out in COM memory when read.
 */
#pragma once

#include "VistaWeb/Windows/InterfacesWebView2.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>

// The options the program gives the runtime's entry, an object of its own
// (the SDK's helper class is not part of this build). The entry reads from it
// the oldest runtime version the program works with; the other properties
// keep the runtime's defaults.
namespace center::webview2
{

class OpcionesDelEntorno
{
public:
    // A new object holding one reference, the caller's.
    static ICoreWebView2EnvironmentOptions* crear(const std::wstring& version)
    {
        auto* o = new OpcionesDelEntorno(version);
        // The caller owns this reference and must give it up through the table's release entry,
        // since the constructor is private and nothing else frees the object.
        return &o->cara;
    }

private:
    explicit OpcionesDelEntorno(std::wstring version) : versionPedida(std::move(version))
    {
        cara.lpVtbl = &tabla;
    }

    static OpcionesDelEntorno* de(ICoreWebView2EnvironmentOptions* yo)
    {
        // The cast is valid only while `cara` sits at the object's very start; a virtual function
        // or a member placed before it would shift the address.
        return reinterpret_cast<OpcionesDelEntorno*>(yo);
    }

    static HRESULT copiar(const std::wstring& texto, LPWSTR* salida)
    {
        if (salida == nullptr)
            return E_POINTER;
        const size_t bytes = (texto.size() + 1) * sizeof(wchar_t);
        *salida = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (*salida == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(*salida, texto.c_str(), bytes);
        return S_OK;
    }

    static HRESULT STDMETHODCALLTYPE consultar(ICoreWebView2EnvironmentOptions* yo, REFIID pedida,
                                               void** salida)
    {
        if (salida == nullptr)
            return E_POINTER;
        if (IsEqualIID(pedida, IID_IUnknown) || IsEqualIID(pedida, IID_ICoreWebView2EnvironmentOptions))
        {
            // The pointer handed out carries its own reference, so it is counted before the caller
            // gets it.
            sumar(yo);
            *salida = yo;
            return S_OK;
        }
        *salida = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE sumar(ICoreWebView2EnvironmentOptions* yo) { return ++de(yo)->cuenta; }
    static ULONG STDMETHODCALLTYPE restar(ICoreWebView2EnvironmentOptions* yo)
    {
        // The result of the decrement is kept in a local, because the object may be gone by the
        // time it is returned.
        const auto quedan = --de(yo)->cuenta;
        if (quedan == 0)
            delete de(yo);
        return quedan;
    }

    // The field is a template argument, not a parameter, so each instance keeps the exact
    // signature its table slot requires.
    template <std::wstring OpcionesDelEntorno::*Campo>
    static HRESULT STDMETHODCALLTYPE leer(ICoreWebView2EnvironmentOptions* yo, LPWSTR* salida)
    {
        return copiar(de(yo)->*Campo, salida);
    }
    template <std::wstring OpcionesDelEntorno::*Campo>
    static HRESULT STDMETHODCALLTYPE poner(ICoreWebView2EnvironmentOptions* yo, LPCWSTR valor)
    {
        // Null clears the option; assigning a null pointer to a std::wstring would be undefined.
        de(yo)->*Campo = valor != nullptr ? valor : L"";
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE leerInicioUnico(ICoreWebView2EnvironmentOptions* yo, BOOL* salida)
    {
        if (salida == nullptr)
            return E_POINTER;
        *salida = de(yo)->inicioUnico;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE ponerInicioUnico(ICoreWebView2EnvironmentOptions* yo, BOOL valor)
    {
        de(yo)->inicioUnico = valor;
        return S_OK;
    }

    ICoreWebView2EnvironmentOptions cara;
    std::atomic<ULONG> cuenta{1};
    std::wstring argumentos, idioma, versionPedida;
    BOOL inicioUnico = FALSE;
    // The entries are matched by position, so they must follow the order of Tabla's members, with
    // IUnknown's three first. One constant table serves all objects.
    static constexpr ICoreWebView2EnvironmentOptions::Tabla tabla{&consultar,
                                                                  &sumar,
                                                                  &restar,
                                                                  &leer<&OpcionesDelEntorno::argumentos>,
                                                                  &poner<&OpcionesDelEntorno::argumentos>,
                                                                  &leer<&OpcionesDelEntorno::idioma>,
                                                                  &poner<&OpcionesDelEntorno::idioma>,
                                                                  &leer<&OpcionesDelEntorno::versionPedida>,
                                                                  &poner<&OpcionesDelEntorno::versionPedida>,
                                                                  &leerInicioUnico,
                                                                  &ponerInicioUnico};
};

} // namespace center::webview2
