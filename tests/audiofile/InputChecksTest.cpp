// The whole-file checks against files made by the encoders users have (sox, flac, lame,
// oggenc, opusenc) and then joined, cut, glued onto or damaged: each is read whole, as many
// frames as it holds, or refused with the damage and where it is.
#include "audiofile/SoundFileSource.h"
#include "audiofile/WholeStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Scratch
{
    std::string dir;
    Scratch()
    {
        char tmpl[] = "/tmp/velmor-input-checks-XXXXXX";
        dir = ::mkdtemp (tmpl);
    }
    ~Scratch() { std::system (("rm -rf '" + dir + "'").c_str()); }
    std::string path (const std::string& name) const { return dir + "/" + name; }

    // Runs a shell command in the folder; the fixture is unusable when it fails.
    void sh (const std::string& command) const
    {
        ASSERT_EQ (0, std::system (("cd '" + dir + "' && { " + command + "; } 2>/dev/null").c_str())) << command;
    }
    std::string read (const std::string& name) const
    {
        std::ifstream in (path (name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write (const std::string& name, const std::string& bytes) const
    {
        std::ofstream (path (name), std::ios::binary) << bytes;
    }
};

// Frames read from the file as the renderer opens it, or the refusal.
struct Outcome
{
    std::string error;
    int64_t frames = 0;
    std::vector<std::vector<float>> samples;  // per channel
};

Outcome readWhole (const std::string& path)
{
    Outcome o;
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return { "cannot open " + path };
    SoundFileSource sound;
    std::unique_ptr<AudioSource> whole;
    o.error = sound.open (fd, "in");
    if (o.error.empty())
        whole = openWholeStream (fd, sound.subjectName(), sound.format(), sound.oggLinks(), o.error);
    if (o.error.empty())
    {
        AudioSource& source = whole != nullptr ? *whole : static_cast<AudioSource&> (sound);
        std::vector<std::vector<float>> buffers ((size_t) source.numChannels(), std::vector<float> (4096));
        std::vector<float*> ptrs;
        for (auto& b : buffers)
            ptrs.push_back (b.data());
        o.samples.resize (buffers.size());
        for (int n; (n = source.read (ptrs.data(), 4096)) > 0;)
        {
            o.frames += n;
            for (size_t c = 0; c < buffers.size(); ++c)
                o.samples[c].insert (o.samples[c].end(), buffers[c].begin(), buffers[c].begin() + n);
        }
        o.error = source.endError();
    }
    ::close (fd);
    return o;
}

uint32_t oggCrc (const std::string& page)
{
    uint32_t crc = 0;
    for (unsigned char byte : page)
    {
        crc ^= (uint32_t) byte << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The Ogg pages of a file: offset and size of each.
std::vector<std::pair<size_t, size_t>> oggPages (const std::string& s)
{
    std::vector<std::pair<size_t, size_t>> pages;
    for (size_t at = 0; at + 27 <= s.size() && s.compare (at, 4, "OggS") == 0;)
    {
        const auto segments = (unsigned char) s[at + 26];
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            size += (unsigned char) s[at + 27 + i];
        pages.emplace_back (at, size);
        at += size;
    }
    return pages;
}

// The last page changed by `change`, its checksum made right again.
std::string withLastPage (std::string s, const std::function<void (char* page)>& change)
{
    const auto [at, size] = oggPages (s).back();
    change (&s[at]);
    s.replace (at + 22, 4, 4, '\0');
    const uint32_t crc = oggCrc (s.substr (at, size));
    for (int i = 0; i < 4; ++i)
        s[at + 22 + (size_t) i] = (char) (crc >> (8 * i));
    return s;
}

std::string withoutEndMark (const std::string& s)
{
    return withLastPage (s, [] (char* page) { page[5] = (char) (page[5] & ~0x04); });
}

// The last page's granule position moved by `frames`: ahead, it claims more than its packets
// hold; back by more than a frame, less than they hold before the last packet.
std::string withLastGranuleMoved (const std::string& s, int64_t frames)
{
    return withLastPage (s, [frames] (char* page)
    {
        uint64_t granule = 0;
        for (int i = 0; i < 8; ++i)
            granule |= (uint64_t) (unsigned char) page[6 + i] << (8 * i);
        granule += (uint64_t) frames;
        for (int i = 0; i < 8; ++i)
            page[6 + i] = (char) (granule >> (8 * i));
    });
}

std::string flipped (std::string s, size_t at)
{
    s[at] = (char) (s[at] ^ 0x5A);
    return s;
}

std::string id3v1() { return "TAG" + std::string (125, ' '); }

// An APEv2 tag with a header and one item, as taggers append it.
std::string apeTag()
{
    const std::string item = std::string ("\x05\0\0\0\0\0\0\0", 8) + "Title" + '\0' + "check";
    auto block = [&] (bool header)
    {
        std::string b = "APETAGEX";
        const uint32_t fields[] = { 2000, (uint32_t) (item.size() + 32), 1, 0xA0000000u | (header ? 0x20000000u : 0) };
        for (uint32_t v : fields)
            for (int i = 0; i < 4; ++i)
                b += (char) (v >> (8 * i));
        return b + std::string (8, '\0');
    };
    return block (true) + item + block (false);
}

// A STREAMINFO field rewritten: the total (low 32 bits) or one byte of the MD5 signature.
std::string flacTotal (std::string s, uint32_t total)
{
    for (int i = 0; i < 4; ++i)
        s[22 + (size_t) i] = (char) (total >> (8 * (3 - i)));
    return s;
}

// The side information of the frame after the first (its bytes 6 to 19) overwritten.
std::string scrambledSecondFrame (std::string s)
{
    static const int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    const auto h = (unsigned char) s[2];
    const size_t first = (size_t) (144 * kbps[h >> 4] * 1000 / 44100 + ((h >> 1) & 1));
    s.replace (first + 6, 14, 14, '\xFF');
    return s;
}

std::string xingFrames (std::string s, uint32_t frames)
{
    auto at = s.find ("Xing");
    if (at == std::string::npos)
        at = s.find ("Info");
    for (int i = 0; i < 4; ++i)
        s[at + 8 + (size_t) i] = (char) (frames >> (8 * (3 - i)));
    return s;
}
} // namespace

TEST (InputChecks, EveryFileIsReadWholeOrRefusedWithWhereItIsDamaged)
{
    Scratch t;
    // 1.0 s and 1.5 s of 44.1 kHz stereo, then each encoder's file of both.
    t.sh ("sox -n -r 44100 -c 2 -b 16 a.wav synth 1.0 sine 440 sine 550 gain -8"
          " && sox -n -r 44100 -c 2 -b 16 b.wav synth 1.5 sine 660 pinknoise gain -10"
          " && oggenc -Q a.wav -o a.ogg && oggenc -Q b.wav -o b.ogg"
          " && opusenc --quiet b.wav b.opus && sox a.wav -r 48000 s.wav trim 0 0.3 && opusenc --quiet s.wav s.opus"
          " && flac -s a.wav -o a.flac && flac -s -c a.wav | cat > piped.flac"
          " && lame --quiet -V 2 a.wav a.mp3 && lame --quiet -V 2 b.wav b.mp3 && lame --quiet -V 0 -t a.wav noxing.mp3"
          " && sox a.wav -t aiff - | cat > piped.aiff"
          " && ffmpeg -v error -i a.wav -i b.wav -map 0 -map 1 -c:a libvorbis two.ogg && sox a.wav a.au"
          " && sox a.wav -r 8000 -c 1 low.wav && opusenc --quiet low.wav low.opus");
    const auto aOgg = t.read ("a.ogg"), bOgg = t.read ("b.ogg"), bOpus = t.read ("b.opus"), sOpus = t.read ("s.opus");
    const auto aFlac = t.read ("a.flac"), aMp3 = t.read ("a.mp3"), bMp3 = t.read ("b.mp3"), wav = t.read ("a.wav");
    const auto pages = oggPages (aOgg);
    const auto middle = pages[pages.size() / 2];
    const int64_t a = 44100, b = 66150;

    struct Case
    {
        const char* what;
        const char* name;
        std::string bytes;
        int64_t frames;      // read whole: this many frames (-1: as many as the decoders' own programs decode)
        const char* error;   // else refused with this in the message
    };
    const std::vector<Case> cases {
        { "Ogg Vorbis chain with an ID3v1 tag after it", "t.ogg", aOgg + bOgg + id3v1(), a + b, nullptr },
        { "Ogg Vorbis chain, one zero byte after it", "z.ogg", aOgg + bOgg + '\0', 0,
          "is damaged: what follows byte " },
        { "Ogg Vorbis chain, its last 100 bytes cut", "c.ogg", (aOgg + bOgg).substr (0, aOgg.size() + bOgg.size() - 100), 0,
          "is cut short: its last Ogg page at byte" },
        { "Ogg Vorbis chain whose first part lost its end mark", "e.ogg", withoutEndMark (aOgg) + bOgg, a + b, nullptr },
        { "Opus chain with a 0.3 s last part", "s.opus", bOpus + sOpus, 72000 + 14400, nullptr },
        // Opus is coded at 48 kHz whatever the encoder's input was; other readers decode it so.
        { "Opus made from an 8 kHz recording", "low.opus", t.read ("low.opus"), 48000, nullptr },
        // Nothing is missing: every packet decodes, as many frames as ffmpeg's full decode.
        { "Opus whose last page claims about 1 s more than its packets hold", "ahead.opus", withLastGranuleMoved (bOpus, 48000), -1,
          nullptr },
        { "Opus chain whose first part's last page claims more than its packets hold", "ahead2.opus",
          withLastGranuleMoved (bOpus, 1000) + sOpus, -1, nullptr },
        // libvorbis trims no more than the last packet: the packets before it are decoded whole
        // (libsndfile and sox stop at the claim, ffmpeg 5 goes on 128 samples past oggdec).
        { "Ogg Vorbis whose last page claims 3000 frames less than its packets hold", "back.ogg",
          withLastGranuleMoved (bOgg, -3000), -1, nullptr },
        { "Ogg Vorbis, one byte of a page body flipped", "f.ogg", flipped (aOgg, middle.first + middle.second - 10), 0,
          "fails its checksum" },
        { "Opus, one byte of a page body flipped", "f.opus", flipped (bOpus, oggPages (bOpus)[4].first + 40), 0,
          "fails its checksum" },
        { "Ogg Vorbis with a page taken out", "m.ogg", aOgg.substr (0, middle.first) + aOgg.substr (middle.first + middle.second), 0,
          "is out of sequence" },
        { "Ogg file of two Vorbis streams side by side", "two.ogg", t.read ("two.ogg"), 0, "holds Ogg streams side by side" },
        { "FLAC twice over (cat a.flac a.flac)", "j.flac", aFlac + aFlac, 0,
          "is several FLAC files joined together: a second one begins at byte " },
        { "FLAC whose header declares half its frames", "u.flac", flacTotal (aFlac, (uint32_t) a / 2), 0,
          "its header declares 0.50 s, its frames hold 1.00 s" },
        { "FLAC whose MD5 signature does not match", "md5.flac", flipped (aFlac, 4 + 4 + 18 + 5), 0, "MD5 signature" },
        { "FLAC with a frame damaged", "d.flac", flipped (aFlac, aFlac.size() / 2), 0, "is damaged: after byte" },
        { "FLAC written to a pipe (no length, no signature)", "piped.flac", t.read ("piped.flac"), a, nullptr },
        { "FLAC with an ID3v1 tag after it", "tag.flac", aFlac + id3v1(), a, nullptr },
        { "VBR MP3 cut to a third under a Xing header that declares 1 s", "cut.mp3", aMp3.substr (0, aMp3.size() / 3), 0,
          "is cut short: its last MP3 frame at byte" },
        { "VBR MP3 whose Xing count says half its frames", "half.mp3", xingFrames (aMp3, 20), 0,
          "joined together or its header is wrong" },
        { "MP3 whose Xing header frame holds side information", "x.mp3", flipped (aMp3, 8), 0,
          "its Xing/Info header frame at byte 0 holds side information" },
        { "MP3 with a frame's side information overwritten", "side.mp3", scrambledSecondFrame (aMp3), 0,
          "cannot be decoded (its big_values exceed 288)" },
        { "two MP3 files joined (cat a.mp3 b.mp3)", "ab.mp3", aMp3 + bMp3, 0,
          "is several MP3 files joined together: a second file's header frame is at byte " },
        { "VBR MP3 without a Xing header (lame -t)", "noxing.mp3", t.read ("noxing.mp3"), -1, nullptr },
        { "MP3 with APEv2 and ID3v1 tags after it", "tags.mp3", aMp3 + apeTag() + id3v1(), a, nullptr },
        { "AIFF written by sox to a pipe (placeholder sizes)", "piped.aiff", t.read ("piped.aiff"), a, nullptr },
        { "WAV with an ID3v1 tag after it", "tag.wav", wav + id3v1(), a, nullptr },
        { "WAV with 1000 bytes glued on", "glued.wav", wav + std::string (1000, '\x81'), 0,
          "are neither audio nor a metadata chunk" },
        { "AU twice over (cat a.au a.au)", "twice.au", t.read ("a.au") + t.read ("a.au"), 0,
          "a second file is joined after its audio at byte" },
        { "WAV twice over (cat a.wav a.wav)", "twice.wav", wav + wav, 0, "a second file is joined after its audio at byte 176444" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        t.write (c.name, c.bytes);
        const auto got = readWhole (t.path (c.name));
        if (c.error != nullptr)
        {
            EXPECT_NE (got.error.find (c.error), std::string::npos) << got.error;
            continue;
        }
        EXPECT_EQ (got.error, "");
        if (c.frames >= 0)
        {
            EXPECT_EQ (got.frames, c.frames);
            continue;
        }
        // Each format's reference decoder, 16-bit stereo. Without a Xing header nothing trims the
        // encoder's delay and padding: every frame's 1152 samples, as mpg123's own program decodes.
        const std::string name = c.name;
        const auto ends = [&] (const char* e) { return name.size() > 4 && name.compare (name.size() - 4, 4, e) == 0; };
        t.sh (ends (".mp3")   ? "mpg123 -q -s " + name + " > decoded.raw"
              : ends (".ogg") ? "oggdec -Q -R -o decoded.raw " + name
                              : "ffmpeg -v error -i " + name + " -f s16le -y decoded.raw");
        EXPECT_EQ (got.frames, (int64_t) t.read ("decoded.raw").size() / 4);
        if (ends (".mp3"))
            EXPECT_EQ (got.frames % 1152, 0);
    }
}

// A part that lost its end mark is decoded as if it went on: its encoder's padding would come
// out between the parts, and the chain's end would be cut by as much. Each part is read as it
// reads on its own.
TEST (InputChecks, APartWithoutItsEndMarkEndsWhereItsPositionsSay)
{
    Scratch t;
    t.sh ("sox -n -r 48000 -c 2 -b 16 a.wav synth 1.5 sine 660 gain -10 && sox -n -r 48000 -c 2 -b 16 b.wav synth 0.3 sine 330 gain -10"
          " && opusenc --quiet a.wav a.opus && opusenc --quiet b.wav b.opus");
    t.write ("chain.opus", withoutEndMark (t.read ("a.opus")) + t.read ("b.opus"));
    const auto a = readWhole (t.path ("a.opus")), b = readWhole (t.path ("b.opus")), chain = readWhole (t.path ("chain.opus"));
    ASSERT_EQ (chain.error, "");
    ASSERT_EQ (chain.frames, a.frames + b.frames);
    for (size_t c = 0; c < 2; ++c)
    {
        auto parts = a.samples[c];
        parts.insert (parts.end(), b.samples[c].begin(), b.samples[c].end());
        EXPECT_TRUE (chain.samples[c] == parts) << "channel " << c;
    }
}

// The layouts read through a header made for the decoder (a 'fmt ' chunk after the audio, a
// recorder's 0 data size, BW64), through our own Ogg FLAC reader, around tags a decoder is no
// longer shown, and in CAF, W64 and AU give the very samples of the plain file, not only as many.
TEST (InputChecks, EveryLayoutOfTheSameAudioReadsTheSameSamples)
{
    Scratch t;
    t.sh ("sox -n -r 44100 -c 2 -b 16 a.wav synth 1.0 sine 440 sine 550 gain -8"
          " && flac -s a.wav -o a.flac && flac -s --ogg a.wav -o a.oga && lame --quiet -b 128 a.wav a.mp3"
          " && ffmpeg -v error -i a.wav -rf64 always -f wav rf64.wav && ffmpeg -v error -i a.wav -c:a pcm_s16be -f caf a.caf"
          " && ffmpeg -v error -i a.wav -f w64 a.w64 && sox a.wav a.au");
    const auto wav = t.read ("a.wav");
    ASSERT_EQ (wav.compare (36, 4, "data"), 0);
    const auto fmt = wav.substr (12, 24), data = wav.substr (36);  // "fmt " and "data" chunks as sox wrote them
    const auto riff = [] (const std::string& chunks)
    {
        std::string s = "RIFF";
        for (int i = 0; i < 4; ++i)
            s += (char) ((chunks.size() + 4) >> (8 * i));
        return s + "WAVE" + chunks;
    };
    // An ID3v2.4 tag with a footer, nothing in it but padding.
    const std::string tag = std::string ("ID3\x04\0\x10\0\0\0\x0A", 10) + std::string (10, '\0') + std::string ("3DI\x04\0\x10\0\0\0\x0A", 10);
    auto bw64 = t.read ("rf64.wav");
    bw64.replace (0, 4, "BW64");

    const auto reference = readWhole (t.path ("a.wav")), flac = readWhole (t.path ("a.flac")), mp3 = readWhole (t.path ("a.mp3"));
    ASSERT_EQ (reference.frames, 44100);
    struct Case
    {
        const char* what;
        const char* name;
        std::string bytes;
        const Outcome& same;
    };
    const Case cases[] {
        { "fmt after the data", "late.wav", riff (data + fmt), reference },
        { "data size 0, the audio following", "zero.wav", riff (fmt + "data" + std::string (4, '\0') + data.substr (8)), reference },
        { "BW64", "b.wav", bw64, reference },
        { "CAF", "a.caf", t.read ("a.caf"), reference },
        { "W64", "a.w64", t.read ("a.w64"), reference },
        { "AU", "a.au", t.read ("a.au"), reference },
        { "Ogg FLAC", "a.oga", t.read ("a.oga"), flac },
        { "FLAC after an ID3v2.4 tag with a footer", "tagged.flac", tag + t.read ("a.flac"), flac },
        { "MP3 with an ID3v2.4 tag appended", "tagged.mp3", t.read ("a.mp3") + tag, mp3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        t.write (c.name, c.bytes);
        const auto got = readWhole (t.path (c.name));
        ASSERT_EQ (got.error, "");
        ASSERT_EQ (got.samples.size(), 2u);
        EXPECT_EQ (got.frames, c.same.frames);
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (got.samples[ch] == c.same.samples[ch]) << "channel " << ch;
    }
}
