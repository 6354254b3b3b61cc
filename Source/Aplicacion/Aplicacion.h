#pragma once

#include "Aplicacion/LugarDeVentana.h"
#include "Plataforma/Instancia.h"
#include "Plataforma/Senales.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace center
{

// The application object: chooses the run mode, owns the main window.
class Aplicacion : public juce::JUCEApplication
{
public:
    // The main window, whose content is `Centro`.
    class Ventana : public juce::DocumentWindow, private juce::Timer
    {
    public:
        // `idDeArranque`: the launcher's start, told complete at the first frame.
        Ventana(const juce::String& titulo, const juce::String& idDeArranque);
        void closeButtonPressed() override;

        // Brings the window to the front with keyboard focus in the page.
        void traerAlFrente();

        // Focused again: the attention request (`avisar`) has done its work,
        // and the keyboard focus goes to the page.
        void activeWindowStatusChanged() override;

        // The window manager's frame is known (or changed): the limits follow
        // it, and the first time the window is put wholly on its screen.
        void resized() override;
        void moved() override;

        // Remembers the window's place for the next run.
        void guardarLugar() const;

        // The first frame: the launcher is told the start is complete.
        void paintOverChildren(juce::Graphics&) override;

    private:
        void enfocarPagina();
        // The size limits hold for the page, so they grow by the frame around it.
        void ajustarLimites();
        void ponerIcono();
        void recordarLugar();
        // Maximised, or wholly on its screen, once the window manager manages it.
        void colocar();
        void timerCallback() override;

        ventana::Apertura apertura;
        juce::Rectangle<int> lugarNormal;
        bool colocada = false;
        int esperasDelMarco = 0;
        std::optional<juce::BorderSize<int>> marcoDeLosLimites;
        juce::String arranquePendiente;
    };

    Aplicacion() = default;
    ~Aplicacion() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& lineaDeOrdenes) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& lineaDeOrdenes) override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<Ventana> ventana;
    std::unique_ptr<plataforma::Instancia> instancia;
    std::unique_ptr<plataforma::AvisoDeSalida> avisoDeSalida;
    bool lugarGuardado = false; // saved when the window was hidden to quit
};

} // namespace center
