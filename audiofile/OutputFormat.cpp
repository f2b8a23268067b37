/*
 * Maps an output path's extension, in any letter case, to a libsndfile format code, returning an
 * empty string or a one-line reason. allowForLength then turns a WAV into RF64 when its data may
 * outgrow 32-bit sizes.
 */
#include "audiofile/OutputFormat.h"

#include "audiofile/InputFile.h"

#include <sndfile.h>

namespace
{
bool endsWith (const std::string& s, const std::string& tail)
{
    if (s.size() < tail.size())
        return false;
    // Only `s` is lowercased, so `tail` must be lower case: "Song.WAV" matches ".wav", but a tail
    // of ".WAV" would never match.
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower ((unsigned char) s[s.size() - tail.size() + i]) != tail[i])
            return false;
    return true;
}
} // namespace

void allowForLength (OutputFormat& format, int64_t frames, int numChannels, int bitDepth)
{
    if ((format.code & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV)
        return;
    // For 24-bit stereo a frame is 6 bytes, so the limit of 4,227,858,431 bytes is passed after
    // about 704.6 million frames, some 4.08 hours at 48 kHz.
    const int64_t bytes = frames * numChannels * (bitDepth / 8);
    const int64_t plainLimit = 0xFFFFFFFFll - (64ll << 20);  // headroom for the header and chunks
    // A negative count means the length is unknown, so RF64 is chosen in case it grows large; the
    // subtype bits are kept.
    if (frames < 0 || bytes > plainLimit)
        format.code = SF_FORMAT_RF64 | (format.code & SF_FORMAT_SUBMASK);
}

std::string lossyFormatOf (const std::string& path)
{
    for (const char* name : { "mp3", "ogg", "opus" })
        if (endsWith (path, std::string (".") + name))
            return name;
    return {};
}

std::string chooseOutputFormat (const std::string& path, int bitDepth, OutputFormat& format)
{
    // Any depth but 16 or 24 becomes 32-bit float; the lossy branch ignores it.
    const int depth = bitDepth == 16 ? SF_FORMAT_PCM_16 : bitDepth == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;

    if (path == "-" || endsWith (path, ".wav"))
    {
        format = { "wav", SF_FORMAT_WAV | depth };
        return {};
    }
    if (endsWith (path, ".flac"))
    {
        if (bitDepth == 32)
            return "FLAC output supports 16 or 24 bits, not 32 (use a .wav output for 32-bit float)";
        format = { "flac", SF_FORMAT_FLAC | depth };
        return {};
    }
    // Lossy outputs are fed floats: the encoder, not a PCM word, sets what survives.
    if (const auto lossy = lossyFormatOf (path); ! lossy.empty())
    {
        // Resetting first drops the compression level, bitrate mode and MP3 settings left by an
        // earlier call.
        format = {};
        format.name = lossy;
        format.lossy = true;
        format.code = lossy == "mp3"   ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III
                    : lossy == "ogg"   ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                                       : SF_FORMAT_OGG | SF_FORMAT_OPUS;
        return {};
    }
    return "output file " + quoted (path) + " must end in .wav, .flac, .mp3, .ogg or .opus";
}
