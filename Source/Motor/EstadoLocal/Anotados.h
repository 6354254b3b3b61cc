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

// The entries the catalogue no longer names: neither their sku among `skus`
// nor their bundle among `bundles` (letter case aside, as the disk's names).
std::vector<PluginAnotado> anotadosFueraDe(const juce::Array<juce::var>& skus,
                                           const juce::Array<juce::var>& bundles);

// Drops every entry installed under one of these bundle names.
void olvidarAnotados(const juce::StringArray& bundles);

juce::File archivoDeAnotados();

} // namespace center
