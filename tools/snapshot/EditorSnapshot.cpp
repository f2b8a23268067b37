// Saves a PNG of the plug-in window for a given state.
//
//   xvfb-run -a velmor_snapshot --out shot.png [--level 0..1] [--turbo 0|1] [--safe 0|1]
//                                [--monitor 0|1] [--enable 0|1] [--decibel 0|1] [--badge 0|1]
//
// The window is put on a (virtual) display so that the editor's own timer ticks and its
// background is re-rendered exactly as in a host; then the window is painted into an image.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "editor/PluginEditor.h"
#include "editor/UpdateCheck.h"
#include "plugin/PluginProcessor.h"

// Last: Xlib's macros clash with JUCE names.
#include <X11/Xlib.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Without a window manager JUCE asks for WM atoms that do not exist; Xlib's default handler would exit.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

struct Options
{
    juce::File output;
    float level = 0.0f;
    bool enable = true, turbo = false, safe = false, monitor = false, decibel = false, badge = false;
};

bool parse (const juce::StringArray& args, Options& options)
{
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& key = args[i];

        if (i + 1 >= args.size())
            return false;

        const auto value = args[++i];
        const bool on = value.getIntValue() != 0;

        if (key == "--out")          options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (key == "--level")   options.level = juce::jlimit (0.0f, 1.0f, value.getFloatValue());
        else if (key == "--enable")  options.enable = on;
        else if (key == "--turbo")   options.turbo = on;
        else if (key == "--safe")    options.safe = on;
        else if (key == "--monitor") options.monitor = on;
        else if (key == "--decibel") options.decibel = on;
        else if (key == "--badge")   options.badge = on;
        else return false;
    }

    return options.output != juce::File();
}

int run (const Options& options)
{
    setUpdateEndpointForTesting ({}); // a picture, not a network check

    VelmorAudioProcessor processor;
    processor.dbEnable->setValueNotifyingHost (options.enable ? 1.0f : 0.0f);
    processor.dbMain->setValueNotifyingHost (options.level);
    processor.dbTurbo->setValueNotifyingHost (options.turbo ? 1.0f : 0.0f);
    processor.dbSafe->setValueNotifyingHost (options.safe ? 1.0f : 0.0f);
    processor.dbMonitor->setValueNotifyingHost (options.monitor ? 1.0f : 0.0f);
    processor.isDecibel = options.decibel;

    std::unique_ptr<VelmorAudioProcessorEditor> editor (
        dynamic_cast<VelmorAudioProcessorEditor*> (processor.createEditorIfNeeded()));

    if (editor == nullptr)
        return 1;

    editor->updateAvailable->store (options.badge);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // A few ticks: the controls follow the state and the background is re-rendered.
    runMessageLoopFor (300);

    if (! editor->isShowing())
    {
        std::cerr << "the window did not show; run under xvfb-run -a\n";
        return 1;
    }

    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor.reset();

    options.output.deleteFile();
    juce::FileOutputStream stream (options.output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
    {
        std::cerr << "cannot write " << options.output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << options.output.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 0; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;

    if (! parse (args, options))
    {
        std::cerr << "usage: velmor_snapshot --out file.png [--level 0..1] [--turbo 0|1] [--safe 0|1]"
                     " [--monitor 0|1] [--enable 0|1] [--decibel 0|1] [--badge 0|1]\n";
        return 2;
    }

    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI gui;
    return run (options);
}
