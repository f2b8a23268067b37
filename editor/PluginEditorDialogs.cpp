#include "editor/PluginEditor.h"

#include "editor/AboutDialog.h"
#include "platform/PreferredLanguage.h"

// The update notice and the about box. Both windows belong to the editor and are replaced at
// each showing. Their callbacks run later on the message thread, possibly after the editor
// or the window is gone (a window deleted while modal still reports 0 afterwards), so they
// check both through safe pointers before touching anything.

namespace
{

using EditorPointer = juce::Component::SafePointer<VelmorAudioProcessorEditor>;
using WindowPointer = juce::Component::SafePointer<juce::AlertWindow>;

void showAboutBox (VelmorAudioProcessorEditor& editor, const AboutBoxTexts& texts)
{
    editor.aboutWindow = std::make_unique<juce::AlertWindow> (texts.title, texts.message,
                                                              juce::MessageBoxIconType::NoIcon);
    auto* window = editor.aboutWindow.get();
    window->addButton (texts.okButton, 1);

    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([w = WindowPointer (window)] (int result)
                             {
                                 if (w == nullptr)
                                     return;

                                 w->exitModalState (result);
                                 w->setVisible (false);
                             }),
                             false);
    window->grabKeyboardFocus();
}

void showUpdateNotice (VelmorAudioProcessorEditor& editor, const UpdateNoticeTexts& texts,
                       const AboutBoxTexts& aboutTexts)
{
    editor.updateWindow = std::make_unique<juce::AlertWindow> (texts.title, texts.message,
                                                               juce::MessageBoxIconType::WarningIcon);
    auto* window = editor.updateWindow.get();
    window->addButton (texts.yesButton, 1);
    window->addButton (texts.noButton, 2);

    auto onResult = [e = EditorPointer (&editor), w = WindowPointer (window), aboutTexts] (int result)
    {
        if (e == nullptr || w == nullptr)
            return;

        w->exitModalState (result);
        w->setVisible (false);

        if (result == 1)
            juce::URL (VELMOR_WEB_PAGE).launchInDefaultBrowser();
        else
            showAboutBox (*e, aboutTexts);
    };

    window->enterModalState (true, juce::ModalCallbackFunction::create (std::move (onResult)), false);
    window->grabKeyboardFocus();
}

} // namespace

void VelmorAudioProcessorEditor::showAboutDialog()
{
    // The about box's texts are fixed now, also for the about box a declined notice leads to.
    const auto language = getFirstPreferredLanguage();
    const auto aboutTexts = makeAboutBoxTexts (language);

    if (updateAvailable != nullptr && updateAvailable->load())
        showUpdateNotice (*this, makeUpdateNoticeTexts (language), aboutTexts);
    else
        showAboutBox (*this, aboutTexts);
}
