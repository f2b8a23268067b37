#pragma once

#include "PlotData.h"
#include "RenderPlot.h"

// A finished render's picture as data: what paintRenderPlot draws, for a window to paint at
// its own size (RenderOptions::keepPlot).
struct RenderPicture
{
    PlotData data;
    PlotCaption caption;
};
