#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

// Each copy of the program (the window, the command line) marks the end of its
// every job in a small file of the user's data folder; a window watches it, so
// that it reads the disk again when another copy has changed it.
namespace center
{

// Any thread. Rewrites the mark, naming this process.
void marcarFinDeTrabajo();

// Message thread. Looks at the mark every `cadaMs` and calls `alTerminarOtro`
// when another process has rewritten it since the last look (the marks of
// this process are its own news already).
class VigiaDeTrabajos : private juce::Timer
{
public:
    explicit VigiaDeTrabajos(std::function<void()> alTerminarOtro, int cadaMs = 1000);
    ~VigiaDeTrabajos() override;

    // One look now, as the timer takes it.
    void revisar();

private:
    void timerCallback() override { revisar(); }

    std::function<void()> aviso;
    juce::String visto;
};

} // namespace center
