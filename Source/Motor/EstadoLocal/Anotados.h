#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What this user's copies of the program have installed ("instalados.json" in
// the application data folder): enough to show and remove a plug-in that the
// catalogue no longer names. Written by the process that ran the job, with the
// engine lock held.
namespace center
{

struct PluginAnotado
{
    juce::String sku, nombre, bundle, version;
};

std::vector<PluginAnotado> leerAnotados();

// Replaces the entry of the same sku.
void anotarInstalado(const PluginAnotado& plugin);

// Drops every entry installed under one of these bundle names.
void olvidarAnotados(const juce::StringArray& bundles);

juce::File archivoDeAnotados();

} // namespace center
