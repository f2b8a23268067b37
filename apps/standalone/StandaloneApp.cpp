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

#include <memory>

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
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, settings.getUserSettings(),
                                                                 false, juce::String(), nullptr,
                                                                 juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        window->setVisible (true);

        quitOnSignal = std::make_unique<QuitOnSignal> ([this] { systemRequestedQuit(); });
    }

    void shutdown() override
    {
        quitOnSignal = nullptr;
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
    juce::ApplicationProperties settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<QuitOnSignal> quitOnSignal;
};

START_JUCE_APPLICATION (VelmorStandaloneApp)
