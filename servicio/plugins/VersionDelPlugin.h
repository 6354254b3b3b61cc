#pragma once

// The version is all that differs between two builds of a demonstration
// plug-in: the plug-in's code is compiled once and each version links one
// small source that defines this text (JucePlugin_VersionString names it).
extern const char velmorandVersionDelPlugin[];
