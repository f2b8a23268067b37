#include "RenderPlot.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
const juce::Colour background (0xffffffff), ink (0xff202020), grid (0xffe4e4e4);
const juce::Colour beforeColour (0xffa0a0a8), afterColour (0xff1f6fd0), gainColour (0xffd06a10),
                   overColour (0xffd01f2f), targetColour (0xff2a9d3a);

struct Panel
{
    juce::Rectangle<float> area;
    double top, bottom;  // values at the upper and lower edge

    float y (double v) const
    {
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
    const double raw = span / count;
    const double p = std::pow (10.0, std::floor (std::log10 (raw)));
    for (double m : { 1.0, 2.0, 5.0, 10.0 })
        if (raw <= m * p)
            return m * p;
    return 10.0 * p;
}

void drawFrame (juce::Graphics& g, const Panel& p, const juce::String& yLabel, double step, int decimals)
{
    g.setColour (grid);
    const double lo = std::min (p.top, p.bottom), hi = std::max (p.top, p.bottom);
    g.setFont (font (13.0f));
    for (double v = std::ceil (lo / step) * step; v <= hi + step * 1e-6; v += step)
    {
        const float y = p.y (v);
        g.setColour (grid);
        g.drawHorizontalLine ((int) y, p.area.getX(), p.area.getRight());
        g.setColour (ink);
        g.drawText (juce::String (v, decimals), juce::Rectangle<float> (p.area.getX() - 58.0f, y - 8.0f, 52.0f, 16.0f),
                    juce::Justification::centredRight);
    }
    g.setColour (ink);
    g.drawRect (p.area, 1.0f);

    // Vertical axis title, turned a quarter.
    juce::Graphics::ScopedSaveState s (g);
    g.setFont (font (14.0f));
    const float cx = p.area.getX() - 80.0f, cy = p.area.getCentreY();
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, cx, cy));
    g.drawText (yLabel, juce::Rectangle<float> (cx - 150.0f, cy - 9.0f, 300.0f, 18.0f), juce::Justification::centred);
}

void drawLegend (juce::Graphics& g, const Panel& p, const std::vector<std::pair<juce::String, juce::Colour>>& items)
{
    g.setFont (font (13.0f));
    // Right-aligned in the strip above the panel.
    float x = p.area.getRight();
    const float y = p.area.getY() - 20.0f;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        const float w = g.getCurrentFont().getStringWidthFloat (it->first) + 26.0f;
        x -= w;
        g.setColour (it->second);
        g.fillRect (x, y + 5.0f, 16.0f, 4.0f);
        g.setColour (ink);
        g.drawText (it->first, juce::Rectangle<float> (x + 20.0f, y - 1.0f, w - 20.0f, 16.0f), juce::Justification::centredLeft);
        x -= 10.0f;
    }
}

juce::Path curve (const std::vector<PlotData::Column>& cols, const Panel& p, float (*value) (const PlotData::Column&),
                  bool skipSilent)
{
    juce::Path path;
    bool drawing = false;
    const float w = p.area.getWidth() / (float) cols.size();
    for (size_t i = 0; i < cols.size(); ++i)
    {
        const float v = value (cols[i]);
        if (skipSilent && v <= -999.0f)
        {
            drawing = false;
            continue;
        }
        const float x = p.area.getX() + ((float) i + 0.5f) * w;
        if (drawing)
            path.lineTo (x, p.y (v));
        else
            path.startNewSubPath (x, p.y (v));
        drawing = true;
    }
    return path;
}
} // namespace

void paintRenderPlot (juce::Graphics& g, int width, int height, const PlotData& data, const PlotCaption& caption)
{
    const auto& cols = data.columns();
    if (cols.empty())
        return;

    // The framework's typefaces share one FreeType face each, which two threads must not
    // use at once: pictures are drawn one at a time (a batch's files, a window's).
    static std::mutex drawing;
    const std::lock_guard<std::mutex> oneAtATime (drawing);

    g.fillAll (background);

    // Caption.
    g.setColour (ink);
    g.setFont (font (19.0f, true));
    g.drawText (caption.title, 24, 10, width - 48, 24, juce::Justification::centredLeft);
    g.setFont (font (14.0f));
    g.drawText (caption.settings, 24, 36, width - 48, 18, juce::Justification::centredLeft);
    g.drawText (caption.figures, 24, 56, width - 48, 18, juce::Justification::centredLeft);

    const float left = 110.0f, right = (float) width - 24.0f;
    // The panels share what the caption above and the time axis below leave of the height.
    const float k = (float) (height - 164) / 736.0f;
    const float tops[] = { 104.0f, 104.0f + 298.0f * k, 104.0f + 568.0f * k }, heights[] = { 266.0f * k, 232.0f * k, 168.0f * k };
    const float w = (right - left) / (float) cols.size();

    // 1. Waveform envelope, full scale = 1; taller when a side goes past full scale (a float
    // input above 0 dBFS), so its peaks show.
    double largest = 1.0;
    for (const auto& c : cols)
        for (float v : { c.minBefore, c.maxBefore, c.minAfter, c.maxAfter })
            if (std::isfinite (v))
                largest = std::max (largest, (double) std::fabs (v));
    const double waveTop = largest > 1.0 ? std::ceil (largest * 1.05 / 0.5) * 0.5 : 1.1;
    Panel wave { { left, tops[0], right - left, heights[0] }, waveTop, -waveTop };
    drawFrame (g, wave, "amplitude (full scale = 1)", waveTop > 2.0 ? niceStep (2.0 * waveTop, 8) : 0.5, 1);
    // The after envelope filled, the before one drawn over it as its outline: neither hides the
    // other, whichever is the larger (maximised, or turned down).
    g.setColour (afterColour.withAlpha (0.75f));
    for (size_t i = 0; i < cols.size(); ++i)
    {
        const auto& c = cols[i];
        const float x = left + (float) i * w;
        const float y0 = wave.y (c.maxAfter), y1 = wave.y (c.minAfter);
        g.fillRect (x, y0, std::max (w, 1.0f), std::max (y1 - y0, 1.0f));
    }
    g.setColour (beforeColour.darker (0.8f));
    for (bool top : { true, false })
        g.strokePath (curve (cols, wave, top ? [] (const PlotData::Column& c) { return c.maxBefore; }
                                             : [] (const PlotData::Column& c) { return c.minBefore; }, false),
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
    g.setColour (overColour);
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].peak > overLevel)
        {
            const float x = left + ((float) i + 0.5f) * w;
            juce::Path tri;
            tri.addTriangle (x - 4.0f, tops[0] + 1.0f, x + 4.0f, tops[0] + 1.0f, x, tops[0] + 9.0f);
            g.fillPath (tri);
        }
    const juce::String overText = "true peak over " + juce::String (caption.ceilingDb, 1) + " dBTP"
                                + (caption.hasCeiling ? " (into the ceiling stage)" : "");
    drawLegend (g, wave, { { "before", beforeColour.darker (0.6f) }, { "after", afterColour }, { overText, overColour } });

    // 2. Short-term loudness.
    float lo = 0.0f, hi = -1000.0f;
    for (const auto& c : cols)
        for (float v : { c.shortTermBefore, c.shortTermAfter })
            if (v > -999.0f)
            {
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
    if (hi < lo)
        hi = lo = -20.0f;
    if (caption.hasTarget)
    {
        lo = std::min (lo, (float) caption.targetLufs);
        hi = std::max (hi, (float) caption.targetLufs);
    }
    const bool showTrack = caption.albumTarget && std::isfinite (caption.trackLufs);
    if (showTrack)
    {
        lo = std::min (lo, (float) caption.trackLufs);
        hi = std::max (hi, (float) caption.trackLufs);
    }
    const double stTop = std::ceil ((hi + 2.0) / 5.0) * 5.0, stBottom = std::max (-70.0, std::floor ((lo - 2.0) / 5.0) * 5.0);
    Panel st { { left, tops[1], right - left, heights[1] }, stTop, stBottom };
    drawFrame (g, st, "short-term loudness (LUFS)", niceStep (stTop - stBottom, 6), 0);
    g.setColour (beforeColour);
    g.strokePath (curve (cols, st, [] (const PlotData::Column& c) { return c.shortTermBefore; }, true), juce::PathStrokeType (2.0f));
    g.setColour (afterColour);
    g.strokePath (curve (cols, st, [] (const PlotData::Column& c) { return c.shortTermAfter; }, true), juce::PathStrokeType (2.0f));
    std::vector<std::pair<juce::String, juce::Colour>> stLegend { { "before", beforeColour }, { "after", afterColour } };
    if (caption.hasTarget)
    {
        g.setColour (targetColour);
        const float dashes[] = { 8.0f, 5.0f };
        g.drawDashedLine ({ left, st.y (caption.targetLufs), right, st.y (caption.targetLufs) }, dashes, 2, 1.5f);
        stLegend.push_back ({ (caption.albumTarget ? "album target " : "target ") + juce::String (caption.targetLufs, 1)
                                  + (caption.albumTarget ? " LUFS (all tracks together)" : " LUFS (integrated)"),
                              targetColour });
    }
    if (showTrack)
    {
        g.setColour (afterColour);
        const float dots[] = { 2.0f, 4.0f };
        g.drawDashedLine ({ left, st.y (caption.trackLufs), right, st.y (caption.trackLufs) }, dots, 2, 1.5f);
        stLegend.push_back ({ "this track " + juce::String (caption.trackLufs, 1) + " LUFS (integrated)", afterColour });
    }
    drawLegend (g, st, stLegend);

    // 3. Gain reduction of the ceiling stage.
    float deepest = 0.0f;
    for (const auto& c : cols)
        deepest = std::min (deepest, 20.0f * std::log10 (std::max (c.gain, 1e-6f)));
    const double grBottom = -std::max (1.0, std::ceil ((double) -deepest));
    Panel gr { { left, tops[2], right - left, heights[2] }, 0.0, grBottom };
    drawFrame (g, gr, "gain reduction (dB)", niceStep (-grBottom, 4), -grBottom < 3.0 ? 1 : 0);
    g.setColour (gainColour);
    g.strokePath (curve (cols, gr, [] (const PlotData::Column& c) { return 20.0f * std::log10 (std::max (c.gain, 1e-6f)); }, false),
                  juce::PathStrokeType (1.5f));
    drawLegend (g, gr, { { caption.hasCeiling ? "ceiling stage" : "no ceiling stage", gainColour } });

    // Time axis under the last panel.
    const double seconds = data.totalSeconds();
    const double step = niceStep (seconds, 10);
    g.setFont (font (13.0f));
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        const float x = left + (float) (t / seconds) * (right - left);
        g.setColour (grid);
        for (const auto* p : { &wave, &st, &gr })
            g.drawVerticalLine ((int) x, p->area.getY() + 1.0f, p->area.getBottom() - 1.0f);
        g.setColour (ink);
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0), juce::Rectangle<float> (x - 30.0f, gr.area.getBottom() + 4.0f, 60.0f, 16.0f),
                    juce::Justification::centred);
    }
    g.setFont (font (14.0f));
    g.drawText ("time (s)", juce::Rectangle<float> (left, gr.area.getBottom() + 22.0f, right - left, 18.0f), juce::Justification::centred);

}

std::string drawRenderPlot (const PlotData& data, const PlotCaption& caption, juce::MemoryBlock& png)
{
    if (data.columns().empty())
        return "nothing to plot";
    juce::Image image (juce::Image::RGB, renderPlotWidth, renderPlotHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        paintRenderPlot (g, renderPlotWidth, renderPlotHeight, data, caption);
    }
    juce::MemoryOutputStream stream (png, false);
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, stream))
        return "encoding the plot failed";
    stream.flush();
    return {};
}
