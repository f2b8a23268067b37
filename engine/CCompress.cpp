/*
 * Splits blocks into stretches of Kernels::stretch samples and hands each to the kernel chain,
 * picking the mono or stereo instantiation once per stretch. The single-sample and single-stage
 * calls wrap one sample as a block of one. The two block forms differ only in where detector
 * values come from: DetectorArrays reads the driver's precomputed per-sample values, while
 * DetectorSteps advances the ramp itself. Each block call leaves peakLevel and isDense at the last
 * sample's detector values, which the single-sample limiter paths then read.
 */
#include "engine/CCompress.h"

#include "engine/CCompressKernels.h"

using Kernels = velmor::CCompressKernels;
using velmor::DetectorArrays;
using velmor::DetectorSteps;

namespace
{
// The same detector object goes to every stretch, and the kernels copy their local back into it,
// so its index or ramp state carries on from one stretch to the next; e.g. n = 150 with a stretch
// of 64 gives stretches of 64, 64 and 22.
template <typename Detector>
void runStretches (CCompress& e, double* left, double* right, int n, Detector& detector, double sampleRate,
                   double driveGain, double safeGain, bool mono, bool turbo, bool safe, bool monitor) noexcept
{
    for (int start = 0; start < n; start += Kernels::stretch)
    {
        const int len = std::min (Kernels::stretch, n - start);
        // In mono the right pointer is passed as left; the mono kernel neither reads nor writes
        // the second channel.
        if (mono)
            Kernels::stretchOfSamples<true> (e, left + start, left + start, len, detector, sampleRate, driveGain,
                                             safeGain, turbo, safe, monitor);
        else
            Kernels::stretchOfSamples<false> (e, left + start, right + start, len, detector, sampleRate, driveGain,
                                              safeGain, turbo, safe, monitor);
    }
}
} // namespace

void CCompress::ProcessBlock (double* left, double* right, int n, const double* peakLevels, const bool* denseFlags,
                              double sampleRate, double driveGain, double safeGain, bool mono, bool turbo, bool safe,
                              bool monitor) noexcept
{
    // Returns before peakLevels[n - 1] is indexed below, leaving all state untouched.
    if (n <= 0)
        return;

    DetectorArrays detector { peakLevels, denseFlags };
    runStretches (*this, left, right, n, detector, sampleRate, driveGain, safeGain, mono, turbo, safe, monitor);

    // Matches the state that n DoProcess calls would leave: the driver's values for the last pair.
    peakLevel = peakLevels[n - 1];
    isDense = denseFlags[n - 1];
}

void CCompress::ProcessBlock (double* left, double* right, int n, DetectorRamp& ramp, double sampleRate,
                              double driveGain, double safeGain, bool mono, bool turbo, bool safe,
                              bool monitor) noexcept
{
    if (n <= 0)
        return;

    DetectorSteps detector { ramp };
    runStretches (*this, left, right, n, detector, sampleRate, driveGain, safeGain, mono, turbo, safe, monitor);
    // The kernels advanced the local copy once per sample; copying it back leaves the caller's
    // ramp ready for the next block.
    ramp = detector.ramp;

    peakLevel = ramp.peak;
    // Uses the same density rule as DetectorSteps::step; e.g. rms 0.6 against peak 1.0 counts as
    // dense.
    isDense = ramp.rms > 0.5 * ramp.peak;
}

// One sample pair is a stretch of one, with the detector values the driver wrote.
void CCompress::DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate,
                           double driveGain, double safeGain, bool mono, bool turbo, bool safe, bool monitor) noexcept
{
    // Local copies let the block call work in place.
    double left = inL, right = inR;
    const double peak = peakLevel;
    // The fields act as one-element detector arrays, and ProcessBlock writes the same values back
    // to them.
    const bool dense = isDense;
    ProcessBlock (&left, &right, 1, &peak, &dense, sampleRate, driveGain, safeGain, mono, turbo, safe, monitor);

    *outL = left;
    // In mono, outR may alias outL, so it is left alone.
    if (! mono)
        *outR = right;
}

// The stage entry points take any settings, so no level is known to be below a knee (floor 0).
// The row's input is not read: the gain comes as an argument.
void CCompress::Compress (int stage, double in0, double in1, double* out0, double* out1, double sampleRate,
                          double inputGain, double thresholdDb, double ratio, double attackMs, double releaseMs,
                          double kneeDb, bool mono) noexcept
{
    const velmor::CompressorRow row { stage, velmor::StageInput::unity, thresholdDb, ratio, attackMs, releaseMs,
                                      kneeDb };
    // Mono kernels never write the second output, but a pointer must still be passed.
    double unused = 0.0;
    if (mono)
        Kernels::compress<true> (*this, row, 0.0, &in0, &in1, out0, &unused, 1, sampleRate, inputGain);
    else
        Kernels::compress<false> (*this, row, 0.0, &in0, &in1, out0, out1, 1, sampleRate, inputGain);
}

void CCompress::run_Mlimit (double in0, double in1, double* out0, double* out1, double sampleRate,
                            double releaseMs, bool mono) noexcept
{
    const velmor::LimiterRow row = velmor::inputLimiter (releaseMs);
    double unused = 0.0;
    // Points at the engine's own fields, so this sample reads the driver's current values;
    // stepping advances only the local index.
    DetectorArrays detector { &peakLevel, &isDense };
    if (mono)
        Kernels::limit<true, true> (*this, row, &in0, &in1, out0, &unused, 1, sampleRate, detector);
    else
        Kernels::limit<false, true> (*this, row, &in0, &in1, out0, out1, 1, sampleRate, detector);
}

void CCompress::run_OutputLimit (double in0, double in1, double* out0, double* out1, double sampleRate,
                                 bool mono) noexcept
{
    const velmor::LimiterRow& row = velmor::outputLimiter;
    double unused = 0.0;
    // The output-limiter instantiation never steps the detector, so these pointers are not read.
    DetectorArrays detector { &peakLevel, &isDense };
    if (mono)
        Kernels::limit<true, false> (*this, row, &in0, &in1, out0, &unused, 1, sampleRate, detector);
    else
        Kernels::limit<false, false> (*this, row, &in0, &in1, out0, out1, 1, sampleRate, detector);
}

double CCompress::previousGainComputerOutput (int channel, int slot) noexcept
{
    // May change gcPrev: a deferred below-knee entry is resolved by taking the logarithm of the
    // kept input, and its deferral flag is cleared.
    return Kernels::previousOutput (*this, channel, slot);
}

void CCompress::Reset() noexcept
{
    // Value-initialising the whole object zeroes every array, including the private memo and
    // deferral flags; the driver-owned pair is then restored.
    const double keptPeak = peakLevel;
    const bool keptDense = isDense;
    *this = CCompress();
    peakLevel = keptPeak;
    isDense = keptDense;
}
