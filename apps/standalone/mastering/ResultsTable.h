#pragma once

#include "AlbumRender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A finished run, a row per file: its loudness and true peak before and after, the way the
// target was reached, and the output, or why the file was not rendered. Selecting a row
// shows its picture (onSelect).
class ResultsTable : public juce::Component, private juce::TableListBoxModel
{
public:
    ResultsTable();

    struct Row
    {
        juce::String input;
        bool rendered = false;
        RenderOutcome outcome;
        juce::String message;  // the error, or "skipped"
    };
    void setRows (std::vector<Row>);
    void clear() { setRows ({}); }
    const std::vector<Row>& rowsShown() const { return rows; }

    std::function<void (int)> onSelect;  // a row's index, -1 for none

    void selectRow (int row) { table.selectRow (row); }
    int selectedRow() const { return table.getSelectedRow(); }

    void resized() override { table.setBounds (getLocalBounds()); }

private:
    int getNumRows() override { return (int) rows.size(); }
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int row) override;
    juce::String getCellTooltip (int row, int column) override;
    juce::String cellText (int row, int column) const;

    // Enter is left to the window's default button.
    struct Table : public juce::TableListBox
    {
        using juce::TableListBox::TableListBox;
        bool keyPressed (const juce::KeyPress& key) override
        {
            return ! key.isKeyCode (juce::KeyPress::returnKey) && juce::TableListBox::keyPressed (key);
        }
        bool keyStateChanged (bool isKeyDown) override
        {
            return ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey) && juce::TableListBox::keyStateChanged (isKeyDown);
        }
    };
    Table table { "Results", this };
    std::vector<Row> rows;
};

// The way a render reached its target, in words ("maximised to the target", "turned down").
juce::String describeWay (const RenderOutcome&);
