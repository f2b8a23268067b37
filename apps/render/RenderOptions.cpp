/*
 * Turns the command-line arguments into a RenderOptions, and builds the help text from the same
 * table. parseRenderOptions walks the arguments once. It looks each one up in optionTable, takes
 * the next argument as the value when the row names one, refuses a second use of a setting, and
 * lets the row's apply function check and store the value. When the line is read, it enforces
 * --measure's limits, applies any --preset, then runs checkCombination, whose first broken rule
 * becomes the error. Every number passes isPlainDecimal before strtod sees it.
 */
#include "RenderOptions.h"

#include "DeliveryPresets.h"
#include "audiofile/InputFile.h"
#include "audiofile/LossyEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// Top of the --drive-db range; dividing by it maps drive onto Level, so 18 dB is Level 1 and 9 dB
// is 0.5.
constexpr double maxDriveDb = 18.0;

// Digits with at most one decimal point and an optional leading minus: no hexadecimal,
// exponents, "inf" or "nan", which strtod would take but a person does not mean.
bool isPlainDecimal (const std::string& text, bool allowFraction)
{
    // A leading minus is skipped here and left for strtod; each caller's range check decides
    // whether a negative value is allowed, so "--block -3" passes this test but fails applyWhole's
    // lower bound.
    size_t i = (! text.empty() && text[0] == '-') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && allowFraction && ! point)
            point = true;
        else
            return false;
    }
    // At least one digit is required: "-", "." and "-." are refused, while "1." and ".5" are
    // accepted.
    return digits;
}

bool parseNumber (const std::string& text, double& out, bool allowFraction = true)
{
    // The character test runs first so strtod never sees text like "1e3" or "0x10"; with
    // allowFraction false a point is refused too, so whole-number options reject "512.0".
    if (! isPlainDecimal (text, allowFraction))
        return false;

    char* end = nullptr;
    // errno is cleared so an ERANGE left by an earlier call is not taken for this one; strtod sets
    // it when a very long digit string overflows.
    errno = 0;
    const double v = std::strtod (text.c_str(), &end);

    // The end pointer must reach the end of the text and the value must be finite before out is
    // written; on failure out keeps what the caller gave it.
    if (errno != 0 || end != text.c_str() + text.size() || ! std::isfinite (v))
        return false;

    out = v;
    return true;
}

// An option's effect on the options; returns an empty string or what is wrong with the value.
// `name` is the option as written (short or long), for the message.
using Apply = std::string (*) (const std::string& name, const std::string& value, RenderOptions&);

// Accepts exactly "on" or "off", case included; the member pointer lets one function serve all
// four switch options.
std::string applySwitch (bool RenderOptions::*field, const std::string& name, const std::string& v, RenderOptions& o)
{
    if (v == "on")       o.*field = true;
    else if (v == "off") o.*field = false;
    else return "option " + name + " must be on or off, got '" + v + "'";
    return {};
}

// Whole numbers from 1 to top inclusive; top is printed truncated to int, so the message reads "1
// to 65536" for --block.
std::string applyWhole (int RenderOptions::*field, double top, const std::string& name, const std::string& v, RenderOptions& o)
{
    double x = 0.0;
    if (! parseNumber (v, x, false) || x < 1.0 || x > top)
        return "option " + name + " must be a whole number from 1 to " + std::to_string ((int) top) + ", got '" + v + "'";
    // The cast loses nothing: the text had no point and the value lies within the range checked
    // above.
    o.*field = (int) x;
    return {};
}

// For the dB options whose range ends at 0, e.g. --target-lufs with lowest -70: "-14" is stored
// with hasTarget set, while "3" or "-80" return the message and leave both fields unchanged.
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

// One shared pointer for --level and --drive-db: the parser compares sameSetting by address, so
// both rows must use this object, and its text is also the error shown when the second of them
// arrives.
const char* const levelTwice = "give the level once, with either --level or --drive-db";

struct OptionRow
{
    const char* shortName;  // "-o", or null
    const char* longName;   // "--output"
    const char* argument;   // how the help names the value; null for an option without one
    const char* help;       // lines separated by '\n'
    // Every option is given at most once (a second value would silently win). Options that
    // share this text are one setting, and it is the error when a second comes; null: the
    // option is a setting of its own.
    const char* sameSetting;
    // Called with the option as written and its value, which is empty for a row whose argument is
    // null; it returns the error text or an empty string.
    Apply apply;
};

// Row order is the order of the help text; the parser searches the rows top to bottom by short or
// long name.
const OptionRow optionTable[] = {
    { "-o", "--output", "FILE",
      "output file, .wav, .flac, .mp3, .ogg (Vorbis) or .opus\n"
      "(default: <input>-velmor.wav beside the input, or\n"
      "velmor-demo.wav for the demo); '-' writes WAV to standard output", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          // Only an empty name is refused; "-" is kept as written and the combination rules treat
          // it as standard output.
          if (v.empty())
              return "option " + n + " needs a file name";
          o.outputPath = v;
          return std::string();
      } },
    { nullptr, "--level", "X", "Level, 0 to 1 (default 0.5; a --preset without a\n"
      "target leaves the chain out)", levelTwice,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          double x = 0.0;
          if (! parseNumber (v, x) || x < 0.0 || x > 1.0)
              return "option " + n + " must be a number from 0 to 1, got '" + v + "'";
          // levelGiven records that the Level came from the command line, separately from the
          // value, since 0.5 given explicitly equals the default.
          o.level = x;
          o.levelGiven = true;
          return std::string();
      } },
    { nullptr, "--drive-db", "X", "Level given as drive in dB, 0 to 18", levelTwice,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          double x = 0.0;
          if (! parseNumber (v, x) || x < 0.0 || x > maxDriveDb)
              return "option " + n + " must be a number from 0 to 18, got '" + v + "'";
          // Drive maps linearly onto Level: 18 dB gives 1.0, 4.5 dB gives 0.25.
          o.level = x / maxDriveDb;
          o.levelGiven = true;
          return std::string();
      } },
    { nullptr, "--enable", "on|off", "Enable switch (default on)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o) { return applySwitch (&RenderOptions::enable, n, v, o); } },
    { nullptr, "--turbo", "on|off", "Turbo switch (default off)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o) { return applySwitch (&RenderOptions::turbo, n, v, o); } },
    { nullptr, "--safe", "on|off", "Safe switch (default off)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o) { return applySwitch (&RenderOptions::safe, n, v, o); } },
    { nullptr, "--monitor", "on|off", "Monitor switch (default off)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o) { return applySwitch (&RenderOptions::monitor, n, v, o); } },
    { nullptr, "--bits", "16|24|32", "output bit depth; 32 is floating point, WAV only (default 24)", nullptr,
      [] (const std::string&, const std::string& v, RenderOptions& o)
      {
          // Compared as text, so "024" or "16.0" are refused rather than parsed.
          if (v == "16")      o.bitDepth = 16;
          else if (v == "24") o.bitDepth = 24;
          else if (v == "32") o.bitDepth = 32;
          else return "option --bits must be 16, 24 or 32, got '" + v + "'";
          // bitsGiven marks an explicit depth, which checkCombination refuses for lossy outputs
          // even when it equals the default 24.
          o.bitsGiven = true;
          return std::string();
      } },
    { nullptr, "--rate", "HZ",
      "output sample rate, 8000 to 192000 Hz (default: the input's);\n"
      "converted after the maximiser, before the ceiling stage", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          double x = 0.0;
          if (! parseNumber (v, x, false) || x < 8000.0 || x > 192000.0)
              return "option " + n + " must be a whole number of Hz from 8000 to 192000, got '" + v + "'";
          // No fraction was allowed, so the cast keeps the value exactly.
          o.outputRate = (int) x;
          return std::string();
      } },
    { nullptr, "--dither", "KIND",
      "dither for 16- and 24-bit outputs: off, tpdf or shaped\n"
      "(default: tpdf on 16 bits, off on 24); shaped puts\n"
      "the noise where the ear hears least, 44.1/48 kHz only", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          // Stored as written; an empty dither field keeps meaning the depth-dependent default.
          if (v != "off" && v != "tpdf" && v != "shaped")
              return "option " + n + " must be off, tpdf or shaped, got '" + v + "'";
          o.dither = v;
          return std::string();
      } },
    { nullptr, "--preset", "NAME",
      "a destination's target, ceiling and (where it fixes them)\n"
      "rate and bits; explicit options override it. NAME is one of\n"
      "streaming, podcast, broadcast-ebu, broadcast-atsc, cd", nullptr,
      [] (const std::string&, const std::string& v, RenderOptions& o)
      {
          // Checked now, applied once the whole line is read: explicit options win.
          RenderOptions probe;
          // The preset is tried on a throwaway RenderOptions only to learn whether the name is
          // accepted; o receives just the name here.
          if (auto error = applyDeliveryPreset (v, probe); ! error.empty())
              return error;
          o.preset = v;
          return std::string();
      } },
    { nullptr, "--measure", nullptr,
      "only measure each input (loudness, range, peaks, largest\n"
      "short-term and momentary loudness); writes nothing", nullptr,
      [] (const std::string&, const std::string&, RenderOptions& o) { o.measureOnly = true; return std::string(); } },
    { nullptr, "--quality", "Q",
      "lossy quality: Ogg Vorbis 0 to 10 (default 6); MP3 VBR\n"
      "0 (best) to 9, as LAME's -V (MP3 default: 320 kbit/s CBR)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          double x = 0.0;
          // Checked only against the widest scale, 0 to 10; whether the value suits the output's
          // encoder is judged later through chooseLossyEncoding in checkCombination.
          if (! parseNumber (v, x) || x < 0.0 || x > 10.0)
              return "option " + n + " must be a number from 0 to 10, got '" + v + "'";
          o.quality = x;
          return std::string();
      } },
    { nullptr, "--bitrate", "KBPS",
      "lossy bitrate in kbit/s: MP3 CBR 32 to 320 (default 320,\n"
      "less below 32 kHz); Opus VBR 6 to 256 per channel (default 160)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o) { return applyWhole (&RenderOptions::bitrateKbps, 512.0, n, v, o); } },
    { nullptr, "--block", "N", "processing block size in frames, 1 to 65536 (default 512)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o) { return applyWhole (&RenderOptions::blockSize, 65536.0, n, v, o); } },
    { nullptr, "--target-lufs", "X", "find the Level that gives X LUFS integrated (-70 to 0)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      { return applyRange (&RenderOptions::hasTarget, &RenderOptions::targetLufs, -70.0, "-70", n, v, o); } },
    { nullptr, "--ceiling", "X", "true-peak limit after the maximiser, X dBTP (-20 to 0)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      { return applyRange (&RenderOptions::hasCeiling, &RenderOptions::ceilingDb, -20.0, "-20", n, v, o); } },
    { nullptr, "--album", nullptr,
      "with --target-lufs: the same settings for all inputs, so\n"
      "that they reach the target together as one programme", nullptr,
      [] (const std::string&, const std::string&, RenderOptions& o) { o.album = true; return std::string(); } },
    { nullptr, "--gapless", nullptr,
      "the inputs are one continuous programme: the chain runs\n"
      "through their boundaries and each output is cut exactly\n"
      "at its input's; with --target-lufs they are an album", nullptr,
      [] (const std::string&, const std::string&, RenderOptions& o) { o.gapless = true; return std::string(); } },
    { "-O", "--output-dir", "DIR", "folder for the outputs, made if missing (names as for one input)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          // Only an empty name is refused here; the parser does not look at the folder itself.
          if (v.empty())
              return "option " + n + " needs a folder name";
          o.outputDir = v;
          return std::string();
      } },
    { nullptr, "--format", "NAME",
      "format of the outputs not named by -o (with -O, or beside\n"
      "the inputs): wav, flac, mp3, ogg or opus (default wav)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o)
      {
          // The comma expression stores the value and then yields an empty string, so both returns
          // give the lambda the same std::string type.
          for (const char* name : { "wav", "flac", "mp3", "ogg", "opus" })
              if (v == name)
                  return o.outputFormat = v, std::string();
          return "option " + n + " must be wav, flac, mp3, ogg or opus, got '" + v + "'";
      } },
    { nullptr, "--jobs", "N", "inputs rendered at a time (default: one per core)", nullptr,
      [] (const std::string& n, const std::string& v, RenderOptions& o) { return applyWhole (&RenderOptions::jobs, 256.0, n, v, o); } },
    { nullptr, "--plot", "FILE.png",
      "picture of the render over time; with several inputs\n"
      "one per input, named <input>-FILE.png", nullptr,
      [] (const std::string&, const std::string& v, RenderOptions& o)
      {
          // At least five characters, so a name precedes the suffix: "a.png" passes, while ".png"
          // alone and "plot.PNG" fail, since the comparison is case-sensitive.
          if (v.size() < 5 || v.compare (v.size() - 4, 4, ".png") != 0)
              return "option --plot needs a file name ending in .png, got '" + v + "'";
          o.plotPath = v;
          return std::string();
      } },
    { nullptr, "--json", nullptr, "print the report as JSON on stdout (an array for several\n"
      "inputs, an object for an album)", nullptr,
      [] (const std::string&, const std::string&, RenderOptions& o) { o.json = true; return std::string(); } },
    { "-q", "--quiet", nullptr, "no progress output on stderr", nullptr,
      [] (const std::string&, const std::string&, RenderOptions& o) { o.quiet = true; return std::string(); } },
    { "-h", "--help", nullptr, "show this text", nullptr,
      [] (const std::string&, const std::string&, RenderOptions& o) { o.help = true; return std::string(); } },
};

// Linear search over the table; an argument matching no row gives null, and the parser then treats
// it as an input or an unknown option.
const OptionRow* findOption (const std::string& a)
{
    for (const auto& row : optionTable)
        if (a == row.longName || (row.shortName != nullptr && a == row.shortName))
            return &row;
    return nullptr;
}

// "  -o, --output FILE     output file ...": the names and value in a column of 22, the text
// after it, its further lines under its first.
void appendHelpRow (std::string& out, const std::string& names, const char* help)
{
    // Names shorter than the column are padded to it, e.g. "--level X" (9 characters) gets 13
    // spaces; a longer one would get a single space.
    constexpr size_t column = 22;
    out += "  " + names;
    out.append (names.size() < column ? column - names.size() : 1, ' ');
    for (const char* p = help; *p != '\0'; ++p)
    {
        out += *p;
        // Each newline in the help is followed by 2 + 22 spaces, the two-space indent plus the
        // padded column, so later lines align under the first line's text.
        if (*p == '\n')
            out.append (2 + column, ' ');
    }
    out += '\n';
}

std::string makeUsageText()
{
    std::string text =
        "usage: velmor-render [options] [--] [input ...]\n"
        "\n"
        "Renders a file through the Velmor maximiser and prints a loudness report\n"
        "(integrated loudness, loudness range, sample peak, true peak) before and after.\n"
        "The input may be WAV, RF64, AIFF/AIFF-C, FLAC, Ogg Vorbis, Opus or MP3; '-' reads it\n"
        "from standard input. Without an input a built-in 12-second demo mix (48 kHz stereo)\n"
        "is rendered. Several inputs are rendered as a batch, each with its report, then a\n"
        "summary.\n"
        "\n"
        "options:\n";
    for (const auto& row : optionTable)
    {
        // The short name comes first when the row has one, giving "-o, --output"; the argument
        // placeholder follows after a space.
        std::string names = row.shortName != nullptr ? std::string (row.shortName) + ", " + row.longName : row.longName;
        if (row.argument != nullptr)
            names += std::string (" ") + row.argument;
        appendHelpRow (text, names, row.help);
    }
    // "--" is not a table row, so findOption never matches it; the parser handles it on its own
    // and only this line documents it.
    appendHelpRow (text, "--", "end of options: what follows is the input");
    return text;
}

// What --measure goes with: it reads and reports, nothing else.
const std::string measureTakes[] = { "--measure", "--json", "--quiet", "--jobs" };

// The settings of the maximiser itself, which a render that leaves the chain out does not use.
bool isChainSetting (const std::string& longName)
{
    // The options that alter the maximiser; the parser records each one as written in
    // chainSettingsGiven.
    for (const char* name : { "--level", "--drive-db", "--enable", "--turbo", "--safe", "--monitor", "--block" })
        if (longName == name)
            return true;
    return false;
}

// What a whole command line must not combine; empty when it is consistent.
std::string checkCombination (const RenderOptions& o)
{
    // --measure returns before every other rule; the parser has already refused any option outside
    // measureTakes, so only a missing input remains to check.
    if (o.measureOnly)
        return o.inputPaths.empty() ? "--measure needs at least one input file" : std::string();
    // Rules are checked in order and the first broken one is the message, so a line with several
    // conflicts reports only one.
    if (! o.dither.empty() && o.bitDepth == 32)
        return "option --dither applies to 16- and 24-bit outputs; a 32-bit float output is not quantised";
    // True when any input is "-", not only the first.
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
    // The cut falls at the inputs' lengths, which a rate conversion would move.
    if (o.gapless && o.outputRate != 0)
        return o.rateFromPreset ? "--gapless keeps the inputs' rate, and --preset " + o.preset + " sets "
                                      + std::to_string (o.outputRate) + " Hz; leave out one of them"
                                : "--gapless keeps the inputs' rate; leave out --rate";
    // A single "-" input is refused with --album too, not only in a batch.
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
    // The -o name must end in "." plus the --format name, compared case-sensitively: --format flac
    // with -o mix.wav, or with -o mix.FLAC, is refused.
    if (const std::string ending = "." + o.outputFormat; ! o.outputFormat.empty() && ! o.outputPath.empty()
        && (o.outputPath.size() < ending.size() || o.outputPath.compare (o.outputPath.size() - ending.size(), ending.size(), ending) != 0))
        return "--format " + o.outputFormat + " and the output's name " + quoted (o.outputPath) + " disagree; give one of them";
    // The output's format: -o's name, else --format's, as the default names will carry it.
    const auto lossy = lossyFormatOf (! o.outputPath.empty() ? o.outputPath : "." + o.outputFormat);
    // Standard output is always WAV, so the lossy rules do not apply to "-".
    if (! lossy.empty() && o.outputPath != "-")
    {
        // bitsGiven, not bitDepth, is tested, because bitDepth always holds a value, 24 by
        // default.
        if (o.bitsGiven)
            return "option --bits does not apply to a lossy output (." + lossy + "): its encoder sets the precision";
        if (! o.dither.empty())
            return "option --dither applies to 16- and 24-bit outputs, not a lossy one (." + lossy + "): its encoder sets the precision";
        // For Opus only 0 (keep the input's rate) and 48000 pass; any other rate is refused, and
        // the message names --preset or --rate, whichever set it.
        if (lossy == "opus" && o.outputRate != 0 && o.outputRate != 48000)
            return o.rateFromPreset ? "--preset " + o.preset + " sets " + std::to_string (o.outputRate)
                                          + " Hz, but Opus output is always 48000 Hz; choose another preset or format"
                                    : "option --rate: Opus output is always 48000 Hz, not " + std::to_string (o.outputRate);
    }
    {
        // Quality and bitrate are put to chooseLossyEncoding now, with format.lossy false for WAV
        // or FLAC, so its complaint becomes a parse error before any file is opened.
        OutputFormat format;
        format.lossy = ! lossy.empty();
        format.name = lossy;
        if (auto problem = chooseLossyEncoding (format, { o.quality, o.bitrateKbps }, 0); ! problem.empty())
            return problem;
    }
    // inputPath holds the first input; a batch containing "-" was already refused, so this covers
    // a single standard-input render with no -o.
    if (o.inputPath == "-" && o.outputPath.empty())
        return "reading from standard input needs an output name (-o FILE, or -o - for standard output)";
    return {};
}
} // namespace

// Lets a conflict caused by a preset's target name the preset rather than an option the user never
// typed.
std::string targetOrigin (const RenderOptions& o)
{
    return o.targetFromPreset ? "the target of --preset " + o.preset : std::string ("--target-lufs");
}

const char* renderUsageText()
{
    // Built on the first call and kept in a function-local static, so the returned pointer stays
    // valid for the rest of the program.
    static const std::string text = makeUsageText();
    return text.c_str();
}

ParseResult parseRenderOptions (const std::vector<std::string>& args)
{
    ParseResult r;
    auto& o = r.options;
    // Searched by address: a row's sameSetting pointer or its longName literal identifies a
    // setting, so a repeated option, or the Level given both ways, is found without comparing
    // text.
    std::vector<const char*> settingsGiven;
    std::vector<std::string> optionsGiven;  // long names
    // After "--" every argument is an input, even one starting with '-' or a second "--".
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];

        if (! optionsEnded && a == "--")
        {
            optionsEnded = true;
            continue;
        }

        const OptionRow* row = optionsEnded ? nullptr : findOption (a);
        if (row == nullptr)
        {
            // A lone "-" is an input (standard input), while any longer word starting with '-'
            // before "--" is an unknown option; a negative number works only as an option's value.
            if (! optionsEnded && a.size() > 1 && a[0] == '-')
                return r.error = "unknown option '" + a + "' (see --help)", r;
            if (a.empty())
                return r.error = "the input file name is empty", r;
            // inputPath keeps the first input; inputPaths collects every input in order.
            if (o.inputPaths.empty())
                o.inputPath = a;
            o.inputPaths.push_back (a);
            continue;
        }

        std::string value;
        if (row->argument != nullptr)
        {
            // The next argument is taken verbatim as the value even when it starts with '-', so
            // "--target-lufs -14" reads -14 rather than an option.
            if (i + 1 >= args.size())
                return r.error = "option " + a + " needs a value", r;
            value = args[++i];
        }

        // Example: "--level 0.6" then "--drive-db 6" both map to levelTwice, so the second returns
        // that text as the error.
        const char* setting = row->sameSetting != nullptr ? row->sameSetting : row->longName;
        if (std::find (settingsGiven.begin(), settingsGiven.end(), setting) != settingsGiven.end())
            return r.error = row->sameSetting != nullptr ? std::string (row->sameSetting)
                                                         : "option " + a + " is given more than once", r;
        settingsGiven.push_back (setting);
        optionsGiven.push_back (row->longName);

        // On a bad value parsing stops with the options partly filled; callers must check error
        // first.
        if (auto problem = row->apply (a, value, o); ! problem.empty())
            return r.error = std::move (problem), r;
        // Recorded only after the value was accepted, with its value as written, e.g. "--block
        // 256".
        if (isChainSetting (row->longName))
            o.chainSettingsGiven.push_back (a + " " + value);
    }

    // Checked after the loop, so the order on the line does not matter; the first option, in the
    // order given, that measureTakes lacks is named.
    if (o.measureOnly)
        for (const auto& given : optionsGiven)
            if (std::find (std::begin (measureTakes), std::end (measureTakes), given) == std::end (measureTakes))
                return r.error = "--measure only reads its inputs; it takes no " + given, r;

    // Applied after the loop and the --measure check, and before checkCombination, whose rate and
    // target messages read what the preset set.
    if (! o.preset.empty())
        if (auto error = applyDeliveryPreset (o.preset, o); ! error.empty())
            return r.error = std::move (error), r;

    // The options are returned filled in even when this error is set.
    r.error = checkCombination (o);
    // Set after checkCombination, so its album rules see only an explicit --album; a gapless
    // render with a target is treated as an album from here on.
    if (o.gapless && o.hasTarget)
        o.album = true;  // one programme, one target
    return r;
}
