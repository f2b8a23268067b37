#pragma once

#include "DeliveryPanel.h"
#include "FileListComponent.h"
#include "MasteringWorker.h"
#include "RenderPictureView.h"
#include "ResultsTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The mastering window's content: the files, the settings, Master (the default button, Enter)
// and Cancel (Escape), then a row of results per file and the picture of the one selected.
// A run goes through the library on a MasteringWorker; the window keeps answering and the
// app's audio keeps running.
class MasteringComponent : public juce::Component, private juce::Timer
{
public:
    // `chainNow` reads the plug-in's chain when Master is pressed; `store` keeps the settings.
    MasteringComponent (std::function<ChainSettings()> chainNow, juce::PropertySet& store);
    ~MasteringComponent() override;

    void addFiles (const juce::StringArray& paths) { files.addFiles (paths); }
    void master();
    void cancel();
    bool isRendering() const { return worker != nullptr; }
    // Keyboard focus to the first control, the file list.
    void focusFirst();

    // The window's title says where the run stands.
    std::function<void (const juce::String&)> onStatus;

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    enum class Existing { replace, keepBoth, skip };
    void startRun (RenderOptions, std::vector<PlannedNames>, Existing);
    void runEnded();
    void timerCallback() override;
    void setRendering (bool);
    void setStatus (const juce::String&, bool problem = false);
    void showRow (int row);
    void revealOutput();
    void settingsChanged();

    std::function<ChainSettings()> chainNow;
    juce::PropertySet& store;

    FileListComponent files;
    DeliveryPanel panel;
    juce::TextButton masterButton { "Master" }, cancelButton { "Cancel" }, revealButton { "Show in folder" };
    juce::Label status, warnings;
    ResultsTable results;
    RenderPictureView picture;

    std::unique_ptr<MasteringWorker> worker;
    std::vector<int> runRows;  // the list's row of each file of the run
    std::vector<ResultsTable::Row> skipped;
};
