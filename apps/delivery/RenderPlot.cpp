/*
 * Draws a finished render's picture as three stacked panels over one time axis: the waveform
 * envelope before and after, short-term loudness before and after with reference lines, and gain
 * reduction from the chain and the ceiling stage. A caption sits above them, and a legend strip
 * sits above each panel. paintRenderPlot sizes the panels from the width and height it is given
 * and derives each panel's value range from the PlotData columns. It maps values to pixels through
 * Panel. legendsOf builds the legend entries once, so the painted legends and the plain-text list
 * from renderPlotLegends name the same things. drawRenderPlot paints at renderPlotWidth by
 * renderPlotHeight into a software RGB image and encodes it as PNG into the caller's memory block.
 */
#include "RenderPlot.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <cmath>
#include <mutex>

namespace
{
const juce::Colour background (0xffffffff), ink (0xff202020), grid (0xffe4e4e4);
const juce::Colour beforeColour (0xffa0a0a8), afterColour (0xff1f6fd0), gainColour (0xffd06a10),
                   chainColour (0xff6a4fc0), overColour (0xffd01f2f), targetColour (0xff2a9d3a),
                   trackColour (0xffb0307a);

// Maps a value range onto a rectangle's height: `top` lands on the upper edge and `bottom` on the
// lower, whichever of the two is larger.
struct Panel
{
    juce::Rectangle<float> area;
    double top, bottom;  // values at the upper and lower edge

    // Values past an edge are drawn on it.
    float y (double v) const
    {
        // The value is clamped to the range in either order first. Example with top 1.1 and bottom
        // -1.1: v = 0 gives t = 0.5, the panel's middle, and v = 2 is clamped to 1.1, giving t =
        // 0, the upper edge.
        const double t = (top - std::clamp (v, std::min (top, bottom), std::max (top, bottom))) / (top - bottom);
        return area.getY() + (float) t * area.getHeight();
    }
};

juce::Font font (float height, bool bold = false)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

// A "nice" step for about `count` ticks over `span`.
double niceStep (double span, int count)
{
    // Picks the smallest of 1, 2, 5 or 10 times the power of ten below `raw` that covers it.
    // Example: span 10 over 6 ticks gives raw 1.67 and p = 1, so the step is 2.
    const double raw = span / count;
    const double p = std::pow (10.0, std::floor (std::log10 (raw)));
    for (double m : { 1.0, 2.0, 5.0, 10.0 })
        if (raw <= m * p)
            return m * p;
    return 10.0 * p;
}

void drawFrame (juce::Graphics& g, const Panel& p, const juce::String& yLabel, double step, int decimals, float textScale)
{
    g.setColour (grid);
    const double lo = std::min (p.top, p.bottom), hi = std::max (p.top, p.bottom);
    g.setFont (font (13.0f * textScale));
    // Starts at the first multiple of `step` at or above `lo`. The small tolerances keep a bound
    // that already lies on a multiple from being skipped through floating-point rounding.
    for (double v = std::ceil (lo / step - 1e-9) * step; v <= hi + step * 1e-6; v += step)
    {
        const float y = p.y (v);
        g.setColour (grid);
        g.drawHorizontalLine ((int) y, p.area.getX(), p.area.getRight());
        g.setColour (ink);
        // A tick that lands a hair off zero after repeated additions prints as 0, so no tiny
        // signed value shows.
        g.drawText (juce::String (std::fabs (v) < step * 1e-6 ? 0.0 : v, decimals),
                    juce::Rectangle<float> (p.area.getX() - 58.0f, y - 8.0f, 52.0f, 16.0f), juce::Justification::centredRight);
    }
    g.setColour (ink);
    g.drawRect (p.area, 1.0f);

    // Vertical axis title, turned a quarter.
    juce::Graphics::ScopedSaveState s (g);
    g.setFont (font (14.0f * textScale));
    // The title's centre sits 80 px left of the panel, beyond the 58 px tick labels, and the
    // rotation turns the drawing about that point.
    const float cx = p.area.getX() - 80.0f, cy = p.area.getCentreY();
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, cx, cy));
    // No longer than the panel is tall, so the titles of short panels (a window's) keep apart.
    const float length = std::min (300.0f, p.area.getHeight());
    // The rectangle is laid out horizontally around (cx, cy) and appears vertical after the
    // transform. There is one line at most, and long titles may be squeezed to 60 % width before
    // being cut.
    g.drawFittedText (yLabel, juce::Rectangle<float> (cx - length / 2.0f, cy - 9.0f, length, 18.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.6f);
}

// An entry of a panel's legend, its swatch drawn as the thing itself is.
struct LegendItem
{
    enum class Swatch { line, dashes, dots, area, mark };
    juce::String text;
    juce::Colour colour;
    Swatch swatch = Swatch::line;
};

// Draws each swatch 16 to 18 px wide from `x`, centred on `y`, in the same style its legend
// entry's curve is drawn with.
void drawSwatch (juce::Graphics& g, const LegendItem& item, float x, float y)
{
    g.setColour (item.colour);
    switch (item.swatch)
    {
        case LegendItem::Swatch::line: g.fillRect (x, y - 2.0f, 16.0f, 4.0f); break;
        case LegendItem::Swatch::dashes:
        case LegendItem::Swatch::dots:
        {
            const float dashes[] = { 5.0f, 3.0f }, dots[] = { 2.0f, 3.0f };
            g.drawDashedLine ({ x, y, x + 18.0f, y }, item.swatch == LegendItem::Swatch::dots ? dots : dashes, 2, 2.0f);
            break;
        }
        case LegendItem::Swatch::area:
            g.setColour (item.colour.withAlpha (0.3f));
            g.fillRect (x, y - 5.0f, 16.0f, 10.0f);
            g.setColour (item.colour);
            g.fillRect (x, y - 5.0f, 16.0f, 2.0f);
            break;
        case LegendItem::Swatch::mark:
        {
            juce::Path tri;
            tri.addTriangle (x + 3.0f, y - 4.0f, x + 13.0f, y - 4.0f, x + 8.0f, y + 5.0f);
            g.fillPath (tri);
            break;
        }
    }
}

// Right-aligned in the strip above the panel, in a smaller type when it would not fit.
void drawLegend (juce::Graphics& g, const Panel& p, const std::vector<LegendItem>& items, float textScale)
{
    // `widthAt` counts 36 px per entry, which matches the layout below: 26 px of swatch and
    // padding plus a 10 px gap. The font shrinks in half points, down to 9, until all entries fit.
    const float available = p.area.getWidth() - 10.0f;
    float size = 13.0f * textScale;
    auto widthAt = [&] (float h)
    {
        const auto f = font (h);
        float w = 0.0f;
        for (const auto& it : items)
            w += f.getStringWidthFloat (it.text) + 36.0f;
        return w;
    };
    while (size > 9.0f && widthAt (size) > available)
        size -= 0.5f;
    g.setFont (font (size));
    float x = p.area.getRight();
    const float y = p.area.getY() - 18.0f;
    // Entries are placed from the right edge leftwards in reverse, so they read in their given
    // order and the last one ends at the panel's right edge.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        const float w = g.getCurrentFont().getStringWidthFloat (it->text) + 26.0f;
        x -= w;
        drawSwatch (g, *it, x, y + 7.0f);
        g.setColour (ink);
        g.drawText (it->text, juce::Rectangle<float> (x + 22.0f, y - 1.0f, w - 22.0f, 16.0f), juce::Justification::centredLeft);
        x -= 10.0f;
    }
}

// Puts one point at each column's centre. A column for which `has` is false ends the current
// subpath, so gaps show as breaks. An empty `has` draws every column.
juce::Path curve (const std::vector<PlotData::Column>& cols, const Panel& p, const std::function<float (const PlotData::Column&)>& value,
                  const std::function<bool (const PlotData::Column&)>& has)
{
    juce::Path path;
    bool drawing = false;
    const float w = p.area.getWidth() / (float) cols.size();
    for (size_t i = 0; i < cols.size(); ++i)
    {
        if (has && ! has (cols[i]))
        {
            drawing = false;
            continue;
        }
        const float v = value (cols[i]);
        const float x = p.area.getX() + ((float) i + 0.5f) * w;
        if (drawing)
            path.lineTo (x, p.y (v));
        else
            path.startNewSubPath (x, p.y (v));
        drawing = true;
    }
    return path;
}

// A short-term reading at or below -999 counts as no reading for that side.
bool loud (const PlotData::Column& c, bool after) { return (after ? c.shortTermAfter : c.shortTermBefore) > -999.0f; }

// The lower edge of the loudness axis from the music itself: per side, the short-term readings
// within 20 LU of the side's loudness (as the loudness range gates them, so a long fade or
// silence does not count), less their quietest 5 %, and a margin under that.
float musicFloor (const std::vector<PlotData::Column>& cols)
{
    // Stays at 1000 when neither side has usable readings. The caller takes the smaller of this
    // and a bound under the loudest reading, so that case falls back on the other bound.
    float floor = 1000.0f;
    for (bool after : { false, true })
    {
        std::vector<float> v;
        double power = 0.0;
        for (const auto& c : cols)
            if (loud (c, after))
            {
                const float st = after ? c.shortTermAfter : c.shortTermBefore;
                v.push_back (st);
                power += std::pow (10.0, st / 10.0);
            }
        if (v.empty())
            continue;
        // The gate is the energy mean of the readings less 20 dB. Example: readings of -10 and -20
        // give powers 0.1 and 0.01, a mean of 0.055 (-12.6 dB), so the gate is -32.6.
        const double gate = 10.0 * std::log10 (power / (double) v.size()) - 20.0;
        v.erase (std::remove_if (v.begin(), v.end(), [gate] (float x) { return x < gate; }), v.end());
        if (v.empty())
            continue;
        // Finds the reading at the 5 % position without a full sort. With 101 readings that is
        // index 5.
        const auto nth = v.begin() + (std::ptrdiff_t) ((double) (v.size() - 1) * 0.05);
        std::nth_element (v.begin(), nth, v.end());
        // Sets the axis floor 5 dB under that reading, taking the lower of the two sides.
        floor = std::min (floor, *nth - 5.0f);
    }
    return floor;
}

// Runs of columns over the level, with gaps narrower than `gap` columns bridged: one mark a run.
std::vector<std::pair<size_t, size_t>> overRuns (const std::vector<PlotData::Column>& cols, double level, size_t gap)
{
    // The gap is measured from the last over column already in the run. Example with a gap of 3:
    // overs at columns 10, 12 and 20 give the runs {10, 12} and {20, 20}.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].peak > level)
        {
            if (! runs.empty() && i - runs.back().second <= gap)
                runs.back().second = i;
            else
                runs.push_back ({ i, i });
        }
    return runs;
}
// The track's own line shows only against an album target and only when its loudness is finite.
bool showsTrack (const PlotCaption& c) { return c.albumTarget && std::isfinite (c.trackLufs); }

bool anyOver (const PlotData& data, const PlotCaption& caption)
{
    // Converts the ceiling to linear, for example -1 dBTP to about 0.891. This is done whether or
    // not there is a ceiling stage, matching the marks paintRenderPlot draws.
    const double level = std::pow (10.0, caption.ceilingDb / 20.0);
    return std::any_of (data.columns().begin(), data.columns().end(), [level] (const PlotData::Column& c) { return c.peak > level; });
}

juce::String signedDb (double v) { return (v >= 0.0 ? "+" : "") + juce::String (v, 1) + " dB"; }

// Each panel's legend, naming only what the panel draws.
std::array<std::vector<LegendItem>, 3> legendsOf (const PlotData& data, const PlotCaption& caption)
{
    // Holds one list per panel, in painting order: waveform, loudness, gain reduction.
    std::array<std::vector<LegendItem>, 3> l;
    l[0] = { { "before", beforeColour.darker (0.6f) }, { "after", afterColour } };
    if (caption.hasCeiling)
        l[0].push_back ({ "ceiling " + juce::String (caption.ceilingDb, 1) + " dBTP", overColour.withAlpha (0.6f), LegendItem::Swatch::dashes });
    // Uses the same test (peak above the ceiling's linear level) as overRuns, so this entry
    // appears exactly when at least one over mark is drawn.
    if (anyOver (data, caption))
        l[0].push_back ({ "true peak over " + juce::String (caption.ceilingDb, 1) + " dBTP" + (caption.hasCeiling ? " into the ceiling stage" : ""),
                          overColour, LegendItem::Swatch::mark });

    l[1] = { { "before", beforeColour }, { "after", afterColour } };
    const bool album = caption.albumTarget;
    if (caption.hasTarget)
    {
        juce::String text = (album ? "album target " : "target ") + juce::String (caption.targetLufs, 1) + " LUFS";
        // An album target with a known track count also gives the tracks' combined loudness. With
        // no count it gets no suffix.
        if (album && caption.albumTracks > 0)
            text += " (the " + juce::String (caption.albumTracks) + " tracks together: " + juce::String (caption.albumLufs, 2) + ")";
        else if (! album)
            text += " (integrated)";
        l[1].push_back ({ text, targetColour, LegendItem::Swatch::dashes });
    }
    if (showsTrack (caption))
        l[1].push_back ({ (caption.albumTracks > 0 ? "track " + juce::String (caption.albumTrack) + " of " + juce::String (caption.albumTracks) + " alone "
                                                   : juce::String ("this track "))
                              + juce::String (caption.trackLufs, 1) + " LUFS",
                          trackColour, LegendItem::Swatch::dots });

    if (data.hasChain())
        l[2].push_back ({ "maximiser chain, on its peaks (of its " + signedDb (caption.chainGainDb) + ")", chainColour, LegendItem::Swatch::area });
    if (caption.hasCeiling)
        l[2].push_back ({ "ceiling stage", gainColour });
    return l;
}
} // namespace

// Returns the same entries the painted legends show, per panel, as plain strings.
std::array<std::vector<std::string>, 3> renderPlotLegends (const PlotData& data, const PlotCaption& caption)
{
    std::array<std::vector<std::string>, 3> texts;
    const auto legends = legendsOf (data, caption);
    for (size_t p = 0; p < legends.size(); ++p)
        for (const auto& item : legends[p])
            texts[p].push_back (item.text.toStdString());
    return texts;
}

void paintRenderPlot (juce::Graphics& g, int width, int height, const PlotData& data, const PlotCaption& caption)
{
    const auto& cols = data.columns();
    // With no columns nothing is painted, not even the background.
    if (cols.empty())
        return;

    // The framework's typefaces share one FreeType face each, which two threads must not
    // use at once: pictures are drawn one at a time (a batch's files, a window's).
    static std::mutex drawing;
    // The lock is held for the whole paint, so a second caller waits until the first picture is
    // done.
    const std::lock_guard<std::mutex> oneAtATime (drawing);

    g.fillAll (background);

    // Type a little smaller in a smaller window, never below legible.
    const float ts = std::clamp (std::min ((float) width / (float) renderPlotWidth, (float) height / (float) renderPlotHeight), 0.8f, 1.0f);

    // Caption.
    g.setColour (ink);
    g.setFont (font (19.0f * ts, true));
    g.drawText (caption.title, 24, 10, width - 48, (int) (24 * ts), juce::Justification::centredLeft);
    g.setFont (font (14.0f * ts));
    g.drawText (caption.settings, 24, (int) (10 + 26 * ts), width - 48, 18, juce::Justification::centredLeft);
    g.drawText (caption.figures, 24, (int) (10 + 46 * ts), width - 48, 18, juce::Justification::centredLeft);

    // The 110 px left margin holds the tick labels (58 px) and the rotated axis title (centred 80
    // px left of the panels).
    const float left = 110.0f, right = (float) width - 24.0f;
    // The panels share what the caption, the legend strips between them and the time axis
    // below leave of the height.
    const float top = 10.0f + 94.0f * ts, gap = 32.0f, axis = 60.0f;
    // 666 is the sum of the nominal heights 266 + 232 + 168. The panels keep those proportions and
    // share whatever height is left, and a height too small gives zero-height panels rather than
    // negative ones.
    const float k = std::max (0.0f, ((float) height - top - 2.0f * gap - axis) / 666.0f);
    const float heights[] = { 266.0f * k, 232.0f * k, 168.0f * k };
    const float tops[] = { top, top + heights[0] + gap, top + heights[0] + heights[1] + 2.0f * gap };
    // The column width may be under a pixel when there are more columns than pixels.
    const float w = (right - left) / (float) cols.size();

    // 1. Waveform envelope, full scale = 1; taller when a side goes past full scale (a float
    // input above 0 dBFS), so its peaks show.
    double largest = 1.0;
    for (const auto& c : cols)
        for (float v : { c.minBefore, c.maxBefore, c.minAfter, c.maxAfter })
            if (std::isfinite (v))
                largest = std::max (largest, (double) std::fabs (v));
    // Example: a largest magnitude of 1.3 becomes 1.365, rounded up to 1.5 in steps of 0.5.
    // Without overs, 1.1 leaves a little room above full scale.
    const double waveTop = largest > 1.0 ? std::ceil (largest * 1.05 / 0.5) * 0.5 : 1.1;
    Panel wave { { left, tops[0], right - left, heights[0] }, waveTop, -waveTop };
    // Ticks fall every 0.5 until the range exceeds ±2. Past that, about 8 nice steps span the
    // whole height.
    drawFrame (g, wave, "amplitude (full scale = 1)", waveTop > 2.0 ? niceStep (2.0 * waveTop, 8) : 0.5, 1, ts);
    // The after envelope filled, the before one drawn over it as its outline: neither hides the
    // other, whichever is the larger (maximised, or turned down).
    g.setColour (afterColour.withAlpha (0.75f));
    for (size_t i = 0; i < cols.size(); ++i)
    {
        const auto& c = cols[i];
        const float x = left + (float) i * w;
        const float y0 = wave.y (c.maxAfter), y1 = wave.y (c.minAfter);
        // Each column is drawn at least 1 px wide and tall, so narrow columns and silence still
        // show.
        g.fillRect (x, y0, std::max (w, 1.0f), std::max (y1 - y0, 1.0f));
    }
    g.setColour (beforeColour.darker (0.8f));
    for (bool upper : { true, false })
        g.strokePath (curve (cols, wave, [upper] (const PlotData::Column& c) { return upper ? c.maxBefore : c.minBefore; }, {}),
                      juce::PathStrokeType (1.2f));
    const double overLevel = std::pow (10.0, caption.ceilingDb / 20.0);
    if (caption.hasCeiling)
    {
        g.setColour (overColour.withAlpha (0.6f));
        for (double s : { overLevel, -overLevel })
        {
            const float dashes[] = { 6.0f, 4.0f };
            g.drawDashedLine ({ left, wave.y (s), right, wave.y (s) }, dashes, 2, 1.0f);
        }
    }
    // Where the true peak went over: a band along the top for each stretch, and one mark on it,
    // so a stretch of overs reads as one and not as a row of marks.
    const auto runs = overRuns (cols, overLevel, (size_t) std::ceil (12.0f / w));
    g.setColour (overColour);
    for (const auto& [first, last] : runs)
    {
        const float x0 = left + (float) first * w, x1 = left + (float) (last + 1) * w;
        g.fillRect (x0, tops[0] + 1.0f, std::max (x1 - x0, 2.0f), 3.0f);
        const float x = (x0 + x1) * 0.5f;
        juce::Path tri;
        tri.addTriangle (x - 5.0f, tops[0] + 1.0f, x + 5.0f, tops[0] + 1.0f, x, tops[0] + 11.0f);
        g.fillPath (tri);
    }
    const auto legends = legendsOf (data, caption);
    drawLegend (g, wave, legends[0], ts);

    // 2. Short-term loudness, over the range the music takes: a fade-out or silence below it
    // runs along the lower edge.
    float lo = 0.0f, hi = -1000.0f;
    for (const auto& c : cols)
        for (float v : { c.shortTermBefore, c.shortTermAfter })
            if (v > -999.0f)
                hi = std::max (hi, v);
    // Without any readings the panel is centred on -20 LUFS, which rounds out to -25 to -15.
    if (hi < -999.0f)
        hi = lo = -20.0f;
    else
        lo = std::min (musicFloor (cols), hi - 10.0f);
    const bool showTrack = showsTrack (caption);
    // The reference lines are always in range.
    for (const auto& [shown, v] : { std::pair<bool, double> { caption.hasTarget, caption.targetLufs }, { showTrack, caption.trackLufs } })
        if (shown)
        {
            lo = std::min (lo, (float) v);
            hi = std::max (hi, (float) v);
        }
    // Adds a 2 LU margin and rounds outward to multiples of 5. Example: a hi of -8.3 gives an
    // upper edge of -5.
    const double stTop = std::ceil ((hi + 2.0) / 5.0) * 5.0, stBottom = std::floor ((lo - 2.0) / 5.0) * 5.0;
    Panel st { { left, tops[1], right - left, heights[1] }, stTop, stBottom };
    drawFrame (g, st, "short-term loudness (LUFS)", niceStep (stTop - stBottom, 6), 0, ts);
    g.setColour (beforeColour);
    g.strokePath (curve (cols, st, [] (const PlotData::Column& c) { return c.shortTermBefore; },
                         [] (const PlotData::Column& c) { return loud (c, false); }), juce::PathStrokeType (2.0f));
    g.setColour (afterColour);
    g.strokePath (curve (cols, st, [] (const PlotData::Column& c) { return c.shortTermAfter; },
                         [] (const PlotData::Column& c) { return loud (c, true); }), juce::PathStrokeType (2.0f));
    if (caption.hasTarget)
    {
        g.setColour (targetColour);
        const float dashes[] = { 8.0f, 5.0f };
        g.drawDashedLine ({ left, st.y (caption.targetLufs), right, st.y (caption.targetLufs) }, dashes, 2, 1.5f);
    }
    if (showTrack)
    {
        g.setColour (trackColour);
        const float dots[] = { 2.0f, 4.0f };
        g.drawDashedLine ({ left, st.y (caption.trackLufs), right, st.y (caption.trackLufs) }, dots, 2, 2.0f);
    }
    drawLegend (g, st, legends[1], ts);

    // 3. Gain reduction: the chain's (its output's peak short of its input's times the gain it
    // gives a quiet signal) under the ceiling stage's, the deepest in each column held over a
    // few pixels: dense music reads as the depth it was worked to, not as a comb of columns.
    const bool chain = data.hasChain();
    // Sets the number of neighbouring columns on each side whose deepest value a column takes,
    // covering about 3 px in all. Example: w = 0.25 gives 6 on each side, and w of 1.5 or more
    // gives 0 (no hold).
    const auto hold = (size_t) std::floor (1.5f / w);
    // Takes the minimum (deepest) dB over each column's window. On the chain side, columns the
    // chain did not measure are skipped, and a column whose whole window is unmeasured stays NaN,
    // which `trace` draws as a break.
    const auto held = [&] (const std::function<float (const PlotData::Column&)>& db, bool chainSide)
    {
        std::vector<float> v (cols.size(), std::numeric_limits<float>::quiet_NaN());
        for (size_t i = 0; i < cols.size(); ++i)
            for (size_t j = i > hold ? i - hold : 0; j <= i + hold && j < cols.size(); ++j)
                if (! chainSide || cols[j].chainMeasured)
                    v[i] = std::isnan (v[i]) ? db (cols[j]) : std::min (v[i], db (cols[j]));
        return v;
    };
    // Caps the chain's figure at 0 dB, so gain the chain adds above that never shows as reduction.
    const auto chainDb = chain ? held ([] (const PlotData::Column& c) { return std::min (c.chainDb, 0.0f); }, true) : std::vector<float>();
    // Floors the ceiling stage's linear gain at 1e-6 (-120 dB), so a zero gain still has a finite
    // dB value.
    const auto stageDb = caption.hasCeiling ? held ([] (const PlotData::Column& c) { return 20.0f * std::log10 (std::max (c.gain, 1e-6f)); }, false)
                                            : std::vector<float>();
    float deepest = 0.0f;
    for (const auto* v : { &chainDb, &stageDb })
        for (float x : *v)
            if (! std::isnan (x))
                deepest = std::min (deepest, x);
    // Rounds the deepest reduction down to whole dB, with at least 1 dB of range. Example: -3.4 dB
    // gives a lower edge of -4.
    const double grBottom = -std::max (1.0, std::ceil ((double) -deepest));
    Panel gr { { left, tops[2], right - left, heights[2] }, 0.0, grBottom };
    // Uses one decimal on the ticks while the range is under 3 dB.
    drawFrame (g, gr, "gain reduction (dB)", niceStep (-grBottom, 4), -grBottom < 3.0 ? 1 : 0, ts);
    // Stretches of readings as a line, or filled up to 0 dB.
    const auto trace = [&] (const std::vector<float>& v, bool filled)
    {
        juce::Path path;
        for (size_t i = 0; i < v.size();)
        {
            if (std::isnan (v[i]))
            {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < v.size() && ! std::isnan (v[j]))
                ++j;
            const auto x = [&] (size_t c) { return left + ((float) c + 0.5f) * w; };
            if (filled)
                path.startNewSubPath (x (i), gr.y (0.0));
            for (size_t c = i; c < j; ++c)
                if (filled || c > i)
                    path.lineTo (x (c), gr.y (v[c]));
                else
                    path.startNewSubPath (x (c), gr.y (v[c]));
            if (filled)
            {
                path.lineTo (x (j - 1), gr.y (0.0));
                path.closeSubPath();
            }
            i = j;
        }
        return path;
    };
    if (chain)
    {
        g.setColour (chainColour.withAlpha (0.3f));
        g.fillPath (trace (chainDb, true));
        g.setColour (chainColour);
        g.strokePath (trace (chainDb, false), juce::PathStrokeType (1.0f));
    }
    if (caption.hasCeiling)
    {
        g.setColour (gainColour);
        g.strokePath (trace (stageDb, false), juce::PathStrokeType (1.5f));
    }
    if (! chain && ! caption.hasCeiling)
    {
        g.setColour (ink.withAlpha (0.6f));
        g.setFont (font (14.0f * ts));
        g.drawText ("no gain reduction: the chain was not run and there is no ceiling stage", gr.area, juce::Justification::centred);
    }
    drawLegend (g, gr, legends[2], ts);

    // Time axis under the last panel.
    const double seconds = data.totalSeconds();
    // Aims for about one tick per 120 px of width, and at least 4 ticks.
    const double step = niceStep (seconds, std::max (4, (int) ((right - left) / 120.0f)));
    g.setFont (font (13.0f * ts));
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        // Places time linearly, so t = seconds lands on the right edge shared by all three panels.
        const float x = left + (float) (t / seconds) * (right - left);
        g.setColour (grid);
        for (const auto* p : { &wave, &st, &gr })
            g.drawVerticalLine ((int) x, p->area.getY() + 1.0f, p->area.getBottom() - 1.0f);
        g.setColour (ink);
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0), juce::Rectangle<float> (x - 30.0f, gr.area.getBottom() + 4.0f, 60.0f, 16.0f),
                    juce::Justification::centred);
    }
    g.setFont (font (14.0f * ts));
    g.drawText ("time (s)", juce::Rectangle<float> (left, gr.area.getBottom() + 22.0f, right - left, 18.0f), juce::Justification::centred);
}

// Returns an empty string on success, else a one-line reason. The PNG replaces the block's
// contents from its start.
std::string drawRenderPlot (const PlotData& data, const PlotCaption& caption, juce::MemoryBlock& png)
{
    if (data.columns().empty())
        return "nothing to plot";
    juce::Image image (juce::Image::RGB, renderPlotWidth, renderPlotHeight, true, juce::SoftwareImageType());
    {
        // The graphics context is scoped so it is gone before the image is encoded.
        juce::Graphics g (image);
        paintRenderPlot (g, renderPlotWidth, renderPlotHeight, data, caption);
    }
    juce::MemoryOutputStream stream (png, false);
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, stream))
        return "encoding the plot failed";
    // Flushing trims the block to the bytes actually written before it is handed back.
    stream.flush();
    return {};
}
