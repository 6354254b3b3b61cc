#pragma once

#include <atomic>
#include <memory>
#include <utility>

// Whether the owner of work left for later (posted to the message thread, run
// after a delay, called back by a worker or another process) still stands when
// that work runs. The owner holds a `Vigencia`; each piece of work carries a
// `Testigo` of it, or is wrapped by `mientrasSiga`, and does nothing once the
// owner has ended it or is gone. Callable from any thread.
namespace center
{

class Vigencia
{
public:
    class Testigo
    {
    public:
        bool sigue() const { return vivo->load(); }

    private:
        friend class Vigencia;
        explicit Testigo(std::shared_ptr<const std::atomic<bool>> v) : vivo(std::move(v)) {}
        std::shared_ptr<const std::atomic<bool>> vivo;
    };

    Vigencia() = default;
    ~Vigencia() { terminar(); }
    Vigencia(const Vigencia&) = delete;
    Vigencia& operator=(const Vigencia&) = delete;

    Testigo testigo() const { return Testigo(vivo); }
    bool sigue() const { return vivo->load(); }

    // From now on every testigo says the owner is gone, those of work already
    // posted included.
    void terminar() { vivo->store(false); }

    // `funcion`, to run only while the owner stands.
    template <typename Funcion> auto mientrasSiga(Funcion funcion) const
    {
        return [testigo = testigo(), funcion = std::move(funcion)](auto&&... argumentos) mutable
        {
            if (testigo.sigue())
                funcion(std::forward<decltype(argumentos)>(argumentos)...);
        };
    }

private:
    std::shared_ptr<std::atomic<bool>> vivo = std::make_shared<std::atomic<bool>>(true);
};

} // namespace center
