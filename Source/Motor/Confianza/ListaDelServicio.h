#pragma once

#include "Motor/Confianza/ListaFirmada.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The signed package list as a job uses it: fetched from the service, verified,
// and no older than the newest this user has accepted before.
namespace center
{

struct ListaAceptada
{
    FalloDeConfianza fallo = FalloDeConfianza::listaNoDisponible;
    std::shared_ptr<const ListaFirmada> lista; // when `fallo` is `ninguno`
    // The exact bytes verified and their signature: what an elevated copy is
    // handed to check again itself (null for a list known only as parsed).
    std::shared_ptr<const juce::MemoryBlock> original, firma;
};

// GET `base` + "/v1/center/paquetes" and its ".firma" (redirects followed as
// for every download, each answer read up to its bound), then
// `verificarListaFirmada` and `aceptarPorFecha`. `debeParar` ends the
// transfers early (the list is then not available).
ListaAceptada traerListaFirmada(const juce::String& base, const std::function<bool()>& debeParar = {});

// `listaAntigua` when `lista` was issued before the newest list accepted in
// this user's data folder ("lista-de-paquetes.json"); otherwise a newer issue
// time is written there (the file replaced whole) and `ninguno`.
FalloDeConfianza aceptarPorFecha(const ListaFirmada& lista);

// The check a job makes before anything is downloaded: a well-formed digest
// and one signed entry with all four the same. `entrada` points at that entry.
FalloDeConfianza buscarPaqueteFirmado(const ListaAceptada& lista, const juce::String& sku,
                                      const juce::String& bundle, const juce::String& version,
                                      const juce::String& sha256, EntradaFirmada& entrada);

} // namespace center
