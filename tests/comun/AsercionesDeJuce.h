#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <iostream>
#include <mutex>
#include <vector>

// Everything JUCE logs goes to the test's output (on Windows it would go to
// OutputDebugString, which no one reads under Wine). In a build with JUCE's
// assertions on (VELMORAND_ASERCIONES, and always on Windows) a failed
// assertion, from whichever thread, is printed with the test it happened in
// and fails the run. A test that feeds JUCE's own readers a hostile input may
// declare the assertion that input sets off.
namespace aserciones_de_juce
{

class Registro : public juce::Logger
{
public:
    void logMessage(const juce::String& mensaje) override
    {
        std::cerr << mensaje << std::endl;
        if (mensaje.startsWith("JUCE Assertion failure"))
        {
            const std::lock_guard<std::mutex> guarda(cerrojo);
            vistas.push_back(mensaje);
        }
    }

    // "juce_String.cpp:2134" (the end of the message; on Windows it names the
    // whole path): one such assertion in the current test is expected.
    void esperar(const juce::String& donde)
    {
        const std::lock_guard<std::mutex> guarda(cerrojo);
        esperadas.push_back(donde);
    }

    // The unexpected ones since the last call.
    std::vector<juce::String> tomar()
    {
        const std::lock_guard<std::mutex> guarda(cerrojo);
        std::vector<juce::String> sobran;
        for (const auto& vista : vistas)
        {
            bool esperada = false;
            for (auto i = esperadas.begin(); i != esperadas.end() && !esperada; ++i)
                if (vista.endsWith(*i))
                {
                    esperadas.erase(i);
                    esperada = true;
                }
            if (!esperada)
                sobran.push_back(vista);
        }
        vistas.clear();
        esperadas.clear();
        return sobran;
    }

private:
    std::mutex cerrojo;
    std::vector<juce::String> vistas, esperadas;
};

inline Registro& registro()
{
    static Registro r;
    return r;
}

inline void esperar(const char* donde)
{
    registro().esperar(donde);
}

class Oyente : public ::testing::EmptyTestEventListener
{
public:
    bool alguna = false;

private:
    void OnTestEnd(const ::testing::TestInfo& prueba) override
    {
        for (const auto& mensaje : registro().tomar())
        {
            alguna = true;
            std::cerr << prueba.test_suite_name() << "." << prueba.name() << ": " << mensaje << std::endl;
        }
    }
};

// Installs the log and the listener; `terminar` turns a clean run with an
// unexpected assertion into a failed one.
class Vigilancia
{
public:
    Vigilancia()
    {
        juce::Logger::setCurrentLogger(&registro());
        ::testing::UnitTest::GetInstance()->listeners().Append(oyente); // the list owns it
    }
    ~Vigilancia() { juce::Logger::setCurrentLogger(nullptr); }

    int terminar(int resultado) const
    {
        if (resultado == 0 && oyente->alguna)
        {
            std::cerr << "Fallaron aserciones de JUCE." << std::endl;
            return 1;
        }
        return resultado;
    }

private:
    Oyente* oyente = new Oyente();
};

} // namespace aserciones_de_juce
