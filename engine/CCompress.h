#pragma once

// The stage bodies (CCompressKernels.h) work on the engine's private fields.
namespace velmor
{
struct CCompressKernels;
}

// The block detector's smoothing as the engine steps it: before each sample pair,
// state = state * pole + step for both levels; peakLevel is then the smoothed peak and
// isDense is rms > 0.5 * peak.
struct DetectorRamp
{
    double peak = 0.0, rms = 0.0;
    double peakPole = 0.0, rmsPole = 0.0;
    double peakStep = 0.0, rmsStep = 0.0;
};

// The dynamics engine: one object per plug-in instance holding all signal-path
// state. Plain data, no allocation, no virtual functions; called from the audio
// thread, a sample pair or a block at a time.
class CCompress
{
public:
    // Takes one sample pair through the chain chosen by turbo/safe. In mono both
    // inputs are the same sample, outL and outR alias, and only outL is written.
    void DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate,
                    double driveGain, double safeGain, bool mono, bool turbo, bool safe, bool monitor) noexcept;

    // Runs n sample pairs through the chain in place, with the same results, to the bit and
    // state included, as n calls of DoProcess with peakLevel and isDense set to peakLevels[i]
    // and denseFlags[i] before each call (both are left at the last pair's values). The stages
    // take short stretches of samples one after another, so the processor can overlap the
    // independent logarithms and exponentials of neighbouring samples instead of waiting for
    // each stage of one sample in turn. In mono `right` is not read and may equal `left`.
    void ProcessBlock (double* left, double* right, int n, const double* peakLevels, const bool* denseFlags,
                       double sampleRate, double driveGain, double safeGain, bool mono, bool turbo, bool safe,
                       bool monitor) noexcept;

    // The same, with the detector stepped by the engine itself, sample by sample, alongside
    // the first stage that has time to spare: the same results as the call above fed with the
    // values the ramp produces. `detector` is left at the last pair's state.
    void ProcessBlock (double* left, double* right, int n, DetectorRamp& detector, double sampleRate,
                       double driveGain, double safeGain, bool mono, bool turbo, bool safe, bool monitor) noexcept;

    // Soft-knee feed-forward compressor in stage slot `stage` (0..2), stereo linked.
    void Compress (int stage, double in0, double in1, double* out0, double* out1, double sampleRate,
                   double inputGain, double thresholdDb, double ratio, double attackMs, double releaseMs,
                   double kneeDb, bool mono) noexcept;

    // The two front ends of the shared -0.1 dB limiter detector.
    void run_Mlimit (double in0, double in1, double* out0, double* out1, double sampleRate,
                     double releaseMs, bool mono) noexcept;
    void run_OutputLimit (double in0, double in1, double* out0, double* out1, double sampleRate,
                          bool mono) noexcept;

    // Clears all processing state and caches; peakLevel and isDense belong to the
    // block driver and keep their values.
    void Reset() noexcept;

    // gcPrev[channel][slot] brought up to date (DoProcess defers it below the knee).
    double previousGainComputerOutput (int channel, int slot) noexcept;

    // Compressor stage state, [channel][slot], dB.
    double grSmooth[2][3] {};
    double grPeak[2][3] {};
    double gcPrev[2][3] {};

    // Limiter detector shared by run_Mlimit and run_OutputLimit, [channel], dB.
    double limGrSmooth[2] {};
    double limGrPeak[2] {};

    // The filter bank: second-order sections, [channel][section], a0 normalised to 1. The bank
    // keeps room for eight sections per channel, a fixed part of the engine's field layout; the
    // 50 Hz band split runs the first two (velmor::highPassSections) and the rest stay 0.
    static constexpr int filterSections = 8;
    double fltB0[2][filterSections] {};
    double fltB1[2][filterSections] {};
    double fltB2[2][filterSections] {};
    double fltA1[2][filterSections] {};
    double fltA2[2][filterSections] {};

    // Direct form I histories, [channel][section].
    double fltX1[2][filterSections] {};
    double fltX2[2][filterSections] {};
    double fltY1[2][filterSections] {};
    double fltY2[2][filterSections] {};

    // Per-slot coefficient caches.
    double cmpAttackMs[3] {};
    double cmpReleaseMs[3] {};
    double cmpAttackCoef[3] {};
    double cmpReleaseCoef[3] {};
    double limAttackMs[3] {};
    double limReleaseMs[3] {};
    double limAttackCoef[3] {};
    double limReleaseCoef[3] {};
    double cmpSampleRate[3] {};
    double limSampleRate[3] {};

    // Written by the block driver before every call.
    double peakLevel = 0.0;
    bool isDense = false;

private:
    // Memo of the slow-attack coefficient per slot. Keyed by the bit patterns of
    // its arguments, so it returns exactly what a fresh evaluation would.
    double slowAttackMs[3] {};
    double slowSampleRate[3] {};
    double slowAttackCoef[3] {};

    // Far below the knee the previous gain-computer output is the level of the input;
    // DoProcess keeps the input and works the level out only if a knee sample asks.
    double gcPrevInput[2][3] {};
    bool gcPrevDue[2][3] {};

    friend struct velmor::CCompressKernels;
};
