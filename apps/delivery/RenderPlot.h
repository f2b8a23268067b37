#pragma once

#include "PlotData.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>
#include <vector>

// Text and reference lines for the picture of a render.
struct PlotCaption
{
    std::string title;         // e.g. the input and output names
    std::string settings;      // one line
    std::string figures;       // one line: loudness and peaks before / after
    double ceilingDb = 0.0;    // overs are marked above this (0 dBTP without a ceiling stage)
    bool hasCeiling = false;
    double targetLufs = 0.0;
    bool hasTarget = false;
    // An album's track: the target is the album's (all tracks together), and the track's own
    // integrated loudness is drawn beside it, so a quieter track does not look like a miss.
    bool albumTarget = false;
    double trackLufs = 0.0;
    double albumLufs = 0.0;   // the album's tracks measured together, as rendered
    int albumTrack = 0, albumTracks = 0;  // this track's place in its album (from 1) and their number; 0: none
    // The gain the chain gives a quiet signal (the Level's drive, and Safe's or Turbo's share):
    // its gain reduction is what its output fell short of that.
    double chainGainDb = 0.0;
};

// Draws the render over time as a PNG's bytes: waveform envelope before and after,
// short-term loudness before and after, the gain reduction of the chain and of the
// ceiling stage, and marks where the true peak went over the ceiling (or 0 dBTP). Works without a
// display. Returns an empty string on success, else a one-line problem. The caller
// writes the file, so that it is put in place together with the render's output.
std::string drawRenderPlot (const PlotData&, const PlotCaption&, juce::MemoryBlock& png);

// The same picture painted into `g` over width x height (a window's area, or the PNG's): the
// panels share the height, the time axis the width. Nothing when there is nothing to plot.
void paintRenderPlot (juce::Graphics& g, int width, int height, const PlotData&, const PlotCaption&);

// The legend of each panel (waveform, loudness, gain reduction) as the picture writes it:
// only what the panel draws.
std::array<std::vector<std::string>, 3> renderPlotLegends (const PlotData&, const PlotCaption&);

constexpr int renderPlotWidth = 1400;
constexpr int renderPlotHeight = 900;
