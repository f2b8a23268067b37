#include "engine/CCompress.h"

#include "engine/CCompressKernels.h"

void CCompress::DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate,
                           double driveGain, double safeGain, bool mono, bool turbo, bool safe, bool monitor) noexcept
{
    if (mono)
        CCompressKernels::process<true> (*this, inL, inR, outL, outR, sampleRate, driveGain, safeGain, turbo, safe,
                                         monitor);
    else
        CCompressKernels::process<false> (*this, inL, inR, outL, outR, sampleRate, driveGain, safeGain, turbo, safe,
                                          monitor);
}

void CCompress::Compress (int stage, double in0, double in1, double* out0, double* out1, double sampleRate,
                          double inputGain, double thresholdDb, double ratio, double attackMs, double releaseMs,
                          double kneeDb, bool mono) noexcept
{
    double unused = 0.0;
    if (mono)
        CCompressKernels::compress<true, false> (*this, stage, in0, in1, *out0, unused, sampleRate, inputGain, thresholdDb,
                                          ratio, attackMs, releaseMs, kneeDb);
    else
        CCompressKernels::compress<false, false> (*this, stage, in0, in1, *out0, *out1, sampleRate, inputGain, thresholdDb,
                                           ratio, attackMs, releaseMs, kneeDb);
}

void CCompress::run_Mlimit (double in0, double in1, double* out0, double* out1, double sampleRate,
                            double releaseMs, bool mono) noexcept
{
    double unused = 0.0;
    if (mono)
        CCompressKernels::limit<true> (*this, 1, in0, in1, *out0, unused, sampleRate, 15.0, releaseMs, true);
    else
        CCompressKernels::limit<false> (*this, 1, in0, in1, *out0, *out1, sampleRate, 15.0, releaseMs, true);
}

void CCompress::run_OutputLimit (double in0, double in1, double* out0, double* out1, double sampleRate,
                                 bool mono) noexcept
{
    double unused = 0.0;
    if (mono)
        CCompressKernels::limit<true> (*this, 0, in0, in1, *out0, unused, sampleRate, 0.001, 0.1, false);
    else
        CCompressKernels::limit<false> (*this, 0, in0, in1, *out0, *out1, sampleRate, 0.001, 0.1, false);
}

double CCompress::previousGainComputerOutput (int channel, int slot) noexcept
{
    return CCompressKernels::previousOutput (*this, channel, slot);
}

void CCompress::Reset() noexcept
{
    const double keptPeak = peakLevel;
    const bool keptDense = isDense;
    *this = CCompress();
    peakLevel = keptPeak;
    isDense = keptDense;
}
