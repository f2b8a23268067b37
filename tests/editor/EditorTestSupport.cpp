/*
 * Helpers shared by the editor tests: putting an editor on the desktop and waiting until it shows,
 * recording what a host would hear from the processor, building a processor-and-editor fixture,
 * and sending synthetic mouse events straight to a component's handlers. The fixture builds the
 * editor before it attaches the recorder, and detaches the recorder before it destroys the editor,
 * so nothing the editor does while being built or torn down is recorded. The mouse helpers skip
 * the window peer and use the main mouse source and the current time for both the event and the
 * press.
 */
#include "EditorTestSupport.h"

#include <sstream>

namespace editortest
{
bool showOnDesktop (juce::Component& editor)
{
    editor.setOpaque (true);
    editor.addToDesktop (0);
    editor.setVisible (true);
    // Gives false if the editor is still not showing after 2000 ms of pumping messages.
    return pumpUntil ([&editor] { return editor.isShowing(); }, 2000);
}

int HostRecorder::count (Event::Kind kind) const
{
    int n = 0;

    for (const auto& e : events)
        n += e.kind == kind ? 1 : 0;

    return n;
}

std::string describe (const std::vector<HostRecorder::Event>& events)
{
    std::ostringstream out;

    for (const auto& e : events)
    {
        switch (e.kind)
        {
            // A gesture prints as, for example, "begin(3) set(3,0.5) end(3) ", trailing space
            // included.
            case HostRecorder::Event::Kind::begin:  out << "begin(" << e.index << ") "; break;
            case HostRecorder::Event::Kind::change: out << "set(" << e.index << "," << e.value << ") "; break;
            case HostRecorder::Event::Kind::end:    out << "end(" << e.index << ") "; break;
        }
    }

    return out.str();
}

EditorFixture::EditorFixture()
{
    editor = std::make_unique<VelmorAudioProcessorEditor> (processor);
    processor.addListener (&host);
}

EditorFixture::~EditorFixture()
{
    // Detached first, so any parameter traffic during the editor's destruction never reaches the
    // recorder.
    processor.removeListener (&host);
    editor.reset();
}

namespace
{
juce::MouseEvent makeEvent (juce::Component& target, juce::Point<float> at, juce::Point<float> downAt,
                            juce::ModifierKeys mods, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, downAt, now, 1, dragged);
}

const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
} // namespace

void mouseDown (juce::Component& target, juce::Point<float> at)
{
    target.mouseDown (makeEvent (target, at, at, leftButton, false));
}

void mouseDrag (juce::Component& target, juce::Point<float> from, juce::Point<float> to)
{
    target.mouseDrag (makeEvent (target, to, from, leftButton, true));
}

void mouseUp (juce::Component& target, juce::Point<float> from, juce::Point<float> to)
{
    // The release carries no buttons and counts as a drag only when the pointer moved between
    // press and release.
    target.mouseUp (makeEvent (target, to, from, juce::ModifierKeys(), from != to));
}

void click (juce::Component& target)
{
    const auto centre = target.getLocalBounds().getCentre().toFloat();
    mouseDown (target, centre);
    mouseUp (target, centre, centre);
}

juce::Image loadImage (const unsigned char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace editortest
