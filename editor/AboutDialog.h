#pragma once

#include <juce_core/juce_core.h>

// Texts of the about box and the update notice, chosen by the language tag at each showing:
// Japanese when the tag starts with "ja", English otherwise.

struct AboutBoxTexts
{
    juce::String title;
    juce::String message;
    juce::String okButton;
};

struct UpdateNoticeTexts
{
    juce::String title;
    juce::String message;
    juce::String yesButton;   // result 1: open the web page
    juce::String noButton;    // result 2: go on to the about box
};

// The version text the about box shows and the update request sends.
juce::String velmorVersionText();

AboutBoxTexts makeAboutBoxTexts (const juce::String& languageTag);
UpdateNoticeTexts makeUpdateNoticeTexts (const juce::String& languageTag);
