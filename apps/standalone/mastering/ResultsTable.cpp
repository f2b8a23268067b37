/*
 * Feeds a JUCE table with one row per file. The constructor builds the header once, and setRows
 * replaces the data and refreshes the table. The list box then pulls each cell through cellText,
 * which also supplies the tooltips. A row that was not rendered shows "-" everywhere except
 * Output, which holds its message in a warning colour. Selection changes are passed on to
 * onSelect.
 */
#include "ResultsTable.h"

#include <cmath>

namespace
{
// Column IDs start at 1 because JUCE's table header reserves 0. The four numeric columns are
// contiguous from lufsBefore to peakAfter, so paintCell can right-align them with a single range
// test.
enum Column { file = 1, lufsBefore, peakBefore, lufsAfter, peakAfter, way, output };

// Non-finite readings print as "-", and finite ones to one decimal: -14.04 gives "-14.0".
juce::String figure (double v)
{
    return std::isfinite (v) ? juce::String (v, 1) : juce::String ("-");
}
} // namespace

// The wording depends on the outcome's way and on whether the chain ran. "down" always reads as a
// cut and "up" without the chain as a plain raise. "up" with the chain names the extra gain only
// when gainDb is above 0, and any other way reports the Level as set.
juce::String describeWay (const RenderOutcome& o)
{
    if (o.way == "down")
        return "turned down, " + juce::String (o.gainDb, 1) + " dB, not maximised";
    if (o.way == "up" && ! o.chainRun)
        return "raised " + juce::String (o.gainDb, 1) + " dB, not maximised";
    if (o.way == "up" && o.gainDb > 0.0)
        return "Level " + juce::String (o.level, 3) + " and " + juce::String (o.gainDb, 1) + " dB into the ceiling";
    if (o.way == "up")
        return "Level " + juce::String (o.level, 3) + " found for the target";
    return "Level " + juce::String (o.level, 3) + " as set";
}

ResultsTable::ResultsTable()
{
    auto& h = table.getHeader();
    const int columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    h.addColumn ("File", file, 170, 60, -1, columnFlags);
    h.addColumn ("LUFS before", lufsBefore, 90, 50, -1, columnFlags);
    h.addColumn ("dBTP before", peakBefore, 90, 50, -1, columnFlags);
    h.addColumn ("LUFS after", lufsAfter, 85, 50, -1, columnFlags);
    h.addColumn ("dBTP after", peakAfter, 85, 50, -1, columnFlags);
    h.addColumn ("How", way, 230, 60, -1, columnFlags);
    h.addColumn ("Output", output, 320, 60, -1, columnFlags);
    table.setRowHeight (26);
    table.setHeaderHeight (26);
    table.setTitle ("Results");
    table.setWantsKeyboardFocus (true);
    addAndMakeVisible (table);
}

// updateContent makes the list box ask getNumRows again, and the repaint then redraws cells whose
// text changed.
void ResultsTable::setRows (std::vector<Row> newRows)
{
    rows = std::move (newRows);
    table.updateContent();
    table.repaint();
}

void ResultsTable::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    if (selected)
        g.fillAll (getLookAndFeel().findColour (juce::TextEditor::highlightColourId));
}

juce::String ResultsTable::cellText (int row, int column) const
{
    // An out-of-range row gives empty text rather than reading past the vector.
    if (row < 0 || row >= (int) rows.size())
        return {};
    const auto& r = rows[(size_t) row];
    if (column == file)
        return juce::File (r.input).getFileName();
    if (! r.rendered)
        return column == output ? r.message : juce::String ("-");
    const auto& o = r.outcome;
    switch (column)
    {
        case lufsBefore: return figure (o.before.integratedLufs);
        case peakBefore: return figure (o.before.truePeakDbtp);
        case lufsAfter:  return figure (o.after.integratedLufs);
        case peakAfter:  return figure (o.after.truePeakDbtp);
        case way:        return describeWay (o);
        case output:     return o.outputPath;
        default:         return {};
    }
}

void ResultsTable::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    // The index is checked before rows is read. Only the Output cell of a failed or skipped file
    // takes the warning colour.
    const bool failed = row < (int) rows.size() && ! rows[(size_t) row].rendered && column == output;
    g.setColour (failed ? juce::Colour (0xffff7a7a) : getLookAndFeel().findColour (juce::Label::textColourId));
    g.setFont (14.0f);
    const bool numeric = column >= lufsBefore && column <= peakAfter;
    g.drawText (cellText (row, column), 4, 0, width - 8, height,
                numeric ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
}

juce::String ResultsTable::getCellTooltip (int row, int column)
{
    return cellText (row, column);
}

void ResultsTable::selectedRowsChanged (int row)
{
    if (onSelect)
        onSelect (row);
}
