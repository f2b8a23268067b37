#include "editor/PluginEditor.h"

#include "editor/FetchImage.h"

// The four switches in the order the face draws them. The constructor, the layout and the
// rendering all read their places from here.
std::array<SwitchSlot, 4> VelmorAudioProcessorEditor::switchTable()
{
    return { {
        { "dbEnable", enableButton, enableLookAndFeel, images::enableSprite, { 12, 10 } },
        { "dbTurbo", turboButton, turboLookAndFeel, images::turboSprite, { 72, 492 } },
        { "dbSafe", safeButton, safeLookAndFeel, images::safeSprite, { 256, 515 } },
        { "dbMonitor", monitorButton, monitorLookAndFeel, images::monitorSprite, { 0, 515 } },
    } };
}

juce::Rectangle<int> SwitchSlot::bounds() const
{
    const auto image = fetchImage (sprite);
    return { topLeft.x, topLeft.y, image.getWidth(), image.getHeight() / 2 };
}
