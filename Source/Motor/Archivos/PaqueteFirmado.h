#pragma once

#include "Motor/Archivos/Operaciones.h"
#include "Plataforma/Elevacion.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// What the elevated copy installs: the maker's package as downloaded, checked
// by this copy against the signed list before a byte of it is unpacked.
namespace center
{

// Turns each "paquete" operation into a placement ("ponerVerificado") from a folder this copy made
// and verified itself: the package (a file of the asking user in the plan's
// folder, never through a link) is copied into a new folder of this copy's
// beside the bundle's place (mode 0700, under a name the repair removes),
// stopping one byte past the signed size; the list and its signature (files
// of the user beside the plan) must verify against the keys of this build and
// name (sku, bundle, version, sha256) with that size and digest; then the
// package is unpacked there with the program's own unpacker. An operation
// that fails any of it becomes "paqueteDistinto". The folders made are added
// to `apartes`, for `descartarApartes` once the plan has run.
//
// With `registro` (acting for a user: root's own record, see
// `plataforma::abrirRegistroDelEquipo`), a list issued before the newest one
// this computer's root has accepted is a replay: the operation becomes
// "listaAntigua"; a newer one advances the record. When the record cannot be
// kept the operation becomes "sinRegistro". The issue time a plan carries is
// the user's word, so only root's record counts here.
struct ConRegistro
{
    bool usar = false;
    std::unique_ptr<plataforma::RegistroDelEquipo> abierto; // opened at the first package
};
void verificarPaquetes(std::vector<Operacion>& operaciones, const plataforma::CarpetaDelPlan& carpeta,
                       juce::Array<juce::File>& apartes, ConRegistro& registro);

void descartarApartes(const juce::Array<juce::File>& apartes);

} // namespace center
