#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lame_global_struct;  // libmp3lame's encoder

// What the MP3 encoder is asked for: a constant bitrate, or a VBR quality (LAME's -V).
struct Mp3Settings
{
    int bitrateKbps = 0;     // constant bitrate when > 0
    int vbrQuality = -1;     // 0 (best) to 9 when >= 0
};

// MP3 through libmp3lame, into a file descriptor the caller owns (a regular file or an
// in-memory one: the header frame is written back at the start once the audio is done).
// The file is gapless: its first frame is a Xing/Info header with the LAME tag, which tells
// decoders the encoder's delay and padding. LAME writes that frame itself where it fits in a
// frame of the stream's own bitrate; below that (32 to 56 kbit/s at 44.1 and 48 kHz, and so on)
// LAME leaves it out, and this class writes the same header in a larger frame, as LAME does for
// a VBR stream, so every bitrate decodes to exactly the samples given.
class Mp3Encoder
{
public:
    Mp3Encoder() = default;
    ~Mp3Encoder();
    Mp3Encoder (const Mp3Encoder&) = delete;
    Mp3Encoder& operator= (const Mp3Encoder&) = delete;

    // Returns an empty string, or what is wrong (a rate or bitrate LAME does not take).
    std::string open (int fd, double sampleRate, int numChannels, const Mp3Settings&);

    // Returns false once anything failed; problem() says what.
    bool write (const float* const* channels, int numFrames);

    // The last frames and the header frame. Returns the first problem of the whole write.
    std::string close();

    std::string problem() const;

private:
    bool put (const unsigned char* bytes, int count);
    std::string writeOwnHeaderFrame();

    lame_global_struct* lame = nullptr;
    int fd = -1;
    int channels = 0;
    int64_t start = 0;        // where the stream begins in the file
    int ownHeaderBytes = 0;   // the header frame reserved here, 0 when LAME writes its own
    int bitrateKbps = 0;
    int64_t audioBytes = 0;   // what LAME gave after the reserved frame
    uint16_t musicCrc = 0;
    int writeErrno = 0;
    std::string encoderError;
    std::vector<unsigned char> out;
};
