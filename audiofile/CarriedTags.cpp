/*
 * Carries an input file's metadata over to the rendered output. readCarriedTags reads the bext
 * chunk and cue points with libsndfile (plus the raw adtl labels for WAV), then reads text
 * properties and pictures with TagLib, leaving out gain and encoder tags. convertChunkPositions
 * rescales sample positions when the output rate differs, and setBroadcastLoudness fills the bext
 * loudness fields. writeCarriedTags reopens the finished file through its format's TagLib class
 * and saves properties, pictures and cue labels. Pictures move between the ID3v2 and FLAC/Xiph
 * forms through the pictureOf and newPicture templates.
 */
#include "audiofile/CarriedTags.h"

#include "audiofile/CommentCuts.h"
#include "audiofile/Id3v23Frames.h"
#include "audiofile/SoundFileOpenLock.h"
#include "audiofile/WavChunks.h"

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
#include <mutex>
#include <sys/stat.h>

namespace
{
// to8Bit(true) yields UTF-8, so every string crossing into TagLib and back stays UTF-8.
std::string utf8 (const TagLib::String& s) { return s.to8Bit (true); }
TagLib::String tagString (const std::string& s) { return TagLib::String (s, TagLib::String::UTF8); }

// rfind from position 0 can only match at the start, so this tests a prefix without scanning the
// rest of the string.
bool startsWith (const std::string& s, const char* head) { return s.rfind (head, 0) == 0; }

// Figures about the input's loudness, wrong once the render has changed it.
bool isGainTag (const std::string& key)
{
    // ReplayGain and R128 keys are matched as prefixes, while ITUNNORM is matched anywhere in the
    // key.
    return startsWith (key, "REPLAYGAIN_") || startsWith (key, "R128_") || key.find ("ITUNNORM") != std::string::npos;
}

// The program that encoded the input: the output's encoder is another.
bool isEncoderTag (const std::string& key) { return key == "ENCODER" || key == "ENCODING"; }

// A FLAC (or Ogg) picture and an ID3v2 picture frame carry the same four fields; only the
// image's accessors are named apart.
TagLib::ByteVector imageOf (const TagLib::FLAC::Picture& p) { return p.data(); }
// These overloads let the templates below reach either picture type's image bytes under one name.
TagLib::ByteVector imageOf (const TagLib::ID3v2::AttachedPictureFrame& p) { return p.picture(); }
void setImage (TagLib::FLAC::Picture& p, const TagLib::ByteVector& b) { p.setData (b); }
void setImage (TagLib::ID3v2::AttachedPictureFrame& p, const TagLib::ByteVector& b) { p.setPicture (b); }

// Copies a picture out of TagLib into plain strings and bytes, so CarriedTags outlives the TagLib
// file object it was read from.
template <typename Picture>
TagPicture pictureOf (const Picture& p)
{
    TagPicture t;
    t.mimeType = utf8 (p.mimeType());
    t.description = utf8 (p.description());
    t.type = (int) p.type();
    const auto bytes = imageOf (p);  // a copy each call: one copy, one range
    t.data.assign (bytes.data(), bytes.data() + bytes.size());
    return t;
}

// Builds a heap picture for addFrame or addPicture, which take ownership of it. The stored type
// number is cast back to the format's own Type enum.
template <typename Picture>
Picture* newPicture (const TagPicture& t)
{
    auto* p = new Picture();
    p->setMimeType (tagString (t.mimeType));
    p->setDescription (tagString (t.description));
    p->setType ((typename Picture::Type) t.type);
    setImage (*p, TagLib::ByteVector (t.data.data(), (unsigned) t.data.size()));
    return p;
}

// ID3v2 keeps pictures as APIC frames. Any frame under that ID that is not an AttachedPictureFrame
// is skipped.
void readId3Pictures (TagLib::ID3v2::Tag* tag, std::vector<TagPicture>& out)
{
    if (tag == nullptr)
        return;
    for (auto* frame : tag->frameList ("APIC"))
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*> (frame))
            out.push_back (pictureOf (*picture));
}

void readXiphPictures (TagLib::Ogg::XiphComment* tag, std::vector<TagPicture>& out)
{
    if (tag == nullptr)
        return;
    for (auto* picture : tag->pictureList())
        out.push_back (pictureOf (*picture));
}

// Only WAV, RF64, WAVEX and AIFF containers are queried for bext and cue data. Any other
// container, or a file libsndfile cannot open, leaves tags without them.
void readChunks (const std::string& path, CarriedTags& tags)
{
    SF_INFO info {};
    SNDFILE* file = nullptr;
    {
        // Only sf_open runs under the shared lock, and the scope releases it before the chunk
        // queries.
        const std::lock_guard<std::mutex> held (soundFileOpenLock());
        file = sf_open (path.c_str(), SFM_READ, &info);
    }
    if (file == nullptr)
        return;
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_RF64 || container == SF_FORMAT_WAVEX || container == SF_FORMAT_AIFF)
    {
        auto broadcast = std::make_unique<BroadcastChunk>();
        // The buffer is zeroed so fields libsndfile leaves untouched read as 0. The chunk is kept
        // only when the query returns SF_TRUE.
        std::memset (broadcast.get(), 0, sizeof (BroadcastChunk));
        if (sf_command (file, SFC_GET_BROADCAST_INFO, broadcast.get(), (int) sizeof (BroadcastChunk)) == SF_TRUE)
            tags.broadcast = std::move (broadcast);

        uint32_t count = 0;
        // The count is asked for first, so a file without cues allocates no CuePoints. A CUE
        // result with zero points is dropped as well.
        if (sf_command (file, SFC_GET_CUE_COUNT, &count, (int) sizeof (count)) == SF_TRUE && count > 0)
        {
            auto cues = std::make_unique<CuePoints>();
            std::memset (cues.get(), 0, sizeof (CuePoints));
            if (sf_command (file, SFC_GET_CUE, cues.get(), (int) sizeof (CuePoints)) == SF_TRUE && cues->cue_count > 0)
                tags.cues = std::move (cues);
        }
    }
    sf_close (file);
    // libsndfile reads the cue points but not their labels: those come from the chunk itself.
    if (tags.cues && (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX))
        tags.cueLabels = WavChunkFile (path).listChunk ("adtl");
}

// Clamps to plus or minus 327.66/327.67, so the largest value stored is 32766 and never reaches
// the 0x7fff marker. For example, -14.237 LUFS becomes -1424.
int16_t hundredths (double v)
{
    if (! std::isfinite (v))
        return 0x7fff;  // no reading: silence, or too short for the window
    return (int16_t) std::lround (std::fmax (-327.67, std::fmin (327.66, v)) * 100.0);
}
} // namespace

// The chunks are read before TagLib is tried. A file TagLib cannot open therefore still returns
// its bext chunk and cues, with sampleRate set.
CarriedTags readCarriedTags (const std::string& path, double sampleRate)
{
    CarriedTags tags;
    tags.sampleRate = sampleRate;
    readChunks (path, tags);

    // false: TagLib reads the tags only, not the audio properties.
    TagLib::FileRef ref (path.c_str(), false);
    if (ref.isNull())
        return tags;
    const auto map = ref.file()->properties();
    for (const auto& entry : map)
    {
        const auto key = utf8 (entry.first);
        // A gain tag is counted and then skipped like an encoder tag. Every other key keeps all of
        // its values.
        if (isGainTag (key))
            ++tags.droppedGainTags;
        if (isGainTag (key) || isEncoderTag (key))
            continue;
        std::vector<std::string> values;
        for (const auto& v : entry.second)
            values.push_back (utf8 (v));
        tags.properties.emplace_back (key, std::move (values));
    }

    auto* file = ref.file();
    // Only FLAC and Ogg files are checked for comments cut at a NUL, and the result fills leftOut.
    if (dynamic_cast<TagLib::FLAC::File*> (file) || dynamic_cast<TagLib::Ogg::File*> (file))
        tags.leftOut = commentsCutAtNul (path);
    // FLAC's own picture blocks come first. Pictures in its Vorbis comment are read only when
    // there are none, so the two sources are never combined.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (file))
    {
        for (auto* picture : flac->pictureList())
            tags.pictures.push_back (pictureOf (*picture));
        if (tags.pictures.empty())
            readXiphPictures (flac->xiphComment(), tags.pictures);
    }
    else if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*> (file))
        readId3Pictures (mp3->hasID3v2Tag() ? mp3->ID3v2Tag() : nullptr, tags.pictures);
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*> (file))
        readXiphPictures (vorbis->tag(), tags.pictures);
    else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*> (file))
        readXiphPictures (opus->tag(), tags.pictures);
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (file))
        readId3Pictures (wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr, tags.pictures);
    return tags;
}

// Nothing changes when the input rate is unknown (0) or the same as the output's. Otherwise each
// position is scaled by output/input and rounded: a cue at 44100 at 44.1 kHz becomes 48000 at 48
// kHz. sampleRate is updated last, so a repeat call with the same rate does nothing.
void convertChunkPositions (CarriedTags& tags, double outputRate)
{
    if (tags.sampleRate <= 0.0 || outputRate == tags.sampleRate)
        return;
    const double ratio = outputRate / tags.sampleRate;
    if (tags.broadcast)
    {
        auto& b = *tags.broadcast;
        // The bext time reference is a 64-bit sample count stored as two 32-bit halves. It is
        // joined, scaled, rounded and split again.
        const uint64_t samples = ((uint64_t) b.time_reference_high << 32) | b.time_reference_low;
        const auto converted = (uint64_t) std::llround ((double) samples * ratio);
        b.time_reference_low = (uint32_t) (converted & 0xffffffffu);
        b.time_reference_high = (uint32_t) (converted >> 32);
    }
    if (tags.cues)
        for (uint32_t i = 0; i < tags.cues->cue_count; ++i)
        {
            auto& cue = tags.cues->cue_points[i];
            cue.position = (uint32_t) std::llround (cue.position * ratio);
            cue.sample_offset = (uint32_t) std::llround (cue.sample_offset * ratio);
        }
    convertCueLabelLengths (tags.cueLabels, ratio);
    tags.sampleRate = outputRate;
}

// hadLoudness is read before version is forced to 2. Only a chunk that was already version 2 or
// later keeps its own field for a NaN figure. A non-finite figure otherwise becomes 0x7fff through
// hundredths.
void setBroadcastLoudness (BroadcastChunk& b, double integrated, double range, double truePeak, double momentary,
                           double shortTerm)
{
    const bool hadLoudness = b.version >= 2;
    auto set = [&] (int16_t& field, double v)
    {
        if (std::isnan (v) && hadLoudness)
            return;
        field = hundredths (v);
    };
    set (b.loudness_value, integrated);
    set (b.loudness_range, range);
    set (b.max_true_peak_level, truePeak);
    set (b.max_momentary_loudness, momentary);
    set (b.max_shortterm_loudness, shortTerm);
    b.version = 2;
}

// Returns at once when there is nothing to write. Cue labels count only for "wav", the one format
// that writes them here.
std::string writeCarriedTags (const std::string& path, const std::string& format, const CarriedTags& tags)
{
    if (tags.properties.empty() && tags.pictures.empty() && (format != "wav" || tags.cueLabels.empty()))
        return {};

    // The properties are turned into one TagLib PropertyMap, which every format branch below uses.
    TagLib::PropertyMap map;
    for (const auto& [key, values] : tags.properties)
    {
        TagLib::StringList list;
        for (const auto& v : values)
            list.append (tagString (v));
        map.insert (tagString (key), list);
    }

    bool saved = false;
    if (format == "mp3")
    {
        TagLib::MPEG::File file (path.c_str(), false);
        if (! file.isValid())
            return "the encoded MP3 could not be opened to tag it";
        // ID3v2Tag(true) creates the tag if the file has none. Saving with StripOthers writes
        // ID3v2.3 alone and drops any other tag types in the file.
        auto* tag = file.ID3v2Tag (true);
        setId3v23Properties (*tag, map);
        for (const auto& p : tags.pictures)
            tag->addFrame (newPicture<TagLib::ID3v2::AttachedPictureFrame> (p));
        saved = file.save (TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
    }
    else if (format == "flac")
    {
        TagLib::FLAC::File file (path.c_str(), false);
        if (! file.isValid())
            return "the FLAC output could not be opened to tag it";
        file.xiphComment (true)->setProperties (map);
        for (const auto& p : tags.pictures)
            file.addPicture (newPicture<TagLib::FLAC::Picture> (p));
        saved = file.save();
    }
    else if (format == "ogg" || format == "opus")
    {
        // Both Ogg kinds are held through the Ogg::File base so one save serves them. tag stays
        // null for an invalid file, which the check below reports.
        std::unique_ptr<TagLib::Ogg::File> file;
        TagLib::Ogg::XiphComment* tag = nullptr;
        if (format == "ogg")
        {
            auto f = std::make_unique<TagLib::Ogg::Vorbis::File> (path.c_str(), false);
            tag = f->isValid() ? f->tag() : nullptr;
            file = std::move (f);
        }
        else
        {
            auto f = std::make_unique<TagLib::Ogg::Opus::File> (path.c_str(), false);
            tag = f->isValid() ? f->tag() : nullptr;
            file = std::move (f);
        }
        if (tag == nullptr)
            return "the encoded Ogg file could not be opened to tag it";
        // The encoder's own comment (its name) goes; the input's tags take the place.
        tag->setProperties (map);
        for (const auto& p : tags.pictures)
            tag->addPicture (newPicture<TagLib::FLAC::Picture> (p));
        saved = file->save();
    }
    else if (format == "wav")
    {
        // RIFF INFO for the readers that know only it, ID3v2 for the rest; pictures stay
        // with the formats made to hold them. The cue points' labels go beside the cue chunk.
        WavChunkFile file (path);
        if (! file.isValid())
            return {};  // an RF64 file: TagLib reads RIFF only, so a file past 4 GB goes without
        // The same map goes into the RIFF INFO tag (setProperties, then setInfoFields) and into
        // the ID3v2 tag.
        file.InfoTag()->setProperties (map);
        setInfoFields (*file.InfoTag(), map);
        setId3v23Properties (*file.ID3v2Tag(), map);
        if (! tags.cueLabels.empty())
            file.addListChunk (tags.cueLabels);
        // RIFF counts the whole file in 32 bits: tags that would take it past that are refused
        // rather than written into a file no reader can follow.
        struct stat st {};
        // The estimate adds the rendered INFO and ID3v2.3 sizes, the cue labels and 64 bytes to
        // the file's current size. For example, a 4,294,000,000-byte file with 1,000,000 bytes of
        // tags comes to 4,295,000,064 and is refused. A failing stat is refused too.
        const auto added = (int64_t) file.InfoTag()->render().size() + (int64_t) file.ID3v2Tag()->render (3).size()
                         + (int64_t) tags.cueLabels.size() + 64;
        if (::stat (path.c_str(), &st) != 0 || (int64_t) st.st_size + added > 0xffffffffll)
            return "the tags would take the WAV file past RIFF's 4 GiB";
        saved = file.save (TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v3);
    }
    else
    {
        // Other formats get no tags here, and that counts as success.
        return {};
    }
    // A failed save in any branch gives this one general message.
    return saved ? std::string() : "the tags could not be written";
}
