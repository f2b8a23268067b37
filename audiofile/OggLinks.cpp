/*
 * Walks an Ogg file page by page to check it and to record the byte range of each chained link.
 * Each page is read whole into one reused buffer, its checksum is recomputed with libogg, and its
 * beginning- and end-of-stream flags and sequence number drive a small list of open streams. A
 * link opens at a beginning page and closes when its last open stream's end page is passed. A new
 * beginning page seen after data pages also closes the link before it. The list is cleared between
 * links, so a serial number may repeat across links.
 */
#include "audiofile/OggLinks.h"

#include "audiofile/TagBlocks.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

namespace
{
// Ogg header fields are little-endian; this reads the 4 bytes at `p` as one unsigned value.
uint32_t le32 (const unsigned char* p) { return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24; }

// The largest page: its header, 255 lacing values and 255 segments of 255 bytes.
constexpr int maxPage = 27 + 255 + 255 * 255;
} // namespace

std::string findOggLinks (int fd, int64_t start, int64_t end, const std::string& subject,
                          std::vector<std::pair<int64_t, int64_t>>& links)
{
    links.clear();
    unsigned char magic[4];
    if (end - start < 4 || ! readBytesAt (fd, start, magic, 4) || std::memcmp (magic, "OggS", 4) != 0)
        return {};

    // Sized for the largest possible page, so no segment table or body can outgrow the buffer.
    std::vector<unsigned char> page ((size_t) maxPage);
    int64_t at = start, linkStart = start;
    bool pastHeads = false;  // the link has a page that does not begin a stream
    // The link's stream and its last page number (kept as a list: a multiplexed file would
    // hold several, which are refused); the stream leaves it at its end page.
    std::vector<std::pair<uint32_t, uint32_t>> streams;
    const auto where = [&] { return " at byte " + std::to_string (at); };

    while (at < end)
    {
        const int64_t left = end - at;
        // The magic is checked on its own first, so foreign bytes are reported as damage while a
        // real but short page is reported as cut short.
        if (left < 4 || ! readBytesAt (fd, at, page.data(), 4) || std::memcmp (page.data(), "OggS", 4) != 0)
            return subject + " is damaged: what follows byte " + std::to_string (at) + " (" + std::to_string (left)
                 + (left == 1 ? " byte" : " bytes") + ") is not an Ogg page (a damaged page, or data glued on)";
        if (left < 27 || ! readBytesAt (fd, at, page.data(), 27))
            return subject + " is cut short: its last Ogg page" + where() + " is incomplete";
        if (page[4] != 0)
            return subject + " is damaged: the Ogg page" + where() + " has an unknown version";
        const int segments = page[26];
        if (end - at < 27 + segments || ! readBytesAt (fd, at + 27, page.data() + 27, segments))
            return subject + " is cut short: its last Ogg page" + where() + " is incomplete";
        int64_t body = 0;
        for (int i = 0; i < segments; ++i)
            body += page[27 + (size_t) i];
        // For example, 2 segments with lacing values 255 and 10 give a page of 27 + 2 + 265 = 294
        // bytes.
        const int64_t size = 27 + segments + body;
        if (end - at < size || ! readBytesAt (fd, at + 27 + segments, page.data() + 27 + segments, body))
            return subject + " is cut short: its last Ogg page" + where() + " is incomplete";

        ogg_page og { page.data(), 27 + segments, page.data() + 27 + segments, (long) body };
        const uint32_t stored = le32 (page.data() + 22);
        // This writes the computed CRC over bytes 22 to 25 of the buffer, which is why the stored
        // value was saved first.
        ogg_page_checksum_set (&og);
        if (le32 (page.data() + 22) != stored)
            return subject + " is damaged: the Ogg page" + where() + " fails its checksum";

        const unsigned flags = page[5];
        const uint32_t pageSerial = le32 (page.data() + 14), pageSequence = le32 (page.data() + 18);
        auto stream = std::find_if (streams.begin(), streams.end(), [&] (const auto& s) { return s.first == pageSerial; });
        if ((flags & 0x02) != 0)
        {
            // A beginning page after the link's own pages starts the next link.
            if (! streams.empty() && pastHeads)
            {
                links.emplace_back (linkStart, at);
                streams.clear();
            }
            if (streams.empty())
            {
                linkStart = at;
                pastHeads = false;
            }
            // After the reset above, the list can only be non-empty here when this beginning page
            // follows another one with no data page between them, which is two streams multiplexed
            // in one link.
            if (! streams.empty())
                return subject + " holds Ogg streams side by side (a second one begins at byte " + std::to_string (at)
                     + "); only one stream at a time is read, so the others' audio would be lost";
            streams.emplace_back (pageSerial, pageSequence);
        }
        else if (stream == streams.end())
        {
            return subject + " is damaged: the Ogg page" + where() + " belongs to no stream (a stream's first pages are missing)";
        }
        else
        {
            pastHeads = true;
            // The sequence is kept as uint32_t, so a wrap from 0xFFFFFFFF to 0 still counts as in
            // order.
            if (pageSequence != stream->second + 1)
                return subject + " is damaged: the Ogg page" + where() + " is out of sequence (pages before it are missing)";
            stream->second = pageSequence;
        }

        at += size;
        // `at` is already past this page, so a link's range ends just after its end-of-stream
        // page.
        if ((flags & 0x04) != 0)
        {
            streams.erase (std::remove_if (streams.begin(), streams.end(), [&] (const auto& s) { return s.first == pageSerial; }),
                           streams.end());
            if (streams.empty())
                links.emplace_back (linkStart, at);
        }
    }
    // Any stream still open lacks its end-of-stream page.
    if (! streams.empty())
        return subject + " is cut short: it ends at byte " + std::to_string (end)
             + " without the last page of its Ogg stream (no end-of-stream mark)";
    return {};
}
