#include "audiofile/JoinedMp3.h"

#include "audiofile/FileReader.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace
{
// An ID3v2 tag or an MPEG audio frame sync at the start: worth asking the MP3 decoder.
bool looksLikeMp3 (int fd)
{
    unsigned char head[3] {};
    if (::pread (fd, head, 3, 0) != 3)
        return false;
    return (head[0] == 'I' && head[1] == 'D' && head[2] == '3') || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
}

struct Decoder
{
    mpg123_handle* handle = nullptr;
    ~Decoder()
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }
};
} // namespace

std::string checkJoinedMp3 (int fd, const std::string& subject)
{
    struct stat st {};
    if (::fstat (fd, &st) != 0 || ! looksLikeMp3 (fd))
        return {};

    FileReader file { fd, 0, (int64_t) st.st_size, 0 };
    Decoder d;
    int status = 0;
    d.handle = mpg123_new (nullptr, &status);
    if (d.handle == nullptr)
        return {};
    mpg123_param (d.handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_replace_reader_handle (
        d.handle,
        [] (void* source, void* dest, size_t bytes) -> ssize_t { return static_cast<FileReader*> (source)->read (dest, bytes); },
        [] (void* source, off_t to, int whence) -> off_t { return (off_t) static_cast<FileReader*> (source)->seek (to, whence); },
        nullptr);
    if (mpg123_open_handle (d.handle, &file) != MPG123_OK)
        return {};
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat (d.handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0)
        return {};

    // Before the scan the length is what the Xing header declares; after it, what the frames hold.
    const off_t declared = mpg123_length (d.handle);
    if (declared <= 0 || mpg123_scan (d.handle) != MPG123_OK)
        return {};
    const off_t held = mpg123_length (d.handle);
    if (held <= declared + 1152)  // a frame of slack for the gapless trim
        return {};

    char text[200];
    std::snprintf (text, sizeof (text),
                   " is several MP3 files joined together (its header declares %.2f s of the %.2f s its frames hold);"
                   " join them as decoded audio instead",
                   (double) declared / (double) rate, (double) held / (double) rate);
    return subject + text;
}
