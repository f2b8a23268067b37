/*
 * Parses the render tool's arguments against one table of options, and the same table produces the
 * help text. Each row names an option, the value it takes and an apply function that writes into
 * CommandLine, mostly by handing the option's long name to applyRenderSetting. parseRenderOptions
 * walks the arguments once and rejects unknown options and repeated settings. It then checks what
 * --measure may be combined with, applies a --preset after all explicit options, and finally
 * checks the whole combination. The first error stops parsing and is returned in the result.
 */
#include "CommandLine.h"

#include "DeliveryPresets.h"
#include "RenderSettings.h"

#include <algorithm>

namespace
{
// An option's effect on the options; returns an empty string or what is wrong with the value.
// `name` is the option as written (short or long), for the message.
using Apply = std::string (*) (const std::string& name, const std::string& value, CommandLine&);

// --level and --drive-db share this exact pointer as their sameSetting, so they count as one
// setting, and this text is the error when both are given.
const char* const levelTwice = "give the level once, with either --level or --drive-db";

struct OptionRow
{
    const char* shortName;  // "-o", or null
    const char* longName;   // "--output"
    // When this is non-null, the parser takes the next argument as the value whatever it looks
    // like. When it is null, nothing is consumed.
    const char* argument;   // how the help names the value; null for an option without one
    const char* help;       // lines separated by '\n'
    // Every option is given at most once (a second value would silently win). Options that
    // share this text are one setting, and it is the error when a second comes; null: the
    // option is a setting of its own.
    const char* sameSetting;
    Apply apply;
};

// The rows appear in the help in this order. Each row with a value passes its own long name to
// applyRenderSetting, so "-o" and "--output" set the same thing.
const OptionRow optionTable[] = {
    { "-o", "--output", "FILE",
      "output file, .wav, .flac, .mp3, .ogg (Vorbis) or .opus\n"
      "(default: <input>-velmor.wav beside the input, or\n"
      "velmor-demo.wav for the demo); '-' writes WAV to standard output", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--output", n, v, o); } },
    { nullptr, "--level", "X", "Level, 0 to 1 (default 0.5; a --preset without a\n"
      "target leaves the chain out)", levelTwice,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--level", n, v, o); } },
    { nullptr, "--drive-db", "X", "Level given as drive in dB, 0 to 18", levelTwice,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--drive-db", n, v, o); } },
    { nullptr, "--enable", "on|off", "Enable switch (default on)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--enable", n, v, o); } },
    { nullptr, "--turbo", "on|off", "Turbo switch (default off)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--turbo", n, v, o); } },
    { nullptr, "--safe", "on|off", "Safe switch (default off)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--safe", n, v, o); } },
    { nullptr, "--monitor", "on|off", "Monitor switch (default off)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--monitor", n, v, o); } },
    { nullptr, "--bits", "16|24|32", "output bit depth; 32 is floating point, WAV only (default 24)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--bits", n, v, o); } },
    { nullptr, "--rate", "HZ",
      "output sample rate, 8000 to 192000 Hz (default: the input's);\n"
      "converted after the maximiser, before the ceiling stage", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--rate", n, v, o); } },
    { nullptr, "--dither", "KIND",
      "dither for 16- and 24-bit outputs: off, tpdf or shaped\n"
      "(default: tpdf on 16 bits, off on 24); shaped puts\n"
      "the noise where the ear hears least, 44.1/48 kHz only", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--dither", n, v, o); } },
    { nullptr, "--preset", "NAME",
      "a destination's target, ceiling and (where it fixes them)\n"
      "rate and bits; explicit options override it. NAME is one of\n"
      "streaming, podcast, broadcast-ebu, broadcast-atsc, cd", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--preset", n, v, o); } },
    { nullptr, "--measure", nullptr,
      "only measure each input (loudness, range, peaks, largest\n"
      "short-term and momentary loudness); writes nothing", nullptr,
      [] (const std::string&, const std::string&, CommandLine& o) { o.measureOnly = true; return std::string(); } },
    { nullptr, "--quality", "Q",
      "lossy quality: Ogg Vorbis 0 to 10 (default 6); MP3 VBR\n"
      "0 (best) to 9, as LAME's -V (MP3 default: 320 kbit/s CBR)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--quality", n, v, o); } },
    { nullptr, "--bitrate", "KBPS",
      "lossy bitrate in kbit/s: MP3 CBR 32 to 320 (default 320,\n"
      "less below 32 kHz); Opus VBR 6 to 256 per channel (default 160)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--bitrate", n, v, o); } },
    { nullptr, "--block", "N", "processing block size in frames, 1 to 65536 (default 512)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--block", n, v, o); } },
    { nullptr, "--target-lufs", "X", "find the Level that gives X LUFS integrated (-70 to 0)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--target-lufs", n, v, o); } },
    { nullptr, "--ceiling", "X", "true-peak limit after the maximiser, X dBTP (-20 to 0)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--ceiling", n, v, o); } },
    { nullptr, "--album", nullptr,
      "with --target-lufs: the same settings for all inputs, so\n"
      "that they reach the target together as one programme", nullptr,
      [] (const std::string&, const std::string&, CommandLine& o) { o.album = true; return std::string(); } },
    { nullptr, "--gapless", nullptr,
      "the inputs are one continuous programme: the chain runs\n"
      "through their boundaries and each output is cut exactly\n"
      "at its input's; with --target-lufs they are an album", nullptr,
      [] (const std::string&, const std::string&, CommandLine& o) { o.gapless = true; return std::string(); } },
    { "-O", "--output-dir", "DIR", "folder for the outputs, made if missing (names as for one input)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--output-dir", n, v, o); } },
    { nullptr, "--format", "NAME",
      "format of the outputs not named by -o (with -O, or beside\n"
      "the inputs): wav, flac, mp3, ogg or opus (default wav)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--format", n, v, o); } },
    { nullptr, "--jobs", "N", "inputs rendered at a time (default: one per core)", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--jobs", n, v, o); } },
    { nullptr, "--plot", "FILE.png",
      "picture of the render over time; with several inputs\n"
      "one per input, named <input>-FILE.png", nullptr,
      [] (const std::string& n, const std::string& v, CommandLine& o) { return applyRenderSetting ("--plot", n, v, o); } },
    { nullptr, "--json", nullptr, "print the report as JSON on stdout (an array for several\n"
      "inputs, an object for an album)", nullptr,
      [] (const std::string&, const std::string&, CommandLine& o) { o.json = true; return std::string(); } },
    { "-q", "--quiet", nullptr, "no progress output on stderr", nullptr,
      [] (const std::string&, const std::string&, CommandLine& o) { o.quiet = true; return std::string(); } },
    { "-h", "--help", nullptr, "show this text", nullptr,
      [] (const std::string&, const std::string&, CommandLine& o) { o.help = true; return std::string(); } },
};

// Exact match on the long or short name. Abbreviations such as "--out" and joined forms such as
// "--output=x" are not found, and end up reported as unknown options.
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
    // For example, "-o, --output FILE" (17 characters) is padded with 5 spaces, while names of 22
    // characters or more get a single space. Continuation lines are indented by 24 spaces to sit
    // under the text of the first line.
    constexpr size_t column = 22;
    out += "  " + names;
    out.append (names.size() < column ? column - names.size() : 1, ' ');
    for (const char* p = help; *p != '\0'; ++p)
    {
        out += *p;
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
        // Produces, for example, "-o, --output FILE" or "--level X".
        std::string names = row.shortName != nullptr ? std::string (row.shortName) + ", " + row.longName : row.longName;
        if (row.argument != nullptr)
            names += std::string (" ") + row.argument;
        appendHelpRow (text, names, row.help);
    }
    // "--" is not in the table because the parser handles it before any lookup.
    appendHelpRow (text, "--", "end of options: what follows is the input");
    return text;
}

// What --measure goes with: it reads and reports, nothing else.
const std::string measureTakes[] = { "--measure", "--json", "--quiet", "--jobs" };

// The settings of the maximiser itself, which a render that leaves the chain out does not use.
bool isChainSetting (const std::string& longName)
{
    // Matched by long name. Whatever the parser matches here is recorded as written in
    // chainSettingsGiven.
    for (const char* name : { "--level", "--drive-db", "--enable", "--turbo", "--safe", "--monitor", "--block" })
        if (longName == name)
            return true;
    return false;
}

// What a whole command line must not combine; empty when it is consistent.
std::string checkCombination (const CommandLine& o)
{
    // --measure skips the render checks entirely and only needs at least one input.
    if (o.measureOnly)
        return o.inputPaths.empty() ? "--measure needs at least one input file" : std::string();
    return checkRenderCombination (o);
}
} // namespace

const char* renderUsageText()
{
    // Built once, on the first call, and kept for the program's lifetime, so the returned pointer
    // stays valid.
    static const std::string text = makeUsageText();
    return text.c_str();
}

ParseResult parseRenderOptions (const std::vector<std::string>& args)
{
    ParseResult r;
    auto& o = r.options;
    // Holds pointers compared by identity. Rows that share the levelTwice pointer collide, and
    // every other row's long-name literal is its own setting.
    std::vector<const char*> settingsGiven;
    std::vector<std::string> optionsGiven;  // long names
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];

        // Only the first "--" ends the options; a later "--" is taken as an input name.
        if (! optionsEnded && a == "--")
        {
            optionsEnded = true;
            continue;
        }

        const OptionRow* row = optionsEnded ? nullptr : findOption (a);
        if (row == nullptr)
        {
            // A lone "-" is only one character long, so it is an input (standard input). After
            // "--", names starting with '-' are inputs too.
            if (! optionsEnded && a.size() > 1 && a[0] == '-')
                return r.error = "unknown option '" + a + "' (see --help)", r;
            if (a.empty())
                return r.error = "the input file name is empty", r;
            // inputPath keeps the first input, and inputPaths keeps all of them in order.
            if (o.inputPaths.empty())
                o.inputPath = a;
            o.inputPaths.push_back (a);
            continue;
        }

        std::string value;
        if (row->argument != nullptr)
        {
            // The value is the next argument whatever it is, so "--level -o" gives --level the
            // value "-o".
            if (i + 1 >= args.size())
                return r.error = "option " + a + " needs a value", r;
            value = args[++i];
        }

        const char* setting = row->sameSetting != nullptr ? row->sameSetting : row->longName;
        // For example, "--level 0.3 --drive-db 6" finds levelTwice already given and returns its
        // text. A repeated option without a shared text gets the generic message.
        if (std::find (settingsGiven.begin(), settingsGiven.end(), setting) != settingsGiven.end())
            return r.error = row->sameSetting != nullptr ? std::string (row->sameSetting)
                                                         : "option " + a + " is given more than once", r;
        settingsGiven.push_back (setting);
        optionsGiven.push_back (row->longName);

        if (auto problem = row->apply (a, value, o); ! problem.empty())
            return r.error = std::move (problem), r;
        // The record uses the name as typed plus its value, such as "--turbo on".
        if (isChainSetting (row->longName))
            o.chainSettingsGiven.push_back (a + " " + value);
    }

    // This is checked after every argument has been read, so the order does not matter. "--output
    // x --measure" is rejected by naming --output.
    if (o.measureOnly)
        for (const auto& given : optionsGiven)
            if (std::find (std::begin (measureTakes), std::end (measureTakes), given) == std::end (measureTakes))
                return r.error = "--measure only reads its inputs; it takes no " + given, r;

    // The preset is applied only after all arguments are parsed, so it sees every explicit setting
    // whatever their order on the command line.
    if (! o.preset.empty())
        if (auto error = applyDeliveryPreset (o.preset, o); ! error.empty())
            return r.error = std::move (error), r;

    // This may leave the error empty. The options are returned either way.
    r.error = checkCombination (o);
    // Album is set after the combination check, and even when there is an error, so the check sees
    // --gapless without album.
    if (o.gapless && o.hasTarget)
        o.album = true;  // one programme, one target
    return r;
}
