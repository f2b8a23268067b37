#pragma once

#include "MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

namespace updatetest
{
using guitest::pumpMessages;
using guitest::pumpUntil;

// Sets LANGUAGE (and clears LC_ALL, LC_MESSAGES, LANG) for one scope, restoring them after.
class ScopedLanguage
{
public:
    explicit ScopedLanguage (const char* languageVariable);
    ~ScopedLanguage();

private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};

// A processor and the editor the host would get from it, put on screen so its timer shows
// the badge.
struct OpenEditor
{
    OpenEditor();
    ~OpenEditor();

    VelmorAudioProcessorEditor& editor() const { return *editorPtr; }
    void close();

    std::unique_ptr<VelmorAudioProcessor> processor;
    std::unique_ptr<VelmorAudioProcessorEditor> editorPtr;
};
} // namespace updatetest
