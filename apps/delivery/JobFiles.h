#pragma once

#include "RenderOptions.h"
#include "audiofile/InputFile.h"
#include "mastering/Dither.h"
#include "mastering/LoudnessMeter.h"

#include <sys/stat.h>

#include <memory>
#include <string>

class AudioSink;
class AudioSource;
struct CarriedTags;
struct OutputFormat;

// The files around a job: its input opened as a source, its output as a sink, and the
// finished output read back to be measured.

// Opens the input (or makes the demo) as the source a render reads.
std::string openSource (const RenderOptions&, InputFile& file, std::unique_ptr<AudioSource>& source);

// Opens the output: standard output, or a file put in place of `path` only when committed.
std::string openSink (const RenderOptions&, const struct stat& input, double sampleRate, int numChannels, int64_t length,
                      const std::string& path, OutputFormat format, const std::shared_ptr<const CarriedTags>& tags,
                      std::unique_ptr<AudioSink>& sink);

// The finished file decoded whole: its figures (the true peak with the ceiling stage's own
// detector) and its length in frames.
std::string measureDecoded (const AudioSink&, LoudnessFigures& figures, int64_t& frames);

// The true peak of the finished file, read back from it before it becomes the output.
std::string measureWrittenTruePeak (const AudioSink&, double& truePeakDbtp);

// What the output takes of the input's tags, as the report says it.
std::string describeCarried (const CarriedTags&, const OutputFormat&);

// The quick detector's largest reading (dBTP) over the first samples the ceiling stage holds
// with its start allowance; NaN when the signal cannot be read.
double quickStartPeakDb (AudioSource&, int channels, double rate);

// The dither the options ask for: --dither, else TPDF on a 16-bit output and none otherwise.
Dither::Kind ditherKind (const RenderOptions&);
const char* ditherName (Dither::Kind);

// An input so short that at the output's rate it holds no frame at all: refused, not an
// empty file. Empty when it holds one.
std::string tooShortForRate (int64_t frames, double sampleRate, double outputRate);
