#pragma once

#include "MasteringSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The sound and delivery settings of the mastering window: how the Level is chosen, a preset
// (velmor-render's, its source in the tooltip) that fills target, ceiling, rate and bits, the
// format and its precision, album and gapless, where the outputs go and how they are named.
// Values are typed as text and checked by velmor-render's own checks; a refused value is
// outlined and its message shown under the panel.
class DeliveryPanel : public juce::Component
{
    // A choice changed with Up and Down, its list opened with Space; Enter is left to the
    // window's default button.
    struct ChoiceBox : public juce::ComboBox
    {
        bool keyPressed (const juce::KeyPress& key) override
        {
            if (key.isKeyCode (juce::KeyPress::returnKey))
                return false;
            if (key == juce::KeyPress (juce::KeyPress::spaceKey))
                return showPopup(), true;
            return juce::ComboBox::keyPressed (key);
        }
    };

public:
    DeliveryPanel();

    void setSettings (const MasteringSettings&);
    MasteringSettings settings() const;

    // Outlines the fields named (by their option) and shows the messages; `whole` is a problem
    // of the combination. Nothing: all clear.
    void showProblems (const FieldProblems&, const juce::String& whole);

    void setEditable (bool);

    std::function<void()> onChange;

    void resized() override;
    int idealHeight() const;

private:
    struct Row
    {
        juce::Label label;
        juce::Component* control = nullptr;
        juce::Component* extra = nullptr;
        const char* option = nullptr;  // the field's option, for its problems
    };
    void addRow (const juce::String& name, juce::Component& control, const char* option, juce::Component* extra = nullptr);
    void setupEditor (juce::TextEditor&, const juce::String& placeholder, const juce::String& tooltip);
    void presetChosen();
    void updateEnablement();
    void updateNameExample();
    void changed();

    ChoiceBox levelMode, preset, format, bits, dither;
    juce::TextEditor target, ceiling, rate, folder, suffix;
    juce::ToggleButton album { "Album: one setting for all" }, gapless { "Gapless: one programme" };
    juce::TextButton chooseFolder { "Choose..." };
    juce::Label nameExample, problems;
    std::vector<std::unique_ptr<Row>> rows;
    std::unique_ptr<juce::FileChooser> chooser;
    bool filling = false;
};
