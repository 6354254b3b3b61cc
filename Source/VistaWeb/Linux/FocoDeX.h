#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The helper's window embedded through XEmbed, and the X input focus that
// the framework does not always hand it.
namespace center
{

class Incrustado : public juce::XEmbedComponent
{
public:
    explicit Incrustado(unsigned long ventana);

    void focusGained(FocusChangeType causa) override;

    // Puts the X input focus on the page's window when the page has the
    // keyboard focus and our window holds the X focus.
    void darFocoDeX();

private:
    unsigned long plug;
};

} // namespace center
