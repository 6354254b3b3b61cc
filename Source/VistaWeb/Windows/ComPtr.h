#pragma once

#include "VistaWeb/Windows/InterfacesWebView2.h"

#include <cstddef>
#include <utility>

// One reference to a COM object, given back when it goes: a copy adds one, the
// end of its life or `reset` releases it. Works for the interfaces declared as
// tables (InterfacesWebView2.h) and for the system's own (IStream).
namespace center::webview2
{

template <typename T> auto sumarReferencia(T* p) -> decltype(p->lpVtbl->AddRef(p))
{
    return p->lpVtbl->AddRef(p);
}
template <typename T> auto soltarReferencia(T* p) -> decltype(p->lpVtbl->Release(p))
{
    return p->lpVtbl->Release(p);
}
template <typename T> auto sumarReferencia(T* p) -> decltype(p->AddRef())
{
    return p->AddRef();
}
template <typename T> auto soltarReferencia(T* p) -> decltype(p->Release())
{
    return p->Release();
}
// An extended table starts with its base's: IUnknown's slots are there.
inline ULONG sumarReferencia(ICoreWebView2Controller2* p)
{
    return p->lpVtbl->base.AddRef(reinterpret_cast<ICoreWebView2Controller*>(p));
}
inline ULONG soltarReferencia(ICoreWebView2Controller2* p)
{
    return p->lpVtbl->base.Release(reinterpret_cast<ICoreWebView2Controller*>(p));
}
inline ULONG sumarReferencia(ICoreWebView2Settings3* p)
{
    return p->lpVtbl->base.AddRef(reinterpret_cast<ICoreWebView2Settings*>(p));
}
inline ULONG soltarReferencia(ICoreWebView2Settings3* p)
{
    return p->lpVtbl->base.Release(reinterpret_cast<ICoreWebView2Settings*>(p));
}

template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& otro) : p(otro.p)
    {
        if (p != nullptr)
            sumarReferencia(p);
    }
    ComPtr(ComPtr&& otro) noexcept : p(std::exchange(otro.p, nullptr)) {}
    ComPtr& operator=(ComPtr otro) noexcept
    {
        std::swap(p, otro.p);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference already counted for us: an out-parameter's, a
    // new object's.
    static ComPtr adoptar(T* puntero)
    {
        ComPtr r;
        r.p = puntero;
        return r;
    }

    // Adds a reference of our own to an object only lent to us (a callback's
    // argument).
    static ComPtr retener(T* puntero)
    {
        if (puntero != nullptr)
            sumarReferencia(puntero);
        return adoptar(puntero);
    }

    void reset()
    {
        if (auto* q = std::exchange(p, nullptr))
            soltarReferencia(q);
    }

    // For an out-parameter that hands over a reference: what was held goes first.
    T** salida()
    {
        reset();
        return &p;
    }
    void** salidaSinTipo() { return reinterpret_cast<void**>(salida()); }

    T* get() const { return p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }

private:
    T* p = nullptr;
};

} // namespace center::webview2
