#include <juce_events/juce_events.h>

#include <windows.h>

juce::JUCEApplicationBase* juce_CreateApplication();

// The framework's own entry for a window program (WinMain); the arguments come
// from the system's command line, as JUCE reads them there. This program has
// no command line of words here yet: the window and the operations copy only.
// Before anything else runs, every later library load searches System32 only:
// a DLL planted beside the program (or in the working folder) is never loaded,
// by the elevated copy least of all. The static imports are kept to System32
// by the image's own load configuration (CargaDelSistema.c).
extern "C" JUCE_MAIN_FUNCTION
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(JUCE_MAIN_FUNCTION_ARGS);
}
