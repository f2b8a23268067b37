/*
 * Buffers the render's output one period at a time. When a period fills, one excerpt is picked,
 * sent through lossyRoundTrip, and the decoded result is read for its true peak. When every frame
 * came back, its loudness is also compared with the excerpt's own. add() fills periods and
 * finish() probes the leftover. The highest peak carries across excerpts, and loudness gathers in
 * two GatingBlocks. After a failed encode, no further periods are probed.
 */
#include "CodecProbe.h"

#include "audiofile/LossyRoundTrip.h"
#include "mastering/InterSamplePeaks.h"

#include <algorithm>
#include <cmath>

CodecProbe::CodecProbe (const OutputFormat& f, double rate, int channels, double interestDb)
    : format (f),
      sampleRate (rate),
      numChannels (channels),
      periodFrames ((int) std::lround (periodSeconds * rate)),
      excerptFrames ((int) std::lround (excerptSeconds * rate)),
      edgeFrames ((int) std::lround (edgeSeconds * rate)),
      pending ((size_t) channels, std::vector<float> ((size_t) periodFrames)),
      pendingGains ((size_t) periodFrames, 1.0f),
      interest (std::isfinite (interestDb) ? std::pow (10.0, interestDb / 20.0) : 0.0),
      encodedLoudness (std::make_unique<GatingBlocks> (channels, rate)),
      decodedLoudness (std::make_unique<GatingBlocks> (channels, rate))
{
}

CodecProbe::~CodecProbe() = default;

void CodecProbe::add (const float* const* channels, const float* stageGains, int n)
{
    for (int done = 0; done < n;)
    {
        // Copies only what fits in the current period; a block crossing a period's end is split,
        // the rest going into the next period after this one is probed.
        const int take = std::min (n - done, periodFrames - pendingFrames);
        for (int c = 0; c < numChannels; ++c)
            std::copy (channels[c] + done, channels[c] + done + take, pending[(size_t) c].begin() + pendingFrames);
        if (stageGains != nullptr)
            std::copy (stageGains + done, stageGains + done + take, pendingGains.begin() + pendingFrames);
        else
            std::fill (pendingGains.begin() + pendingFrames, pendingGains.begin() + pendingFrames + take, 1.0f);
        pendingFrames += take;
        done += take;
        if (pendingFrames == periodFrames)
            probePending();
    }
}

void CodecProbe::finish()
{
    // A last piece too short to read past its edges adds nothing once an excerpt was read.
    if (pendingFrames > 4 * edgeFrames || (excerpts == 0 && pendingFrames > 0))
        probePending();
    pendingFrames = 0;
}

double CodecProbe::loudnessChangeLu() const
{
    return loudnessChangeLu ({ this });
}

double CodecProbe::loudnessChangeLu (const std::vector<const CodecProbe*>& probes)
{
    std::vector<const std::vector<double>*> decoded, encoded;
    for (const auto* p : probes)
        if (p != nullptr && p->excerpts > 0)
        {
            decoded.push_back (&p->decodedLoudness->energies());
            encoded.push_back (&p->encodedLoudness->energies());
        }
    // When no probe read an excerpt, it reports no change rather than a non-finite difference.
    if (decoded.empty())
        return 0.0;
    const double change = GatingBlocks::gatedLoudness (decoded) - GatingBlocks::gatedLoudness (encoded);
    return std::isfinite (change) ? change : 0.0;
}

void CodecProbe::probePending()
{
    const int frames = pendingFrames;
    pendingFrames = 0;
    // Once an encode has failed, later periods are dropped, so the readings stay those made before
    // it.
    if (! error.empty() || frames == 0)
        return;

    // Around the deepest gain reduction of the period; where the stage did nothing, the
    // loudest stretch (in steps of 10 ms), where the encoder has most to carry.
    const int length = std::min (excerptFrames, frames);
    int start = 0;
    const auto deepest = std::min_element (pendingGains.begin(), pendingGains.begin() + frames);
    // Where the stage reduced gain, the excerpt is centred on the deepest frame and clamped inside
    // the period. For example, with 480000 frames, a length of 96000 and the deepest frame at
    // 10000, the start clamps from -38000 to 0.
    if (frames > length && *deepest < 1.0f)
    {
        start = std::clamp ((int) (deepest - pendingGains.begin()) - length / 2, 0, frames - length);
    }
    else if (frames > length)
    {
        // Energy of each 10 ms hop, summed over channels; a window of `span` hops slides over them
        // to find the loudest stretch, its start capped so the excerpt fits.
        const int hop = std::max (1, (int) (sampleRate / 100.0));
        const int hops = frames / hop;
        std::vector<double> energy ((size_t) hops, 0.0);
        for (int h = 0; h < hops; ++h)
            for (int c = 0; c < numChannels; ++c)
                for (int i = h * hop; i < (h + 1) * hop; ++i)
                    energy[(size_t) h] += (double) pending[(size_t) c][(size_t) i] * pending[(size_t) c][(size_t) i];
        const int span = std::max (1, length / hop);
        double sum = 0.0, best = -1.0;
        for (int h = 0; h < hops; ++h)
        {
            sum += energy[(size_t) h];
            if (h >= span)
                sum -= energy[(size_t) (h - span)];
            if (h >= span - 1 && sum > best)
            {
                best = sum;
                start = std::min ((h - span + 1) * hop, frames - length);
            }
        }
    }

    // Passes the first and last channels from `start`; for mono both point at channel 0.
    const float* excerpt[2] = { pending[0].data() + start, pending[(size_t) numChannels - 1].data() + start };
    std::vector<std::vector<float>> decoded;
    if (auto problem = lossyRoundTrip (format, sampleRate, numChannels, excerpt, length, decoded); ! problem.empty())
    {
        error = problem;
        return;
    }
    measure (excerpt, decoded, length);
}

void CodecProbe::measure (const float* const* excerpt, const std::vector<std::vector<float>>& decoded, int frames)
{
    const int got = (int) decoded[0].size();
    // The trimmed edge is edgeFrames or a quarter of what came back, whichever is smaller, so a
    // short decode still keeps its middle half.
    const int from = std::min (edgeFrames, got / 4), to = got - from;
    double peak = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        InterSamplePeaks detector (sampleRate);
        // Only the highest reading counts: below the highest so far a bound serves.
        detector.skipBelow (std::max ({ peak, highestPeak, interest }));
        const auto& x = decoded[(size_t) c];
        // Reading i comes out InterSamplePeaks::latency pushes after sample i went in.
        for (int i = 0; i < got + InterSamplePeaks::latency; ++i)
        {
            const int reading = i - InterSamplePeaks::latency;
            // Zeros pushed past the end flush the detector's last `latency` readings.
            const double p = detector.push (i < got ? x[(size_t) i] : 0.0f);
            if (reading >= from && reading < to)
                peak = std::max (peak, p);
        }
    }
    highestPeak = std::max (highestPeak, peak);
    decodedPeakDb = highestPeak > 0.0 ? 20.0 * std::log10 (highestPeak) : -HUGE_VAL;

    // The loudness change over the same insides, where the decoder gave back every frame.
    if (got == frames && to - from > 0)
    {
        const float* in[2] = { excerpt[0] + from, excerpt[numChannels - 1] + from };
        const float* out[2] = { decoded[0].data() + from, decoded[(size_t) numChannels - 1].data() + from };
        encodedLoudness->add (in, to - from);
        decodedLoudness->add (out, to - from);
    }
    // Counted whether or not loudness was added, so an excerpt whose decode came back short still
    // makes the probe usable.
    ++excerpts;
}
