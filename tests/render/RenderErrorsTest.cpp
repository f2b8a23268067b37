// Bad command lines, bad inputs and unwritable outputs: one line on stderr that
// names the problem, a non-zero exit, and no output file (not even half of one).
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace RenderTest;

namespace
{
// One refused command line: its arguments and a fragment that must appear as a substring of the
// single error line, so a short fragment such as "--level" checks only that the option is named.
struct ErrorCase
{
    // Given without the program name; the names are relative, and in.wav lies in tmp.dir, which
    // each run is given.
    std::vector<std::string> args;
    // Also the label SCOPED_TRACE attaches to every failure, so a failing case can be found by its
    // message.
    const char* expectedInMessage;
};

// Checks the whole refusal: a non-zero exit, exactly one stderr line holding the program prefix
// and the expected fragment, nothing on stdout, and a listing equal to filesBefore, so no output,
// partial output, temporary or -O folder was made and nothing was deleted. Only names are
// compared, not contents.
void expectCleanRefusal (const RunResult& r, const char* expected, const TempDir& tmp,
                         const std::vector<std::string>& filesBefore)
{
    EXPECT_NE (r.exitCode, 0);
    const auto lines = r.errLines();
    // An ASSERT here returns from this helper only, skipping the checks that read lines[0]; the
    // calling loop goes on with the next case.
    ASSERT_EQ (lines.size(), 1u) << r.err;
    // Here the prefix may stand anywhere in the line; only its presence is checked.
    EXPECT_NE (lines[0].find ("velmor-render: "), std::string::npos) << lines[0];
    EXPECT_NE (lines[0].find (expected), std::string::npos) << lines[0];
    EXPECT_TRUE (r.out.empty()) << r.out;
    // filesBefore was taken after the inputs were written, so this holds only if the run neither
    // added nor removed a file.
    EXPECT_EQ (tmp.names(), filesBefore);
}
} // namespace

TEST (RenderErrors, BadCommandLinesAreRefused)
{
    // Every entry is refused before any audio is read. A number must be a plain decimal in range:
    // "1.5" is above --level's 0 to 1, "65537" above --block's 65536, and "2.0" fails --jobs
    // because a whole number may carry no fraction. --level and --drive-db count as one setting,
    // so giving both is refused with the same "give the level once" as --level twice.
    const std::vector<ErrorCase> cases {
        { { "in.wav", "--level", "1.5" },            "--level must be a number from 0 to 1" },
        { { "in.wav", "--level", "-0.1" },           "--level" },
        { { "in.wav", "--level", "half" },           "'half'" },
        { { "in.wav", "--level", "nan" },            "--level" },
        { { "in.wav", "--drive-db", "18.5" },        "--drive-db must be a number from 0 to 18" },
        { { "in.wav", "--level", "0.2", "--drive-db", "3" }, "give the level once" },
        { { "in.wav", "--turbo", "yes" },            "--turbo must be on or off" },
        { { "in.wav", "--safe" },                    "--safe needs a value" },
        { { "in.wav", "--block", "0" },              "--block must be a whole number" },
        { { "in.wav", "--block", "65537" },          "--block" },
        { { "in.wav", "--block", "12.5" },           "--block" },
        // Plain decimal numbers only: strtod would take these, a person means something else.
        { { "in.wav", "--level", "0x1" },            "--level must be a number from 0 to 1, got '0x1'" },
        { { "in.wav", "--level", "1e-1" },           "got '1e-1'" },
        { { "in.wav", "--level", "inf" },            "got 'inf'" },
        { { "in.wav", "--level", " 0.5" },           "got ' 0.5'" },
        { { "in.wav", "--drive-db", "+3" },          "got '+3'" },
        { { "in.wav", "--block", "1e3" },            "--block must be a whole number from 1 to 65536, got '1e3'" },
        { { "in.wav", "--block", "0x100" },          "got '0x100'" },
        { { "in.wav", "--block", "256.0" },          "got '256.0'" },
        { { "-x.wav" },                              "unknown option '-x.wav'" },
        { { "-o", "x.wav", "--", "in.wav", "--json" }, "with several inputs use -O DIR" },
        { { "-" },                                   "reading from standard input needs an output name" },
        { { "in.wav", "--bits", "20" },              "--bits must be 16, 24 or 32" },
        { { "in.wav", "--frobnicate" },              "unknown option '--frobnicate'" },
        { { "in.wav", "other.wav", "-o", "x.wav" }, "with several inputs use -O DIR" },
        { { "in.wav", "--target-lufs", "3" },        "--target-lufs must be a number from -70 to 0" },
        { { "in.wav", "--target-lufs", "loud" },     "--target-lufs" },
        { { "in.wav", "--ceiling", "-21" },          "--ceiling must be a number from -20 to 0" },
        { { "in.wav", "--ceiling", "0.5" },          "--ceiling" },
        { { "in.wav", "--jobs", "0" },               "--jobs must be a whole number from 1 to 256" },
        { { "in.wav", "--jobs", "2.0" },             "--jobs must be a whole number from 1 to 256, got '2.0'" },
        { { "in.wav", "--plot", "picture.jpg" },     "--plot needs a file name ending in .png" },
        { { "in.wav", "--album" },                   "--album needs --target-lufs" },
        { { "-", "in.wav", "-O", "out" },            "standard input can be read only once" },
        { { "-", "--album", "--target-lufs", "-14", "-o", "x.wav" }, "standard input can be read only once" },
        { { "in.wav", "--target-lufs", "-14", "-o", "-" }, "writes a file, not standard output" },
        { { "in.wav", "-o", "out.aac" },             "must end in .wav, .flac, .mp3, .ogg or .opus" },
        // Lossy outputs: the encoder sets the precision and takes one kind of setting.
        { { "in.wav", "-o", "out.mp3", "--bits", "16" }, "option --bits does not apply to a lossy output (.mp3)" },
        { { "in.wav", "-o", "out.opus", "--bits", "24" }, "option --bits does not apply to a lossy output (.opus)" },
        { { "in.wav", "-o", "out.mp3", "--dither", "tpdf" }, "option --dither applies to 16- and 24-bit outputs, not a lossy one (.mp3)" },
        { { "in.wav", "-o", "out.mp3", "--bitrate", "300" }, "option --bitrate for MP3 must be one of 32" },
        { { "in.wav", "-o", "out.mp3", "--quality", "9.5" }, "option --quality for MP3 is a VBR setting from 0 (best) to 9, got 9.5" },
        { { "in.wav", "-o", "out.mp3", "--quality", "10" }, "option --quality for MP3 is a VBR setting from 0 (best) to 9, got 10" },
        { { "in.wav", "-o", "out.ogg", "--bitrate", "192" }, "Ogg Vorbis output is set by --quality" },
        { { "in.wav", "-o", "out.opus", "--quality", "5" }, "Opus output is set by --bitrate" },
        { { "in.wav", "-o", "out.opus", "--bitrate", "4" }, "option --bitrate for Opus must be from 6 to 512 kbit/s (256 a channel), got 4" },
        { { "in.wav", "-o", "out.mp3", "--bitrate", "128", "--quality", "2" }, "give either --quality or --bitrate" },
        { { "in.wav", "--quality", "5" },            "option --quality applies to lossy outputs only" },
        { { "in.wav", "-o", "out.flac", "--bitrate", "128" }, "option --bitrate applies to lossy outputs only" },
        { { "in.wav", "-o", "out.ogg", "--quality", "11" }, "--quality must be a number from 0 to 10" },
        // The Level changes nothing a search could use: refused before any pass.
        { { "in.wav", "--target-lufs", "-14", "--enable", "off" }, "which does nothing with --enable off" },
        { { "in.wav", "--target-lufs", "-14", "--monitor", "on" }, "--monitor on takes its drive back out" },
        { { "in.wav", "--rate", "7999" },            "option --rate must be a whole number of Hz from 8000 to 192000" },
        { { "in.wav", "--rate", "192001" },          "--rate" },
        { { "in.wav", "--rate", "44100.0" },         "--rate" },
        { { "in.wav", "--dither", "yes" },           "option --dither must be off, tpdf or shaped" },
        { { "in.wav", "--bits", "32", "--dither", "tpdf" }, "option --dither applies to 16- and 24-bit outputs" },
        { { "in.wav", "--preset", "loud" },          "option --preset must be one of streaming|podcast|" },
        { { "in.wav", "--preset", "cd", "--preset", "cd" }, "option --preset is given more than once" },
        // What a preset set is blamed on the preset, not on an option the user did not give.
        { { "in.wav", "--preset", "cd", "-o", "x.opus" }, "--preset cd sets 44100 Hz, but Opus output is always 48000 Hz" },
        { { "in.wav", "--rate", "44100", "-o", "x.opus" }, "option --rate: Opus output is always 48000 Hz, not 44100" },
        { { "in.wav", "--preset", "streaming", "-o", "-" }, "the target of --preset streaming keeps the closest of several renders" },
        { { "in.wav", "--preset", "podcast", "--enable", "off" }, "the target of --preset podcast chooses the Level, which does nothing" },
        { { "in.wav", "--measure", "-o", "x.wav" },  "--measure only reads its inputs; it takes no --output" },
        { { "--measure" },                           "--measure needs at least one input file" },
        { { "in.wav", "-o", "out.flac", "--bits", "32" }, "FLAC output supports 16 or 24 bits" },
        { { "in.wav", "--format", "aac" },           "option --format must be wav, flac, mp3, ogg or opus, got 'aac'" },
        { { "in.wav", "--format", "mp3", "-o", "x.wav" }, "--format mp3 and the output's name 'x.wav' disagree" },
        { { "in.wav", "--format", "flac", "-o", "-" }, "standard output is always WAV" },
        { { "in.wav", "--format", "opus", "--bits", "16" }, "option --bits does not apply to a lossy output (.opus)" },
        // Every option once: a second value would silently win.
        { { "in.wav", "-o", "a1.wav", "-o", "a2.wav" }, "option -o is given more than once" },
        { { "in.wav", "--bits", "16", "--bits", "24" }, "option --bits is given more than once" },
        { { "in.wav", "--turbo", "on", "--turbo", "on" }, "option --turbo is given more than once" },
        { { "in.wav", "-q", "--quiet" },             "option --quiet is given more than once" },
        { { "in.wav", "--level", "0.2", "--level", "0.3" }, "give the level once" },
        // -O's folder is not made when the command line is refused.
        { { "in.wav", "-o", "x.wav", "-O", "newdir" }, "-o names the output file and -O the folder of outputs" },
    };

    // A valid input, so each refusal below comes from the command line and not from the file; 4800
    // frames at 48000 Hz is 0.1 s of stereo 16-bit audio.
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 4800, 48000.0), 48000.0, 16);
    // Read once: a refused run leaves the folder as it was, so one listing serves every case, and
    // a case that did write a file would also fail each later case's listing check.
    const auto before = tmp.names();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedInMessage);
        expectCleanRefusal (runRender (c.args, tmp.dir), c.expectedInMessage, tmp, before);
    }
}

// Each input is made to fail one check the renderer runs on a file, and each case must give the
// same clean refusal as a bad command line.
TEST (RenderErrors, BadInputsAreRefused)
{
    TempDir tmp;
    // Starts with "RIFF", so the file is taken for a WAV and refused as a corrupt one, not as an
    // unsupported format the way notes.txt is.
    tmp.file ("garbage.wav").replaceWithText ("RIFF this is not really a wave file at all");
    tmp.file ("notes.txt").replaceWithText ("just some text");
    // A zero-byte file with a FLAC name.
    tmp.file ("empty.flac").create();
    // A directory with an audio name, refused both as an input and as an -o target.
    tmp.file ("folder.wav").createDirectory();

    // A 24-bit file cut off half-way through its header.
    writeAudio (tmp.file ("full.aiff"), makeSignal (2, 4800, 48000.0), 48000.0, 24);
    juce::MemoryBlock bytes;
    tmp.file ("full.aiff").loadFileAsData (bytes);
    // Only the first 20 bytes of full.aiff are kept; the full file is then deleted, leaving
    // cut.aiff as the only AIFF in the folder.
    tmp.file ("cut.aiff").replaceWithData (bytes.getData(), 20);
    tmp.file ("full.aiff").deleteFile();

    // Three channels, one more than the mono and stereo the maximiser renders.
    writeAudio (tmp.file ("three.wav"), makeSignal (3, 4800, 48000.0), 48000.0, 16);
    writeAudio (tmp.file ("ok.wav"), makeSignal (1, 4800, 48000.0), 48000.0, 16);
    // 14400 frames / 48000 Hz gives 0.30 s, under the 0.4 s an integrated loudness measurement
    // needs, so a loudness target, given directly or through a preset, is refused.
    writeAudio (tmp.file ("short.wav"), makeSignal (2, 14400, 48000.0), 48000.0, 24);  // 0.3 s
    // 96000 Hz, above the 48000 Hz top of MP3's range named in the expected message.
    writeAudio (tmp.file ("hi-res.wav"), makeSignal (2, 9600, 96000.0), 96000.0, 24);
    writeAudio (tmp.file ("mono.wav"), makeSignal (1, 4800, 48000.0), 48000.0, 16);
    // 22050 Hz mono: at this rate MP3 takes only lower bitrates, so --bitrate 192 is refused.
    writeAudio (tmp.file ("low-rate.wav"), makeSignal (1, 2205, 22050.0), 22050.0, 16);
    // A single frame: resampling it from 48000 Hz to 8000 Hz gives 1 × 8000 / 48000 ≈ 0.17 of a
    // frame, less than one output frame.
    writeAudio (tmp.file ("one-frame.wav"), makeSignal (2, 1, 48000.0), 48000.0, 24);

    // A sustained tone at +120 dBFS, which the processor would silence as garbage, and a
    // file with one NaN in it.
    std::vector<float> huge (2 * 48000), withNaN (2 * 4800, 0.25f);
    // Interleaved stereo: i / 2 is the frame index, so both channels of a frame hold the same
    // value. An amplitude of 1.0e6 is 20·log10(1.0e6) = +120 dBFS, beyond the +100 dBFS limit, and
    // the 96000 values make 1 s, long enough for the target case.
    for (size_t i = 0; i < huge.size(); ++i)
        huge[i] = (float) (1.0e6 * std::sin (2.0 * 3.14159265358979 * 440.0 * (double) (i / 2) / 48000.0));
    // Index 1001 is odd, so the NaN sits in the second channel of frame 500; every other sample is
    // 0.25.
    withNaN[1001] = std::numeric_limits<float>::quiet_NaN();
    writeFloatWav (tmp.file ("huge.wav"), huge);
    writeFloatWav (tmp.file ("nan.wav"), withNaN);
    // Growing to 96000 values keeps the NaN at index 1001 and pads with 0.25 up to 1 s; nan.wav's
    // 0.1 s is under the 0.4 s a loudness target needs.
    withNaN.resize (2 * 48000, 0.25f);  // long enough for a target
    writeFloatWav (tmp.file ("nan-1s.wav"), withNaN);

    // The -o cases use the valid ok.wav so that only the output path is at fault: the input
    // itself, a missing folder, and a directory.
    const std::vector<ErrorCase> cases {
        { { "missing.wav" },                      "input file 'missing.wav' does not exist" },
        { { "garbage.wav" },                      "'garbage.wav' is corrupt or not a valid WAV file" },
        { { "cut.aiff" },                         "'cut.aiff' is corrupt or not a valid AIFF file" },
        { { "empty.flac" },                       "'empty.flac' is corrupt or not a valid FLAC file" },
        { { "notes.txt" },                        "'notes.txt' is not in a supported format" },
        { { "folder.wav" },                       "is a folder" },
        { { "three.wav" },                        "input has 3 channels; the maximiser renders mono and stereo only" },
        { { "ok.wav", "-o", "ok.wav" },           "is the input file" },
        { { "ok.wav", "-o", "nowhere/out.wav" },  "does not exist" },
        { { "ok.wav", "-o", "folder.wav" },       "it is a folder" },
        { { "short.wav", "--target-lufs", "-14" }, "needs at least 0.4 s of audio to measure integrated loudness; the input holds 0.30 s" },
        { { "short.wav", "--preset", "streaming" }, "the target of --preset streaming needs at least 0.4 s of audio" },
        { { "huge.wav", "-o", "huge-out.wav" },   "the input holds samples at +120.0 dBFS, beyond the +100 dBFS the maximiser takes" },
        { { "nan.wav", "-o", "nan-out.wav" },     "the input holds samples that are not numbers" },
        { { "hi-res.wav", "-o", "hi-res.mp3" },   "MP3 holds 8000 to 48000 Hz" },
        { { "one-frame.wav", "-o", "one.wav", "--rate", "8000" }, "the input's 1 frame at 48000 Hz comes to no frame at the output's 8000 Hz" },
        { { "low-rate.wav", "-o", "low.mp3", "--bitrate", "192" }, "option --bitrate for MP3 at 22050 Hz must be one of 8, 16" },
        { { "mono.wav", "-o", "mono.opus", "--bitrate", "300" }, "option --bitrate for Opus must be from 6 to 256 kbit/s for a mono input, got 300" },
        { { "short.wav", "-o", "short.opus", "--bitrate", "6" }, "option --bitrate for Opus must be from 12 to 512 kbit/s for a stereo input, got 6" },
        // A search measures the input first: the same refusals, before its loudness steers anything.
        { { "huge.wav", "--target-lufs", "-14", "-o", "huge-out.wav" }, "the input holds samples at +120.0 dBFS" },
        { { "nan-1s.wav", "--target-lufs", "-14", "-o", "nan-out.wav" }, "the input holds samples that are not numbers" },
    };

    // Taken after every input is written, so a case that leaves an output such as huge-out.wav
    // behind fails the listing check.
    const auto before = tmp.names();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedInMessage);
        expectCleanRefusal (runRender (c.args, tmp.dir), c.expectedInMessage, tmp, before);
    }
}

// /proc takes no new files, even from root, so creating the output fails at the start.
TEST (RenderErrors, OutputThatCannotBeCreated)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 4800, 48000.0), 48000.0, 16);
    // An absolute output path outside the temporary folder, so the folder listing could not show
    // it.
    const auto r = runRender ({ "in.wav", "-q", "-o", "/proc/velmor-out.wav" }, tmp.dir);
    EXPECT_NE (r.exitCode, 0);
    ASSERT_EQ (r.errLines().size(), 1u) << r.err;
    EXPECT_NE (r.err.find ("cannot write output '/proc/velmor-out.wav'"), std::string::npos) << r.err;
    // Checked through the path itself, since the file would lie outside tmp.
    EXPECT_FALSE (juce::File ("/proc/velmor-out.wav").exists());
}

// The disk fills up (a file-size limit set in the child, the signal it raises left at its
// default) part-way through, in the last few kilobytes, or on the very last byte, where
// only the header update or the encoder's final flush fails: the previous output stays as
// it was and no temporary is left behind.
TEST (RenderErrors, DiskFullAnywhereKeepsThePreviousOutput)
{
    // The outputs must exceed 32768 bytes, or fullSize - 32768 wraps round in the unsigned rlim_t;
    // 96000 frames at 48000 Hz gives 2 s of stereo audio for that.
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 96000, 48000.0), 48000.0, 16);

    // FLAC is tried at 16 and 24 bits only, the depths it supports.
    const std::vector<std::pair<const char*, const char*>> outputs {
        { "out.wav", "16" }, { "out.wav", "24" }, { "out.wav", "32" }, { "out.flac", "16" }, { "out.flac", "24" },
    };

    for (const auto& [output, bits] : outputs)
    {
        {
            const std::vector<std::string> args { "in.wav", "-q", "-o", output, "--bits", bits };
            // An unlimited run first finds the size of a complete output of this format and depth;
            // the file it leaves is overwritten before each limited run.
            ASSERT_EQ (runRender (args, tmp.dir).exitCode, 0);
            const auto fullSize = (rlim_t) tmp.file (output).getSize();

            // Three limits, traced for a 16-bit stereo WAV of about 96000 × 4 = 384000 bytes of
            // audio plus header: half the file, stopping mid-audio; the file less 32 KiB, inside
            // the last few kilobytes; and one byte short, where all but the final byte is
            // accepted.
            for (const rlim_t room : { fullSize / 2, fullSize - 32768, fullSize - 1 })
            {
                SCOPED_TRACE (std::string (output) + ", " + bits + " bits, room for " + std::to_string (room) + " of "
                              + std::to_string (fullSize) + " bytes");
                // Reset before each limited run so the check below can tell whether that run
                // touched it.
                tmp.file (output).replaceWithText ("previous render");
                const auto before = tmp.names();

                RunOptions limited;
                limited.fileSizeLimit = room;
                const auto r = runRender (args, tmp.dir, limited);
                // Exactly 1, not just non-zero: the renderer must see the failed write and exit
                // through its own error path.
                EXPECT_EQ (r.exitCode, 1);
                ASSERT_EQ (r.errLines().size(), 1u) << r.err;
                // "File too large" is the text of EFBIG, what a write past the file-size limit
                // returns when SIGXFSZ has not ended the process first.
                EXPECT_NE (r.err.find ("writing the output failed: File too large"), std::string::npos) << r.err;
                // The previous content must survive even when only the last byte fails, so the
                // renderer cannot write over the output in place; the listing check then shows
                // that nothing else it created remains.
                EXPECT_EQ (tmp.file (output).loadFileAsString(), "previous render");
                EXPECT_EQ (tmp.names(), before);
            }
        }
    }
}

// What follows "--" is the input, even when it looks like an option.
TEST (RenderErrors, DoubleDashEndsTheOptions)
{
    TempDir tmp;
    // A file whose name starts with a dash, which without "--" would be refused as an unknown
    // option, as the '-x.wav' command line case shows.
    writeAudio (tmp.file ("-x.wav"), makeSignal (1, 4800, 48000.0), 48000.0, 16);
    // --level stands before "--" and is still taken as an option; only what follows "--" is an
    // input.
    const auto r = runRender ({ "-q", "--level", "0.25", "--", "-x.wav" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // With no -o the output is named after the input, here -x-velmor.wav, and keeps all 4800
    // frames.
    EXPECT_EQ (readAudio (tmp.file ("-x-velmor.wav")).buffer.getNumSamples(), 4800);
}

TEST (RenderErrors, HelpPrintsUsageAndSucceeds)
{
    TempDir tmp;
    const auto r = runRender ({ "--help" }, tmp.dir);
    EXPECT_EQ (r.exitCode, 0);
    // rfind from position 0 matches only at the very start, so the usage line must open stdout.
    EXPECT_EQ (r.out.rfind ("usage: velmor-render", 0), 0u) << r.out;
    for (const char* option : { "--level", "--drive-db", "--enable", "--turbo", "--safe", "--monitor", "--bits", "--block", "--json" })
        EXPECT_NE (r.out.find (option), std::string::npos) << option;
    // Help writes no file, not even the demo a run without inputs writes, into the empty folder.
    EXPECT_TRUE (tmp.names().empty());
}
