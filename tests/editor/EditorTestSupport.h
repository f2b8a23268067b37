#pragma once

#include "MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

namespace editortest
{
using guitest::pumpMessages;
using guitest::pumpUntil;



// Puts the editor in its own top-level window so that it counts as showing.
bool showOnDesktop (juce::Component& editor);

// Everything the host side of the plug-in hears: gestures and value changes, in order.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        enum class Kind { begin, change, end };
        Kind kind;
        int index;
        float value;

        bool operator== (const Event& other) const
        {
            return kind == other.kind && index == other.index && value == other.value;
        }
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ Event::Kind::change, index, value });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Event::Kind::begin, index, 0.0f });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Event::Kind::end, index, 0.0f });
    }

    int count (Event::Kind kind) const;

    std::vector<Event> events;
};

std::string describe (const std::vector<HostRecorder::Event>&);

// A processor with its editor and a recorder listening as the host would.
struct EditorFixture
{
    EditorFixture();
    ~EditorFixture();

    VelmorAudioProcessor processor;
    HostRecorder host;
    std::unique_ptr<VelmorAudioProcessorEditor> editor;
};

// Synthesised mouse events straight into a component.
void mouseDown (juce::Component&, juce::Point<float> at);
void mouseDrag (juce::Component&, juce::Point<float> from, juce::Point<float> to);
void mouseUp (juce::Component&, juce::Point<float> from, juce::Point<float> to);
void click (juce::Component&);

juce::Image loadImage (const unsigned char* data, int size);
} // namespace editortest
