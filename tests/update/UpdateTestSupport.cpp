/*
 * Test helpers for the update checks. ScopedLanguage records which of the four locale variables
 * were set and their values, clears all four, sets only LANGUAGE, and puts each back or unsets it
 * on destruction. OpenEditor makes a processor and its editor, puts the editor on the desktop and
 * pumps messages until it shows.
 */
#include "UpdateTestSupport.h"

#include <cstdlib>
#include <string>

namespace updatetest
{
namespace
{
const char* const localeVariables[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
}

struct ScopedLanguage::Saved
{
    bool wasSet[4] {};
    std::string values[4];
};

ScopedLanguage::ScopedLanguage (const char* languageVariable) : saved (std::make_unique<Saved>())
{
    // All four are cleared, so afterwards only LANGUAGE is set.
    for (int i = 0; i < 4; ++i)
    {
        if (const char* value = std::getenv (localeVariables[i]))
        {
            saved->wasSet[i] = true;
            saved->values[i] = value;
        }

        ::unsetenv (localeVariables[i]);
    }

    ::setenv ("LANGUAGE", languageVariable, 1);
}

ScopedLanguage::~ScopedLanguage()
{
    for (int i = 0; i < 4; ++i)
    {
        if (saved->wasSet[i])
            ::setenv (localeVariables[i], saved->values[i].c_str(), 1);
        else
            ::unsetenv (localeVariables[i]);
    }
}

OpenEditor::OpenEditor() : processor (std::make_unique<VelmorAudioProcessor>())
{
    // If the cast gives null, editorPtr stays empty and editor() must not be called.
    editorPtr.reset (dynamic_cast<VelmorAudioProcessorEditor*> (processor->createEditor()));

    if (editorPtr != nullptr)
    {
        editorPtr->addToDesktop (0);
        editorPtr->setVisible (true);
        pumpUntil ([this] { return editorPtr->isShowing(); }, 2000);
    }
}

OpenEditor::~OpenEditor()
{
    close();
}

void OpenEditor::close()
{
    // Destroys the editor while the processor still exists. A second call does nothing, because
    // resetting an empty pointer is a no-op.
    editorPtr.reset();
}
} // namespace updatetest
