#include "audiofile/TagFit.h"

#include <algorithm>
#include <cstdio>

namespace
{
// One value of one text tag, or one picture, with the bytes it takes at most in a container.
struct Item
{
    size_t property = 0, value = 0;
    bool picture = false;
    int64_t bytes = 0;
};

std::string mebibytes (int64_t bytes)
{
    char s[32];
    std::snprintf (s, sizeof (s), "%.1f MiB", (double) bytes / (1024.0 * 1024.0));
    return s;
}

int64_t base64Length (int64_t bytes) { return 4 * ((bytes + 2) / 3); }

// A FLAC picture block, and an Ogg picture before base64: ten fixed 32-bit fields and the strings.
int64_t pictureBlock (const TagPicture& p) { return 32 + (int64_t) (p.mimeType.size() + p.description.size() + p.data.size()); }

// The bytes a text tag's value or a picture takes in the format's container, at most.
int64_t bytesIn (const std::string& format, const std::string& key, const std::string& value)
{
    const auto k = (int64_t) key.size(), v = (int64_t) value.size();
    if (format == "mp3" || format == "wav")
        // A frame of its own or a TXXX: a 10-byte header, the encoding, and the description
        // and value in UTF-16 with byte order marks and terminators (two bytes or four for
        // each UTF-8 sequence of one to four: at most twice the UTF-8 bytes).
        return 10 + 1 + (4 + 2 * k) + (4 + 2 * v);
    return 4 + k + 1 + v;  // a Vorbis comment: its length, KEY=value
}

int64_t bytesIn (const std::string& format, const TagPicture& p)
{
    if (format == "mp3")
        return 10 + 1 + (int64_t) p.mimeType.size() + 1 + 1 + (4 + 2 * (int64_t) p.description.size()) + (int64_t) p.data.size();
    if (format == "flac")
        return pictureBlock (p);
    return 4 + 23 + base64Length (pictureBlock (p));  // METADATA_BLOCK_PICTURE=base64
}

// Takes items out of `group`, the largest first, until what is left fits `room`.
void leaveOutUntilFits (std::vector<Item>& group, int64_t room, std::vector<Item>& leave)
{
    int64_t total = 0;
    for (const auto& i : group)
        total += i.bytes;
    std::stable_sort (group.begin(), group.end(), [] (const Item& a, const Item& b) { return a.bytes > b.bytes; });
    size_t first = 0;
    while (total > room && first < group.size())
    {
        total -= group[first].bytes;
        leave.push_back (group[first++]);
    }
}

// The picture's role, as FLAC and ID3v2 name them.
std::string pictureName (const TagPicture& p)
{
    static const char* const roles[] = { "other", "file icon", "other file icon", "front cover", "back cover",
                                         "leaflet page", "media", "lead artist", "artist", "conductor", "band",
                                         "composer", "lyricist", "recording location", "during recording",
                                         "during performance", "screen capture", "bright coloured fish",
                                         "illustration", "band logotype", "publisher logotype" };
    if (p.type >= 0 && p.type < (int) (sizeof (roles) / sizeof (roles[0])))
        return std::string ("the picture '") + roles[p.type] + "'";
    return "a picture of type " + std::to_string (p.type);
}
} // namespace

void fitCarriedTags (CarriedTags& tags, const std::string& format)
{
    const bool id3 = format == "mp3" || format == "wav";
    const bool flac = format == "flac";
    const bool ogg = format == "ogg" || format == "opus";
    if (! id3 && ! flac && ! ogg)
        return;

    std::vector<Item> text, pictures;
    for (size_t p = 0; p < tags.properties.size(); ++p)
        for (size_t v = 0; v < tags.properties[p].second.size(); ++v)
            text.push_back ({ p, v, false, bytesIn (format, tags.properties[p].first, tags.properties[p].second[v]) });
    if (format != "wav")  // a WAV output holds no pictures; the report says so
        for (size_t p = 0; p < tags.pictures.size(); ++p)
            pictures.push_back ({ p, 0, true, bytesIn (format, tags.pictures[p]) });

    std::vector<Item> leave;
    std::string why;
    if (flac)
    {
        why = "a FLAC metadata block holds at most 16 MiB";
        // The comment block: the vendor string (the encoder's, a few dozen bytes) and count.
        leaveOutUntilFits (text, TagLimit::flacBlock - 8 - 1024, leave);
        for (auto& p : pictures)
            if (p.bytes > TagLimit::flacBlock)
                leave.push_back (p);
    }
    else
    {
        // One tag or one packet for all: the text and pictures share it. Room is kept for
        // the ID3v2 header and TagLib's padding, or the Ogg packet's vendor string and count.
        why = id3 ? std::string (format == "wav" ? "a WAV's ID3v2 chunk" : "an ID3v2 tag") + " holds at most 256 MiB"
                  : "an Ogg comment packet holds at most 4 GiB";
        auto all = text;
        all.insert (all.end(), pictures.begin(), pictures.end());
        leaveOutUntilFits (all, id3 ? TagLimit::id3v2Tag - (1 << 20) : TagLimit::oggCommentPacket - 8 - 1024, leave);
    }
    if (leave.empty())
        return;

    // Named in the input's order, then taken out from the back so the indices hold.
    std::sort (leave.begin(), leave.end(), [] (const Item& a, const Item& b)
               { return a.picture != b.picture ? ! a.picture : (a.property != b.property ? a.property < b.property : a.value < b.value); });
    for (const auto& i : leave)
        tags.leftOut.push_back ((i.picture ? pictureName (tags.pictures[i.property]) : tags.properties[i.property].first)
                                + " (" + mebibytes (i.bytes) + "; " + why + ")");
    for (auto i = leave.rbegin(); i != leave.rend(); ++i)
    {
        if (i->picture)
            tags.pictures.erase (tags.pictures.begin() + (long) i->property);
        else
        {
            auto& values = tags.properties[i->property].second;
            values.erase (values.begin() + (long) i->value);
            if (values.empty())
                tags.properties.erase (tags.properties.begin() + (long) i->property);
        }
    }
}
