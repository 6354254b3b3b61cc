#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// In operations mode: the swaps a case asked for (a file root wrote beside the
// plan), made through the walks' test call.
void armarCambios(const juce::File& plan);

// As root: every attack case, each through the real chain as that user.
int ataques(const juce::File& yo, uid_t uid, gid_t gid);
