#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// In operations mode: the swaps a case asked for (a file root wrote beside the
// plan), made through the walks' test call.
void armarCambios(const juce::File& plan);

// As root: writes the administrator's list of folders the elevated copy may
// write (the build's test list); false, having said why, when the build reads
// the computer's own list instead.
bool admitir(const juce::Array<juce::File>& carpetas);

// As root, after `admitir` said yes: removes root's record of the newest
// signed list (in the build's test folder), as on a computer that never
// accepted one, so that the cases' fixed issue times count and none is left.
void olvidarListasAceptadas();

// As root: every attack case, each through the real chain as that user.
int ataques(const juce::File& yo, uid_t uid, gid_t gid);
