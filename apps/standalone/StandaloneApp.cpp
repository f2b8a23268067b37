// The standalone application: the framework's plug-in window and settings, plus an orderly
// quit on SIGTERM and SIGINT (a session manager or a terminal's Ctrl-C; on Windows the
// console's control events), through the same path as closing the window: the plug-in's
// state and the audio device setup are written to the settings file and the audio device
// is closed before the program exits.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "QuitOnSignal.h"

#if VELMOR_MASTERING_WINDOW
 #include "mastering/MasteringWindow.h"
 #include "mastering/PluginChain.h"
#endif

#include <memory>

#if VELMOR_MASTERING_WINDOW
// The framework's window with "Mastering..." in its Options menu. The framework's own menu is
// private to it: its button is hidden and this one shows the same items and ours.
class VelmorMainWindow : public juce::StandaloneFilterWindow
{
public:
    VelmorMainWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings,
                      std::function<void()> openMastering)
        : juce::StandaloneFilterWindow (title, background, settings, false, juce::String(), nullptr,
                                        juce::Array<juce::StandalonePluginHolder::PluginInOuts>()),
          onMastering (std::move (openMastering))
    {
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button != &options)
                button->setVisible (false);
        options.setTriggeredOnMouseDown (true);
        options.onClick = [this] { showOptions(); };
        juce::Component::addAndMakeVisible (options);
        resized();
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        options.setBounds (8, 6, 60, getTitleBarHeight() - 8);
    }

    // Ctrl+M opens the mastering window from the plug-in's window too.
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress ('m', juce::ModifierKeys::commandModifier, 0))
            return onMastering(), true;
        return juce::StandaloneFilterWindow::keyPressed (key);
    }

private:
    void showOptions()
    {
        juce::PopupMenu m;
        m.addItem (5, "Mastering... (Ctrl+M)");
        m.addSeparator();
        m.addItem (1, TRANS ("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem (2, TRANS ("Save current state..."));
        m.addItem (3, TRANS ("Load a saved state..."));
        m.addSeparator();
        m.addItem (4, TRANS ("Reset to default state"));
        m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (options),
                         [safe = juce::Component::SafePointer<VelmorMainWindow> (this)] (int result)
                         {
                             if (safe == nullptr || result == 0)
                                 return;
                             if (result == 5)
                                 safe->onMastering();
                             else
                                 safe->handleMenuResult (result);
                         });
    }

    juce::TextButton options { "Options" };
    std::function<void()> onMastering;
};
#endif

class VelmorStandaloneApp : public juce::JUCEApplication
{
public:
    VelmorStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
       #if JUCE_WINDOWS
        options.folderName = "Velmor"; // %APPDATA%\Velmor\Velmor.settings
       #else
        options.folderName = "~/.config";
       #endif
        settings.setStorageParameters (options);
        settingsFolder = options;
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Desktops that publish no scale of their own (a bare X server) can be given one.
        if (const auto scale = juce::SystemStats::getEnvironmentVariable ("VELMOR_UI_SCALE", {}).getDoubleValue(); scale >= 0.5 && scale <= 4.0)
            juce::Desktop::getInstance().setGlobalScaleFactor ((float) scale);

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
       #if VELMOR_MASTERING_WINDOW
        window = std::make_unique<VelmorMainWindow> (getApplicationName(), background, settings.getUserSettings(),
                                                     [this] { openMastering ({}); });
       #else
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, settings.getUserSettings(),
                                                                 false, juce::String(), nullptr,
                                                                 juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
       #endif
        window->setVisible (true);

       #if VELMOR_MASTERING_WINDOW
        // `velmor --master FILE...`, and files handed over by the desktop ("Open with").
        juce::StringArray files;
        bool master = false;
        bool optionsEnded = false;
        for (const auto& arg : getCommandLineParameterArray())
        {
            if (! optionsEnded && arg == "--master")
                master = true;
            else if (! optionsEnded && arg == "--")
                optionsEnded = true;
            else if (optionsEnded || ! arg.startsWith ("-"))
                files.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg).getFullPathName());
        }
        if (master || ! files.isEmpty())
            openMastering (files);
       #endif

        quitOnSignal = std::make_unique<QuitOnSignal> ([this] { systemRequestedQuit(); });
    }

    void shutdown() override
    {
        quitOnSignal = nullptr;
       #if VELMOR_MASTERING_WINDOW
        mastering = nullptr;  // cancels a run and waits for it: nothing half-written is left
       #endif
        window = nullptr; // closes the audio device and writes its setup into the settings
        settings.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
        {
            window->pluginHolder->savePluginState();
            window->pluginHolder->saveAudioDeviceState();
        }

        // On disk at once: when the session ends, Windows may end the process soon after asking.
        settings.saveIfNeeded();

        // Open dialogs close first; then ask again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
   #if VELMOR_MASTERING_WINDOW
    void openMastering (const juce::StringArray& files)
    {
        if (mastering == nullptr)
            mastering = std::make_unique<MasteringWindow> ([this] { return chainNow(); }, settingsFolder);
        mastering->addFiles (files);
        mastering->setVisible (true);
        mastering->toFront (true);
    }

    // The plug-in's chain as it is now: what you hear is what is rendered.
    ChainSettings chainNow() const
    {
        auto* processor = window != nullptr ? window->getAudioProcessor() : nullptr;
        return processor != nullptr ? chainOf (*processor) : ChainSettings();
    }

    std::unique_ptr<MasteringWindow> mastering;
   #endif
    juce::PropertiesFile::Options settingsFolder;
    juce::ApplicationProperties settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<QuitOnSignal> quitOnSignal;
};

START_JUCE_APPLICATION (VelmorStandaloneApp)
