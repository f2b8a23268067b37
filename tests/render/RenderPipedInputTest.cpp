// Standard input is read from a copy in a temporary file, by the same code and checks as a
// named file: whatever a pipe carries renders every sample or is refused before anything is
// written, and the copy needs a folder with room (the temporary folder, else the output's).
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace RenderTest;

namespace
{
void shell (const TempDir& tmp, const std::string& command)
{
    const auto r = run ("/bin/sh", { "-c", command }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << command << "\n" << r.err;
}

int64_t framesOf (const TempDir& tmp, const std::string& name) { return readAudio (tmp.file (name)).buffer.getNumSamples(); }
} // namespace

TEST (RenderPipedInput, APipeRendersEverySampleOrIsRefusedBeforeAnythingIsWritten)
{
    TempDir tmp;
    shell (tmp, "sox -n -r 44100 -c 2 -b 16 a.wav synth 1.0 sine 440 sine 550 gain -8"
                " && sox -n -r 48000 -c 2 -b 16 b.wav synth 1.5 sine 660 gain -10"
                " && lame --quiet -V 2 a.wav a.mp3 && lame --quiet -V 2 b.wav b.mp3"
                " && opusenc --quiet b.wav b.opus && sox b.wav s3.wav trim 0 0.3 && sox b.wav s14.wav trim 0 1.4"
                " && opusenc --quiet s3.wav s3.opus && opusenc --quiet s14.wav s14.opus"
                " && flac -s a.wav -o a.flac && oggenc -Q a.wav -o a.ogg");
    const auto aMp3 = fileBytes (tmp.path ("a.mp3")), bOpus = fileBytes (tmp.path ("b.opus"));
    const auto aFlac = fileBytes (tmp.path ("a.flac")), aOgg = fileBytes (tmp.path ("a.ogg"));
    auto xingSaysLess = aMp3;
    xingSaysLess[xingSaysLess.find ("Xing") + 10] = 0;  // the frame count's upper bytes: 0 of 40
    xingSaysLess[xingSaysLess.find ("Xing") + 11] = 10;
    auto damagedOgg = aOgg;
    damagedOgg[damagedOgg.size() - 200] = (char) (damagedOgg[damagedOgg.size() - 200] ^ 0x5A);

    struct Case
    {
        const char* what;
        std::string bytes;
        int64_t frames;      // rendered: this many frames
        const char* error;   // else refused with this in the message
    };
    const std::vector<Case> cases {
        { "two MP3 files joined", aMp3 + fileBytes (tmp.path ("b.mp3")), 0, "is several MP3 files joined together" },
        { "an MP3 whose Xing count says less than its frames", xingSaysLess, 0, "joined together or its header is wrong" },
        { "an Opus chain whose last part is 0.3 s", bOpus + fileBytes (tmp.path ("s3.opus")), 72000 + 14400, nullptr },
        { "an Opus chain whose last part is 1.4 s", bOpus + fileBytes (tmp.path ("s14.opus")), 72000 + 67200, nullptr },
        { "a FLAC file twice over", aFlac + aFlac, 0, "is several FLAC files joined together" },
        { "an Ogg Vorbis file with a damaged page", damagedOgg, 0, "fails its checksum" },
        { "bytes that start like no audio format", std::string (5000, 'x'), 0, "does not start like any of them" },
        { "nothing at all", "", 0, "standard input is empty" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tmp.file ("out.wav").replaceWithText ("previous render");
        const auto before = tmp.names();
        const auto r = runRenderFromPipe (tmp, c.bytes, { "-", "-o", "out.wav", "--enable", "off", "--bits", "32", "-q" });
        if (c.error == nullptr)
        {
            ASSERT_EQ (r.exitCode, 0) << r.err;
            EXPECT_EQ (framesOf (tmp, "out.wav"), c.frames);
            continue;
        }
        EXPECT_EQ (r.exitCode, 1);
        ASSERT_EQ (r.errLines().size(), 1u) << r.err;
        EXPECT_NE (r.err.find (c.error), std::string::npos) << r.err;
        EXPECT_EQ (tmp.file ("out.wav").loadFileAsString(), "previous render");
        EXPECT_EQ (tmp.names(), before);
    }

    // Programs that write to a pipe leave the sizes they cannot go back to: every sample still.
    for (const char* writer : { "sox a.wav -t aiff - | ", "sox a.wav -t wav - | ", "flac -s -c a.wav 2>/dev/null | " })
    {
        SCOPED_TRACE (writer);
        tmp.file ("out.wav").deleteFile();
        const auto r = run ("/bin/sh", { "-c", std::string (writer) + VELMOR_RENDER_PATH
                                                   + " - -o out.wav --enable off --bits 32 -q" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (r.err, "");
        EXPECT_EQ (framesOf (tmp, "out.wav"), 44100);
    }
}

// The copy goes to $TMPDIR, else beside the output; with room in neither the input is refused
// whole. A target search reads the copy again like a file, and with no room for its decoded
// copy it decodes the input again for each try.
TEST (RenderPipedInput, TheCopyFindsRoomOrTheInputIsRefused)
{
    TempDir tmp;
    shell (tmp, "sox -n -r 48000 -c 2 -b 16 in.wav synth 3.0 sine 440 sine 1300 gain -20 && echo plain > plain");
    const auto wav = fileBytes (tmp.path ("in.wav"));
    const auto missing = "export TMPDIR=" + tmp.path ("no-such-folder");
    const auto plainFile = "export TMPDIR=" + tmp.path ("plain");

    struct Case
    {
        const char* what;
        std::string environment;
        std::vector<std::string> args;
        bool piped;
    };
    const Case cases[] = {
        { "standard input with TMPDIR missing", missing, { "-", "-o", "out.wav", "--enable", "off" }, true },
        { "standard input with TMPDIR a plain file", plainFile, { "-", "-o", "out.wav", "--enable", "off" }, true },
        { "a target on standard input", {}, { "-", "-o", "out.wav", "--target-lufs", "-16" }, true },
        { "a target on standard input, TMPDIR missing", missing, { "-", "-o", "out.wav", "--target-lufs", "-16" }, true },
        { "a target with TMPDIR missing", missing, { "in.wav", "-o", "out.wav", "--target-lufs", "-16" }, false },
        { "a target with TMPDIR a plain file", plainFile, { "in.wav", "-o", "out.wav", "--target-lufs", "-16" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tmp.file ("out.wav").deleteFile();
        const auto before = tmp.names();
        auto args = c.args;
        args.push_back ("-q");
        const auto r = c.piped ? runRenderFromPipe (tmp, wav, args, c.environment) : run (VELMOR_RENDER_PATH, args, tmp.dir, c.environment);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (framesOf (tmp, "out.wav"), 144000);
        auto after = tmp.names();
        after.erase (std::remove (after.begin(), after.end(), "out.wav"), after.end());
        EXPECT_EQ (after, before);  // no copy left behind, in either folder
    }

    // No room in either folder (a file size limit stands in for a full disk).
    RunOptions limited;
    limited.fileSizeLimit = 64 * 1024;
    tmp.file ("out.wav").replaceWithText ("previous render");
    const auto before = tmp.names();
    const auto r = runRenderFromPipe (tmp, wav, { "-", "-o", "out.wav", "-q" }, {}, limited);
    EXPECT_EQ (r.exitCode, 1);
    ASSERT_EQ (r.errLines().size(), 1u) << r.err;
    EXPECT_NE (r.err.find ("standard input cannot be kept for reading: no room in"), std::string::npos) << r.err;
    EXPECT_EQ (tmp.file ("out.wav").loadFileAsString(), "previous render");
    EXPECT_EQ (tmp.names(), before);
}
