// Files a hostile or broken writer might produce, each made here byte by byte, against what
// the renderer must do with it: render exactly the audio the file holds, or refuse with one
// line, a non-zero exit, the previous output untouched and nothing left behind. Each run
// is held to a memory limit (RLIMIT_AS) and a CPU limit, so unbounded allocation fails the
// case and a hang cannot stall the suite.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

using namespace RenderTest;

namespace
{
// The sample rate of every file built here; durations follow from it: rate / 4 = 12000 frames is
// 0.25 s.
constexpr int rate = 48000;

// Little- or big-endian integers appended to a byte string.
void le (std::string& s, uint64_t v, int bytes) { for (int i = 0; i < bytes; ++i) s += (char) (v >> (8 * i)); }
// Both helpers append the low `bytes` bytes of v; le starts with the least significant and be with
// the most, so for 0x1234 and 2 bytes le appends 34 12 and be appends 12 34.
void be (std::string& s, uint64_t v, int bytes) { for (int i = bytes - 1; i >= 0; --i) s += (char) (v >> (8 * i)); }

// 16-bit stereo sine, `frames` long, in either byte order.
std::string pcm16 (int frames, bool bigEndian = false)
{
    std::string s;
    for (int i = 0; i < frames; ++i)
    {
        // Cast through int16_t and then uint16_t so a negative sample keeps its two's-complement
        // bits in the low 16 bits; the amplitude 12000 stays inside 16 bits.
        const auto v = (uint64_t) (uint16_t) (int16_t) std::lround (12000.0 * std::sin (0.0576 * i));
        // The same sample goes to both channels, so each frame is 4 bytes and the string holds
        // frames × 4 bytes.
        for (int ch = 0; ch < 2; ++ch)
            bigEndian ? be (s, v, 2) : le (s, v, 2);
    }
    return s;
}

// A chunk: its id, its body and, when it lies, the size its header claims.
std::string chunk (const char* id, const std::string& body, int64_t claimed = -1, bool bigEndian = false)
{
    std::string s (id, 4);
    // A non-negative claimed replaces the true size; only the low 32 bits are written, so every
    // claim is a 32-bit value.
    const auto size = (uint64_t) (claimed >= 0 ? claimed : (int64_t) body.size());
    bigEndian ? be (s, size, 4) : le (s, size, 4);
    s += body;
    // Odd bodies get the pad byte RIFF and AIFF expect, outside the counted size; the unpadded
    // cases therefore build their data chunk by hand.
    if (body.size() % 2 != 0)
        s += '\0';
    return s;
}

std::string fmt16()
{
    std::string f;
    // PCM tag 1, 2 channels, rate, a byte rate of rate × 4, 4-byte frames and 16 bits, matching
    // the frames pcm16 makes.
    le (f, 1, 2); le (f, 2, 2); le (f, rate, 4); le (f, rate * 4, 4); le (f, 4, 2); le (f, 16, 2);
    return f;
}

std::string riff (const std::string& chunks, const char* magic = "RIFF", uint64_t size = 0)
{
    std::string s (magic, 4);
    // The RIFF size counts "WAVE" and the chunks; a non-zero size replaces it, so a size of 0
    // cannot be forced.
    le (s, size != 0 ? size : 4 + chunks.size(), 4);
    return s + "WAVE" + chunks;
}

std::string rf64 (uint64_t ds64DataSize, const std::string& data)
{
    std::string ds64;
    // The RF64 ds64 body: 64-bit RIFF size, data size and sample count, then a 32-bit table
    // length. Only the data size is set, and with the RIFF and data chunk sizes both 0xFFFFFFFF a
    // reader must take the length from here.
    le (ds64, 0, 8); le (ds64, ds64DataSize, 8); le (ds64, 0, 8); le (ds64, 0, 4);
    return riff (chunk ("ds64", ds64) + chunk ("fmt ", fmt16()) + chunk ("data", data, 0xFFFFFFFF), "RF64", 0xFFFFFFFF);
}

std::string comm (uint32_t frames)
{
    std::string c;
    // Channels 2, then the frame count, then 16 bits a sample.
    be (c, 2, 2); be (c, frames, 4); be (c, 16, 2);
    be (c, 0x400E, 2); be (c, 0xBB80000000000000ull, 8);  // 48000 as an 80-bit extended float
    return c;
}

// The 8 zero bytes are the SSND offset and block size, which the chunk size counts, so an SSND of
// n frames is 8 + 4n bytes.
std::string ssnd (const std::string& samples) { std::string s (8, '\0'); return s + samples; }

std::string aiff (const std::string& chunks)
{
    std::string s = "FORM";
    // Big-endian FORM size over "AIFF" and the chunks.
    be (s, 4 + chunks.size(), 4);
    return s + "AIFF" + chunks;
}

std::string aiffChunk (const char* id, const std::string& body, int64_t claimed = -1) { return chunk (id, body, claimed, true); }

// A valid file in one of libsndfile's encodings, written by libsndfile itself.
void writeEncoded (const std::string& path, int format, int frames)
{
    // Zeroed, so each field not set below is 0; format joins a container and an encoding.
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open (path.c_str(), SFM_WRITE, &info);
    // An ASSERT ends only this helper; the case's run still follows and meets a missing or
    // incomplete input.
    ASSERT_NE (f, nullptr) << sf_strerror (nullptr);
    std::vector<float> samples ((size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
        samples[(size_t) i * 2] = samples[(size_t) i * 2 + 1] = 0.4f * (float) std::sin (0.0576 * i);
    // Counted in frames, each two floats.
    ASSERT_EQ (sf_writef_float (f, samples.data(), frames), frames);
    ASSERT_EQ (sf_close (f), 0);
}

// Reads the output's frame count through libsndfile, a reader apart from the renderer; -1 when the
// file will not open, which fails both the exact and the greater-than-zero checks.
int64_t framesIn (const std::string& path)
{
    SF_INFO info {};
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return -1;
    sf_close (f);
    return info.frames;
}

// Keeps the first keep × size bytes of a freshly written 1 s FLAC, so the header still declares 1
// s while the frames stop part-way; the whole file is deleted so the folder holds only the case's
// input and output.
std::string cutFlac (const TempDir& tmp, double keep)
{
    writeAudio (tmp.file ("whole.flac"), makeSignal (2, rate, rate), rate, 16);
    const auto bytes = fileBytes (tmp.path ("whole.flac"));
    tmp.file ("whole.flac").deleteFile();
    return bytes.substr (0, (size_t) ((double) bytes.size() * keep));
}

// XORs 64 bytes from the middle of a 1 s FLAC with 0x5A; the start of the file, where the header
// lies, stays as written.
std::string corruptFlac (const TempDir& tmp)
{
    writeAudio (tmp.file ("whole.flac"), makeSignal (2, rate, rate), rate, 16);
    auto bytes = fileBytes (tmp.path ("whole.flac"));
    tmp.file ("whole.flac").deleteFile();
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        bytes[i] = (char) (bytes[i] ^ 0x5A);
    return bytes;
}

// The last byte of a frame's checksum flipped: the frame still parses, its CRC fails.
std::string flacWithBadChecksum (const TempDir& tmp)
{
    writeAudio (tmp.file ("whole.flac"), makeSignal (2, rate, rate), rate, 16);
    auto bytes = fileBytes (tmp.path ("whole.flac"));
    tmp.file ("whole.flac").deleteFile();
    // Starts after the 4-byte "fLaC" marker and steps to the next FF F8 frame sync four times; the
    // byte before the fourth sync found is the last byte of the frame before it. With fewer than
    // four syncs the bytes come back unchanged.
    size_t sync = 4;
    for (int frame = 0; frame < 4 && sync != std::string::npos; ++frame)
        sync = bytes.find ("\xFF\xF8", sync + 1);
    if (sync != std::string::npos)
        bytes[sync - 1] = (char) (bytes[sync - 1] ^ 0x01);
    return bytes;
}

// One hostile input: how to make it and the outcome it must give.
struct HostileCase
{
    const char* what;
    const char* name;                                   // the input's file name
    // Writes the input at path; the TempDir is there for makers that need a scratch file first.
    std::function<void (const TempDir&, const std::string& path)> make;
    int64_t expectedFrames;                             // > 0: renders exactly this many
    const char* expectedError;                          // else this is in the one-line error
};

// Replaces the whole file; the size is passed, so NUL bytes inside are kept.
void writeBytes (const std::string& path, const std::string& bytes) { juce::File (path).replaceWithData (bytes.data(), bytes.size()); }

// Adapts a byte-building lambda to the make signature; the TempDir goes unused.
auto bytesOf (std::function<std::string()> make)
{
    return [make] (const TempDir&, const std::string& path) { writeBytes (path, make()); };
}
} // namespace

TEST (RenderHostileInput, EveryFileRendersWhatItHoldsOrIsRefused)
{
    // 12000 frames, 0.25 s, or 48000 bytes of pcm16.
    const int quarter = rate / 4;
    // Worked numbers behind the messages: 0x7FFFFFF0 is 2147483632 bytes; short.wav claims rate ×
    // 4 = 192000 bytes, 48000 frames or 1.00 s, against 0.25 s held; big.aiff's 0x80000000 frames
    // / 48000 Hz = 44739.24 s; padded.aiff counts 1000 frames (0.02 s) of the 1200 held (0.025,
    // printed 0.03). The MP3 case's -1 with no error asks only for some frames.
    const std::vector<HostileCase> cases {
        { "a chunk before the audio claims 2 GB", "bext.wav",
          bytesOf ([] { return riff (chunk ("fmt ", fmt16()) + chunk ("bext", std::string (602, ' '), 0x7FFFFFF0) + chunk ("data", pcm16 (1000))); }),
          0, "its 'bext' chunk claims 2147483632 bytes, more than the rest of the file" },
        { "a chunk before the audio claims 1 GB", "list.wav",
          bytesOf ([] { return riff (chunk ("LIST", "INFO", 0x40000000) + chunk ("fmt ", fmt16()) + chunk ("data", pcm16 (1000))); }),
          0, "its 'LIST' chunk claims 1073741824 bytes" },
        { "a metadata chunk after the audio runs past the end", "tail.wav",
          bytesOf ([] { return riff (chunk ("fmt ", fmt16()) + chunk ("data", pcm16 (quarter)) + chunk ("LIST", "INFO", 0x7FFFFFF0)); }),
          quarter, nullptr },
        { "data size 0xFFFFFFFF, as a stream writer leaves it", "stream.wav",
          bytesOf ([] { return riff (chunk ("fmt ", fmt16()) + chunk ("data", pcm16 (quarter), 0xFFFFFFFF), "RIFF", 0xFFFFFFFF); }),
          quarter, nullptr },
        { "RF64 whose ds64 claims 2^63 bytes", "huge.wav",
          bytesOf ([] { return rf64 (1ull << 63, pcm16 (quarter)); }),
          0, "ends after 0.25 s of the" },
        { "RF64 with its true size", "fine.rf64",
          bytesOf ([] { return rf64 (quarter * 4, pcm16 (quarter)); }),
          quarter, nullptr },
        { "header claims 1 s, the file holds 0.25 s", "short.wav",
          bytesOf ([] { return riff (chunk ("fmt ", fmt16()) + chunk ("data", pcm16 (rate / 4), rate * 4)); }),
          0, "ends after 0.25 s of the 1.00 s its header declares" },
        { "odd data size whose pad byte was left out", "unpadded.wav",
          bytesOf ([] { std::string size; le (size, 1000 * 4 + 1, 4); return riff (chunk ("fmt ", fmt16()) + "data" + size + pcm16 (1000)); }),
          1000, nullptr },
        { "FLAC cut short", "cut.flac",
          [] (const TempDir& t, const std::string& p) { writeBytes (p, cutFlac (t, 0.5)); },
          0, "its header declares" },
        { "FLAC with corrupt frames", "corrupt.flac",
          [] (const TempDir& t, const std::string& p) { writeBytes (p, corruptFlac (t)); },
          0, "is damaged: after byte" },
        { "FLAC with a frame whose checksum fails", "crc.flac",
          [] (const TempDir& t, const std::string& p) { writeBytes (p, flacWithBadChecksum (t)); },
          0, "is damaged" },
        { "AIFF without an SSND chunk", "nossnd.aiff",
          bytesOf ([] { return aiff (aiffChunk ("COMM", comm (1000))); }),
          0, "it has no 'SSND' chunk" },
        { "AIFF whose SSND runs past the end", "past.aiff",
          bytesOf ([] { return aiff (aiffChunk ("COMM", comm (quarter)) + aiffChunk ("SSND", ssnd (pcm16 (1000, true)), 8 + quarter * 4)); }),
          0, "its header declares" },
        { "AIFF frame count 0x80000000", "big.aiff",
          bytesOf ([] { return aiff (aiffChunk ("COMM", comm (0x80000000u)) + aiffChunk ("SSND", ssnd (pcm16 (quarter, true)))); }),
          0, "ends after 0.25 s of the 44739.24 s its header declares" },
        { "AIFF frame count 0xFFFFFFF0", "bigger.aiff",
          bytesOf ([] { return aiff (aiffChunk ("COMM", comm (0xFFFFFFF0u)) + aiffChunk ("SSND", ssnd (pcm16 (quarter, true)))); }),
          0, "its header declares" },
        // Other readers render every frame the SSND chunk holds: the two counts must agree.
        { "AIFF whose SSND holds more than COMM counts", "padded.aiff",
          bytesOf ([] { return aiff (aiffChunk ("COMM", comm (1000)) + aiffChunk ("SSND", ssnd (pcm16 (1200, true)))); }),
          0, "its COMM chunk counts 0.02 s of the 0.03 s its SSND chunk holds" },
        { "WAV without a data chunk", "nodata.wav",
          bytesOf ([] { return riff (chunk ("fmt ", fmt16())); }),
          0, "it has no 'data' chunk" },
        { "WAV whose fmt chunk runs past the end", "fmt.wav",
          bytesOf ([] { return riff (chunk ("fmt ", fmt16().substr (0, 10), 16)); }),
          0, "its 'fmt ' chunk claims 16 bytes" },
        { "WAV holding no samples", "empty.wav",
          bytesOf ([] { return riff (chunk ("fmt ", fmt16()) + chunk ("data", "")); }),
          0, "holds no audio" },
        { "a FIFO (nobody writes to it)", "fifo.wav",
          [] (const TempDir&, const std::string& p) { ASSERT_EQ (::mkfifo (p.c_str(), 0644), 0); },
          0, "is not a regular file" },
        // Valid encodings are read, whatever the name says.
        { "mu-law WAV", "ulaw.wav", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_WAV | SF_FORMAT_ULAW, quarter); }, quarter, nullptr },
        { "A-law WAV", "alaw.wav", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_WAV | SF_FORMAT_ALAW, quarter); }, quarter, nullptr },
        { "IMA ADPCM WAV", "ima.wav", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2041 * 4); }, 2041 * 4, nullptr },
        { "64-bit float WAV", "double.wav", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, quarter); }, quarter, nullptr },
        { "AIFF-C named .aifc", "c.aifc", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_AIFF | SF_FORMAT_ULAW, quarter); }, quarter, nullptr },
        { "AIFF-C named .aiff", "c.aiff", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, quarter); }, quarter, nullptr },
        { "AIFF-C in IMA ADPCM blocks", "ima4.aifc", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 64 * 150); }, 64 * 150, nullptr },
        { "Ogg Vorbis", "v.ogg", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_OGG | SF_FORMAT_VORBIS, quarter); }, quarter, nullptr },
        { "Opus", "o.opus", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_OGG | SF_FORMAT_OPUS, quarter); }, quarter, nullptr },
        { "MP3", "m.mp3", [] (const TempDir&, const std::string& p) { writeEncoded (p, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, quarter); }, -1, nullptr },
    };

    RunOptions limited;
    // 512 MiB of address space, so a buffer sized by the 2 GB bext claim cannot be had; each
    // output may reach 64 MiB and each run 60 s of CPU.
    limited.addressSpaceLimit = 512u << 20;
    limited.fileSizeLimit = 64u << 20;
    limited.cpuSecondsLimit = 60;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh folder for each case, so one case's files cannot reach the next.
        TempDir tmp;
        c.make (tmp, tmp.path (c.name));
        // out.wav already exists, so a successful render replaces it and keeps the listing, while
        // a refusal must leave this text.
        tmp.file ("out.wav").replaceWithText ("previous render");
        const auto before = tmp.names();

        // --bits 32 writes float samples for framesIn to read back; "--" keeps the input's name
        // from being read as an option.
        const auto r = runRender ({ "-q", "--bits", "32", "-o", "out.wav", "--", c.name }, tmp.dir, limited);

        if (c.expectedError == nullptr)
        {
            ASSERT_EQ (r.exitCode, 0) << r.err;
            const auto frames = framesIn (tmp.path ("out.wav"));
            if (c.expectedFrames > 0)
                EXPECT_EQ (frames, c.expectedFrames);
            else
                EXPECT_GT (frames, 0);  // a lossy decoder's own padding decides the exact count
            // Equal names after success mean no temporary was left beside the output.
            EXPECT_EQ (tmp.names(), before);
            continue;
        }

        EXPECT_EQ (r.exitCode, 1);
        const auto lines = r.errLines();
        ASSERT_EQ (lines.size(), 1u) << r.err;
        // Here the prefix must open the line: rfind from position 0 matches only there.
        EXPECT_EQ (lines[0].rfind ("velmor-render: ", 0), 0u) << lines[0];
        EXPECT_NE (lines[0].find (c.expectedError), std::string::npos) << lines[0];
        EXPECT_EQ (tmp.file ("out.wav").loadFileAsString(), "previous render");
        EXPECT_EQ (tmp.names(), before);
    }
}

namespace
{
// An ID3v2 synchsafe integer: 7 bits a byte with the top bit clear, up to 28 bits; 200 = 1 × 128 +
// 72 gives 00 00 01 48.
std::string synchsafe (uint32_t n) { return { (char) ((n >> 21) & 0x7F), (char) ((n >> 14) & 0x7F), (char) ((n >> 7) & 0x7F), (char) (n & 0x7F) }; }

// An ID3v2 tag with a title: ID3v2.3, or ID3v2.4 with a footer (as taggers append it at the end).
std::string id3v2 (bool v24WithFooter)
{
    const std::string text = "layout check";
    // The frame size counts the text plus its encoding byte, 13 here. ID3v2.4 gives it synchsafe,
    // then two flag bytes and encoding 3; ID3v2.3 gives it as plain big-endian, then two flag
    // bytes and encoding 0.
    std::string frame = "TIT2";
    if (v24WithFooter)
        frame += synchsafe ((uint32_t) text.size() + 1) + std::string ("\0\0\x03", 3) + text;
    else
    {
        be (frame, text.size() + 1, 4);
        frame += std::string (3, '\0') + text;
    }
    // Version, revision and header flags: 4.0 with the footer bit 0x10 set, or 3.0 with none.
    const std::string flags = v24WithFooter ? std::string ("\x04\0\x10", 3) : std::string ("\x03\0\0", 3);
    const auto size = synchsafe ((uint32_t) frame.size());
    // The v2.4 footer repeats the header under "3DI", which lets a reader find a tag appended at
    // the end.
    return "ID3" + flags + size + frame + (v24WithFooter ? "3DI" + flags + size : std::string());
}

std::string fmtPcm (int channels, int bits, int align)
{
    std::string f;
    le (f, 1, 2); le (f, (uint64_t) channels, 2); le (f, rate, 4); le (f, (uint64_t) (rate * align), 4);
    le (f, (uint64_t) align, 2); le (f, (uint64_t) bits, 2);
    return f;
}

// An 8-bit unsigned mono ramp, `frames` bytes.
std::string pcm8 (int frames)
{
    std::string s;
    // Unsigned 8-bit: silence is 128, and a swing of 60 keeps every byte within 68 to 188.
    for (int i = 0; i < frames; ++i)
        s += (char) (128 + (int) std::lround (60.0 * std::sin (0.0576 * i)));
    return s;
}
} // namespace

// Layouts that other readers take, and headers that lie, each as a named file and through a
// pipe: the same frames as ffmpeg's full decode of the file, or the same refusal both ways.
TEST (RenderHostileInput, ValidLayoutsRenderAndLyingHeadersAreRefusedFromAFileAndAPipe)
{
    TempDir tmp;
    // Runs a shell command in tmp; a failing command fails the test with the command and its
    // stderr. sox, lame, flac and ffmpeg must be on the PATH.
    const auto sh = [&] (const std::string& command)
    {
        const auto r = run ("/bin/sh", { "-c", command }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << command << "\n" << r.err;
    };
    // One second of 44100 Hz stereo, a.wav, becomes each format, so a lossless render of any holds
    // 44100 frames. lame -t leaves out the Xing/Info frame, and each "| cat" gives ffmpeg a pipe
    // it cannot seek back in, so it cannot go back to fill in its header's sizes.
    sh ("sox -n -r 44100 -c 2 -b 16 a.wav synth 1.0 sine 440 sine 550 gain -8"
        " && lame --quiet -b 128 a.wav info.mp3 && lame --quiet -b 128 -t a.wav plain.mp3"
        " && flac -s a.wav -o a.flac && flac -s --ogg a.wav -o a.oga"
        " && ffmpeg -v error -i a.wav -c:a pcm_s16be -f caf a.caf && ffmpeg -v error -i a.wav -f w64 a.w64"
        " && sox a.wav a.au && ffmpeg -v error -i a.wav -f caf - | cat > piped.caf"
        " && ffmpeg -v error -i a.wav -f w64 - | cat > piped.w64");
    const int quarter = rate / 4;
    const auto quarterPcm = pcm16 (quarter);
    // BW64 is RF64 by another name.
    const auto bw64 = [&] { auto s = rf64 (quarter * 4, quarterPcm); s.replace (0, 4, "BW64"); return s; }();
    const auto caf = fileBytes (tmp.path ("a.caf")), w64 = fileBytes (tmp.path ("a.w64")), au = fileBytes (tmp.path ("a.au"));
    // The CAF declares 44100 × 4 = 176400 bytes of audio; dropping its last 1000 leaves 175400,
    // the figures in the expected message.
    const auto cafCut = caf.substr (0, caf.size() - 1000);

    struct Case
    {
        const char* what;
        std::string bytes;
        int64_t frames;      // rendered: this many frames
        const char* error;   // else refused with this in the message
    };
    // The AIFF cases keep their counts consistent: 0x1FC00000 frames × 4 + 8 = 0x7F000008 and
    // 0x1FE00000 × 4 + 8 = 0x7F800008, so only the declared size decides. plain.mp3 gives 46080 =
    // 40 × 1152, whole MP3 frames, while info.mp3, with its Info frame, gives the source's 44100.
    const std::vector<Case> cases {
        // Only the exact sizes writers leave for "unknown" mean "to the end".
        { "WAV whose data declares 0x7F800000 bytes", riff (chunk ("fmt ", fmt16()) + chunk ("data", quarterPcm, 0x7F800000)), 0,
          "is cut short: it ends after 0.25 s of the" },
        { "WAV whose data declares 0x7FFFFFD0 bytes", riff (chunk ("fmt ", fmt16()) + chunk ("data", quarterPcm, 0x7FFFFFD0)), 0,
          "is cut short: it ends after 0.25 s of the" },
        { "WAV whose data declares sox's 0x7FFFF000 placeholder", riff (chunk ("fmt ", fmt16()) + chunk ("data", quarterPcm, 0x7FFFF000)),
          quarter, nullptr },
        { "AIFF whose SSND declares sox's 0x7F000008 placeholder",
          aiff (aiffChunk ("COMM", comm (0x1FC00000)) + aiffChunk ("SSND", ssnd (pcm16 (quarter, true)), 0x7F000008)), quarter, nullptr },
        { "AIFF whose SSND declares 0x7F800008 bytes",
          aiff (aiffChunk ("COMM", comm (0x1FE00000)) + aiffChunk ("SSND", ssnd (pcm16 (quarter, true)), 0x7F800008)), 0,
          "is cut short: it ends after 0.25 s of the" },
        { "WAV whose data size is 0, the audio following", riff (chunk ("fmt ", fmt16()) + "data" + std::string (4, '\0') + quarterPcm),
          quarter, nullptr },
        { "24-bit PCM whose block alignment says 8", riff (chunk ("fmt ", fmtPcm (2, 24, 8)) + chunk ("data", std::string (8000, '\x10'))), 0,
          "its 'fmt ' chunk disagrees with itself: 24-bit samples in 2 channels take 6 bytes a frame, its block alignment says 8" },
        { "8-bit WAV, odd data, no pad byte before LIST",
          [] { std::string size; le (size, 1001, 4);
               // The LIST body is 18 bytes: "INFO" and an "INAM" subchunk of 6 bytes, "check" and
               // its NUL; it starts at an odd offset because the 1001 data bytes carry no pad.
               return riff (chunk ("fmt ", fmtPcm (1, 8, 1)) + "data" + size + pcm8 (1001) + chunk ("LIST", std::string ("INFOINAM\x06\0\0\0check\0", 18))); }(),
          1001, nullptr },
        { "WAV whose fmt chunk follows the data", riff (chunk ("data", quarterPcm) + chunk ("fmt ", fmt16())), quarter, nullptr },
        { "BW64", bw64, quarter, nullptr },
        // Tags where MP3 and FLAC files carry them.
        { "MP3 with an ID3v2.4 tag appended (footer)", fileBytes (tmp.path ("info.mp3")) + id3v2 (true), 44100, nullptr },
        { "MP3 whose ID3v2 tag is followed by zeros", id3v2 (false) + std::string (700, '\0') + fileBytes (tmp.path ("plain.mp3")),
          46080, nullptr },
        { "MP3 whose ID3v2 tag is followed by zeros, then its Info frame",
          id3v2 (false) + std::string (700, '\0') + fileBytes (tmp.path ("info.mp3")), 0,
          "has 700 zero bytes between its ID3v2 tag and its Xing/Info header frame" },
        // Its chunks are walked only where the file starts with them.
        { "WAV behind an ID3v2 tag", id3v2 (false) + riff (chunk ("fmt ", fmt16()) + chunk ("data", quarterPcm)), 0,
          "holds an ID3v2 tag before a WAV, AIFF, CAF, W64 or AU header" },
        { "FLAC after an ID3v2.4 tag with a footer", id3v2 (true) + fileBytes (tmp.path ("a.flac")), 44100, nullptr },
        { "Ogg FLAC", fileBytes (tmp.path ("a.oga")), 44100, nullptr },
        { "Ogg FLAC twice over", fileBytes (tmp.path ("a.oga")) + fileBytes (tmp.path ("a.oga")), 0,
          "is a chain of Ogg FLAC streams" },
        // CAF, W64 and AU, checked whole as WAV is.
        { "CAF", caf, 44100, nullptr },
        { "CAF written by ffmpeg to a pipe (data size -1)", fileBytes (tmp.path ("piped.caf")), 44100, nullptr },
        { "CAF cut short", cafCut, 0, "is cut short: its audio ends after 175400 of the 176400 bytes its header declares" },
        { "W64", w64, 44100, nullptr },
        // ffmpeg, which writes it so, does not read it back: no reader stands behind a length.
        { "W64 written by ffmpeg to a pipe (no length)", fileBytes (tmp.path ("piped.w64")), 0, "gives no length" },
        { "W64 with 1000 bytes glued on", w64 + std::string (1000, '\x81'), 0, "are neither audio nor a metadata chunk" },
        { "AU", au, 44100, nullptr },
        { "AU twice over", au + au, 0, "a second file is joined after its audio" },
        { "AU with 1000 bytes glued on", au + std::string (1000, '\x81'), 0, "1000 bytes after its audio" },
    };

    // Each case runs as a named file and through a pipe in one shared folder, so out.wav and
    // in.bin are rewritten before every run.
    for (const auto& c : cases)
        for (const bool piped : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (piped ? ", through a pipe" : ", as a file"));
            tmp.file ("out.wav").replaceWithText ("previous render");
            // in.bin is written for the piped run too, so the listing is the same both ways; its
            // name has no audio extension, so the format must come from the bytes.
            writeBytes (tmp.path ("in.bin"), c.bytes);
            const auto before = tmp.names();
            const std::vector<std::string> args { "-o", "out.wav", "--enable", "off", "--bits", "32", "-q" };
            auto named = args;
            named.insert (named.end(), { "--", "in.bin" });
            auto fromPipe = args;
            fromPipe.push_back ("-");
            // The piped run feeds the same bytes to the renderer's standard input, which "-" names
            // as the input.
            const auto r = piped ? runRenderFromPipe (tmp, c.bytes, fromPipe) : runRender (named, tmp.dir);
            if (c.error == nullptr)
            {
                ASSERT_EQ (r.exitCode, 0) << r.err;
                EXPECT_EQ (framesIn (tmp.path ("out.wav")), c.frames);
                continue;
            }
            // A refusal must be exit 1 with one line, leaving the previous out.wav and the listing
            // as they were, from a file and from a pipe alike.
            EXPECT_EQ (r.exitCode, 1);
            ASSERT_EQ (r.errLines().size(), 1u) << r.err;
            EXPECT_NE (r.err.find (c.error), std::string::npos) << r.err;
            EXPECT_EQ (tmp.file ("out.wav").loadFileAsString(), "previous render");
            EXPECT_EQ (tmp.names(), before);
        }
}
