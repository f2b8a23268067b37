#include "MasteringWindow.h"

namespace
{
juce::PropertiesFile::Options masteringFile (juce::PropertiesFile::Options o)
{
    o.applicationName = "VelmorMastering";
    return o;
}
} // namespace

MasteringWindow::MasteringWindow (std::function<ChainSettings()> chainNow, const juce::PropertiesFile::Options& folder)
    : juce::DocumentWindow ("Velmor mastering", juce::Colour (0xff1e2226), juce::DocumentWindow::allButtons),
      settings (std::make_unique<juce::PropertiesFile> (masteringFile (folder)))
{
    content = new MasteringComponent (std::move (chainNow), *settings);
    content->onStatus = [this] (const juce::String& state) { setName ("Velmor mastering - " + state); };
    setUsingNativeTitleBar (true);
    // The window never holds the focus itself: the desktop's focus-in events would take it from
    // the control that has it, and Tab moves on from a control only.
    setWantsKeyboardFocus (false);
    setContentOwned (content, false);
    setResizable (true, false);
    // As large as it likes to be where the screen has room; on a small screen, or a large scale
    // (a 2560x1440 screen at 200 % is 1280x720 to the window), the screen's room whole.
    auto room = juce::Rectangle<int> (1180, 980);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        room = display->userArea.reduced (20);
    const int width = juce::jmin (1180, room.getWidth()), height = juce::jmin (980, room.getHeight());
    setResizeLimits (juce::jmin (900, width), juce::jmin (640, height), 6000, 4000);
    centreWithSize (width, height);
    setVisible (true);
}

MasteringWindow::~MasteringWindow()
{
    clearContentComponent();  // saves the settings and ends a run before the file goes
    settings->saveIfNeeded();
}

void MasteringWindow::addFiles (const juce::StringArray& paths)
{
    content->addFiles (paths);
}

void MasteringWindow::closeButtonPressed()
{
    // Closing ends a run as Cancel does; the component waits for its worker to stop.
    content->cancel();
    setVisible (false);
    settings->saveIfNeeded();
}

void MasteringWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    // Tab moves from a focused control only: the window, once active, gives the file list focus.
    if (isActiveWindow() && ! content->hasKeyboardFocus (true))
        content->focusFirst();
}

bool MasteringWindow::keyPressed (const juce::KeyPress& key)
{
    return content->keyPressed (key) || juce::DocumentWindow::keyPressed (key);
}
