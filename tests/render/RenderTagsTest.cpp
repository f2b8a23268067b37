// Tags travel from the input to the output as far as its format holds them: text tags and
// cover art from FLAC, MP3, Ogg and WAV (RIFF INFO) inputs; a broadcast WAV's bext chunk,
// with the output's loudness in it, and its cue points; never the input's gain tags.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <cstring>

using namespace RenderTest;

namespace
{
constexpr double rate = 48000.0;
// One second of audio, which BroadcastChunkAndCuePoints depends on: it places both cue points
// inside the signal and leaves no room for a 3 s short-term loudness window.
constexpr int frames = 48000;
const char* const title = "Fluß — título";  // beyond ASCII, as titles are
const uint64_t timeReference = 0x1'0000'2345ull;  // past 32 bits: the chunk's high word counts

// The title and artist must arrive unchanged in every output; the replay-gain tag is the one each
// test expects to be dropped.
TagLib::PropertyMap tagsToWrite()
{
    TagLib::PropertyMap map;
    map.insert ("TITLE", TagLib::StringList (TagLib::String (title, TagLib::String::UTF8)));
    map.insert ("ARTIST", TagLib::StringList ("Some Artist"));
    map.insert ("REPLAYGAIN_TRACK_GAIN", TagLib::StringList ("-7.50 dB"));
    return map;
}

// Returns a heap object with no owner yet. The FLAC and Ogg branches pass it to addPicture, while
// the MP3 branch wraps it in a unique_ptr and copies its fields into an APIC frame.
TagLib::FLAC::Picture* cover()
{
    auto* p = new TagLib::FLAC::Picture();
    p->setMimeType ("image/png");
    p->setType (TagLib::FLAC::Picture::FrontCover);
    // The explicit length of 25 covers every byte of the literal except its terminating NUL. The
    // bytes only have to survive the trip, not decode as an image.
    p->setData (TagLib::ByteVector ("\x89PNG not really a picture", 25));
    return p;
}

// Encodes the signal with libsndfile, with a bext chunk and cue points where `broadcast`.
void writeSound (const std::string& path, int format, bool broadcast)
{
    SF_INFO info {};
    info.samplerate = (int) rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open (path.c_str(), SFM_WRITE, &info);
    // An ASSERT in a void helper returns from the helper only. The calling test goes on and fails
    // later on the missing file.
    ASSERT_NE (f, nullptr) << sf_strerror (nullptr);
    if (broadcast)
    {
        SF_BROADCAST_INFO b {};
        std::strcpy (b.description, "Scene 12, take 3");
        std::strcpy (b.originator, "Field recorder");
        // Splitting 0x1'0000'2345 gives a low word of 0x2345 and a high word of 1. A writer that
        // kept only the low word would fail the check that recombines them.
        b.time_reference_low = (uint32_t) timeReference;
        b.time_reference_high = (uint32_t) (timeReference >> 32);
        // Version 1 is written; the output is expected back as version 2, the version whose
        // loudness fields the render fills in.
        b.version = 1;
        ASSERT_EQ (sf_command (f, SFC_SET_BROADCAST_INFO, &b, sizeof (b)), SF_TRUE);
        SF_CUES cues {};
        cues.cue_count = 2;
        for (uint32_t i = 0; i < 2; ++i)
        {
            cues.cue_points[i].indx = i + 1;
            // The cue points sit at frames 12000 and 24000, a quarter and a half of the way into
            // the one-second signal.
            cues.cue_points[i].position = cues.cue_points[i].sample_offset = 12000 * (i + 1);
            cues.cue_points[i].fcc_chunk = 0x61746164;  // "data"
        }
        ASSERT_EQ (sf_command (f, SFC_SET_CUE, &cues, sizeof (cues)), SF_TRUE);
    }
    // sf_writef_float counts frames of interleaved samples, so `frames` here is 48000 per channel.
    const auto samples = interleaved (makeSignal (2, frames, rate));
    ASSERT_EQ (sf_writef_float (f, samples.data(), frames), frames);
    ASSERT_EQ (sf_close (f), 0);
}

// Any name other than the three compared falls through to the broadcast WAV branch.
void writeTaggedInput (const TempDir& tmp, const std::string& name)
{
    const auto path = tmp.path (name);
    if (name == "in.flac")
    {
        // The audio is written and closed first; TagLib then reopens the finished file to add the
        // tags.
        writeSound (path, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false);
        TagLib::FLAC::File f (path.c_str());
        f.xiphComment (true)->setProperties (tagsToWrite());
        f.addPicture (cover());
        ASSERT_TRUE (f.save());
    }
    else if (name == "in.mp3")
    {
        writeSound (path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false);
        TagLib::MPEG::File f (path.c_str());
        auto* tag = f.ID3v2Tag (true);
        tag->setProperties (tagsToWrite());
        std::unique_ptr<TagLib::FLAC::Picture> p (cover());
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setMimeType (p->mimeType());
        frame->setType (TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture (p->data());
        tag->addFrame (frame);
        ASSERT_TRUE (f.save());
    }
    else if (name == "in.ogg")
    {
        writeSound (path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, false);
        TagLib::Ogg::Vorbis::File f (path.c_str());
        f.tag()->setProperties (tagsToWrite());
        f.tag()->addPicture (cover());
        ASSERT_TRUE (f.save());
    }
    else  // a broadcast WAV with RIFF INFO tags
    {
        writeSound (path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, true);
        TagLib::RIFF::WAV::File f (path.c_str());
        f.InfoTag()->setProperties (tagsToWrite());
        // Saving only the INFO chunk leaves this input with no ID3v2 tag and no picture, since
        // RIFF INFO has no picture field.
        ASSERT_TRUE (f.save (TagLib::RIFF::WAV::File::Info));
    }
}

// Formats it does not list, WAV among them, count as 0, which is what the picture check expects of
// a WAV output.
int picturesIn (const std::string& path, const std::string& format)
{
    if (format == "flac")
        return (int) TagLib::FLAC::File (path.c_str()).pictureList().size();
    if (format == "mp3")
    {
        TagLib::MPEG::File f (path.c_str());
        return f.hasID3v2Tag() ? (int) f.ID3v2Tag()->frameList ("APIC").size() : 0;
    }
    if (format == "ogg")
        return (int) TagLib::Ogg::Vorbis::File (path.c_str()).tag()->pictureList().size();
    if (format == "opus")
        return (int) TagLib::Ogg::Opus::File (path.c_str()).tag()->pictureList().size();
    return 0;
}
} // namespace

TEST (RenderTags, TravelFromEachInputFormatToEachOutputFormat)
{
    // Each input gets a fresh TempDir, and all five outputs are rendered from that one input file.
    for (const std::string input : { "in.flac", "in.mp3", "in.ogg", "in.wav" })
    {
        TempDir tmp;
        writeTaggedInput (tmp, input);
        const bool inputHasPicture = input != "in.wav";
        for (const std::string format : { "wav", "flac", "mp3", "ogg", "opus" })
        {
            SCOPED_TRACE (input + " -> " + format);
            const std::string output = "out." + format;
            const auto r = runRender ({ input, "-o", output, "--enable", "off", "--json", "-q" }, tmp.dir);
            ASSERT_EQ (r.exitCode, 0) << r.err;

            TagLib::FileRef ref (tmp.path (output).c_str());
            ASSERT_FALSE (ref.isNull());
            const auto props = ref.file()->properties();
            EXPECT_EQ (props["TITLE"].toString().to8Bit (true), title);
            EXPECT_EQ (props["ARTIST"].toString().to8Bit (true), "Some Artist");
            EXPECT_FALSE (props.contains ("REPLAYGAIN_TRACK_GAIN")) << "the input's gain describes the input";
            // One picture is expected only when the input had a cover and the output is not a WAV.
            EXPECT_EQ (picturesIn (tmp.path (output), format), inputHasPicture && format != "wav" ? 1 : 0);
            if (input != "in.wav")  // RIFF INFO has no field for a gain
                EXPECT_NE (parseJson (r.out)["tags"].toString().indexOf ("1 gain tag dropped"), -1) << r.out;
        }
    }
}

// A broadcast WAV keeps its description, originator, time reference and cue points, and its
// loudness fields hold the output's figures.
TEST (RenderTags, BroadcastChunkAndCuePoints)
{
    TempDir tmp;
    writeTaggedInput (tmp, "in.wav");
    // The bext chunk stores loudness in hundredths, so a -1 dBTP ceiling must read back as at most
    // -100. The tolerance of 1.0 below is one hundredth of a unit.
    const auto r = runRender ({ "in.wav", "-o", "out.wav", "--ceiling", "-1", "--json", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto after = parseJson (r.out)["after"];

    SF_INFO info {};
    SNDFILE* f = sf_open (tmp.path ("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE (f, nullptr);
    // This variant leaves room for a coding history of up to 4096 bytes, which the plain struct
    // does not have.
    SF_BROADCAST_INFO_VAR (4096) b {};
    ASSERT_EQ (sf_command (f, SFC_GET_BROADCAST_INFO, &b, sizeof (b)), SF_TRUE);
    SF_CUES cues {};
    ASSERT_EQ (sf_command (f, SFC_GET_CUE, &cues, sizeof (cues)), SF_TRUE);
    sf_close (f);

    EXPECT_STREQ (b.description, "Scene 12, take 3");
    EXPECT_STREQ (b.originator, "Field recorder");
    // The two 32-bit words are rejoined so that a lost high word shows up as a mismatch.
    EXPECT_EQ (((uint64_t) b.time_reference_high << 32) | b.time_reference_low, timeReference);
    EXPECT_EQ (b.version, 2);
    EXPECT_NEAR (b.loudness_value, 100.0 * (double) after["integratedLufs"], 1.0);
    EXPECT_NEAR (b.loudness_range, 100.0 * (double) after["loudnessRangeLu"], 1.0);
    EXPECT_NEAR (b.max_true_peak_level, 100.0 * (double) after["truePeakDbtp"], 1.0);
    EXPECT_LE (b.max_true_peak_level, -100);
    EXPECT_GT (b.max_momentary_loudness, b.loudness_value);  // a 100 ms reading of music is above its average
    EXPECT_EQ (b.max_shortterm_loudness, 0x7fff);  // one second holds no 3 s window

    // No --rate is given, so the cue positions come back in the same frames they were written at.
    ASSERT_EQ (cues.cue_count, 2u);
    EXPECT_EQ (cues.cue_points[0].position, 12000);
    EXPECT_EQ (cues.cue_points[1].position, 24000);
}
