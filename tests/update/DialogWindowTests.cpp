// The update notice and the about box as windows: what shows, what each answer leads to,
// the typeface the Japanese texts get, and screenshots of both dialogs in both languages.
#include <gtest/gtest.h>

#include "UpdateTestSupport.h"

#include "platform/PreferredLanguage.h"
#include "editor/UpdateCheck.h"


using namespace updatetest;

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Collects the labels of the window's direct TextButton children in child order; the assertions
// compare ordered arrays, so the button order counts.
juce::StringArray buttonTexts (juce::Component& window)
{
    juce::StringArray texts;

    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());

    return texts;
}

// Returns the first direct TextButton child whose label matches exactly, or nullptr when none
// does.
juce::Button* findButton (juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == text)
                return button;

    return nullptr;
}

// Key presses reach a window through its Component interface, as the peer delivers them.
void pressKey (juce::Component& window, int keyCode)
{
    window.keyPressed (juce::KeyPress (keyCode));
}

// A null, hidden or non-modal window all count as not up.
bool isUp (const std::unique_ptr<juce::AlertWindow>& window)
{
    return window != nullptr && window->isVisible() && window->isCurrentlyModal();
}

// SetUp clears the update endpoint before opening the editor, so opening it sends no request.
// TearDown destroys the editor and then pumps messages so that callbacks already posted run before
// the next test.
class DialogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setUpdateEndpointForTesting ({});
        open = std::make_unique<OpenEditor>();
    }

    void TearDown() override
    {
        open.reset();
        pumpMessages (50);
    }

    VelmorAudioProcessorEditor& editor() { return open->editor(); }

    // triggerClick does not run the click at once, so messages are pumped to let it and the dialog
    // it opens take effect.
    void clickAndPump (juce::Button& button)
    {
        button.triggerClick();
        pumpMessages (100);
    }

    std::unique_ptr<OpenEditor> open;
};

} // namespace

TEST_F (DialogWindowTest, LogoShowsTheAboutBoxWhenNoUpdateIsKnown)
{
    ScopedLanguage language ("en_US.UTF-8");
    clickAndPump (editor().logoButton);

    ASSERT_TRUE (isUp (editor().aboutWindow));
    // With no update known, the logo opens only the about box.
    EXPECT_EQ (editor().updateWindow, nullptr);
    EXPECT_EQ (editor().aboutWindow->getName(), "About Velmor");
    // The about box has no icon; the update notice uses the warning icon.
    EXPECT_EQ (editor().aboutWindow->getAlertType(), juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (buttonTexts (*editor().aboutWindow), juce::StringArray ("  OK  "));

    // Return presses the only button; the window is hidden but kept.
    pressKey (*editor().aboutWindow, juce::KeyPress::returnKey);
    pumpMessages (100);
    ASSERT_NE (editor().aboutWindow, nullptr);
    EXPECT_FALSE (editor().aboutWindow->isVisible());
}

TEST_F (DialogWindowTest, EachShowingBuildsAFreshWindow)
{
    ScopedLanguage language ("ja_JP.UTF-8");
    editor().showAboutDialog();
    pumpMessages (50);
    // A SafePointer turns null when its component is deleted, which is how the test sees the first
    // box go.
    juce::Component::SafePointer<juce::AlertWindow> first (editor().aboutWindow.get());

    editor().showAboutDialog();
    pumpMessages (100);

    EXPECT_EQ (first.getComponent(), nullptr) << "the previous box is deleted";
    ASSERT_TRUE (isUp (editor().aboutWindow));
    EXPECT_EQ (editor().aboutWindow->getName(), utf8 ("Velmorについて"));
    // Exactly one modal component means the deleted box also left the modal stack.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    pressKey (*editor().aboutWindow, juce::KeyPress::escapeKey);
    pumpMessages (100);
    EXPECT_FALSE (editor().aboutWindow->isVisible());
}

TEST_F (DialogWindowTest, BadgeAndLogoShowTheNoticeOnceAnUpdateIsKnown)
{
    ScopedLanguage language ("en_GB.UTF-8");
    // Storing into the shared flag is enough; the badge shows up once the editor notices, so this
    // waits up to 500 ms.
    editor().updateAvailable->store (true);
    ASSERT_TRUE (pumpUntil ([&] { return editor().notificationButton.isVisible(); }, 500));

    // The badge and the logo must lead to the same notice.
    for (auto* button : { &editor().notificationButton, &editor().logoButton })
    {
        clickAndPump (*button);

        ASSERT_TRUE (isUp (editor().updateWindow));
        EXPECT_EQ (editor().aboutWindow, nullptr);
        EXPECT_EQ (editor().updateWindow->getName(), "New Velmor is released");
        EXPECT_EQ (editor().updateWindow->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (buttonTexts (*editor().updateWindow),
                   juce::StringArray ("Yes, open the webpage", "No, check later"));

        // Result 2 declines, which opens the about box; resetting it lets the next pass assert
        // that no about box exists.
        editor().updateWindow->exitModalState (2);
        pumpMessages (100);
        editor().aboutWindow.reset();
    }
}

TEST_F (DialogWindowTest, DecliningTheNoticeLeadsToTheAboutBoxOfThatMoment)
{
    // The notice can be declined in two ways: by its No button or by the escape key.
    struct { const char* name; bool useEscape; } answers[] = { { "No button", false }, { "escape key", true } };

    for (const auto& answer : answers)
    {
        SCOPED_TRACE (answer.name);
        // Each pass starts without an about box and with an update known.
        editor().aboutWindow.reset();
        editor().updateAvailable->store (true);

        {
            // The language scope closes right after showing, so the notice is built with the
            // Japanese texts.
            ScopedLanguage language ("ja_JP.UTF-8");
            editor().showAboutDialog();
            pumpMessages (50);
        }

        // The language changes before the answer: the about box keeps the notice's texts.
        ScopedLanguage language ("en_US.UTF-8");
        ASSERT_TRUE (isUp (editor().updateWindow));
        EXPECT_EQ (editor().updateWindow->getName(), utf8 ("新しいバージョンのVelmorがリリースされています"));

        if (answer.useEscape)
            pressKey (*editor().updateWindow, juce::KeyPress::escapeKey);
        else
            findButton (*editor().updateWindow, utf8 ("いいえ"))->triggerClick();

        pumpMessages (150);

        // Like the about box, the declined notice is hidden but kept.
        ASSERT_NE (editor().updateWindow, nullptr);
        EXPECT_FALSE (editor().updateWindow->isVisible());
        ASSERT_TRUE (isUp (editor().aboutWindow));
        EXPECT_EQ (editor().aboutWindow->getName(), utf8 ("Velmorについて"));
    }
}

TEST_F (DialogWindowTest, AcceptingTheNoticeOpensTheWebPageOnly)
{
    // CTest puts a stand-in xdg-open first on PATH (the launcher reads the environment the
    // process started with) and names its log here; without it no browser is launched.
    const auto logPath = juce::SystemStats::getEnvironmentVariable ("VELMOR_FAKE_BROWSER_LOG", {});

    if (logPath.isEmpty())
        GTEST_SKIP() << "run through CTest, which provides the stand-in browser";

    const juce::File log (logPath);
    // The log is deleted first so that a file left by an earlier run cannot satisfy the wait
    // below.
    log.deleteFile();
    ScopedLanguage language ("en_US.UTF-8");
    editor().updateAvailable->store (true);
    editor().showAboutDialog();
    pumpMessages (50);

    auto* yes = findButton (*editor().updateWindow, "Yes, open the webpage");
    ASSERT_NE (yes, nullptr);
    clickAndPump (*yes);

    EXPECT_FALSE (editor().updateWindow->isVisible());
    // Accepting must not open the about box as well.
    EXPECT_EQ (editor().aboutWindow, nullptr);
    // The browser is launched outside this thread, so the test polls up to 3 s for its log and
    // then pumps a little longer before reading it.
    ASSERT_TRUE (pumpUntil ([&] { return log.existsAsFile(); }, 3000));
    pumpMessages (100);
    EXPECT_EQ (log.loadFileAsString().trim(), VELMOR_WEB_PAGE);
}

TEST (LanguageTypeface, JapaneseAndChineseTextsGetRealGlyphs)
{
    // The checks read the global default LookAndFeel, which is what applyLanguageTypeface acts on.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    {
        // Languages without a typeface of their own leave the default alone.
        const auto before = lookAndFeel.getTypefaceForFont (juce::Font())->getName();
        ScopedLanguage language ("en_US.UTF-8");
        applyLanguageTypeface();
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font())->getName(), before);
    }

    const struct { const char* locale; const char* text; const char* familyStart; } cases[] = {
        { "zh_TW.UTF-8", "新版本中文", "Noto Sans CJK" },
        { "ja_JP.UTF-8", "新しいバージョンのVelmorについて", "Noto Sans CJK" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.locale);
        ScopedLanguage language (c.locale);
        applyLanguageTypeface();

        const auto typeface = lookAndFeel.getTypefaceForFont (juce::Font());
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().startsWith (c.familyStart)) << typeface->getName();

        juce::GlyphArrangement glyphs;
        const auto text = utf8 (c.text);
        glyphs.addLineOfText (juce::Font (17.0f), text, 0.0f, 0.0f);
        // One glyph per character lets the loop below check every character of the text.
        ASSERT_EQ (glyphs.getNumGlyphs(), text.length());

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            juce::Path outline;
            glyphs.getGlyph (i).createPath (outline);
            // An empty outline means the typeface has no shape for that character.
            EXPECT_FALSE (outline.isEmpty()) << "no glyph for character " << i;
        }
    }
}

// Not a check: writes PNGs of both dialogs in both languages to look at.
TEST (DialogScreenshots, BothDialogsInBothLanguages)
{
    // The output folder comes from the environment variable, or the fixed default when it is
    // unset.
    const auto dir = juce::File (juce::SystemStats::getEnvironmentVariable ("VELMOR_UPDATE_SHOTS_DIR",
                                                                            "/tmp/velmor-update-shots"));
    dir.createDirectory();

    for (const char* locale : { "en_US.UTF-8", "ja_JP.UTF-8" })
    {
        // The editor takes the language's typeface when it opens, as in a host.
        ScopedLanguage language (locale);
        setUpdateEndpointForTesting ({});
        OpenEditor open;
        auto& editor = open.editor();
        // The file tag is the locale's first two letters: for example, "ja_JP.UTF-8" gives "ja"
        // and files notice-ja.png and about-ja.png.
        const juce::String tag = juce::String (locale).substring (0, 2);

        for (const bool update : { true, false })
        {
            // The flag decides which dialog showAboutDialog opens: the notice when true, the about
            // box when false.
            editor.updateAvailable->store (update);
            editor.showAboutDialog();
            pumpMessages (200);

            auto& window = update ? editor.updateWindow : editor.aboutWindow;
            ASSERT_TRUE (isUp (window));

            const auto shot = window->createComponentSnapshot (window->getLocalBounds());
            const auto file = dir.getChildFile ((update ? "notice-" : "about-") + tag + ".png");
            // JUCE's FileOutputStream appends to an existing file, so the old image is removed
            // first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            juce::PNGImageFormat().writeImageToStream (shot, out);

            window->exitModalState (2);   // 1 would open the browser
            pumpMessages (50);
            // Both windows are dropped so the next showing starts from nothing.
            editor.aboutWindow.reset();
            editor.updateWindow.reset();
        }
    }
}
