/*
 * Turns a render's settings, each given as an option's long name and the text typed for it, into
 * fields of RenderOptions, then checks the whole request once it is set. Each setting is a row of
 * a table that pairs the long name with a function; findSetting walks that table, so
 * isRenderSetting and applyRenderSetting always agree on which names exist. Numbers must pass
 * isPlainDecimal before strtod reads them, and every refusal comes back as a one-line message
 * naming the option. checkRenderCombination reads fields from several options together, so it
 * belongs after every value is set and any preset applied.
 */
#include "RenderSettings.h"

#include "DeliveryPresets.h"
#include "audiofile/InputFile.h"
#include "audiofile/LossyEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// The drive at Level 1, in dB: --drive-db divides by it, so 9 dB gives Level 0.5, and its refusal
// message writes the same 18.
constexpr double maxDriveDb = 18.0;

// Digits with at most one decimal point and an optional leading minus: no hexadecimal,
// exponents, "inf" or "nan", which strtod would take but a person does not mean.
bool isPlainDecimal (const std::string& text, bool allowFraction)
{
    // A single leading minus is skipped; "-" alone then has no digits and is refused, as is the
    // empty string.
    size_t i = (! text.empty() && text[0] == '-') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        // A second point, or any point when allowFraction is false, falls to the else and refuses
        // the text: "1.5" is not a whole number and "1.2.3" is nothing.
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && allowFraction && ! point)
            point = true;
        else
            return false;
    }
    // At least one digit is needed, so "." and "-." are refused while "5." and ".5" pass.
    return digits;
}

// allowFraction false serves the whole-number options; `out` is written only when every check
// passes, so a refused value leaves the caller's variable as it was.
bool parseNumber (const std::string& text, double& out, bool allowFraction = true)
{
    if (! isPlainDecimal (text, allowFraction))
        return false;

    char* end = nullptr;
    // errno is cleared first so that a leftover error from an earlier call is not taken for
    // strtod's.
    errno = 0;
    const double v = std::strtod (text.c_str(), &end);

    // end must reach the string's end; strtod stopping early would mean text it did not read.
    if (errno != 0 || end != text.c_str() + text.size() || ! std::isfinite (v))
        return false;

    out = v;
    return true;
}

// field is a member pointer, so one function serves every on/off option; anything but exactly "on"
// or "off" (as "On" or "1") is refused and leaves the field unchanged.
std::string applySwitch (bool RenderOptions::*field, const std::string& name, const std::string& v, RenderOptions& o)
{
    if (v == "on")       o.*field = true;
    else if (v == "off") o.*field = false;
    else return "option " + name + " must be on or off, got '" + v + "'";
    return {};
}

// Whole numbers from 1 to top: parsing without a fraction means the cast to int drops nothing, so
// "512" passes for --bitrate while "512.0" is refused before strtod.
std::string applyWhole (int RenderOptions::*field, double top, const std::string& name, const std::string& v, RenderOptions& o)
{
    double x = 0.0;
    if (! parseNumber (v, x, false) || x < 1.0 || x > top)
        return "option " + name + " must be a whole number from 1 to " + std::to_string ((int) top) + ", got '" + v + "'";
    o.*field = (int) x;
    return {};
}

// For a value in dB from lowest up to 0: `has` records that the option was given, since 0 is
// itself a valid value and cannot mean absent. lowestText is the same bound written for the
// message, e.g. "-70" for --target-lufs.
std::string applyRange (bool RenderOptions::*has, double RenderOptions::*field, double lowest, const char* lowestText,
                        const std::string& name, const std::string& v, RenderOptions& o)
{
    double x = 0.0;
    if (! parseNumber (v, x) || x < lowest || x > 0.0)
        return "option " + name + " must be a number from " + lowestText + " to 0, got '" + v + "'";
    o.*has = true;
    o.*field = x;
    return {};
}

using Apply = std::string (*) (const std::string& name, const std::string& value, RenderOptions&);

// One row of the option table: the long name as the command line spells it, and the function that
// parses and stores its value, returning an empty string or the reason it is refused.
struct SettingRow
{
    const char* longName;
    Apply apply;
};

// The lambdas capture nothing, so each converts to the plain function pointer Apply. --bits and
// --plot name themselves by their long name in messages instead of the written name `n`.
const SettingRow settingTable[] = {
    { "--output", [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          if (v.empty())
              return "option " + n + " needs a file name";
          o.outputPath = v;
          return std::string();
      } },
    { "--level", [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          double x = 0.0;
          // --level and --drive-db set the same field, so whichever comes later wins; both mark
          // levelGiven, which makes a target search start from this level.
          if (! parseNumber (v, x) || x < 0.0 || x > 1.0)
              return "option " + n + " must be a number from 0 to 1, got '" + v + "'";
          o.level = x;
          o.levelGiven = true;
          return std::string();
      } },
    { "--drive-db", [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          double x = 0.0;
          if (! parseNumber (v, x) || x < 0.0 || x > maxDriveDb)
              return "option " + n + " must be a number from 0 to 18, got '" + v + "'";
          // Worked: --drive-db 18 gives Level 1, and 4.5 gives 0.25.
          o.level = x / maxDriveDb;
          o.levelGiven = true;
          return std::string();
      } },
    { "--enable", [] (const std::string& n, const std::string& v, RenderOptions& o) { return applySwitch (&RenderOptions::enable, n, v, o); } },
    { "--turbo", [] (const std::string& n, const std::string& v, RenderOptions& o) { return applySwitch (&RenderOptions::turbo, n, v, o); } },
    { "--safe", [] (const std::string& n, const std::string& v, RenderOptions& o) { return applySwitch (&RenderOptions::safe, n, v, o); } },
    { "--monitor", [] (const std::string& n, const std::string& v, RenderOptions& o) { return applySwitch (&RenderOptions::monitor, n, v, o); } },
    { "--bits", [] (const std::string&, const std::string& v, RenderOptions& o)
      {
          // Only these three exact strings; "16.0" or " 16" are refused. bitsGiven lets
          // checkRenderCombination refuse --bits for a lossy output whatever depth was named.
          if (v == "16")      o.bitDepth = 16;
          else if (v == "24") o.bitDepth = 24;
          else if (v == "32") o.bitDepth = 32;
          else return "option --bits must be 16, 24 or 32, got '" + v + "'";
          o.bitsGiven = true;
          return std::string();
      } },
    { "--rate", [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          double x = 0.0;
          // Any whole number of Hz in the range passes; there is no list of usual rates here, so
          // 44101 is accepted.
          if (! parseNumber (v, x, false) || x < 8000.0 || x > 192000.0)
              return "option " + n + " must be a whole number of Hz from 8000 to 192000, got '" + v + "'";
          o.outputRate = (int) x;
          return std::string();
      } },
    { "--dither", [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          // Any of the three, even "off", leaves dither non-empty, and checkRenderCombination
          // treats a non-empty dither as given.
          if (v != "off" && v != "tpdf" && v != "shaped")
              return "option " + n + " must be off, tpdf or shaped, got '" + v + "'";
          o.dither = v;
          return std::string();
      } },
    { "--preset", [] (const std::string&, const std::string& v, RenderOptions& o)
      {
          // Checked now, applied once every setting is read: explicit settings win.
          RenderOptions probe;
          // The preset is applied to a throwaway RenderOptions only to learn whether its name is
          // known; o keeps just the name.
          if (auto error = applyDeliveryPreset (v, probe); ! error.empty())
              return error;
          o.preset = v;
          return std::string();
      } },
    { "--quality", [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          double x = 0.0;
          if (! parseNumber (v, x) || x < 0.0 || x > 10.0)
              return "option " + n + " must be a number from 0 to 10, got '" + v + "'";
          o.quality = x;
          return std::string();
      } },
    { "--bitrate", [] (const std::string& n, const std::string& v, RenderOptions& o) { return applyWhole (&RenderOptions::bitrateKbps, 512.0, n, v, o); } },
    { "--block", [] (const std::string& n, const std::string& v, RenderOptions& o) { return applyWhole (&RenderOptions::blockSize, 65536.0, n, v, o); } },
    { "--target-lufs", [] (const std::string& n, const std::string& v, RenderOptions& o)
      { return applyRange (&RenderOptions::hasTarget, &RenderOptions::targetLufs, -70.0, "-70", n, v, o); } },
    { "--ceiling", [] (const std::string& n, const std::string& v, RenderOptions& o)
      { return applyRange (&RenderOptions::hasCeiling, &RenderOptions::ceilingDb, -20.0, "-20", n, v, o); } },
    { "--output-dir", [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          if (v.empty())
              return "option " + n + " needs a folder name";
          o.outputDir = v;
          return std::string();
      } },
    { "--format", [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          // The comma expression stores the format and yields an empty string, the no-problem
          // result.
          for (const char* name : { "wav", "flac", "mp3", "ogg", "opus" })
              if (v == name)
                  return o.outputFormat = v, std::string();
          return "option " + n + " must be wav, flac, mp3, ogg or opus, got '" + v + "'";
      } },
    { "--jobs", [] (const std::string& n, const std::string& v, RenderOptions& o) { return applyWhole (&RenderOptions::jobs, 256.0, n, v, o); } },
    { "--plot", [] (const std::string&, const std::string& v, RenderOptions& o)
      {
          // At least one character must come before ".png", so ".png" alone is refused; the match
          // is case-sensitive, so "a.PNG" is refused too.
          if (v.size() < 5 || v.compare (v.size() - 4, 4, ".png") != 0)
              return "option --plot needs a file name ending in .png, got '" + v + "'";
          o.plotPath = v;
          return std::string();
      } },
};

const SettingRow* findSetting (const std::string& longName)
{
    // A linear scan by exact, case-sensitive long name; nullptr means the name is not a render
    // setting.
    for (const auto& row : settingTable)
        if (longName == row.longName)
            return &row;
    return nullptr;
}
} // namespace

bool isRenderSetting (const std::string& longName)
{
    return findSetting (longName) != nullptr;
}

std::string applyRenderSetting (const std::string& longName, const std::string& writtenName, const std::string& value,
                                RenderOptions& o)
{
    // The row is found by longName; writtenName goes on only to appear in the message.
    if (const auto* row = findSetting (longName))
        return row->apply (writtenName, value, o);
    // Names with no row end here, including switches that take no value.
    return "unknown option '" + writtenName + "' (see --help)";
}

// The checks run in order and the first one that fails is returned, so only one problem is
// reported at a time.
std::string checkRenderCombination (const RenderOptions& o)
{
    // With bitDepth 32 any dither setting is refused, "off" included.
    if (! o.dither.empty() && o.bitDepth == 32)
        return "option --dither applies to 16- and 24-bit outputs; a 32-bit float output is not quantised";
    // A "-" among the inputs means standard input.
    const bool fromStdin = std::find (o.inputPaths.begin(), o.inputPaths.end(), "-") != o.inputPaths.end();
    if (! o.outputPath.empty() && ! o.outputDir.empty())
        return "-o names the output file and -O the folder of outputs; give one of them";
    if (o.inputPaths.size() > 1 && ! o.outputPath.empty())
        return "-o names one output; with several inputs use -O DIR";
    if (o.album && ! o.hasTarget)
        return "--album needs --target-lufs";
    if (o.gapless && std::find (o.inputPaths.begin(), o.inputPaths.end(), "-") != o.inputPaths.end())
        return "--gapless needs its inputs as files, not standard input";
    if (o.gapless && o.outputPath == "-")
        return "--gapless writes one file per input, not standard output";
    // Standard input can be read only once, so it can be neither one of several inputs nor part of
    // an album.
    if (fromStdin && (o.inputPaths.size() > 1 || o.album))
        return "standard input can be read only once; a batch or an album needs files";
    // Both leave the loudness where the Level would put it (Enable off passes the audio
    // untouched, Monitor takes the drive back out): a search would try in vain.
    if (o.hasTarget && ! o.enable)
        return targetOrigin (o) + " chooses the Level, which does nothing with --enable off; leave one of them out";
    if (o.hasTarget && o.monitor)
        return targetOrigin (o) + " chooses the Level, but --monitor on takes its drive back out; leave one of them out";
    if (o.hasTarget && o.outputPath == "-")
        return targetOrigin (o) + " keeps the closest of several renders, so it writes a file, not standard output";
    if (! o.outputFormat.empty() && o.outputPath == "-")
        return "--format names the format of files; standard output is always WAV";
    // The -o name must end in "." plus the format, compared case-sensitively: --format flac with
    // -o out.wav is refused, and so is -o out.FLAC.
    if (const std::string ending = "." + o.outputFormat; ! o.outputFormat.empty() && ! o.outputPath.empty()
        && (o.outputPath.size() < ending.size() || o.outputPath.compare (o.outputPath.size() - ending.size(), ending.size(), ending) != 0))
        return "--format " + o.outputFormat + " and the output's name " + quoted (o.outputPath) + " disagree; give one of them";
    // The output's format: -o's name, else --format's, as the default names will carry it.
    const auto lossy = lossyFormatOf (! o.outputPath.empty() ? o.outputPath : "." + o.outputFormat);
    // Standard output is always WAV, so the lossy checks do not apply to it.
    if (! lossy.empty() && o.outputPath != "-")
    {
        if (o.bitsGiven)
            return "option --bits does not apply to a lossy output (." + lossy + "): its encoder sets the precision";
        if (! o.dither.empty())
            return "option --dither applies to 16- and 24-bit outputs, not a lossy one (." + lossy + "): its encoder sets the precision";
        // An outputRate of 0 means no rate was set; rateFromPreset decides whether the message
        // points at the preset or at --rate.
        if (lossy == "opus" && o.outputRate != 0 && o.outputRate != 48000)
            return o.rateFromPreset ? "--preset " + o.preset + " sets " + std::to_string (o.outputRate)
                                          + " Hz, but Opus output is always 48000 Hz; choose another preset or format"
                                    : "option --rate: Opus output is always 48000 Hz, not " + std::to_string (o.outputRate);
    }
    {
        // The lossy encoding's own chooser judges the quality and bitrate for the format found
        // above; whatever it refuses is returned as it stands.
        OutputFormat format;
        format.lossy = ! lossy.empty();
        format.name = lossy;
        if (auto problem = chooseLossyEncoding (format, { o.quality, o.bitrateKbps }, 0); ! problem.empty())
            return problem;
    }
    // This check reads inputPath, the single input, where the checks above read the inputPaths
    // list.
    if (o.inputPath == "-" && o.outputPath.empty())
        return "reading from standard input needs an output name (-o FILE, or -o - for standard output)";
    return {};
}

// Names the target's source in messages, so a target that came from a preset is reported as that
// preset's, not as --target-lufs.
std::string targetOrigin (const RenderOptions& o)
{
    return o.targetFromPreset ? "the target of --preset " + o.preset : std::string ("--target-lufs");
}
