/*
 * Writes extra tags into a WAV's RIFF INFO fields, reads and adds LIST chunks through TagLib, and
 * rescales the sample lengths in an adtl body, which is edited in place and can then go back
 * through addListChunk.
 */
#include "audiofile/WavChunks.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
std::string joined (const TagLib::StringList& values)
{
    std::string s;
    for (const auto& v : values)
        s += (s.empty() ? "" : "; ") + v.to8Bit (true);
    return s;
}

uint32_t le32 (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return (uint32_t) b[0] | (uint32_t) b[1] << 8 | (uint32_t) b[2] << 16 | (uint32_t) b[3] << 24;
}

void setLe32 (char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (char) (v >> (8 * i));
}
} // namespace

void setInfoFields (TagLib::RIFF::Info::Tag& info, const TagLib::PropertyMap& map)
{
    const auto set = [&] (const char* field, const std::string& value)
    {
        if (! value.empty())
            info.setFieldText (field, TagLib::String (value, TagLib::String::UTF8));
    };
    const auto first = [&] (std::initializer_list<const char*> keys)
    {
        for (const char* k : keys)
            if (map.contains (k) && ! map[k].isEmpty())
                return joined (map[k]);
        return std::string();
    };
    set ("IMUS", first ({ "COMPOSER" }));
    set ("ICOP", first ({ "COPYRIGHT" }));
    set ("ISTD", first ({ "ORGANIZATION", "LABEL" }));
    set ("ICRD", first ({ "DATE" }));
    auto track = first ({ "TRACKNUMBER" });
    const auto total = first ({ "TRACKTOTAL", "TOTALTRACKS" });
    // A track already written as "3/12" keeps its own total; "3" with a total of 12 becomes
    // "3/12".
    if (! track.empty() && ! total.empty() && track.find ('/') == std::string::npos)
        track += "/" + total;
    set ("IPRT", track);
}

std::vector<char> WavChunkFile::listChunk (const char* type)
{
    if (! isValid())
        return {};
    for (unsigned i = 0; i < chunkCount(); ++i)
        if (chunkName (i) == "LIST")
        {
            const auto data = chunkData (i);
            if (data.startsWith (type))
                return std::vector<char> (data.data(), data.data() + data.size());
        }
    return {};
}

void WavChunkFile::addListChunk (const std::vector<char>& body)
{
    setChunkData ("LIST", TagLib::ByteVector (body.data(), (unsigned) body.size()), true);
}

void convertCueLabelLengths (std::vector<char>& adtl, double ratio)
{
    // "adtl", then sub-chunks: an id, a size, the body, a pad byte to an even size. An
    // ltxt body: the cue point's id, the length in samples, purpose, country, language...
    for (size_t at = 4; at + 8 <= adtl.size();)
    {
        const uint32_t size = le32 (&adtl[at + 4]);
        // Compared with the bytes left after the header, so a huge declared size cannot overflow
        // at + 8 + size.
        if (size > adtl.size() - at - 8)
            break;  // a torn chunk: what follows is kept as it is
        // A size of at least 8 keeps the length field, at offset 4 of the body, inside the
        // sub-chunk.
        if (std::memcmp (&adtl[at], "ltxt", 4) == 0 && size >= 8)
            setLe32 (&adtl[at + 12], (uint32_t) std::llround (le32 (&adtl[at + 12]) * ratio));
        // An odd body is padded: a 13-byte body advances 8 + 13 + 1 = 22 bytes.
        at += 8 + size + (size & 1);
    }
}
