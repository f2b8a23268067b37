#pragma once

// The fixed settings of every stage in the engine's three chains. The switches choose the
// chain: T with Turbo on, S with Turbo off and Safe on, N with both off.
//
// Each compressor row names its stage slot: the slot's detector state and coefficient cache.
// Slots 0 and 1 serve more than one chain, so when the switches change, a slot carries its
// gain reduction over into the new chain and recomputes its coefficients for the new times.
// The limiters of all chains share one detector; a limiter row's slot is only its coefficient
// cache.

namespace velmor
{

// Where a compressor's input gain comes from: none, the drive gain or the safe gain of the
// block (0 to +18 dB and 0 to +6 dB with the Level control).
enum class StageInput { unity, drive, safe };

struct CompressorRow
{
    int slot;          // 0 to 2
    StageInput input;
    double thresholdDb;
    double ratio;
    double attackMs;
    double releaseMs;
    double kneeDb;     // the knee is 0.01 dB wider than this
};

struct LimiterRow
{
    int slot;          // coefficient cache 0 or 1
    double attackMs;
    double releaseMs;
};

// The input limiter (run_Mlimit) of chains S and N: slot 1 and a 15 ms attack in both, the
// release set by the chain. It reads the block detector's peak on dense material.
constexpr LimiterRow inputLimiter (double releaseMs) noexcept
{
    return { 1, 15.0, releaseMs };
}

// The output limiter (run_OutputLimit) that ends chain T: fast, on the sample alone.
inline constexpr LimiterRow outputLimiter { 0, 0.001, 0.1 };

namespace chain
{

// Chain T: with Safe on, a slow levelling stage with its threshold above full scale takes the
// drive first; otherwise the drive is a plain gain. Then a 50 Hz band split whose low band is
// compressed on its own, saturation of the recombined signal, a trim with Safe on, a last
// compressor and the output limiter.
// Chain S: the input limiter with a slow release, then a compressor fed the safe gain.
// Chain N: the input limiter with a fast release (0.2 ms), then two compressors in a row.

//                                               slot  input               threshold  ratio  attack  release  knee
inline constexpr CompressorRow turboLevelling  { 0,    StageInput::drive,  1.5,       100.0, 0.01,   3500.0,  1.0 };
inline constexpr CompressorRow turboLowBand    { 1,    StageInput::unity,  -0.1,      3.0,   5.0,    15.0,    1.0 };
inline constexpr CompressorRow turboOutput     { 2,    StageInput::unity,  -0.3,      20.0,  0.01,   0.1,     1.0 };
inline constexpr CompressorRow safeCompressor  { 0,    StageInput::safe,   -0.15,     100.0, 0.001,  3.3,     1.0 };
inline constexpr CompressorRow normalFirst     { 0,    StageInput::unity,  -0.15,     100.0, 0.1,    0.1,     0.5 };
inline constexpr CompressorRow normalSecond    { 1,    StageInput::unity,  -0.15,     49.5,  0.001,  0.1,     0.5 };

inline constexpr LimiterRow safeLimiter = inputLimiter (3500.0);
inline constexpr LimiterRow normalLimiter = inputLimiter (0.2);

inline constexpr double turboSafeTrim = 0.7;

// Every compressor row, for the checks that must hold for each.
inline constexpr CompressorRow compressorRows[] = { turboLevelling, turboLowBand, turboOutput,
                                                    safeCompressor, normalFirst, normalSecond };

} // namespace chain

} // namespace velmor
