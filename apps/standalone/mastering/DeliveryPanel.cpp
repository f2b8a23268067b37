/*
 * Builds the delivery panel as a column of labelled rows and converts between its controls and a
 * MasteringSettings. The constructor registers each control through addRow, which keeps the label,
 * an optional side control and the option name used to match field problems. resized and
 * showProblems walk those rows in the same order. setSettings fills every control with
 * notifications off while the filling flag is set, and settings() reads the controls back by index
 * into the parallel string tables. Every edit goes through changed(), which may drop the preset to
 * custom, refreshes enablement and the name example, then calls onChange.
 */
#include "DeliveryPanel.h"

#include "DeliveryPresets.h"

namespace
{
// Each table pairs index by index with the items the constructor adds: item id i+1 and item index
// i stand for formats[i], bitChoices[i] or ditherChoices[i].
const char* const formats[] = { "wav", "flac", "mp3", "ogg", "opus" };
const char* const formatNames[] = { "WAV", "FLAC", "MP3", "Ogg Vorbis", "Opus" };
const char* const bitChoices[] = { "16", "24", "32" };
const char* const ditherChoices[] = { "", "off", "tpdf", "shaped" };
// The names shown in the dither box, in the same order as ditherChoices.
const char* const ditherNames[] = { "default (TPDF on 16 bits, none on 24)", "off", "TPDF", "shaped (44.1/48 kHz)" };
// Row height in pixels, shared by resized and idealHeight.
constexpr int rowHeight = 28;
} // namespace

DeliveryPanel::DeliveryPanel()
{
    // settings() reads any id other than 2 as finding the level, including nothing selected.
    levelMode.addItem ("Find the Level for the target", 1);
    levelMode.addItem ("The plug-in's Level, as you hear it", 2);
    levelMode.setTooltip ("Turbo and Safe are always the plug-in's, as they are set when Master is pressed");
    // No option is given, so a field problem can never mark this row.
    addRow ("Level", levelMode, nullptr);

    // Ids start at 1 because a combo box keeps 0 for nothing selected. The walk stops at the null
    // name, so an item's index equals the preset's position in the list, which setSettings relies
    // on.
    int id = 1;
    for (const auto* p = deliveryPresets(); p->name != nullptr; ++p)
        preset.addItem (p->name, id++);
    // A selected index of -1 is how the panel marks custom settings.
    preset.setTextWhenNothingSelected ("custom");
    addRow ("Preset", preset, "--preset");

    setupEditor (target, "-16", "Integrated loudness to reach, -70 to 0 LUFS");
    addRow ("Target LUFS", target, "--target-lufs");
    setupEditor (ceiling, "none", "True-peak ceiling after the maximiser, -20 to 0 dBTP; empty: none");
    addRow ("Ceiling dBTP", ceiling, "--ceiling");

    // The loop bound of 5 must match the lengths of formats and formatNames.
    for (int i = 0; i < 5; ++i)
        format.addItem (formatNames[i], i + 1);
    addRow ("Format", format, "--format");
    bits.addItem ("16 bits", 1);
    bits.addItem ("24 bits", 2);
    bits.addItem ("32 bits float (WAV)", 3);
    addRow ("Bits", bits, "--bits");
    setupEditor (rate, "as the input", "Output sample rate, 8000 to 192000 Hz; empty: the input's");
    addRow ("Rate Hz", rate, "--rate");
    for (int i = 0; i < 4; ++i)
        dither.addItem (ditherNames[i], i + 1);
    addRow ("Dither", dither, "--dither");

    // The label is empty: album is the control and gapless its side control, which resized gives
    // half the width. The title falls back to the control's component name.
    addRow ("", album, "--album", &gapless);

    setupEditor (folder, "beside each input", "Folder for the outputs, made if missing; empty: beside each input");
    chooseFolder.setTooltip ("Choose the output folder");
    // The chooser is a member so it stays alive while the asynchronous dialog is open.
    chooseFolder.onClick = [this]
    {
        chooser = std::make_unique<juce::FileChooser> ("Output folder", juce::File (folder.getText()));
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = juce::Component::SafePointer<DeliveryPanel> (this)] (const juce::FileChooser& fc)
                              {
                                  // The SafePointer goes null if the panel was deleted before the
                                  // dialog closed. A dismissed dialog gives an empty File, and the
                                  // folder is left as it was.
                                  if (safe != nullptr && fc.getResult() != juce::File())
                                  {
                                      // setText(..., false) sends no text-change notification, so
                                      // changed() is called by hand.
                                      safe->folder.setText (fc.getResult().getFullPathName(), false);
                                      safe->changed();
                                  }
                              });
    };
    addRow ("Output folder", folder, "--output-dir", &chooseFolder);
    setupEditor (suffix, "", "Each output is named after its input with this ending, then the format's extension");
    // The key "suffix" is what field problems are matched against. The example label sits to the
    // right of the editor.
    addRow ("Name ending", suffix, "suffix", &nameExample);

    problems.setColour (juce::Label::textColourId, juce::Colour (0xffff7a7a));
    problems.setJustificationType (juce::Justification::topLeft);
    problems.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (problems);

    // The callbacks are bound only after every row exists, because changed() reads all the
    // controls.
    preset.onChange = [this] { presetChosen(); };
    for (auto* c : { &levelMode, &format, &bits, &dither })
        c->onChange = [this] { changed(); };
    for (auto* b : { &album, &gapless })
        b->onClick = [this] { changed(); };
    for (auto* e : { &target, &ceiling, &rate, &folder, &suffix })
        e->onTextChange = [this] { changed(); };
}

// Shared setup for each text editor row.
void DeliveryPanel::setupEditor (juce::TextEditor& e, const juce::String& placeholder, const juce::String& tooltip)
{
    e.setTextToShowWhenEmpty (placeholder, juce::Colours::grey);
    e.setTooltip (tooltip);
    // Enter belongs to the window's default button, Master.
    e.setEscapeAndReturnKeysConsumed (false);
    // Focusing selects the whole text, so typing replaces the old value.
    e.setSelectAllWhenFocused (true);
}

// Rows keep the order they were added in. resized lays them out top to bottom in that order, and
// showProblems lists its messages in it.
void DeliveryPanel::addRow (const juce::String& name, juce::Component& control, const char* option, juce::Component* extra)
{
    // Each Row is held by pointer, so its attached label keeps a fixed address while the vector
    // grows.
    auto row = std::make_unique<Row>();
    row->label.setText (name, juce::dontSendNotification);
    row->label.attachToComponent (&control, true);
    row->label.setJustificationType (juce::Justification::centredRight);
    row->control = &control;
    row->extra = extra;
    row->option = option;
    // Sets the accessible title: the row name, or the control's own name when the row has none.
    control.setTitle (name.isEmpty() ? control.getName() : name);
    addAndMakeVisible (control);
    if (extra != nullptr)
        addAndMakeVisible (extra);
    rows.push_back (std::move (row));
}

// While filling is set, presetChosen and changed return at once. A preset name not in the list
// gives index -1, which is custom. A format, bits or dither value that matches no table entry
// leaves that box as it was.
void DeliveryPanel::setSettings (const MasteringSettings& s)
{
    filling = true;
    levelMode.setSelectedId (s.findLevel ? 1 : 2, juce::dontSendNotification);
    int presetIndex = -1, i = 0;
    for (const auto* p = deliveryPresets(); p->name != nullptr; ++p, ++i)
        if (s.preset == p->name)
            presetIndex = i;
    preset.setSelectedItemIndex (presetIndex, juce::dontSendNotification);
    target.setText (s.target, false);
    ceiling.setText (s.ceiling, false);
    for (int f = 0; f < 5; ++f)
        if (s.format == formats[f])
            format.setSelectedItemIndex (f, juce::dontSendNotification);
    for (int b = 0; b < 3; ++b)
        if (s.bits == bitChoices[b])
            bits.setSelectedItemIndex (b, juce::dontSendNotification);
    rate.setText (s.rate, false);
    for (int d = 0; d < 4; ++d)
        if (s.dither == ditherChoices[d])
            dither.setSelectedItemIndex (d, juce::dontSendNotification);
    album.setToggleState (s.album, juce::dontSendNotification);
    gapless.setToggleState (s.gapless, juce::dontSendNotification);
    folder.setText (s.outputFolder, false);
    suffix.setText (s.suffix, false);
    filling = false;
    // Enablement and the example are refreshed once, after all the controls hold the new values.
    updateEnablement();
    updateNameExample();
}

// A box with nothing selected reads as its first table entry through jmax. For example, format
// index -1 gives formats[0], "wav".
MasteringSettings DeliveryPanel::settings() const
{
    MasteringSettings s;
    s.findLevel = levelMode.getSelectedId() != 2;
    // The preset text is taken only while an item is selected; otherwise the preset is empty.
    s.preset = preset.getSelectedItemIndex() >= 0 ? preset.getText() : juce::String();
    s.target = target.getText();
    s.ceiling = ceiling.getText();
    s.format = formats[juce::jmax (0, format.getSelectedItemIndex())];
    s.bits = bitChoices[juce::jmax (0, bits.getSelectedItemIndex())];
    s.rate = rate.getText();
    s.dither = ditherChoices[juce::jmax (0, dither.getSelectedItemIndex())];
    s.album = album.getToggleState();
    s.gapless = gapless.getToggleState();
    s.outputFolder = folder.getText();
    s.suffix = suffix.getText();
    return s;
}

// Applies the chosen preset on top of the current values and refills the panel. It is ignored
// while setSettings is filling.
void DeliveryPanel::presetChosen()
{
    if (filling)
        return;
    auto s = settings();
    s.applyPreset (preset.getText().toStdString());
    setSettings (s);
    changed();
}

// Ignored while filling; otherwise this is the one path every edit takes to reach onChange.
void DeliveryPanel::changed()
{
    if (filling)
        return;
    // A value typed over the preset's makes the settings custom.
    if (const auto* p = findDeliveryPreset (preset.getText().toStdString()))
    {
        // Applying the selected preset to a copy of the current values shows what the preset sets.
        // Any difference in target, ceiling, rate or level mode means the user typed over it; bits
        // count only when the preset's bits are nonzero. For example, if the preset sets the
        // target to -14 and -16 is typed, the preset drops to index -1.
        auto fromPreset = settings();
        fromPreset.applyPreset (p->name);
        const auto now = settings();
        if (fromPreset.target != now.target || fromPreset.ceiling != now.ceiling || fromPreset.rate != now.rate
            || (fromPreset.findLevel != now.findLevel) || (p->bits != 0 && fromPreset.bits != now.bits))
            preset.setSelectedItemIndex (-1, juce::dontSendNotification);
    }
    updateEnablement();
    updateNameExample();
    if (onChange)
        onChange();
}

// The target is editable only when finding the level and while the panel is enabled. Bits are
// disabled for any format other than wav or flac. Dither is disabled for those formats too, and
// also at 32 bits; mp3, for example, disables both.
void DeliveryPanel::updateEnablement()
{
    const auto s = settings();
    const bool lossy = s.format != "wav" && s.format != "flac";
    target.setEnabled (isEnabled() && s.findLevel);
    bits.setEnabled (! lossy);
    dither.setEnabled (! lossy && s.bits != "32");
    const auto* p = findDeliveryPreset (s.preset.toStdString());
    // The tooltip gives the selected preset's source, or the custom text when none is selected.
    preset.setTooltip (p != nullptr ? juce::String (p->source) : juce::String ("Your own settings; choose a preset to fill them from it"));
}

// Shows the output name for an input called "mix". For example, suffix "_master" with flac gives
// "mix_master.flac".
void DeliveryPanel::updateNameExample()
{
    const auto s = settings();
    nameExample.setText ("mix" + s.suffix + "." + s.format, juce::dontSendNotification);
    nameExample.setColour (juce::Label::textColourId, juce::Colours::grey);
}

// Each row whose option is a key in fields gets a red label, and a red outline too if it is a text
// editor. The messages follow row order, then the combination problem, one per line. With empty
// fields and an empty whole, every mark is cleared.
void DeliveryPanel::showProblems (const FieldProblems& fields, const juce::String& whole)
{
    juce::StringArray lines;
    for (auto& row : rows)
    {
        const bool bad = row->option != nullptr && fields.count (row->option) > 0;
        if (auto* e = dynamic_cast<juce::TextEditor*> (row->control))
        {
            e->setColour (juce::TextEditor::outlineColourId, bad ? juce::Colour (0xffff5050) : juce::Colour (0x66ffffff));
            e->repaint();
        }
        row->label.setColour (juce::Label::textColourId, bad ? juce::Colour (0xffff7a7a) : juce::Colours::white);
        if (bad)
            lines.add (fields.at (row->option));
    }
    if (whole.isNotEmpty())
        lines.add (whole);
    problems.setText (lines.joinIntoString ("\n"), juce::dontSendNotification);
}

// Enabling turns every control on, then updateEnablement switches the format-dependent ones back
// off as needed. Disabling needs no second pass.
void DeliveryPanel::setEditable (bool canEdit)
{
    for (auto& row : rows)
    {
        row->control->setEnabled (canEdit);
        if (row->extra != nullptr)
            row->extra->setEnabled (canEdit);
    }
    if (canEdit)
        updateEnablement();
}

int DeliveryPanel::idealHeight() const
{
    // One row height per row plus 40 for the problems label. The 11 rows give 11 × 28 + 40 = 348.
    return (int) rows.size() * rowHeight + 40;
}

void DeliveryPanel::resized()
{
    auto area = getLocalBounds();
    const int labelWidth = 110;
    for (auto& row : rows)
    {
        // Leaves 3 px of space above and below each control.
        auto line = area.removeFromTop (rowHeight).reduced (0, 3);
        line.removeFromLeft (labelWidth);
        if (row->extra != nullptr)
        {
            // A toggle side control takes half the line. Any other takes at most 150 px or a
            // third: a 330 px line gives Choose... 110 px.
            const bool half = dynamic_cast<juce::ToggleButton*> (row->extra) != nullptr;
            row->extra->setBounds (line.removeFromRight (half ? line.getWidth() / 2 : juce::jmin (150, line.getWidth() / 3)));
            line.removeFromRight (6);
        }
        row->control->setBounds (line);
    }
    // The problems label fills everything below the rows.
    area.removeFromTop (4);
    problems.setBounds (area);
}
