#include <juce_events/juce_events.h>

juce::JUCEApplicationBase* juce_CreateApplication();

// The framework's own entry for a window program (WinMain); the arguments come
// from the system's command line, as JUCE reads them there. This program has
// no command line of words here yet: the window and the operations copy only.
JUCE_MAIN_FUNCTION_DEFINITION
