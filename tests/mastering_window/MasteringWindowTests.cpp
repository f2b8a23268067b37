// The mastering window's components in-process, on a virtual display: what a user does with
// the keyboard and with dropped files, the dialog for outputs that exist, "Show in folder",
// the plug-in's Level reaching the render, and the window and the audio staying live while
// a render works. Keys go through the window's peer, as the platform delivers them.
#include "MessagePump.h"

#include "mastering/DeliveryPanel.h"
#include "mastering/FileListComponent.h"
#include "mastering/MasteringWindow.h"
#include "mastering/PluginChain.h"
#include "mastering/ResultsTable.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <thread>

namespace
{
using guitest::pumpMessages;
using guitest::pumpUntil;

// Pink-ish noise at about -20 dBFS, stereo 24-bit WAV.
void writeWav (const juce::File& file, double seconds, double rate = 48000.0)
{
    // The folder is created first because music/, album/ and long/ do not exist yet. The old file
    // is removed because a JUCE FileOutputStream on an existing file writes after its end.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    // Two channels, 24 bits, no metadata. A null writer means the output stream could not be
    // opened.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    // In a void helper, ASSERT_NE returns only from writeWav and not from the calling test.
    ASSERT_NE (writer, nullptr);
    // A fixed seed makes every run write the same samples.
    juce::Random random (42);
    juce::AudioBuffer<float> block (2, 4800);
    double state = 0.0;
    // Only whole 4800-frame blocks are written, so the length rounds up to a multiple of 4800
    // frames. For example, 2.0 s at 48000 Hz is 96000 frames, exactly 20 blocks, and 240 s is 2400
    // blocks.
    for (int64_t done = 0; done < (int64_t) (seconds * rate); done += block.getNumSamples())
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // This is a one-pole low-pass on white noise. Each sample keeps 97% of the previous
            // state and adds 3% of a new value in [-1, 1), which tilts the spectrum toward the
            // lows.
            state = 0.97 * state + 0.03 * (random.nextDouble() * 2.0 - 1.0);
            // The left channel is scaled by 2.0 and the right by 1.8, so the two channels differ.
            block.setSample (0, i, (float) (state * 2.0));
            block.setSample (1, i, (float) (state * 1.8));
        }
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
}

template <typename T>
T* find (juce::Component& in, const std::function<bool (T&)>& pred = nullptr)
{
    // The search is depth-first in child order, and a child is tested before its own descendants.
    // The first match found is returned, and a null pred accepts any component of type T.
    for (auto* child : in.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && (pred == nullptr || pred (*t)))
            return t;
        if (auto* deeper = find<T> (*child, pred))
            return deeper;
    }
    // Returns null when no component in the tree matches.
    return nullptr;
}

juce::TextButton* button (juce::Component& in, const juce::String& text)
{
    // The text must match exactly, so "Add files..." needs its dots. The first such button in
    // depth-first order wins.
    return find<juce::TextButton> (in, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
}

// A control's name for the record of the focus order.
juce::String nameOf (juce::Component* c)
{
    // A missing focus owner is recorded as "(none)" so the order still shows where focus was lost.
    if (c == nullptr)
        return "(none)";
    if (auto* b = dynamic_cast<juce::Button*> (c))
        return b->getButtonText();
    // A control without a title falls back to its component name, which may be empty.
    return c->getTitle().isNotEmpty() ? c->getTitle() : c->getName();
}

class MasteringWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile gives an unused path in the temp folder. Making it a directory gives each
        // test its own root, which TearDown deletes.
        root = juce::File::createTempFile ("velmor-window");
        root.createDirectory();
        juce::PropertiesFile::Options folder;
        folder.applicationName = "Velmor";
        folder.filenameSuffix = ".settings";
        // Saved settings go under root/config, so one test's choices never reach the next.
        folder.folderName = root.getChildFile ("config").getFullPathName();
        // The lambda reads processor each time it is called, so a test that sets processor after
        // SetUp still has that plug-in's chain used. Without a processor, default ChainSettings
        // are given.
        window = std::make_unique<MasteringWindow> ([this] { return processor != nullptr ? chainOf (*processor) : ChainSettings(); }, folder);
        // Child components are looked up only once the window is showing, waiting up to 3 s.
        ASSERT_TRUE (pumpUntil ([this] { return window->isShowing(); }, 3000));
        window->toFront (true);
        // Pumping after toFront lets the window activate and lay out before its children are
        // searched.
        pumpMessages (200);
        list = find<FileListComponent> (*window);
        panel = find<DeliveryPanel> (*window);
        results = find<ResultsTable> (*window);
        // The three pointers stay valid for as long as window lives.
        ASSERT_TRUE (list != nullptr && panel != nullptr && results != nullptr);

        // Small and quick: the default settings (streaming) into 16-bit WAV, beside each input.
        MasteringSettings s;
        s.bits = "16";
        panel->setSettings (s);
    }

    void TearDown() override
    {
        // The window goes first because its chain lambda reads processor. Resetting processor
        // first would leave the window able to reach a destroyed plug-in.
        window = nullptr;
        processor = nullptr;
        // Removes the inputs, outputs and config written by the test.
        root.deleteRecursively();
    }

    void press (const juce::KeyPress& key, juce::Component* peerOf = nullptr)
    {
        // A top-level component such as an AlertWindow has its own peer, so a dialog's keys must
        // go to that peer. The peer passes the key to whichever component has focus there.
        auto* peer = (peerOf != nullptr ? peerOf : window.get())->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleKeyPress (key);
        // 20 ms of messages let anything the key posted run before the test checks.
        pumpMessages (20);
    }

    juce::String title() const { return window->getName(); }

    // Returns true when rendering stopped within ms (one minute by default), and false on timeout.
    bool runEnds (int ms = 60000)
    {
        return pumpUntil ([this] { return ! window->component().isRendering(); }, ms);
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        // Only file names, in list order, so expectations do not depend on the temporary root.
        for (const auto& f : list->files())
            n.add (juce::File (f).getFileName());
        return n;
    }

    juce::File root;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<MasteringWindow> window;
    FileListComponent* list = nullptr;
    DeliveryPanel* panel = nullptr;
    ResultsTable* results = nullptr;
};

TEST_F (MasteringWindowTest, TheWindowFitsTheScreen)
{
    // The test's screen, 1024x768, is smaller than the window would like to be.
    const auto room = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The user area leaves out space the platform reserves, so the whole window must fit where a
    // user can reach it.
    EXPECT_TRUE (room.contains (window->getBounds())) << window->getBounds().toString() << " on " << room.toString();
    // Every control of the settings and the buttons lies inside the content, none over another.
    auto& content = window->component();
    std::vector<juce::Rectangle<int>> placed;
    // Controls that take focus, and labels, are checked as whole rectangles and not searched
    // inside, so rows within a list box do not count as overlapping the list. Other components,
    // such as panels, are searched into.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            // A hidden child is skipped together with everything it holds.
            if (! child->isVisible())
                continue;
            if (child->getWantsKeyboardFocus() || dynamic_cast<juce::Label*> (child) != nullptr)
            {
                // Bounds are converted from the parent's space into the content's, so controls at
                // any depth are compared in one space.
                const auto r = content.getLocalArea (child->getParentComponent(), child->getBounds());
                EXPECT_TRUE (content.getLocalBounds().contains (r)) << nameOf (child) << " " << r.toString();
                // Each rectangle is compared with all those placed before it, so every pair is
                // checked once.
                for (const auto& other : placed)
                    EXPECT_FALSE (other.intersects (r)) << nameOf (child) << " " << r.toString() << " overlaps " << other.toString();
                placed.push_back (r);
            }
            else
                collect (*child);
        }
    };
    collect (content);
}

TEST_F (MasteringWindowTest, DroppedFoldersAreSearchedForAudioAndEachFileIsListedOnce)
{
    auto music = root.getChildFile ("music");
    // Empty files are enough, because the expected result goes by extension. It keeps .wav, .flac,
    // .Opus and .WAV in any case, leaves out the hidden file, the jpg and the txt, and finds the
    // files in sub/.
    for (auto* name : { "track10.wav", "track2.flac", "sub/TAKE1.WAV", "sub/b.Opus", ".hidden.wav", "cover.jpg", "notes.txt" })
        music.getChildFile (name).create();
    const auto single = root.getChildFile ("single.wav");
    single.create();

    juce::StringArray dropped { music.getFullPathName(), single.getFullPathName() };
    ASSERT_TRUE (list->isInterestedInFileDrag (dropped));
    // fileDragEnter comes before the drop, as in a real drag.
    list->fileDragEnter (dropped, 10, 10);
    list->filesDropped (dropped, 10, 10);
    // Dropped again, and the single file once more on its own: nothing doubles.
    list->filesDropped (dropped, 10, 10);
    list->filesDropped ({ single.getFullPathName() }, 10, 10);
    // The folder's files come sorted without regard to case, with numbers compared as numbers
    // ("track2" before "track10"). The single file follows in drop order, and the repeated drops
    // add nothing.
    EXPECT_EQ (names().joinIntoString (" "), "b.Opus TAKE1.WAV track2.flac track10.wav single.wav");

    // While a run works, the list takes no drops.
    list->setEditable (false);
    EXPECT_FALSE (list->isInterestedInFileDrag (dropped));
    // Editing is turned back on so the list is left as it was found.
    list->setEditable (true);
}

TEST_F (MasteringWindowTest, AddFilesOpensAChooser)
{
    auto* add = button (*window, "Add files...");
    ASSERT_NE (add, nullptr);
    add->triggerClick();
    juce::Component* chooser = nullptr;
    // The chooser is found by its title among the desktop's top-level components. It is polled for
    // up to 3 s because it may open asynchronously.
    EXPECT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "Add files to master" && c->isShowing())
                chooser = c;
        return chooser != nullptr;
    }, 3000));
    // When no chooser appeared, the EXPECT above has already failed and the rest is skipped rather
    // than using a null pointer.
    if (chooser != nullptr)
    {
        // Cancelled, nothing is added.
        auto* cancel = button (*chooser, "Cancel");
        ASSERT_NE (cancel, nullptr);
        cancel->triggerClick();
        // Waiting until no modal component is left lets the chooser's result reach the list before
        // it is checked.
        EXPECT_TRUE (pumpUntil ([&] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000));
        EXPECT_TRUE (list->files().isEmpty());
    }
}

TEST_F (MasteringWindowTest, DeleteRemovesAndAltUpDownReorderWithTheListFocused)
{
    juce::StringArray paths;
    for (auto* n : { "a.wav", "b.wav", "c.wav", "d.wav" })
        paths.add (root.getChildFile (n).getFullPathName());
    // The paths are never created on disk. addFiles lists them all the same, which is enough for
    // reordering and deleting.
    window->addFiles (paths);
    auto* box = find<OrderedListBox> (*window);
    ASSERT_NE (box, nullptr);
    // Keys go through the peer to the focused component, so the list must hold focus.
    box->grabKeyboardFocus();
    ASSERT_TRUE (box->hasKeyboardFocus (false));

    // Trace: d starts at row 3. Alt+Up twice gives a b d c, then a d b c, with the selection
    // following d to row 1. Alt+Down then puts d back at row 2.
    box->selectRow (3);
    press (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0));
    press (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0));
    EXPECT_EQ (names().joinIntoString (" "), "a.wav d.wav b.wav c.wav");
    EXPECT_EQ (box->getSelectedRow(), 1) << "the moved file stays selected";
    press (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0));
    EXPECT_EQ (names().joinIntoString (" "), "a.wav b.wav d.wav c.wav");
    // Plain Up and Down only move the selection.
    press (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (box->getSelectedRow(), 1);
    EXPECT_EQ (names().joinIntoString (" "), "a.wav b.wav d.wav c.wav");
    // At the top, Alt+Up does nothing.
    box->selectRow (0);
    press (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0));
    EXPECT_EQ (names().joinIntoString (" "), "a.wav b.wav d.wav c.wav");

    box->selectRow (2);
    // Delete removes the selected d at row 2.
    press (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (names().joinIntoString (" "), "a.wav b.wav c.wav");
}

TEST_F (MasteringWindowTest, TabVisitsEveryControlInOrderAndShiftTabGoesBack)
{
    const auto a = root.getChildFile ("a.wav");
    window->addFiles ({ a.getFullPathName() });
    // The window, once active, focuses the file list.
    window->activeWindowStatusChanged();
    auto* box = find<OrderedListBox> (*window);
    ASSERT_TRUE (box->hasKeyboardFocus (false)) << nameOf (juce::Component::getCurrentlyFocusedComponent());
    box->selectRow (0);

    juce::StringArray order;
    std::vector<juce::Component*> visited;
    // Focus is recorded until it returns to the first control. The 40-press limit ends the loop
    // even if focus never cycles back.
    for (int i = 0; i < 40; ++i)
    {
        auto* now = juce::Component::getCurrentlyFocusedComponent();
        if (! visited.empty() && now == visited.front())
            break;
        visited.push_back (now);
        order.add (nameOf (now));
        press (juce::KeyPress (juce::KeyPress::tabKey));
    }
    // The actual order is printed so it can be read when the expectation differs.
    std::cout << "focus order: " << order.joinIntoString (" | ") << std::endl;
    // The list and its buttons, the settings top to bottom, then Master and the results.
    // (Move up is off with the first row selected; Cancel and Show in folder are off between runs.)
    EXPECT_EQ (order.joinIntoString (" | "),
               "Files to master | Add files... | Remove | Level | Preset | Target LUFS | Ceiling dBTP | "
               "Format | Bits | Rate Hz | Dither | Album: one setting for all | Gapless: one programme | Output folder | "
               "Choose... | Name ending | Master | Results");

    // Every enabled control that takes focus is on the way.
    std::function<void (juce::Component&)> check = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            // Hidden or disabled controls are skipped together with everything they hold.
            if (! child->isShowing() || ! child->isEnabled())
                continue;
            if (child->getWantsKeyboardFocus())
            {
                EXPECT_NE (std::find (visited.begin(), visited.end(), child), visited.end()) << "not reached: " << nameOf (child);
            }
            check (*child);
        }
    };
    check (window->component());

    // Shift+Tab walks the same way back.
    juce::StringArray back;
    // The loop above left focus back on the first control. Over n presses, Shift+Tab should give
    // v[n-1] down to v[0], and inserting each at the front rebuilds v[0]..v[n-1].
    for (size_t i = 0; i < visited.size(); ++i)
    {
        press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
        back.insert (0, nameOf (juce::Component::getCurrentlyFocusedComponent()));
    }
    EXPECT_EQ (back.joinIntoString (" | "), order.joinIntoString (" | "));
}

TEST_F (MasteringWindowTest, EnterMastersFromEveryKindOfControlAndEscapeCancels)
{
    const auto a = root.getChildFile ("music/a.wav");
    writeWav (a, 2.0);
    window->addFiles ({ a.getFullPathName() });

    // Each case names a kind of control and finds the first one of that kind at the time it is
    // used.
    struct Case { const char* what; std::function<juce::Component*()> control; };
    const Case cases[] = {
        { "the file list", [&] { return (juce::Component*) find<OrderedListBox> (*window); } },
        { "a text field", [&] { return (juce::Component*) find<juce::TextEditor> (*window); } },
        { "a choice", [&] { return (juce::Component*) find<juce::ComboBox> (*window); } },
        { "the results", [&] { return (juce::Component*) find<juce::TableListBox> (*window); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The previous case's output is removed so that no dialog about an existing output stops
        // the run.
        root.getChildFile ("music/a-velmor.wav").deleteFile();
        auto* control = c.control();
        ASSERT_NE (control, nullptr);
        if (auto* l = dynamic_cast<juce::ListBox*> (control))
            l->selectRow (0);  // a list with a row selected would take Enter for the row
        control->grabKeyboardFocus();
        ASSERT_TRUE (control->hasKeyboardFocus (false));
        press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (window->component().isRendering()) << title();
        // Focus went to Cancel, which Escape reaches.
        EXPECT_TRUE (button (*window, "Cancel")->hasKeyboardFocus (false)) << nameOf (juce::Component::getCurrentlyFocusedComponent());
        // Each case waits for its run to end, so the next case starts from an idle window.
        ASSERT_TRUE (runEnds());
        EXPECT_TRUE (root.getChildFile ("music/a-velmor.wav").existsAsFile()) << title();
        EXPECT_TRUE (title().endsWith ("- done")) << title();
    }
}

TEST_F (MasteringWindowTest, OutputsThatExistAreAskedAboutOnceAndKeptOrSkipped)
{
    const auto a = root.getChildFile ("music/a.wav"), b = root.getChildFile ("music/b.wav");
    writeWav (a, 2.0);
    writeWav (b, 2.0);
    window->addFiles ({ a.getFullPathName(), b.getFullPathName() });
    const auto oldA = root.getChildFile ("music/a-velmor.wav");
    oldA.replaceWithText ("an earlier output");

    // Each case pairs a key pressed in the dialog with whether a second output beside the old one
    // is expected after it.
    struct Case { juce::juce_wchar key; bool newBeside; };
    for (const auto& c : { Case { 'k', true }, Case { 's', false } })
    {
        SCOPED_TRACE (juce::String::charToString (c.key).toStdString());
        // Both outputs of the previous case are removed, so each case starts with only the earlier
        // a-velmor.wav present and a single dialog.
        root.getChildFile ("music/a-velmor(2).wav").deleteFile();
        root.getChildFile ("music/b-velmor.wav").deleteFile();
        window->component().master();
        // master() asks before rendering, so after a short pump the alert must be the modal
        // component.
        pumpMessages (100);
        auto* modal = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (dynamic_cast<juce::AlertWindow*> (modal), nullptr);
        EXPECT_EQ (modal->getName(), "Outputs exist");
        press (juce::KeyPress (c.key), modal);
        // The dialog must close before the run is awaited.
        ASSERT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000));
        ASSERT_TRUE (runEnds());
        EXPECT_EQ (oldA.loadFileAsString(), "an earlier output") << "the output there is untouched";
        EXPECT_EQ (root.getChildFile ("music/a-velmor(2).wav").existsAsFile(), c.newBeside);
        EXPECT_TRUE (root.getChildFile ("music/b-velmor.wav").existsAsFile()) << "the file without an output is rendered";
        // Rows are read only after the run has ended.
        const auto& rows = results->rowsShown();
        ASSERT_EQ (rows.size(), 2u);
        if (c.newBeside)
            EXPECT_EQ (juce::File (rows[0].outcome.outputPath).getFileName(), "a-velmor(2).wav");
        else
            EXPECT_EQ (rows[1].message, "skipped: the output exists");
    }
}

TEST_F (MasteringWindowTest, TheAlbumIsRenderedInTheListsOrder)
{
    juce::StringArray paths;
    for (auto* n : { "one.wav", "two.wav", "three.wav" })
    {
        writeWav (root.getChildFile ("album").getChildFile (n), 1.5);
        paths.add (root.getChildFile ("album").getChildFile (n).getFullPathName());
    }
    window->addFiles (paths);
    auto s = panel->settings();
    // album=true asks for the whole list to be rendered with one setting.
    s.album = true;
    panel->setSettings (s);
    auto* box = find<OrderedListBox> (*window);
    box->grabKeyboardFocus();
    // Trace: three starts at row 2. Alt+Up gives one three two, and a second Alt+Up gives three
    // one two.
    box->selectRow (2);
    press (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0));
    press (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0));
    ASSERT_EQ (names().joinIntoString (" "), "three.wav one.wav two.wav");

    // Enter goes to the focused list, and the window masters.
    press (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runEnds());
    ASSERT_TRUE (title().endsWith ("- done")) << title();
    juce::StringArray outputs;
    for (const auto& r : results->rowsShown())
        outputs.add (juce::File (r.outcome.outputPath).getFileName());
    // The results rows, and so the outputs, follow the list's order rather than the files' names.
    EXPECT_EQ (outputs.joinIntoString (" "), "three-velmor.wav one-velmor.wav two-velmor.wav");
}

TEST_F (MasteringWindowTest, ShowInFolderHandsTheOutputsFolderToXdgOpen)
{
    // A stand-in xdg-open first on PATH records what it is given; the folder's name would
    // break a shell's quoting.
    const auto bin = root.getChildFile ("bin");
    bin.createDirectory();
    const auto record = root.getChildFile ("xdg-open.args");
    // The script writes its argument count and first argument, one per line, into the record. Line
    // feeds keep the first line free of a carriage return.
    bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.getFullPathName() + "'\n",
                                                   false, false, "\n");
    bin.getChildFile ("xdg-open").setExecutePermission (true);
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    // Prepending bin makes this xdg-open the first one found. PATH is restored below.
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    // The name holds a double quote, $HOME and backticks. A shell would read these as quoting, a
    // variable and a command, so the record shows whether the path arrived intact.
    const auto folder = root.getChildFile ("my \"best\" $HOME `mix`");
    const auto a = folder.getChildFile ("a.wav");
    writeWav (a, 1.5);
    window->addFiles ({ a.getFullPathName() });
    auto* reveal = button (*window, "Show in folder");
    EXPECT_FALSE (reveal->isEnabled()) << "nothing to show before a run";
    window->component().master();
    ASSERT_TRUE (runEnds());
    ASSERT_TRUE (reveal->isEnabled());
    reveal->triggerClick();
    // The launch may be asynchronous, so the record is polled for up to 5 s.
    EXPECT_TRUE (pumpUntil ([&] { return record.loadFileAsString().isNotEmpty(); }, 5000));
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    // The expected record is "1" followed by the path: exactly one argument, the output folder.
    EXPECT_EQ (record.loadFileAsString(), "1\n" + folder.getFullPathName() + "\n");
}

TEST_F (MasteringWindowTest, ThePlugInsLevelAsSetIsTheLevelRendered)
{
    // With processor set, the fixture's lambda now gives the window this plug-in's chain.
    processor.reset (createPluginFilter());
    juce::RangedAudioParameter* level = nullptr;
    for (auto* p : processor->getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p); withId != nullptr && withId->paramID == "dbMain")
            level = withId;
    ASSERT_NE (level, nullptr);

    const auto a = root.getChildFile ("music/a.wav");
    writeWav (a, 2.0);
    window->addFiles ({ a.getFullPathName() });
    auto s = panel->settings();
    s.findLevel = false;  // "The plug-in's Level, as you hear it"
    s.ceiling = "";
    panel->setSettings (s);

    std::vector<double> rendered;
    for (const float wanted : { 0.25f, 0.8f })
    {
        // convertTo0to1 maps the plain value to the normalized range, so the parameter holds 0.25
        // and then 0.8 in its own units.
        level->setValueNotifyingHost (level->convertTo0to1 (wanted));
        root.getChildFile ("music/a-velmor.wav").deleteFile();
        window->component().master();
        ASSERT_TRUE (runEnds());
        ASSERT_EQ (results->rowsShown().size(), 1u);
        const auto& o = results->rowsShown()[0].outcome;
        // The reported level must match the setting to within 1e-6, which shows it was read from
        // the plug-in at render time.
        EXPECT_NEAR (o.level, wanted, 1e-6);
        rendered.push_back (o.after.integratedLufs);
    }
    // The 0.8 render must measure more than 1 LU louder than the 0.25 render.
    EXPECT_GT (rendered[1], rendered[0] + 1.0) << "a higher Level renders louder";
}

TEST_F (MasteringWindowTest, TheWindowAndTheAudioKeepGoingWhileALongRenderWorks)
{
    const auto a = root.getChildFile ("long/long.wav");
    // 240 seconds, so the render outlasts the measurements below.
    writeWav (a, 240.0);
    window->addFiles ({ a.getFullPathName() });

    // The plug-in as the app's audio callback runs it: 512 frames at 48 kHz, on a thread of its
    // own at its own pace, each block timed.
    processor.reset (createPluginFilter());
    // Two inputs and two outputs at 48 kHz, 512 frames per block, as the app's callback would set
    // them.
    processor->setPlayConfigDetails (2, 2, 48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    std::atomic<bool> audioOn { true };
    std::atomic<double> worstBlockMs { 0.0 };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // next is an absolute schedule advanced by 512/48 ≈ 10.67 ms per block. A late block
        // sleeps 0 ms, so the following blocks run back to back until the schedule is met.
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (audioOn)
        {
            buffer.clear();
            // A single impulse in each block gives the processor signal to work on.
            buffer.setSample (0, 0, 0.5f);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            processor->processBlock (buffer, midi);
            worstBlockMs = std::max (worstBlockMs.load(), juce::Time::getMillisecondCounterHiRes() - start);
            ++blocks;
            next += 512.0 / 48.0;
            juce::Thread::sleep (juce::jmax (0, (int) (next - juce::Time::getMillisecondCounterHiRes())));
        }
    });

    window->component().master();
    // The test waits up to 10 s for the title to show progress, which shows the render has begun.
    ASSERT_TRUE (pumpUntil ([&] { return title().contains ("rendering "); }, 10000)) << title();

    // The message thread: messages posted from elsewhere are handled at once, keys answered,
    // the progress in the title moves on.
    double worstMessageMs = 0.0, worstKeyMs = 0.0;
    const auto firstTitle = title();
    // At most 40 rounds, stopping early if the render ends first.
    for (int i = 0; i < 40 && window->component().isRendering(); ++i)
    {
        std::atomic<double> handled { 0.0 };
        const auto posted = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::callAsync ([&handled] { handled = juce::Time::getMillisecondCounterHiRes(); });
        pumpUntil ([&] { return handled.load() > 0.0; }, 5000);
        worstMessageMs = std::max (worstMessageMs, handled.load() - posted);

        const auto before = juce::Time::getMillisecondCounterHiRes();
        press (juce::KeyPress (juce::KeyPress::tabKey));
        // press pumps 20 ms of its own, and that is subtracted so only the extra delay counts.
        worstKeyMs = std::max (worstKeyMs, juce::Time::getMillisecondCounterHiRes() - before - 20.0);
        pumpMessages (30);
    }
    const bool stillRendering = window->component().isRendering();
    const auto laterTitle = title();

    // Escape, wherever the Tabs left the focus, cancels.
    window->component().focusFirst();
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    // Either ending is accepted, since the cancellation may still be under way when the title is
    // read.
    EXPECT_TRUE (title().endsWith ("cancelling") || title().endsWith ("cancelled")) << title();
    ASSERT_TRUE (runEnds (20000));
    // The audio thread is stopped and joined before any checks, so it no longer calls processBlock
    // once TearDown destroys the processor.
    audioOn = false;
    audio.join();

    std::cout << "while rendering: worst message delay " << worstMessageMs << " ms, worst key " << worstKeyMs
              << " ms; audio blocks " << blocks.load() << ", the slowest " << worstBlockMs.load() << " ms of 10.7; title "
              << firstTitle << " -> " << laterTitle << std::endl;
    // Without a render still running at the end, the delays above would not have been measured
    // during one.
    EXPECT_TRUE (stillRendering) << "the render outlasted the measurement";
    EXPECT_NE (firstTitle, laterTitle) << "the progress moved on";
    EXPECT_LT (worstMessageMs, 250.0);
    EXPECT_LT (worstKeyMs, 250.0);
    // A block takes well under its own length: nothing the render holds makes the audio wait.
    EXPECT_LT (worstBlockMs.load(), 512.0 / 48.0);
    EXPECT_TRUE (title().endsWith ("cancelled")) << title();
    EXPECT_FALSE (root.getChildFile ("long/long-velmor.wav").exists());
    // Only long.wav remains: the cancelled run leaves neither an output nor a partial file in the
    // folder.
    EXPECT_EQ (root.getChildFile ("long").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
} // namespace
