// Test host for windowed suites: a GUI-initialised JUCE and an X error handler that records
// and carries on (under a bare Xvfb JUCE asks for WM atoms that do not exist, and Xlib's
// default handler would end the process).
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <memory>

namespace
{
int recordXError (Display*, XErrorEvent*)
{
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
    // Registered first, so suites' own environments set up inside an initialised JUCE.
    ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment());
    return RUN_ALL_TESTS();
}
