// Output fingerprints of the engine for a few signals and settings. Any change
// of a single output bit shows up here. After a deliberate change of the sound,
// regenerate with:  VELMOR_WRITE_GOLDEN=1 ./velmor_engine_tests --gtest_filter='Golden.*'

#include "tests/support/Bits.h"
#include "tests/support/EngineHarness.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace enginetest;

namespace
{

// A named signal factory and the Settings row to run it with.
struct GoldenCase
{
    std::string name;
    Stereo (*signal)();
    Settings settings;
};

// Half a second at 48 kHz; the 44.1 kHz row uses the same sample count.
constexpr std::size_t goldenLength = 24000;

Stereo music() { return musicSignal (goldenLength, 48000.0, 11); }
Stereo noise() { return noiseSignal (goldenLength, 12, 1.0); }
Stereo bursts() { return burstSignal (goldenLength, 48000.0); }
Stereo hostile() { return hostileSignal (goldenLength, 13); }

std::vector<GoldenCase> goldenCases()
{
    struct Named { const char* name; Settings s; };
    // Fields in order are rate, level, mono, turbo, safe, monitor, so "TS" is Turbo with Safe and
    // "T-mono-monitor" runs Turbo in mono with monitor at level 0.7.
    const Named settings[] = {
        { "N", { 48000.0, 1.0, false, false, false, false } },
        { "S", { 48000.0, 1.0, false, false, true, false } },
        { "T", { 48000.0, 1.0, false, true, false, false } },
        { "TS", { 48000.0, 1.0, false, true, true, false } },
        { "N-half-44k", { 44100.0, 0.5, false, false, false, false } },
        { "T-mono-monitor", { 48000.0, 0.7, true, true, false, true } },
        { "S-mono", { 48000.0, 1.0, true, false, true, false } },
    };
    const std::pair<const char*, Stereo (*)()> signals[] = {
        { "music", music }, { "noise", noise }, { "bursts", bursts }, { "hostile", hostile }
    };
    // Four signals times seven rows give 28 cases named signal/row, e.g. "music/TS".
    std::vector<GoldenCase> cases;
    for (const auto& sig : signals)
        for (const auto& st : settings)
            cases.push_back ({ std::string (sig.first) + "/" + st.name, sig.second, st.s });
    return cases;
}

std::string fingerprint (const GoldenCase& c)
{
    Harness<CCompress> h;
    Stereo out;
    h.run (c.signal(), out, c.settings);
    // One line per case: name, length, hash, then the middle and last left samples in hex as
    // readable values beside the hash.
    std::ostringstream line;
    line << c.name << ' ' << out.size() << ' ' << std::hex << hashOutput (out, c.settings.mono) << ' '
         << hexDouble (out.left[out.size() / 2]) << ' ' << hexDouble (out.left.back());
    return line.str();
}

const std::string goldenPath = std::string (VELMOR_ENGINE_GOLDEN_DIR) + "/engine_outputs.txt";

} // namespace

TEST (Golden, EngineOutputsAreUnchanged)
{
    const auto cases = goldenCases();

    // Write mode replaces the file with every case and skips, so that run never fails.
    if (std::getenv ("VELMOR_WRITE_GOLDEN") != nullptr)
    {
        std::ofstream file (goldenPath);
        for (const auto& c : cases)
            file << fingerprint (c) << '\n';
        GTEST_SKIP() << "rewrote " << goldenPath;
    }

    std::ifstream file (goldenPath);
    ASSERT_TRUE (file.good()) << "missing " << goldenPath;
    std::map<std::string, std::string> expected;
    // Keyed by the text before the first space, the case name; lines for unknown names are ignored
    // and a repeated name keeps its last line.
    for (std::string line; std::getline (file, line);)
        expected[line.substr (0, line.find (' '))] = line;

    for (const auto& c : cases)
    {
        // Stops at the first case that has no stored line.
        ASSERT_EQ (expected.count (c.name), 1u) << c.name;
        EXPECT_EQ (fingerprint (c), expected[c.name]);
    }
}
