/*
 * Finds Vorbis comments whose value holds a NUL byte, in a FLAC file's Vorbis comment metadata
 * block or in the second packet of an Ogg Vorbis or Opus stream. The path overload takes the FLAC
 * block first and reads the Ogg packet only when that yields nothing. Both readers return the
 * bytes after any block or packet header, so the result starts at the vendor length. The block
 * overload then walks these counted little-endian fields and reports each cut value.
 */
#include "audiofile/CommentCuts.h"

#include "audiofile/TagBlocks.h"

#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads four bytes as an unsigned little-endian number, the byte order of Vorbis comment lengths;
// bytes 10 00 00 00 give 16. Going through unsigned char keeps bytes above 0x7F from
// sign-extending.
uint32_t le32 (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return (uint32_t) b[0] | (uint32_t) b[1] << 8 | (uint32_t) b[2] << 16 | (uint32_t) b[3] << 24;
}

// The body of a FLAC file's Vorbis comment block; empty when it has none.
std::vector<char> flacCommentBlock (const std::string& path)
{
    std::vector<char> body;
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return body;
    struct stat st {};
    if (::fstat (fd, &st) == 0)
    {
        // The 'fLaC' marker is looked for at the offset startAfterLeadingTags returns rather than
        // at byte 0.
        int64_t at = startAfterLeadingTags (fd, st.st_size);
        char magic[4];
        if (readBytesAt (fd, at, magic, 4) && std::memcmp (magic, "fLaC", 4) == 0)
            for (at += 4;;)
            {
                unsigned char h[4];
                if (! readBytesAt (fd, at, h, 4))
                    break;
                // A metadata block header is one byte holding the last-block flag (top bit) and
                // type (low seven bits), then a 24-bit big-endian body length; 84 00 01 2C is the
                // last block, of type 4, with 300 bytes.
                const int64_t size = (int64_t) h[1] << 16 | (int64_t) h[2] << 8 | h[3];
                // Type 4 is the Vorbis comment block; only the first one met is read.
                if ((h[0] & 0x7f) == 4)
                {
                    body.resize ((size_t) size);
                    // A body that runs past the end of the file, or a short read, leaves the
                    // result empty, so the caller falls back to Ogg.
                    if (at + 4 + size > st.st_size || ! readBytesAt (fd, at + 4, body.data(), size))
                        body.clear();
                    break;
                }
                if (h[0] & 0x80)
                    break;  // the last block
                // Steps over header and body; a file with no type 4 block stops at the last-block
                // flag or at a failed read.
                at += 4 + size;
            }
    }
    ::close (fd);
    return body;
}

std::vector<char> oggCommentPacket (const std::string& path)
{
    // Strips the packet's own header: a 7-byte type-and-"vorbis" marker for Vorbis, 8-byte
    // "OpusTags" for Opus; any other start gives an empty result.
    const auto asVector = [] (const TagLib::ByteVector& b, const char* head)
    {
        const auto n = (unsigned) std::strlen (head);
        return b.startsWith (head) ? std::vector<char> (b.data() + n, b.data() + b.size()) : std::vector<char>();
    };
    {
        // Audio properties are not read, only packets; packet 1, the second one, holds the
        // comments in both formats.
        TagLib::Ogg::Vorbis::File vorbis (path.c_str(), false);
        if (vorbis.isValid())
            return asVector (vorbis.packet (1), "\x03vorbis");
    }
    // Opus is tried only when the file did not open as valid Ogg Vorbis.
    TagLib::Ogg::Opus::File opus (path.c_str(), false);
    if (opus.isValid())
        return asVector (opus.packet (1), "OpusTags");
    return {};
}
} // namespace

// The block is a 4-byte vendor length, the vendor string, a 4-byte comment count, then each
// comment as a 4-byte length and its bytes; fewer than 8 bytes cannot hold both counts.
std::vector<std::string> commentsCutAtNul (const char* block, size_t size)
{
    std::vector<std::string> cuts;
    if (size < 8)
        return cuts;
    size_t at = 4 + (size_t) le32 (block);
    // Rejects a vendor length that leaves no room for the count; the second test catches the sum
    // wrapping where size_t is 32 bits.
    if (at + 4 > size || at < 4)
        return cuts;
    const uint32_t count = le32 (block + at);
    at += 4;
    // The count is not trusted: the walk also stops once fewer than four bytes remain.
    for (uint32_t i = 0; i < count && at + 4 <= size; ++i)
    {
        const size_t length = le32 (block + at);
        at += 4;
        // Compared against the bytes left rather than as at + length, which cannot overflow this
        // way; an overrunning length ends the walk and keeps the cuts found so far.
        if (length > size - at)
            break;
        const std::string comment (block + at, length);
        at += length;
        const auto equals = comment.find ('=');
        if (equals == std::string::npos)
            continue;
        // Only a NUL after the '=' counts; a comment without '=' is skipped. For "TITLE=ab\0cd"
        // (11 bytes) equals is 5 and nul is 8, so 5 value bytes, 2 kept, reported as "the end of
        // TITLE after a NUL byte (2 of 5 bytes kept)".
        const auto nul = comment.find ('\0', equals + 1);
        if (nul == std::string::npos)
            continue;
        std::string key = comment.substr (0, equals);
        for (auto& c : key)
            c = (char) std::toupper ((unsigned char) c);
        const auto whole = comment.size() - equals - 1, kept = nul - equals - 1;
        cuts.push_back ("the end of " + key + " after a NUL byte (" + std::to_string (kept) + " of "
                        + std::to_string (whole) + " bytes kept)");
    }
    return cuts;
}

std::vector<std::string> commentsCutAtNul (const std::string& path)
{
    // When neither reader finds a block the empty vector's size is 0, and the size check returns
    // no cuts.
    auto block = flacCommentBlock (path);
    if (block.empty())
        block = oggCommentPacket (path);
    return commentsCutAtNul (block.data(), block.size());
}
