// Tags as far as the output's containers hold them, and no further: what does not fit is left
// out and named in the report, never written into a file readers refuse. Every tag the
// report counts is in the output, as TagLib, ffprobe and the format's own tools read it.
#include "RenderTestSupport.h"

#include "audiofile/TagFit.h"
#include "audiofile/WavChunks.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>
#include <fstream>

using namespace RenderTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int frames = 24000;

void writeSound (const std::string& path, int format, const SF_CUES* cues = nullptr)
{
    SF_INFO info {};
    info.samplerate = (int) rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open (path.c_str(), SFM_WRITE, &info);
    ASSERT_NE (f, nullptr) << sf_strerror (nullptr);
    if (cues != nullptr)
        ASSERT_EQ (sf_command (f, SFC_SET_CUE, const_cast<SF_CUES*> (cues), sizeof (*cues)), SF_TRUE);
    const auto samples = interleaved (makeSignal (2, frames, rate));
    ASSERT_EQ (sf_writef_float (f, samples.data(), frames), frames);
    ASSERT_EQ (sf_close (f), 0);
}

// A FLAC input with these Vorbis comments.
void writeFlac (const std::string& path, const TagLib::PropertyMap& map)
{
    writeSound (path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    TagLib::FLAC::File f (path.c_str());
    f.xiphComment (true)->setProperties (map);
    ASSERT_TRUE (f.save());
}

// An MP3 input with a title and a front cover of `coverBytes`: a real JPEG (ffmpeg decodes a
// cover when it opens a file) and zeros after its end.
void writeMp3WithCover (const TempDir& tmp, const std::string& name, size_t coverBytes)
{
    const auto path = tmp.path (name);
    const auto made = run ("/usr/bin/ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", "cover.jpg" }, tmp.dir);
    ASSERT_EQ (made.exitCode, 0) << made.err;
    auto jpeg = fileBytes (tmp.path ("cover.jpg"));
    jpeg.resize (coverBytes, '\0');

    writeSound (path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    TagLib::MPEG::File f (path.c_str());
    auto* tag = f.ID3v2Tag (true);
    tag->setTitle ("Big cover");
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setMimeType ("image/jpeg");
    frame->setType (TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture (TagLib::ByteVector (jpeg.data(), (unsigned) jpeg.size()));
    tag->addFrame (frame);
    ASSERT_TRUE (f.save (TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
}

// What readers other than ours make of a file: the error output of a full decode of its audio by ffmpeg
// (and of flac's own test for a FLAC), empty when both are content.
std::string othersComplain (const TempDir& tmp, const std::string& name)
{
    std::string said;
    const auto decoded = run ("/usr/bin/ffmpeg", { "-v", "error", "-i", name, "-map", "0:a", "-f", "null", "-" }, tmp.dir);
    if (decoded.exitCode != 0 || ! decoded.err.empty())
        said += "ffmpeg: " + decoded.err;
    if (name.size() > 5 && name.substr (name.size() - 5) == ".flac")
    {
        const auto tested = run ("/usr/bin/flac", { "-t", "-s", name }, tmp.dir);
        if (tested.exitCode != 0)
            said += "flac -t: " + tested.err;
    }
    return said;
}

// The tags ffprobe shows for the file's container, "KEY=value" lines with the keys as it spells them.
std::string ffprobeTags (const TempDir& tmp, const std::string& name)
{
    const auto r = run ("/usr/bin/ffprobe", { "-v", "error", "-show_entries", "format_tags", "-of", "flat=s=_", name }, tmp.dir);
    return r.out;
}

int picturesIn (const std::string& path)
{
    if (path.size() > 4 && path.substr (path.size() - 4) == ".mp3")
    {
        TagLib::MPEG::File f (path.c_str());
        return f.hasID3v2Tag() ? (int) f.ID3v2Tag()->frameList ("APIC").size() : 0;
    }
    if (path.size() > 4 && path.substr (path.size() - 4) == ".ogg")
        return (int) TagLib::Ogg::Vorbis::File (path.c_str()).tag()->pictureList().size();
    return (int) TagLib::FLAC::File (path.c_str()).pictureList().size();
}

std::string tagsLine (const RunResult& r) { return parseJson (r.out)["tags"].toString().toStdString(); }
} // namespace

// A FLAC metadata block counts its length in 24 bits: a picture or a comment block past 16 MiB
// cannot be written into it. The rest of the tags travel; the report names what did not. The
// same cover fits an MP3's ID3v2 tag and an Ogg comment packet, and is kept there.
TEST (RenderTagLimits, WhatOverflowsAContainerIsLeftOutAndNamed)
{
    TempDir tmp;
    const size_t mib = 1024 * 1024;
    writeMp3WithCover (tmp, "cover.mp3", 20 * mib);
    {
        // An Ogg comment holds what no FLAC can: a FLAC input with it would be broken itself.
        writeSound (tmp.path ("lyrics.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS);
        TagLib::Ogg::Vorbis::File f (tmp.path ("lyrics.ogg").c_str());
        TagLib::PropertyMap map;
        map.insert ("TITLE", TagLib::StringList ("Long lyrics"));
        map.insert ("LYRICS", TagLib::StringList (TagLib::String (std::string (17 * mib, 'l'))));
        f.tag()->setProperties (map);
        ASSERT_TRUE (f.save());
    }
    struct Case
    {
        const char* input;
        const char* output;
        const char* title;
        const char* leftOut;  // what the report names; null: all kept
        int pictures;
    };
    for (const auto& c : { Case { "cover.mp3", "cover.flac", "Big cover", "left out: the picture 'front cover' (20.0 MiB; a FLAC metadata block holds at most 16 MiB)", 0 },
                           Case { "lyrics.ogg", "lyrics.flac", "Long lyrics", "left out: LYRICS (17.0 MiB; a FLAC metadata block holds at most 16 MiB)", 0 },
                           Case { "cover.mp3", "cover.mp3.mp3", "Big cover", nullptr, 1 },
                           Case { "cover.mp3", "cover.ogg", "Big cover", nullptr, 1 } })
    {
        SCOPED_TRACE (std::string (c.input) + " -> " + c.output);
        const auto r = runRender ({ c.input, "-o", c.output, "--enable", "off", "--json", "-q" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto said = tagsLine (r);
        if (c.leftOut != nullptr)
            EXPECT_NE (said.find (c.leftOut), std::string::npos) << said;
        else
            EXPECT_EQ (said.find ("left out"), std::string::npos) << said;
        EXPECT_EQ (said.find ("1 picture") != std::string::npos, c.pictures == 1) << said;

        EXPECT_EQ (othersComplain (tmp, c.output), "");
        TagLib::FileRef ref (tmp.path (c.output).c_str());
        ASSERT_FALSE (ref.isNull());
        EXPECT_EQ (ref.tag()->title().to8Bit (true), c.title);
        EXPECT_FALSE (ref.file()->properties().contains ("LYRICS"));
        EXPECT_EQ (picturesIn (tmp.path (c.output)), c.pictures);
    }
}

// ID3v2.3 has no frame for some tags TagLib knows (mood, release date, involved people...) and
// keeps only the year of an original date: each is in the MP3 and the WAV all the same (a
// TXXX frame of its own name), and the count the report gives is the count the file holds.
TEST (RenderTagLimits, EveryTagReachesAnId3v23Tag)
{
    TempDir tmp;
    TagLib::PropertyMap map;
    const std::vector<std::pair<const char*, const char*>> tags = {
        { "TITLE", "Title" }, { "ARTIST", "Artist" }, { "MOOD", "Calm" }, { "RELEASEDATE", "2021-01-02" },
        { "ORIGINALDATE", "2019-03-01" }, { "DATE", "2020-05-17" }, { "TAGGINGDATE", "2022-02-03" },
        { "ARRANGER", "Arranger" }, { "PERFORMER:PIANO", "Pianist" }, { "COMPOSER", "Composer" },
        { "ALBUMSORT", "Album, The" }, { "DISCSUBTITLE", "Part two" }, { "CATALOGNUMBER", "CAT-1" },
    };
    for (const auto& [key, value] : tags)
        map.insert (key, TagLib::StringList (value));
    writeFlac (tmp.path ("in.flac"), map);

    for (const std::string format : { "mp3", "wav" })
    {
        SCOPED_TRACE (format);
        const auto output = "out." + format;
        const auto r = runRender ({ "in.flac", "-o", output, "--enable", "off", "--json", "-q" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (tagsLine (r), std::to_string (tags.size()) + " tags");

        TagLib::PropertyMap back;
        if (format == "mp3")
            back = TagLib::MPEG::File (tmp.path (output).c_str()).ID3v2Tag()->properties();
        else
            back = TagLib::RIFF::WAV::File (tmp.path (output).c_str()).ID3v2Tag()->properties();
        for (const auto& [key, value] : tags)
            EXPECT_EQ (back[key].toString().to8Bit (true), value) << key;
        if (format == "mp3")
        {
            // A date 2.3's own frames hold whole stays in them (TYER and TDAT, read as TDRC).
            TagLib::MPEG::File mp3 (tmp.path (output).c_str());
            EXPECT_EQ (mp3.ID3v2Tag()->frameList ("TDRC").size(), 1u);
            const auto probed = ffprobeTags (tmp, output);
            for (const char* shown : { "MOOD=\"Calm\"", "RELEASEDATE=\"2021-01-02\"", "ORIGINALDATE=\"2019-03-01\"" })
                EXPECT_NE (probed.find (shown), std::string::npos) << shown << "\n" << probed;
        }
    }
}

// A WAV's INFO chunk, which ffprobe and most players read, holds the composer, copyright,
// organisation and the track with its total, track 0 too, besides TagLib's seven.
TEST (RenderTagLimits, WavInfoChunkHoldsMoreThanTheBasics)
{
    TempDir tmp;
    TagLib::PropertyMap map;
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>> {
             { "TITLE", "Title" }, { "COMPOSER", "Composer" }, { "COPYRIGHT", "2024 Someone" },
             { "ORGANIZATION", "Some Label" }, { "TRACKNUMBER", "0" }, { "TRACKTOTAL", "12" }, { "DATE", "2020-05-17" } })
        map.insert (key, TagLib::StringList (value));
    writeFlac (tmp.path ("in.flac"), map);
    const auto r = runRender ({ "in.flac", "-o", "out.wav", "--enable", "off", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    TagLib::RIFF::WAV::File wav (tmp.path ("out.wav").c_str());
    auto* info = wav.InfoTag();
    EXPECT_EQ (info->fieldText ("INAM").to8Bit (true), "Title");
    EXPECT_EQ (info->fieldText ("IMUS").to8Bit (true), "Composer");
    EXPECT_EQ (info->fieldText ("ICOP").to8Bit (true), "2024 Someone");
    EXPECT_EQ (info->fieldText ("ISTD").to8Bit (true), "Some Label");
    EXPECT_EQ (info->fieldText ("IPRT").to8Bit (true), "0/12");
    EXPECT_EQ (info->fieldText ("ICRD").to8Bit (true), "2020-05-17");

    const auto probed = ffprobeTags (tmp, "out.wav");
    for (const char* shown : { "copyright=\"2024 Someone\"", "track=\"0/12\"", "IMUS=\"Composer\"", "ISTD=\"Some Label\"" })
        EXPECT_NE (probed.find (shown), std::string::npos) << shown << "\n" << probed;
}

// A Vorbis comment may hold a NUL; no other container's text can, and TagLib's strings end
// there. The value travels cut, and the report says so.
TEST (RenderTagLimits, CommentCutAtNulIsReported)
{
    TempDir tmp;
    TagLib::PropertyMap map;
    map.insert ("TITLE", TagLib::StringList ("Title"));
    map.insert ("COMMENT", TagLib::StringList ("before#after"));
    writeFlac (tmp.path ("in.flac"), map);
    auto file = fileBytes (tmp.path ("in.flac"));
    const auto at = file.find ("before#after");
    ASSERT_NE (at, std::string::npos);
    file[at + 6] = '\0';
    std::ofstream (tmp.path ("in.flac"), std::ios::binary | std::ios::trunc).write (file.data(), (std::streamsize) file.size());

    for (const std::string output : { "out.flac", "out.mp3" })
    {
        SCOPED_TRACE (output);
        const auto r = runRender ({ "in.flac", "-o", output, "--enable", "off", "--json", "-q" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_NE (tagsLine (r).find ("left out: the end of COMMENT after a NUL byte (6 of 12 bytes kept)"), std::string::npos)
            << tagsLine (r);
    }
}

// The cue points' labels, notes and labelled texts (LIST/adtl) travel with the cue points,
// the labelled texts' lengths counted at the output's rate.
TEST (RenderTagLimits, CueLabelsTravelWithTheirCuePoints)
{
    TempDir tmp;
    SF_CUES cues {};
    cues.cue_count = 2;
    for (uint32_t i = 0; i < 2; ++i)
    {
        cues.cue_points[i].indx = i + 1;
        cues.cue_points[i].position = cues.cue_points[i].sample_offset = 6000 * (i + 1);
        cues.cue_points[i].fcc_chunk = 0x61746164;  // "data"
    }
    writeSound (tmp.path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, &cues);

    // labl for cue 1, note for cue 2, ltxt for cue 1 over 4800 samples.
    std::string adtl = "adtl";
    const auto le32 = [] (uint32_t v) { return std::string { (char) v, (char) (v >> 8), (char) (v >> 16), (char) (v >> 24) }; };
    const auto sub = [&] (const char* id, const std::string& body)
    { return std::string (id) + le32 ((uint32_t) body.size()) + body + (body.size() % 2 ? std::string (1, '\0') : ""); };
    adtl += sub ("labl", le32 (1) + std::string ("Verse", 6));
    adtl += sub ("note", le32 (2) + std::string ("Take 3", 7));
    adtl += sub ("ltxt", le32 (1) + le32 (4800) + "rgn " + std::string (8, '\0'));
    {
        WavChunkFile in (tmp.path ("in.wav"));
        in.addListChunk (std::vector<char> (adtl.begin(), adtl.end()));
        ASSERT_TRUE (in.save());
    }

    const auto r = runRender ({ "in.wav", "-o", "out.wav", "--rate", "96000", "--enable", "off", "--json", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (tagsLine (r), "2 cue points with their labels");
    WavChunkFile out (tmp.path ("out.wav"));
    const auto written = out.listChunk ("adtl");
    auto expected = adtl;
    expected.replace (adtl.find ("ltxt") + 12, 4, le32 (9600));
    EXPECT_EQ (std::string (written.begin(), written.end()), expected);
    EXPECT_EQ (othersComplain (tmp, "out.wav"), "");

    SF_INFO info {};
    SNDFILE* f = sf_open (tmp.path ("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE (f, nullptr);
    SF_CUES back {};
    EXPECT_EQ (sf_command (f, SFC_GET_CUE, &back, sizeof (back)), SF_TRUE);
    sf_close (f);
    ASSERT_EQ (back.cue_count, 2u);
    EXPECT_EQ (back.cue_points[0].indx, 1);
    EXPECT_EQ (back.cue_points[1].position, 24000);
}

// The limits at their edges, and those of the containers too big to try in a render: a FLAC
// picture block of exactly 16 MiB - 1 is kept and one byte more is not; the largest goes first
// where text and pictures share a container.
TEST (RenderTagLimits, EachContainersLimit)
{
    const int64_t mib = 1024 * 1024;
    const auto picture = [] (int64_t bytes, int type = 3)
    {
        TagPicture p;
        p.mimeType = "image/png";
        p.type = type;
        p.data.assign ((size_t) bytes, 'p');
        return p;
    };
    const auto text = [] (const char* key, int64_t bytes) { return std::make_pair (std::string (key), std::vector<std::string> { std::string ((size_t) bytes, 't') }); };
    const int64_t flacPictureRoom = TagLimit::flacBlock - 32 - 9;  // the block's fields and "image/png"
    struct Case
    {
        const char* format;
        std::vector<std::pair<std::string, std::vector<std::string>>> properties;
        std::vector<TagPicture> pictures;
        std::vector<std::string> leftOut;
        size_t propertiesKept, picturesKept;
    };
    const std::vector<Case> cases = {
        { "flac", { text ("TITLE", 5) }, { picture (flacPictureRoom), picture (flacPictureRoom + 1, 4) },
          { "the picture 'back cover' (16.0 MiB; a FLAC metadata block holds at most 16 MiB)" }, 1, 1 },
        { "flac", { text ("LYRICS", 9 * mib), text ("NOTES", 9 * mib), text ("TITLE", 5) }, {},
          { "LYRICS (9.0 MiB; a FLAC metadata block holds at most 16 MiB)" }, 2, 0 },
        { "mp3", { text ("TITLE", 5) }, { picture (200 * mib), picture (60 * mib, 4) },
          { "the picture 'front cover' (200.0 MiB; an ID3v2 tag holds at most 256 MiB)" }, 1, 1 },
        { "wav", { text ("TITLE", 5), text ("LYRICS", 130 * mib) }, {},
          { "LYRICS (260.0 MiB; a WAV's ID3v2 chunk holds at most 256 MiB)" }, 1, 0 },
        { "opus", { text ("LYRICS", 100 * mib), text ("TITLE", 5) }, { picture (100 * mib) }, {}, 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        CarriedTags tags;
        tags.properties = c.properties;
        tags.pictures = c.pictures;
        fitCarriedTags (tags, c.format);
        EXPECT_EQ (tags.leftOut, c.leftOut);
        EXPECT_EQ (tags.properties.size(), c.propertiesKept);
        EXPECT_EQ (tags.pictures.size(), c.picturesKept);
        if (! tags.properties.empty())
            EXPECT_EQ (tags.properties.back().first, "TITLE");
    }
}
