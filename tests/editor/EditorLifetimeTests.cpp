// Opening and closing the window many times. Run under valgrind (see CMakeLists.txt) this is the leak check.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

using namespace editortest;

TEST (EditorLifetime, OpenAndClose200Times)
{
    VelmorAudioProcessor processor;

    for (int i = 0; i < 200; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto& velmorEditor = dynamic_cast<VelmorAudioProcessorEditor&> (*editor);
        ASSERT_TRUE (showOnDesktop (velmorEditor));

        velmorEditor.timerCallback();

        // Half the windows close with a render still pending, half after it was delivered.
        if (i % 2 == 0)
        {
            EXPECT_TRUE (pumpUntil ([&] { return ! velmorEditor.isUpdatePending(); }, 5000));
        }

        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    pumpMessages (50);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
}
