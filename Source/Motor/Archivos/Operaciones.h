#pragma once

#include "Motor/Trabajos/ClaseDeTarea.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The only code that writes into plug-in folders: a plan of file operations,
// carried out so that a bundle is left either wholly old or wholly new.
namespace center
{

// What the signed list must say of a downloaded package, and the files beside
// the plan that hold the list and its signature.
struct DatosDelPaquete
{
    juce::String lista, firma; // file names in the plan's folder
    juce::String sku, version, sha256;
    juce::String ruta; // the bundle's path inside the package
};

// What became of one operation.
enum class CodigoDeOperacion : int
{
    hecha = 0,
    inutilizable = 1,
    enUso = 2,
    copiaFallida = 3,
    sinCarpeta = 4,
    saltada = 5,
    borradoIncompleto = 6, // out of the hosts' sight, but not all could be deleted
    paqueteDistinto = 7,   // the package is not the one the maker signed
    listaAntigua = 8,      // its signed list is older than one this computer's root accepted
    // The folder holds the bundle's name in other letter case, which it does not tell apart.
    nombreOcupado = 9,
    // (A new code comes here, and is the upper bound in `codigoDeNumero`.)
    // Never written: the elevated copy's result had no readable code for it.
    noVolvio = -1,
};

// The code a number stands for in a result file, strictly: anything but one
// of the written codes is `noVolvio`.
CodigoDeOperacion codigoDeNumero(juce::int64 numero);

struct Operacion
{
    // "poner", "colocar" (a tree already beside the bundle, unpacked there:
    // renamed into place), "quitar", "mover", or "paquete" (the elevated copy's install)
    juce::String tipo;
    juce::String
        origen; // source folder ("poner", "colocar"), bundle to move ("mover") or package ("paquete")
    juce::String destino; // bundle path to create, replace or remove
    int grupo = 0;        // a failure skips the later operations of its group
    DatosDelPaquete paquete = {};
    // "poner" and "mover" in this process only (never in a plan for the
    // elevated copy): where the bundle they replace is kept, in the version
    // store; empty: it is deleted.
    juce::String guardarEn = {};
    // In a plan for the elevated copy, where root's version store is named by
    // root alone: "paquete" with `guardar` keeps the bundle it replaces there;
    // "revertir" (the kept bundle `entrada`, its entry's number, back to
    // `destino`), "desactivar" (`destino` into the store) and "activar" (back
    // to `destino`) become moves between the store and the folder.
    bool guardar = false;
    juce::String entrada = {};
    // Set when the operation was refused before the plan ran (outside what
    // the elevated copy admits, a package that is not the signed one): it is
    // not carried out, and this is its code.
    std::optional<CodigoDeOperacion> rechazo = {};
};

std::vector<CodigoDeOperacion> ejecutarOperaciones(const std::vector<Operacion>& plan);

bool rutaDeBundleSegura(const juce::String& ruta);

// The user's sentence for the first failing code of a job; empty for `hecha`.
juce::String mensajeDeResultado(CodigoDeOperacion codigo, ClaseDeTarea clase, const juce::String& carpeta);

// Runs a job's plan in this process: the sentence for its first failing code,
// empty when every operation succeeded.
juce::String ejecutarYExplicar(const std::vector<Operacion>& plan, ClaseDeTarea clase,
                               const juce::String& carpeta);

// The pieces that the repair of interrupted operations shares.

// Anything at the path, a dangling link included.
bool hayAlgo(const juce::File& ruta);

// The bundle's sibling "<name>.<marca>-<milisegundos>".
juce::File nombreAparte(const juce::File& bundle, const char* marca, juce::int64 milisegundos);

// Renames `cosa` within its folder to the bundle's name under a marker ("viejo",
// "moviendo", "borrar", "nuevo") and the current time. Nothing when it cannot
// be renamed (on Windows: in use).
std::optional<juce::File> apartarComo(const juce::File& cosa, const juce::File& bundle, const char* marca);

// Deletes a file, a link (never followed) or a folder with everything in it,
// through descriptors; goes on after an entry that resists and reports false
// at the end. As the administrator on someone's behalf, only that user's and
// root's entries are deleted.
bool borrarConTodo(const juce::File& ruta);

// Deletes a set-aside copy that is no longer wanted. It is first renamed with
// the marker "borrar", so that a deletion cut short never looks like a whole
// bundle waiting to be put back.
void descartar(const juce::File& aparte, const juce::File& bundle);

} // namespace center
