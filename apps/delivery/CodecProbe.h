#pragma once

#include "audiofile/OutputFormat.h"
#include "mastering/GatingBlocks.h"

#include <cmath>

#include <memory>
#include <string>
#include <vector>

// What a lossy encoder will do to a render, estimated from excerpts before the render is
// written: of every `period` of the signal, one `excerpt` goes through the encoder and back
// in memory (around the period's deepest gain reduction of the ceiling stage, where a
// transient was held at the ceiling and an encoder's pre-echo lifts it most; the loudest
// stretch where the stage did nothing), and the decoded excerpt's true peak is read with the ceiling stage's
// detector (its loudness too, against the excerpt's own). A search try carries the probe,
// so the render that is kept can allow for the codec at the first attempt; the written file
// is still decoded and checked whole, and rendered again where the estimate fell short.
// About a quarter of the signal is encoded: a fraction of what a second render would cost.
class CodecProbe
{
public:
    // Peaks below `interestDb` only matter in that they stay below it: they are bounded, not
    // read exactly (the ceiling stage's ceiling, less a little).
    CodecProbe (const OutputFormat&, double sampleRate, int numChannels, double interestDb = -HUGE_VAL);
    ~CodecProbe();
    CodecProbe (const CodecProbe&) = delete;
    CodecProbe& operator= (const CodecProbe&) = delete;

    // The render's output, in order, with the ceiling stage's gain on each frame (null
    // without a stage). A failure to encode an excerpt is kept, not returned: the probe is an
    // estimate, and the render goes on without it (problem()).
    void add (const float* const* channels, const float* stageGains, int n);
    // After the last add(): probes what is left of the last period.
    void finish();

    bool usable() const { return error.empty() && excerpts > 0; }
    const std::string& problem() const { return error; }
    // The highest true peak of the decoded excerpts (dBTP), -infinity when none was read; below
    // the level of interest, a bound.
    double decodedTruePeakDb() const { return decodedPeakDb; }
    // The decoded excerpts' loudness less the excerpts' own (LU); 0 when it could not be read.
    double loudnessChangeLu() const;
    // The same for the excerpts of several probes gated together (an album's tracks, heard as
    // one programme): those that read nothing add nothing.
    static double loudnessChangeLu (const std::vector<const CodecProbe*>&);

    static constexpr double periodSeconds = 10.0;
    static constexpr double excerptSeconds = 2.0;
    // Left out of each decoded excerpt's reading at both ends: the encoder starts and stops
    // there on a signal cut mid-way, which is no part of the render.
    static constexpr double edgeSeconds = 0.1;

private:
    void probePending();
    void measure (const float* const* excerpt, const std::vector<std::vector<float>>& decoded, int frames);

    OutputFormat format;
    double sampleRate;
    int numChannels;
    int periodFrames, excerptFrames, edgeFrames;
    std::vector<std::vector<float>> pending;  // the current period, per channel
    std::vector<float> pendingGains;          // the ceiling stage's gain on each of its frames
    int pendingFrames = 0;
    int excerpts = 0;
    double decodedPeakDb = -HUGE_VAL;
    double highestPeak = 0.0;  // linear, of every excerpt read
    double interest = 0.0;     // linear
    std::unique_ptr<GatingBlocks> encodedLoudness, decodedLoudness;
    std::string error;
};
