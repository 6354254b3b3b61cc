#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// An exclusive lock shared by the processes of one user, held through a file
// in a folder private to that user. The file exists only while the lock is
// held: a folder checked for leftovers finds nothing once it is free.
namespace center::plataforma
{

class CandadoDeArchivo
{
public:
    explicit CandadoDeArchivo(const juce::File& archivo);
    ~CandadoDeArchivo(); // lets go when held

    CandadoDeArchivo(const CandadoDeArchivo&) = delete;
    CandadoDeArchivo& operator=(const CandadoDeArchivo&) = delete;

    // Takes the lock without waiting: true when this object holds it now
    // (also when it already did).
    bool intentar();

    // Lets go: the file is removed first, so that a process waiting on it
    // sees it gone and makes a fresh one.
    void soltar();

    bool tomado() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace center::plataforma
