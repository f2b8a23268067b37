#pragma once

#include "PlotData.h"
#include "RenderObserver.h"
#include "RenderOptions.h"
#include "RenderOutcome.h"
#include "RenderPass.h"
#include "SearchTolerances.h"
#include "audiofile/AudioSource.h"
#include "audiofile/InputFile.h"
#include "audiofile/OutputFormat.h"
#include "mastering/LoudnessMeter.h"
#include "mastering/LoudnessSearch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

#include <chrono>
#include <sys/stat.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioSink;
class DecodedInput;
class DecodedSpool;
class CodecProbe;

// Hands the finished render's figures to the user (prints the report); an empty string
// when that worked, else what failed.
using ReportDelivery = std::function<std::string (const RenderOutcome&)>;

// One render of a job at one Level, written to a temporary file beside the
// output; the file goes when the object goes, unless the job keeps it.
struct RenderAttempt
{
    RenderAttempt();
    ~RenderAttempt();
    RenderAttempt (RenderAttempt&&) noexcept;
    RenderAttempt& operator= (RenderAttempt&&) noexcept;

    double level = 0.0;
    double gainDb = 0.0;   // set before attempt(): a plain gain after the chain (or instead of it)
    bool chain = true;     // set before attempt(): false leaves the chain out
    GatingBlocks* afterBlocks = nullptr;  // set before attempt(): also fed the output (an album's loudness)
    double lufs = 0.0;  // integrated loudness of the output
    PassResult pass;
    double stageCeilingDb = 0.0;      // the ceiling stage's ceiling in this render
    bool decodedMeasured = false;     // a lossy output, decoded and measured
    LoudnessFigures decoded;          // the decoded output's figures
    int renders = 1;                  // renders of the codec check until this one held
    std::unique_ptr<AudioSink> sink;
    // The output's figures; the meter itself is gone once the render is done (an album
    // holds every track's render until the last is done).
    LoudnessFigures after;
    bool afterTruePeakMeasured = false;
    std::unique_ptr<PlotData> plot;
};

// One input, opened and checked, its output named. Renders at any Level; the
// input is measured by the first render.
class RenderJob
{
public:
    explicit RenderJob (RenderOptions);
    ~RenderJob();

    // Opens the input (or makes the demo) and checks the output's name; writes nothing.
    std::string open();

    // The one render of a file, or one try of a Level search (several renders, one kept).
    enum class Pass { only, searchTry };

    // Renders at a Level into a temporary file, measuring the output. A search try skips the
    // true-peak meter (keep() measures the kept file instead) and shows its progress bar on a
    // terminal only, since the search prints a line per try.
    std::string attempt (double level, Pass, const std::string& progressLabel, RenderAttempt&);

    // Opens the input only to measure it: any number of channels (the maximiser renders mono
    // and stereo only), no output named.
    std::string openToMeasure();

    // Reads the input to its end and measures it (full true-peak detector, the largest
    // momentary and short-term loudness); writes nothing.
    std::string measure (InputMeasurement&);

    // For a search: decodes the input once into a temporary copy that every later render
    // replays, measuring the input on the way (its loudness decides the way to the target).
    // Fails only when the input cannot be read; without room for the copy, renders decode
    // the file again.
    std::string decodeInput();

    // A search try's estimate: the integrated loudness of a render at these settings,
    // with the ceiling stage's quick detector, nothing written. NaN on failure (`error`).
    // With `blocks` (an album's try) the output's gating blocks go there and the loudness
    // returned is theirs alone.
    // With `probe`, the try's output also goes to it (a lossy output's codec estimate).
    // With `keepIn` (an album's try, whose tracks share a few spools), the try's signal into
    // the ceiling stage is kept there, as a file's search keeps it in a file of its own.
    double estimateLoudness (double level, double gainDb, bool chain, std::string& error, GatingBlocks* blocks = nullptr,
                             CodecProbe* probe = nullptr, std::shared_ptr<DecodedSpool> keepIn = nullptr);

    // The loudness of a plain gain down without a pass over the signal, where the try would be
    // the input scaled: no chain, no converter, the input decoded and measured, and the ceiling
    // stage leaving it as it is (the input's quick readings, scaled, under its ceiling). Then
    // the input's gating blocks, scaled, give what the try would measure. NaN otherwise.
    double plainGainLoudness (double gainDb);
    // The same as gating blocks (an album's track, gated with the others'); false where unknown.
    bool plainGainBlocks (double gainDb, std::vector<double>& blocks);
    // Feeds a codec probe what such a try would have fed it: the input times the gain.
    std::string probePlainGain (double gainDb, CodecProbe&);

    // A lossy output's first search carries a probe of the codec (null when there is nothing
    // to probe: a lossless output, standard output, or a probe already taken).
    std::unique_ptr<CodecProbe> codecProbe();
    // Allows for what the probe found before the render is kept: the ceiling stage lower by
    // the decoded excerpts' excess over the ceiling (and a margin), the aim shifted by the
    // loudness they lost or gained. True when anything changed, so the search must run again.
    // `note` gets the lines that say what was found, for the terminal. Without `aimsAtTarget`
    // (an album's track, whose aim is the album's) only the ceiling stage moves.
    bool allowForCodec (const CodecProbe&, std::string& note, bool aimsAtTarget = true);

    // decodeInput() for an album's track: the decoded copy goes into `spool`, every block
    // read is also handed to `alsoSeen` (on a measuring thread, in order), and the input
    // file is closed afterwards (renders replay the copy, or open the file again for their
    // pass), so no descriptor stays per track.
    // With `inputBlocks`, the input's gating blocks are added there.
    using Observer = std::function<void (const float* const*, int)>;
    std::string decodeInto (std::shared_ptr<DecodedSpool> spool, const Observer& alsoSeen,
                            std::vector<double>* inputBlocks = nullptr);

    // A programme that is not one file (a gapless album): renders read from `replay`
    // instead of an input, of `frames` in all, rendered as `track` (opened) renders.
    void replayProgramme (std::function<std::unique_ptr<AudioSource>()> replay, const RenderJob& track, int64_t frames)
    {
        programme = std::move (replay);
        numChannels = track.numChannels;
        sampleRate = track.sampleRate;
        outputRate = track.outputRate;
        format = track.format;
        stageCeilingDb = track.stageCeilingDb;
        length = frames;
    }

    // The source a render reads: the decoded copy, else the input opened again into `file`.
    std::string openReplay (std::unique_ptr<InputFile>& file, std::unique_ptr<AudioSource>& source)
    {
        return nextSource (file, source);
    }

    // The render pass's request at a Level, reading `source`.
    PassRequest request (double level, AudioSource&) const;

    // Opens the output as attempt() does, into `a.sink`, for a render driven elsewhere.
    std::string openOutput (RenderAttempt& a);

    // The input's figures once measured.
    const LoudnessFigures& inputMeasurements() const { return inputFigures; }

    // A lossy output: decodes the finished file, measures it and checks that every sample came
    // back. When its true peak passes the ceiling, lowers the ceiling stage's ceiling by the
    // excess and a margin for the next render; `aimsAtTarget` (a target search's render):
    // when its loudness missed the target, shifts the search's aim by the miss. Either sets
    // `again` (until a few renders have not held: an error).
    std::string checkCodec (RenderAttempt&, bool& again, bool aimsAtTarget);

    // What the codec probe and check changed for the renders, for a message.
    std::string codecAdjustment() const;
    bool codecAdjusted() const { return stageCeilingDb != o.ceilingDb || codecLoudnessShift != 0.0; }

    // A lossy output, checked once decoded; the ceiling stage's ceiling, which the check lowers
    // (a gapless album holds every track at the lowest any of them needed).
    bool writesLossy() const { return format.lossy && outputPath != "-"; }
    double stageCeiling() const { return stageCeilingDb; }
    void setStageCeiling (double db) { stageCeilingDb = db; }

    // Renders at the attempt's settings again until the decoded file holds the ceiling.
    std::string holdThroughCodec (RenderAttempt&);

    // Fills the outcome, writes the picture, delivers the report (when given) and
    // then puts the attempt's file in place of the output.
    std::string keep (RenderAttempt&, RenderOutcome&, const ReportDelivery& deliver = {});

    const RenderOptions& options() const { return o; }

    // A search's tries keep their signal as it goes into the ceiling stage (the last try's
    // only), so the render of the settings found, which are the last try's, starts there
    // instead of running the chain again.
    void keepTryOutputs() { keepsTryOutput = true; }
    // Lets go of the last try's kept signal (and of the spool it is in), before that spool is
    // emptied for the next round of an album's tries.
    void dropTryOutput();

    // The input's integrated loudness once a render has measured it, else NaN.
    double inputLoudness() const;
    bool hasDecodedInput() const { return decoded != nullptr; }

    int numChannels = 0;
    double sampleRate = 0.0;  // the input's
    double outputRate = 0.0;  // the output's: --rate, else the input's
    juce::int64 length = 0;  // -1 for a stream that does not say
    RenderRun run;  // whom the job tells of its passes and findings, and its cancel flag
    double levelFound = std::numeric_limits<double>::quiet_NaN();  // by the last target search
    double levelSlope = std::numeric_limits<double>::quiet_NaN();  // its loudness per Level near the target
    // How much louder (LU) the decoded lossy output measured than the render fed to the encoder;
    // a target search aims this much lower.
    double codecLoudnessShift = 0.0;
    // How close a target search's try must come (LU): closer once the decoded file missed, so
    // that the next render moves by the miss and not by what the search lets pass.
    double searchTolerance = loudnessSearchTolerance;
    int codecRenders = 0;  // lossy renders decoded and checked so far
    int holdFrom = 0;      // of them, those before the current holdThroughCodec()
    bool codecProbed = false;  // the codec probe has run (once a job)

private:
    // The input as the job holds it between renders: the source for the next render (the
    // first is opened by open(), later ones reopen the file).
    struct Input
    {
        InputFile file;
        std::unique_ptr<AudioSource> source;
    };
    // Opens the input (or makes the demo) and reads what it says of itself.
    std::string openInput();
    std::string nextSource (std::unique_ptr<InputFile>&, std::unique_ptr<AudioSource>&);
    // Whether the last try ran at these settings and its signal into the ceiling stage is kept.
    bool replaysTry (double level, double gainDb, bool chain) const;
    // The pass at these settings: from `source` through the chain, or (fromTry) from the
    // kept signal of the last try straight into the ceiling stage.
    PassRequest requestAt (double level, double gainDb, bool chain, bool fromTry, AudioSource& source) const;

    RenderOptions o;
    std::unique_ptr<Input> in;
    struct stat inputIdentity {};  // of the input file, kept when it is closed
    std::string outputPath;
    OutputFormat format;
    std::shared_ptr<struct CarriedTags> tags;
    double stageCeilingDb = 0.0;  // the ceiling stage's ceiling: o.ceilingDb, lowered when a codec pushes past it
    std::chrono::steady_clock::time_point started;
    bool inputMeasured = false;
    LoudnessFigures inputFigures;
    // Kept by decodeInto() for plainGainLoudness(): the input's gating blocks, its quick
    // detector's largest reading, and over the stage's first samples (worked out when asked).
    bool inputGatingKept = false;
    std::vector<double> inputGating;
    double inputQuickPeakDb = 0.0;
    double inputStartPeakDb = std::numeric_limits<double>::quiet_NaN();
    std::unique_ptr<PlotData> inputPlot;  // the before side of the picture
    std::unique_ptr<DecodedInput> decoded;
    std::function<std::unique_ptr<AudioSource>()> programme;
    bool keepsTryOutput = false;
    std::unique_ptr<DecodedInput> tryOutput;  // the last try's signal into the ceiling stage
    std::unique_ptr<PlotData> tryPlot;  // with a picture: the chain's reduction in that try
    bool tryOutputKept = false;
    double tryLevel = 0.0, tryGainDb = 0.0;
    bool tryChain = true;
};
