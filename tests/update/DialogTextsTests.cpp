/*
 * Checks the title, message and button texts that the about-box and update-notice builders return
 * for each language tag in one table. The about message is compared with a full expected string
 * that embeds the build's version macro. A final check ties the version text to that same macro.
 */
#include <gtest/gtest.h>

#include "editor/AboutDialog.h"

namespace
{
// A plain char pointer given to juce::String is read as ASCII, so the UTF-8 bytes of the Japanese
// literals are decoded through CharPointer_UTF8 instead.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Adjacent literals join with the version macro, so the expected text follows each build's
// version; there is no space after "Version:".
const char* const englishAboutMessage = "Version:" VELMOR_PROJECT_VERSION "\n"
                                        "\n"
                                        "Sound design: Ilse Varrow\n"
                                        "UI design: Oren Castell\n"
                                        "Development: Tamsin Holloway\n"
                                        "Distribution: Velmor Audio\n"
                                        "\n"
                                        "Copyright (c) Velmor Audio. All rights reserved.";

const char* const japaneseAboutMessage = "Version:" VELMOR_PROJECT_VERSION "\n"
                                         "\n"
                                         "サウンドデザイン：Ilse Varrow\n"
                                         "UIデザイン：Oren Castell\n"
                                         "開発：Tamsin Holloway\n"
                                         "販売：Velmor Audio\n"
                                         "\n"
                                         "Copyright (c) Velmor Audio. All rights reserved.";

struct TextCase
{
    const char* tag;
    // Expected outcome: true means every text of both dialogs must be the Japanese one.
    bool japanese;
};

// Japanese is chosen by the tag's first two letters only.
const TextCase textCases[] = {
    { "ja-JP", true }, { "ja", true }, { "en-GB", false }, { "fr-FR", false },
    { "zh-Hant-TW", false }, { "", false }, { "en-JA", false },
};
} // namespace

TEST (DialogTexts, AboutBox)
{
    for (const auto& c : textCases)
    {
        SCOPED_TRACE (c.tag);
        const auto texts = makeAboutBoxTexts (c.tag);

        EXPECT_EQ (texts.title, c.japanese ? utf8 ("Velmorについて") : juce::String ("About Velmor"));
        EXPECT_EQ (texts.message, utf8 (c.japanese ? japaneseAboutMessage : englishAboutMessage));
        // The OK label is the same in both languages, padding spaces included.
        EXPECT_EQ (texts.okButton, "  OK  ");
    }
}

TEST (DialogTexts, UpdateNotice)
{
    for (const auto& c : textCases)
    {
        SCOPED_TRACE (c.tag);
        const auto texts = makeUpdateNoticeTexts (c.tag);

        if (c.japanese)
        {
            EXPECT_EQ (texts.title, utf8 ("新しいバージョンのVelmorがリリースされています"));
            // The expected message keeps its trailing space, in both languages.
            EXPECT_EQ (texts.message, utf8 ("Webサイトから新しいバージョンを入手しますか？ "));
            EXPECT_EQ (texts.yesButton, utf8 ("はい"));
            EXPECT_EQ (texts.noButton, utf8 ("いいえ"));
        }
        else
        {
            EXPECT_EQ (texts.title, "New Velmor is released");
            EXPECT_EQ (texts.message, "Do you want to get the new version ? ");
            EXPECT_EQ (texts.yesButton, "Yes, open the webpage");
            EXPECT_EQ (texts.noButton, "No, check later");
        }
    }
}

TEST (DialogTexts, VersionMatchesThePlugin)
{
    EXPECT_EQ (velmorVersionText(), VELMOR_PROJECT_VERSION);
}
