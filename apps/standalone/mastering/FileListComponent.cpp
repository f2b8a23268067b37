/*
 * Implements the ordered list of input paths and the list box that shows them. FileListComponent
 * is the list box's model: paths is the only source of rows, while states holds per-row progress
 * indexed the same way and may be shorter. Every edit of paths goes through changed(), which drops
 * all states, refreshes the list and buttons, then calls onChange. Progress updates only replace
 * states and repaint. OrderedListBox turns Alt+Up and Alt+Down into move steps for the component.
 */
#include "FileListComponent.h"

#include "InputFiles.h"

bool OrderedListBox::keyPressed (const juce::KeyPress& key)
{
    // Alt with Up or Down is always consumed, even with no onMove bound, so the base list never
    // moves the selection for it.
    const bool up = key.getKeyCode() == juce::KeyPress::upKey, down = key.getKeyCode() == juce::KeyPress::downKey;
    if (key.getModifiers().isAltDown() && (up || down))
    {
        if (onMove)
            onMove (up ? -1 : 1);
        return true;
    }
    // Return is refused so it passes on to the parent's key handling.
    if (key.isKeyCode (juce::KeyPress::returnKey))
        return false;
    return juce::ListBox::keyPressed (key);
}

bool OrderedListBox::keyStateChanged (bool isKeyDown)
{
    // While Return is held, the base list's key-state handling is skipped and false is returned.
    return ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey) && juce::ListBox::keyStateChanged (isKeyDown);
}

FileListComponent::FileListComponent()
{
    list.onMove = [this] (int step) { moveSelected (step); };
    // Each row is 40 px tall, for two lines of text.
    list.setRowHeight (40);
    list.setMultipleSelectionEnabled (true);
    list.setTitle ("Files to master");
    list.setWantsKeyboardFocus (true);
    addAndMakeVisible (list);

    for (auto* b : { &addButton, &removeButton, &upButton, &downButton })
        addAndMakeVisible (b);
    addButton.setTooltip ("Add audio files, or drop files and folders on the list");
    removeButton.setTooltip ("Remove the selected files from the list (Delete)");
    upButton.setTooltip ("Move the selected file earlier in the album's order (Alt+Up)");
    downButton.setTooltip ("Move the selected file later in the album's order (Alt+Down)");
    addButton.onClick = [this] { chooseFiles(); };
    removeButton.onClick = [this] { removeSelected(); };
    upButton.onClick = [this] { moveSelected (-1); };
    downButton.onClick = [this] { moveSelected (1); };
    // The buttons start in the state that matches an empty selection.
    updateButtons();
}

// Paths are compared and stored as full path names. New files go at the end, and changed() runs
// even when nothing was added.
void FileListComponent::addFiles (const juce::StringArray& newPaths)
{
    for (const auto& p : audioFilesIn (newPaths))
        if (! paths.contains (juce::File (p).getFullPathName()))
            paths.add (juce::File (p).getFullPathName());
    changed();
}

void FileListComponent::filesDropped (const juce::StringArray& dropped, int, int)
{
    // Clears the drag flag set by fileDragEnter.
    dragOver = false;
    addFiles (dropped);
}

void FileListComponent::chooseFiles()
{
    chooser = std::make_unique<juce::FileChooser> ("Add files to master", juce::File(), audioFilePatterns());
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [safe = juce::Component::SafePointer<FileListComponent> (this)] (const juce::FileChooser& fc)
                          {
                              // The component was deleted while the dialog was open.
                              if (safe == nullptr)
                                  return;
                              juce::StringArray chosen;
                              for (const auto& f : fc.getResults())
                                  chosen.add (f.getFullPathName());
                              safe->addFiles (chosen);
                          });
}

// Removes from the highest selected index down, so the lower indices stay valid. For example, with
// rows 1 and 3 of 5 selected, row 3 goes first, then row 1.
void FileListComponent::removeSelected()
{
    // The Delete key comes here too, through deleteKeyPressed, so this check covers it.
    if (! editable)
        return;
    const auto selected = list.getSelectedRows();
    for (int i = selected.size(); --i >= 0;)
        paths.remove (selected[i]);
    list.deselectAllRows();
    changed();
}

// Moves only the first selected row by one step and refuses moves past either end; row 0 with step
// -1 gives to = -1 and nothing happens. changed() updates the content first, then the selection
// follows the file to its new index.
void FileListComponent::moveSelected (int step)
{
    const int row = list.getSelectedRow();
    const int to = row + step;
    if (! editable || row < 0 || to < 0 || to >= paths.size())
        return;
    paths.move (row, to);
    changed();
    list.selectRow (to);
}

void FileListComponent::changed()
{
    // States are dropped because their indices no longer match paths.
    states.clear();
    list.updateContent();
    list.repaint();
    updateButtons();
    if (onChange)
        onChange();
}

void FileListComponent::updateButtons()
{
    const bool any = list.getNumSelectedRows() > 0;
    addButton.setEnabled (editable);
    removeButton.setEnabled (editable && any);
    upButton.setEnabled (editable && any && list.getSelectedRow() > 0);
    // Down needs the first selected row not to be the last.
    downButton.setEnabled (editable && any && list.getSelectedRow() < paths.size() - 1);
}

void FileListComponent::setEditable (bool canEdit)
{
    editable = canEdit;
    updateButtons();
}

// Replaces all states at once; paint copes with a vector shorter than paths.
void FileListComponent::showProgress (const std::vector<FileProgress>& now)
{
    states = now;
    list.repaint();
}

// Grows states to one entry per path, so an index can be set before any progress arrives. An
// out-of-range index changes nothing but still repaints. A set entry is marked finished.
void FileListComponent::setState (int index, const juce::String& state, bool failed)
{
    if ((int) states.size() < paths.size())
        states.resize ((size_t) paths.size());
    if (index >= 0 && index < (int) states.size())
    {
        states[(size_t) index].state = state;
        states[(size_t) index].failed = failed;
        states[(size_t) index].finished = true;
    }
    list.repaint();
}

void FileListComponent::clearStates()
{
    states.clear();
    list.repaint();
}

void FileListComponent::resized()
{
    auto area = getLocalBounds();
    auto buttons = area.removeFromBottom (28);
    area.removeFromBottom (6);
    list.setBounds (area);
    // Each button is at most 120 px, or a quarter of the width left after three 6 px gaps: 400 px
    // gives (400 - 18) / 4 = 95.
    const int w = juce::jmin (120, (buttons.getWidth() - 18) / 4);
    for (auto* b : { &addButton, &removeButton, &upButton, &downButton })
    {
        b->setBounds (buttons.removeFromLeft (w));
        buttons.removeFromLeft (6);
    }
}

void FileListComponent::paint (juce::Graphics& g)
{
    // The hint is drawn behind the list only while it has no files.
    if (paths.isEmpty())
    {
        g.setColour (findColour (juce::Label::textColourId).withAlpha (0.6f));
        g.setFont (15.0f);
        g.drawFittedText ("Drop audio files or folders here, or use Add files...",
                          list.getBounds().reduced (12), juce::Justification::centred, 3);
    }
}

// The top line shows the numbered file name. The bottom line shows either the parent folder, when
// the row has no state, or a progress bar with the state text.
void FileListComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= paths.size())
        return;
    const auto& lf = getLookAndFeel();
    if (selected)
        g.fillAll (lf.findColour (juce::TextEditor::highlightColourId));

    const auto text = lf.findColour (juce::Label::textColourId);
    juce::Rectangle<int> area (6, 2, width - 12, height - 4);
    g.setColour (text);
    g.setFont (15.0f);
    g.drawText (juce::String (row + 1) + ". " + juce::File (paths[row]).getFileName(), area.removeFromTop (height / 2 - 2),
                juce::Justification::centredLeft, true);

    if (row >= (int) states.size() || states[(size_t) row].state.isEmpty())
    {
        g.setColour (text.withAlpha (0.55f));
        g.setFont (12.0f);
        g.drawText (juce::File (paths[row]).getParentDirectory().getFullPathName(), area, juce::Justification::centredLeft, true);
        return;
    }

    const auto& s = states[(size_t) row];
    auto bar = area.removeFromLeft (juce::jmin (160, width / 3)).reduced (0, 3).toFloat();
    g.setColour (text.withAlpha (0.25f));
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (s.failed ? juce::Colour (0xffd04040) : juce::Colour (0xff3fa06a));
    // A failure fills the whole bar in red; otherwise the green part is the fraction of the width,
    // so 0.5 of a 160 px bar is 80 px.
    g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * (float) (s.failed ? 1.0 : s.fraction)), 3.0f);
    area.removeFromLeft (8);
    g.setColour (s.failed ? juce::Colour (0xffff7070) : text);
    g.setFont (13.0f);
    g.drawText (s.state, area, juce::Justification::centredLeft, true);
}

// The tooltip is the full path, with the state on a second line when there is one.
juce::String FileListComponent::getTooltipForRow (int row)
{
    if (row < 0 || row >= paths.size())
        return {};
    const bool hasState = row < (int) states.size() && states[(size_t) row].state.isNotEmpty();
    return paths[row] + (hasState ? "\n" + states[(size_t) row].state : juce::String());
}
