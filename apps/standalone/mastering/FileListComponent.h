#pragma once

#include "MasteringWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The files to master, in the album's order: dropped files and folders, or chosen with the
// system's file chooser; removed and moved with buttons or keys (Delete, Alt+Up, Alt+Down).
// While a run works, each row shows its file's state and a progress bar.
// The list box of the files: Alt+Up and Alt+Down move the selected file (the framework's list
// would take them for Up and Down), and Enter is left to the window's default button.
class OrderedListBox : public juce::ListBox
{
public:
    using juce::ListBox::ListBox;
    std::function<void (int step)> onMove;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
};

class FileListComponent : public juce::Component,
                          public juce::FileDragAndDropTarget,
                          private juce::ListBoxModel
{
public:
    FileListComponent();

    // Adds the audio files among `paths` (folders searched) after those listed; a file listed
    // already keeps its place.
    void addFiles (const juce::StringArray& paths);
    const juce::StringArray& files() const { return paths; }

    // The run's state per file (in order), or nothing between runs.
    void showProgress (const std::vector<FileProgress>&);
    // A file's state set before the run (skipped, refused): index into files().
    void setState (int index, const juce::String& state, bool failed);
    void clearStates();

    void setEditable (bool);

    std::function<void()> onChange;

    void resized() override;
    void paint (juce::Graphics&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return editable; }
    void filesDropped (const juce::StringArray& files, int, int) override;
    void fileDragEnter (const juce::StringArray&, int, int) override { dragOver = true; repaint(); }
    void fileDragExit (const juce::StringArray&) override { dragOver = false; repaint(); }

private:
    int getNumRows() override { return paths.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void deleteKeyPressed (int) override { removeSelected(); }
    void selectedRowsChanged (int) override { updateButtons(); }
    juce::String getTooltipForRow (int row) override;

    void chooseFiles();
    void removeSelected();
    void moveSelected (int step);
    void updateButtons();
    void changed();

    juce::StringArray paths;
    std::vector<FileProgress> states;
    OrderedListBox list { "Files to master", this };
    juce::TextButton addButton { "Add files..." }, removeButton { "Remove" }, upButton { "Move up" }, downButton { "Move down" };
    std::unique_ptr<juce::FileChooser> chooser;
    bool editable = true, dragOver = false;
};
