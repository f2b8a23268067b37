#include "RenderOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr double maxDriveDb = 18.0;

// Digits with at most one decimal point and an optional leading minus: no hexadecimal,
// exponents, "inf" or "nan", which strtod would take but a person does not mean.
bool isPlainDecimal (const std::string& text, bool allowFraction)
{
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
    return digits;
}

bool parseNumber (const std::string& text, double& out, bool allowFraction = true)
{
    if (! isPlainDecimal (text, allowFraction))
        return false;

    char* end = nullptr;
    errno = 0;
    const double v = std::strtod (text.c_str(), &end);

    if (errno != 0 || end != text.c_str() + text.size() || ! std::isfinite (v))
        return false;

    out = v;
    return true;
}

bool parseSwitch (const std::string& text, bool& out)
{
    if (text == "on")  { out = true;  return true; }
    if (text == "off") { out = false; return true; }
    return false;
}
} // namespace

const char* renderUsageText()
{
    return
        "usage: velmor-render [options] [--] [input ...]\n"
        "\n"
        "Renders a file through the Velmor maximiser and prints a loudness report\n"
        "(integrated loudness, loudness range, sample peak, true peak) before and after.\n"
        "The input may be WAV, RF64, AIFF/AIFF-C, FLAC, Ogg Vorbis, Opus or MP3; '-' reads it\n"
        "from standard input. Without an input a built-in 12-second demo mix (48 kHz stereo)\n"
        "is rendered. Several inputs are rendered as a batch, each with its report, then a\n"
        "summary.\n"
        "\n"
        "options:\n"
        "  -o, --output FILE     output file, .wav or .flac (default: <input>-velmor.wav\n"
        "                        beside the input, or velmor-demo.wav for the demo);\n"
        "                        '-' writes WAV to standard output\n"
        "  --level X             Level, 0 to 1 (default 0.5)\n"
        "  --drive-db X          Level given as drive in dB, 0 to 18\n"
        "  --enable on|off       Enable switch (default on)\n"
        "  --turbo on|off        Turbo switch (default off)\n"
        "  --safe on|off         Safe switch (default off)\n"
        "  --monitor on|off      Monitor switch (default off)\n"
        "  --bits 16|24|32       output bit depth; 32 is floating point, WAV only (default 24)\n"
        "  --block N             processing block size in frames, 1 to 65536 (default 512)\n"
        "  --target-lufs X       find the Level that gives X LUFS integrated (-70 to 0)\n"
        "  --ceiling X           true-peak limit after the maximiser, X dBTP (-20 to 0)\n"
        "  --album               with --target-lufs: one Level for all inputs, so that\n"
        "                        they reach the target together as one programme\n"
        "  -O, --output-dir DIR  folder for the outputs, made if missing (names as for one input)\n"
        "  --jobs N              inputs rendered at a time (default: one per core)\n"
        "  --plot FILE.png       picture of the render over time; with several inputs\n"
        "                        one per input, named <input>-FILE.png\n"
        "  --json                print the report as JSON on stdout (an array for several inputs)\n"
        "  -q, --quiet           no progress output on stderr\n"
        "  -h, --help            show this text\n"
        "  --                    end of options: what follows is the input\n";
}

ParseResult parseRenderOptions (const std::vector<std::string>& args)
{
    ParseResult r;
    auto& o = r.options;
    bool levelGiven = false;
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];

        if (! optionsEnded && a == "--")
        {
            optionsEnded = true;
            continue;
        }

        auto fail = [&r] (std::string message) { r.error = std::move (message); return r; };

        auto needValue = [&] (std::string& value) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };

        auto takeInput = [&]
        {
            if (a.empty())
                return fail ("the input file name is empty");
            if (o.inputPaths.empty())
                o.inputPath = a;
            o.inputPaths.push_back (a);
            return r;
        };

        if (optionsEnded)
        {
            if (takeInput(); ! r.error.empty())
                return r;
            continue;
        }

        if (a == "-h" || a == "--help")        { o.help = true; continue; }
        if (a == "--json")                     { o.json = true; continue; }
        if (a == "-q" || a == "--quiet")       { o.quiet = true; continue; }
        if (a == "--album")                    { o.album = true; continue; }

        const bool takesValue = a == "-o" || a == "--output" || a == "--level" || a == "--drive-db"
                             || a == "--enable" || a == "--turbo" || a == "--safe" || a == "--monitor"
                             || a == "--bits" || a == "--block" || a == "--target-lufs" || a == "--ceiling"
                             || a == "-O" || a == "--output-dir" || a == "--jobs" || a == "--plot";

        if (takesValue)
        {
            std::string v;
            if (! needValue (v))
                return fail ("option " + a + " needs a value");

            if (a == "-o" || a == "--output")
            {
                if (v.empty())
                    return fail ("option " + a + " needs a file name");
                o.outputPath = v;
            }
            else if (a == "--level" || a == "--drive-db")
            {
                if (levelGiven)
                    return fail ("give the level once, with either --level or --drive-db");
                levelGiven = true;

                double x = 0.0;
                const double top = (a == "--level") ? 1.0 : maxDriveDb;
                if (! parseNumber (v, x) || x < 0.0 || x > top)
                    return fail ("option " + a + " must be a number from 0 to "
                                 + (a == "--level" ? std::string ("1") : std::string ("18")) + ", got '" + v + "'");
                o.level = x / (top == 1.0 ? 1.0 : maxDriveDb);
            }
            else if (a == "--target-lufs" || a == "--ceiling")
            {
                const bool target = a == "--target-lufs";
                const double lowest = target ? -70.0 : -20.0;
                double x = 0.0;
                if (! parseNumber (v, x) || x < lowest || x > 0.0)
                    return fail ("option " + a + " must be a number from " + (target ? "-70" : "-20") + " to 0, got '" + v + "'");
                (target ? o.hasTarget : o.hasCeiling) = true;
                (target ? o.targetLufs : o.ceilingDb) = x;
            }
            else if (a == "-O" || a == "--output-dir")
            {
                if (v.empty())
                    return fail ("option " + a + " needs a folder name");
                o.outputDir = v;
            }
            else if (a == "--jobs")
            {
                double x = 0.0;
                if (! parseNumber (v, x, false) || x < 1.0 || x > 256.0)
                    return fail ("option --jobs must be a whole number from 1 to 256, got '" + v + "'");
                o.jobs = (int) x;
            }
            else if (a == "--plot")
            {
                if (v.size() < 5 || v.compare (v.size() - 4, 4, ".png") != 0)
                    return fail ("option --plot needs a file name ending in .png, got '" + v + "'");
                o.plotPath = v;
            }
            else if (a == "--bits")
            {
                if (v == "16")      o.bitDepth = 16;
                else if (v == "24") o.bitDepth = 24;
                else if (v == "32") o.bitDepth = 32;
                else return fail ("option --bits must be 16, 24 or 32, got '" + v + "'");
            }
            else if (a == "--block")
            {
                double x = 0.0;
                if (! parseNumber (v, x, false) || x < 1.0 || x > 65536.0)
                    return fail ("option --block must be a whole number from 1 to 65536, got '" + v + "'");
                o.blockSize = (int) x;
            }
            else
            {
                bool on = false;
                if (! parseSwitch (v, on))
                    return fail ("option " + a + " must be on or off, got '" + v + "'");

                if (a == "--enable")      o.enable = on;
                else if (a == "--turbo")  o.turbo = on;
                else if (a == "--safe")   o.safe = on;
                else                      o.monitor = on;
            }
            continue;
        }

        if (a.size() > 1 && a[0] == '-')
            return fail ("unknown option '" + a + "' (see --help)");

        if (takeInput(); ! r.error.empty())
            return r;
    }

    const bool fromStdin = std::find (o.inputPaths.begin(), o.inputPaths.end(), "-") != o.inputPaths.end();
    if (o.inputPaths.size() > 1 && ! o.outputPath.empty())
        r.error = "-o names one output; with several inputs use -O DIR";
    else if (o.album && ! o.hasTarget)
        r.error = "--album needs --target-lufs";
    else if (fromStdin && (o.inputPaths.size() > 1 || o.hasTarget))
        r.error = "standard input can be read only once; a batch or --target-lufs needs files";
    else if (o.hasTarget && o.outputPath == "-")
        r.error = "--target-lufs keeps the closest of several renders, so it writes a file, not standard output";
    else if (o.inputPath == "-" && o.outputPath.empty())
        r.error = "reading from standard input needs an output name (-o FILE, or -o - for standard output)";

    return r;
}

std::string defaultOutputPath (const RenderOptions& o)
{
    if (o.inputPath.empty())
        return o.outputDir.empty() ? "velmor-demo.wav" : o.outputDir + "/velmor-demo.wav";

    const auto slash = o.inputPath.find_last_of ('/');
    const auto dot = o.inputPath.find_last_of ('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? o.inputPath.substr (0, dot) : o.inputPath;
    if (o.outputDir.empty())
        return stem + "-velmor.wav";
    const auto base = slash == std::string::npos ? stem : stem.substr (slash + 1);
    return o.outputDir + "/" + base + "-velmor.wav";
}

std::string batchPlotPath (const RenderOptions& o, const std::string& inputPath)
{
    auto nameOf = [] (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    };
    auto stemOf = [&] (const std::string& path)
    {
        const auto name = nameOf (path);
        const auto dot = name.find_last_of ('.');
        return dot == std::string::npos || dot == 0 ? name : name.substr (0, dot);
    };
    const auto slash = o.plotPath.find_last_of ('/');
    const std::string folder = slash == std::string::npos ? std::string() : o.plotPath.substr (0, slash + 1);
    return folder + stemOf (inputPath) + "-" + nameOf (o.plotPath);
}
