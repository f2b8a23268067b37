#pragma once

#include "MasteringComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The standalone app's mastering window: what velmor-render does, on files dropped or chosen.
// Its settings are kept in their own file in the app's settings folder.
class MasteringWindow : public juce::DocumentWindow
{
public:
    MasteringWindow (std::function<ChainSettings()> chainNow, const juce::PropertiesFile::Options& settingsFolder);
    ~MasteringWindow() override;

    void addFiles (const juce::StringArray& paths);
    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    bool keyPressed (const juce::KeyPress&) override;

    MasteringComponent& component() { return *content; }

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    MasteringComponent* content = nullptr;
    juce::TooltipWindow tooltips { this };
};
