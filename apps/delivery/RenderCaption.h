#pragma once

#include "RenderOptions.h"
#include "RenderOutcome.h"
#include "RenderPlot.h"

// The picture's text for a finished render: its title, the settings, the figures and the
// reference lines.
PlotCaption plotCaption (const RenderOptions&, const RenderOutcome&);
