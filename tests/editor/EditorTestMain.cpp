// Test host for the editor: a GUI-initialised JUCE with an X error handler that keeps going.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include "editor/UpdateCheck.h"

#include <atomic>
#include <memory>

namespace
{
std::atomic<int> xErrors { 0 };

// Without a window manager JUCE asks for WM atoms that do not exist; Xlib's default handler would exit.
int recordXError (Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    XSetErrorHandler (recordXError);
    // These tests are about the window, not the network: no update requests.
    setUpdateEndpointForTesting ({});
    ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment());
    return RUN_ALL_TESTS();
}
