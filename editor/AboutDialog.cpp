/*
 * Builds the about-box and update-notice texts in Japanese or English from a language tag. The
 * version text comes from the build's plugin version macro, and each call returns fresh structs
 * for the caller to show.
 */
#include "editor/AboutDialog.h"

namespace
{

bool isJapanese (const juce::String& languageTag)
{
    // The match is case-sensitive, so a tag such as "JA" gets English.
    return languageTag.startsWith ("ja");
}

juce::String utf8 (const char* text)
{
    // The literals are UTF-8 in the source, so they are decoded as UTF-8 to keep non-ASCII
    // characters intact.
    return juce::String (juce::CharPointer_UTF8 (text));
}

const char* const productName = "Velmor";

} // namespace

juce::String velmorVersionText()
{
    return JucePlugin_VersionString;
}

AboutBoxTexts makeAboutBoxTexts (const juce::String& languageTag)
{
    const bool japanese = isJapanese (languageTag);

    const auto credits = japanese
        ? utf8 ("サウンドデザイン：Ilse Varrow\n"
                "UIデザイン：Oren Castell\n"
                "開発：Tamsin Holloway\n"
                "販売：Velmor Audio\n")
        : utf8 ("Sound design: Ilse Varrow\n"
                "UI design: Oren Castell\n"
                "Development: Tamsin Holloway\n"
                "Distribution: Velmor Audio\n");

    AboutBoxTexts texts;
    texts.title = japanese ? juce::String (productName) + utf8 ("について")
                           : "About " + juce::String (productName);
    texts.message = "Version:" + velmorVersionText() + "\n\n" + credits + "\n"
                    + "Copyright (c) Velmor Audio. All rights reserved.";
    texts.okButton = "  OK  ";
    return texts;
}

UpdateNoticeTexts makeUpdateNoticeTexts (const juce::String& languageTag)
{
    UpdateNoticeTexts texts;

    if (isJapanese (languageTag))
    {
        // `productName` is a plain char pointer, joined here through juce::String's operator+.
        texts.title = utf8 ("新しいバージョンの") + productName + utf8 ("がリリースされています");
        texts.message = utf8 ("Webサイトから新しいバージョンを入手しますか？ ");
        texts.yesButton = utf8 ("はい");
        texts.noButton = utf8 ("いいえ");
    }
    else
    {
        texts.title = "New " + juce::String (productName) + " is released";
        texts.message = "Do you want to get the new version ? ";
        texts.yesButton = "Yes, open the webpage";
        texts.noButton = "No, check later";
    }

    return texts;
}
