/*
 * Gives each test its own temporary tree and sends the program there through environment
 * variables. SetUp builds the folders and sets the variables, and a test may change more of them
 * with poner and quitar. Both first store the old value in guardadas, which TearDown uses to put
 * the process environment back before it deletes the tree. A derived fixture that overrides SetUp
 * or TearDown has to call the ones here.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Points every standard place of the program at a fresh temporary folder, so
// that no test touches the user's real VST3 or configuration folders.
class EntornoDePrueba : public ::testing::Test
{
protected:
    juce::File raiz;

    void SetUp() override
    {
        raiz = juce::File::createTempFile("velmorand-prueba");
        ASSERT_TRUE(raiz.createDirectory());
        for (auto* nombre : {"casa", "config", "runtime", "tmp", "sistema"})
            ASSERT_TRUE(raiz.getChildFile(nombre).createDirectory());
        poner("HOME", raiz.getChildFile("casa").getFullPathName());
        poner("XDG_CONFIG_HOME", raiz.getChildFile("config").getFullPathName());
        poner("XDG_RUNTIME_DIR", raiz.getChildFile("runtime").getFullPathName());
        poner("TMPDIR", raiz.getChildFile("tmp").getFullPathName());
        poner("VELMORAND_VST3_SISTEMA", raiz.getChildFile("sistema").getFullPathName());
    }

    void TearDown() override
    {
        for (auto& [nombre, valor] : guardadas)
        {
            if (valor)
                ::setenv(nombre.c_str(), valor->c_str(), 1);
            else
                ::unsetenv(nombre.c_str());
        }
        guardadas.clear();
        // Tests take write permission away from folders in the tree, and their contents could not
        // be deleted until it is given back.
        raiz.setReadOnly(false, true);
        raiz.deleteRecursively(false);
    }

    void poner(const std::string& nombre, const juce::String& valor)
    {
        recordar(nombre);
        ::setenv(nombre.c_str(), valor.toRawUTF8(), 1);
    }

    void quitar(const std::string& nombre)
    {
        recordar(nombre);
        ::unsetenv(nombre.c_str());
    }

    // Writes a file, creating its folders.
    static void escribir(const juce::File& archivo, const juce::String& texto)
    {
        ASSERT_TRUE(archivo.getParentDirectory().createDirectory());
        ASSERT_TRUE(archivo.replaceWithText(texto, false, false, nullptr));
    }

private:
    std::map<std::string, std::optional<std::string>> guardadas;

    void recordar(const std::string& nombre)
    {
        // Only the value from before the first change counts. If PATH is set twice in one test,
        // the second call must not store the first test value as the original.
        if (guardadas.count(nombre) != 0)
            return;
        const char* actual = std::getenv(nombre.c_str());
        // nullopt records that the variable did not exist, so TearDown removes it instead of
        // leaving it empty.
        guardadas[nombre] = actual ? std::optional<std::string>(actual) : std::nullopt;
    }
};
