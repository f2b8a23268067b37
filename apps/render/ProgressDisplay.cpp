/*
 * Reports progress on stderr. On a terminal a bar is redrawn in place, with a carriage return,
 * each time the whole percent changes, and finish() ends its line. Elsewhere one line is printed
 * at each new tenth, from 10% up.
 */
#include "ProgressDisplay.h"

#include <unistd.h>

ProgressDisplay::ProgressDisplay (int64_t totalSamples, double sampleRate, bool isEnabled, const char* name)
    : total (totalSamples), rate (sampleRate), enabled (isEnabled && totalSamples > 0),
      terminal (isatty (STDERR_FILENO) != 0), label (name)
{
}

void ProgressDisplay::update (int64_t done)
{
    if (! enabled)
        return;

    // The display is disabled when the total is zero or less, so this division never divides by
    // zero.
    const int percent = (int) (done * 100 / total);

    if (terminal)
    {
        if (percent == lastShown)
            return;
        lastShown = percent;

        constexpr int width = 40;
        const int filled = percent * width / 100;
        char bar[width + 1];
        for (int i = 0; i < width; ++i)
            bar[i] = i < filled ? '#' : '-';
        bar[width] = '\0';
        std::fprintf (stderr, "\r%-10s [%s] %3d%%  %.1f / %.1f s", label, bar, percent,
                      (double) done / rate, (double) total / rate);
        std::fflush (stderr);
        return;
    }

    const int tenth = percent / 10;
    if (tenth == lastShown || tenth == 0)
        return;
    lastShown = tenth;
    std::fprintf (stderr, "%s: %d%%\n", label, tenth * 10);
}

void ProgressDisplay::finish()
{
    if (enabled && terminal)
        std::fprintf (stderr, "\n");
}
