#!/usr/bin/env python3
"""Every sample, or a refusal: velmor-render against an independent decoder.

From short fixtures of every input format this makes the variants that broke readers before
(joined and chained files, cuts, bytes glued on, one damaged byte, lengths in a header that
say less or more than the file holds), renders each with the chain off as a named file and
through a pipe, and fails when a render succeeds with a sample count other than ffmpeg's full
decode of the same bytes, when a run crashes, says more than one line, or says anything at all
under -q when it succeeds (a decoder's own message), or when the file and the pipe disagree.
A refusal is always allowed: it must name what is wrong.

The judge is ffmpeg, with two allowances for Ogg Vorbis, where ffmpeg 5 is the one that is
off: it decodes a chain of Vorbis streams wrongly (it drops most of the later links), so for
the chains this script builds the judge is ffmpeg's decode of each link on its own, added up;
and its trim of a stream's end differs from libvorbisfile's by up to half a short block (128
samples here; too much at 44.1 kHz, too little at 8 kHz), so a Vorbis render may differ by at
most that per link when libvorbisfile's own decoder (oggdec) agrees with the render to the
sample.

Besides the variants every format gets, a few files are made whole here, each with what must
become of it: valid layouts that other readers take (tags where MP3 files carry them, a
recorder's placeholder size, BW64, Ogg FLAC, a 'fmt ' chunk after the audio) must render, and
headers that lie (a 2 GB claim on a short file, a block alignment that disagrees with the sample
size) must be refused with the words given.

Usage: differential_check.py path/to/velmor-render [format | made]
(a format, or "made" for the files made whole, checks that part alone)
Prints a table: variant, then the file and pipe outcomes ("rendered N = ffmpeg N" or
"refused: message").
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

RENDER = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "velmor-render"


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kw)


def tool(*args):
    r = run(list(args))
    if r.returncode != 0:
        raise SystemExit("fixture tool failed: %s\n%s" % (" ".join(args), r.stderr.decode(errors="replace")))


# ---- fixtures -------------------------------------------------------------------------------

def sources(d):
    """Two short stereo tones with a little noise: 1.0 s and 1.5 s at 44.1 kHz, 16-bit."""
    a, b = os.path.join(d, "src-a.wav"), os.path.join(d, "src-b.wav")
    tool("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", a, "synth", "1.0", "sine", "440", "sine", "550",
         "gain", "-8")
    tool("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", b, "synth", "1.5", "sine", "660", "pinknoise",
         "gain", "-10")
    return a, b


def encode(fmt, src, out):
    if fmt == "WAV":
        tool("sox", src, out)
    elif fmt == "WAV extensible":
        tool("ffmpeg", "-v", "error", "-y", "-i", src, "-c:a", "pcm_s24le", "-f", "wav", out)
    elif fmt == "RF64":
        tool("ffmpeg", "-v", "error", "-y", "-i", src, "-c:a", "pcm_s16le", "-rf64", "always", "-f", "wav", out)
    elif fmt == "AIFF":
        tool("sox", src, "-t", "aiff", out)
    elif fmt == "AIFF-C":
        tool("sox", src, "-t", "aifc", "-e", "floating-point", "-b", "32", out)
    elif fmt == "FLAC":
        tool("flac", "-s", "-f", src, "-o", out)
    elif fmt == "Ogg Vorbis":
        tool("oggenc", "-Q", src, "-o", out)
    elif fmt == "Opus":
        tool("opusenc", "--quiet", src, out)
    elif fmt == "MP3 CBR, Info":
        tool("lame", "--quiet", "-b", "128", src, out)
    elif fmt == "MP3 CBR, no Info":
        tool("lame", "--quiet", "-b", "128", "-t", src, out)
    elif fmt == "MP3 VBR, Xing":
        tool("lame", "--quiet", "-V", "2", src, out)
    elif fmt == "MP3 VBR, no Xing":
        tool("lame", "--quiet", "-V", "2", "-t", src, out)
    elif fmt == "CAF":
        tool("ffmpeg", "-v", "error", "-y", "-i", src, "-c:a", "pcm_s16be", "-f", "caf", out)
    elif fmt == "W64":
        tool("ffmpeg", "-v", "error", "-y", "-i", src, "-f", "w64", out)
    elif fmt == "AU":
        tool("sox", src, "-t", "au", out)
    else:
        raise ValueError(fmt)


FORMATS = ["WAV", "WAV extensible", "RF64", "AIFF", "AIFF-C", "FLAC", "Ogg Vorbis", "Opus",
           "MP3 CBR, Info", "MP3 CBR, no Info", "MP3 VBR, Xing", "MP3 VBR, no Xing", "CAF", "W64", "AU"]
EXTENSIONS = {"WAV": "wav", "WAV extensible": "wav", "RF64": "wav", "AIFF": "aiff", "AIFF-C": "aifc", "FLAC": "flac",
              "Ogg Vorbis": "ogg", "Opus": "opus", "CAF": "caf", "W64": "w64", "AU": "au"}


# ---- variants: each returns the bytes, or None where it makes no sense for the format --------

def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def ogg_pages(data):
    at = 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        segs = data[at + 26]
        size = 27 + segs + sum(data[at + 27:at + 27 + segs])
        yield at, size
        at += size


def clear_last_eos(data):
    """The end-of-stream mark of the last page taken away, its checksum made right again."""
    out = bytearray(data)
    last = None
    for at, size in ogg_pages(data):
        last = (at, size)
    at, size = last
    out[at + 5] &= ~0x04
    out[at + 22:at + 26] = b"\0\0\0\0"
    out[at + 22:at + 26] = struct.pack("<I", ogg_crc(bytes(out[at:at + size])))
    return bytes(out)


def chunk(data, name, order):
    """Where the chunk `name` starts in a RIFF ("<", little-endian sizes) or IFF (">") file."""
    at = 12
    while at + 8 <= len(data):
        size = struct.unpack(order + "I", data[at + 4:at + 8])[0]
        if data[at:at + 4] == name:
            return at
        at += 8 + size + (size & 1)
    return None


def caf_chunk(data, name):
    """Where the chunk `name` starts in a CAF file (12-byte headers, 64-bit big-endian sizes)."""
    at = 8
    while at + 12 <= len(data):
        size = struct.unpack(">q", data[at + 4:at + 12])[0]
        if data[at:at + 4] == name:
            return at
        at += 12 + size
    return None


def declared_scaled(fmt, data, factor):
    """The length the header declares, times `factor`; None where the format declares none."""
    out = bytearray(data)
    if fmt in ("WAV", "WAV extensible"):
        at = chunk(data, b"data", "<")
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        out[at + 4:at + 8] = struct.pack("<I", int(size * factor) & ~3)
    elif fmt == "RF64":
        at = chunk(data, b"ds64", "<")
        size = struct.unpack("<Q", data[at + 16:at + 24])[0]
        out[at + 16:at + 24] = struct.pack("<Q", int(size * factor) & ~3)
    elif fmt in ("AIFF", "AIFF-C"):
        at = chunk(data, b"COMM", ">")
        frames = struct.unpack(">I", data[at + 10:at + 14])[0]
        out[at + 10:at + 14] = struct.pack(">I", int(frames * factor))
    elif fmt == "FLAC":
        # STREAMINFO's 36-bit total: the low 32 bits are enough for a short file.
        at = 4 + 4 + 14
        total = struct.unpack(">I", data[at:at + 4])[0]
        out[at:at + 4] = struct.pack(">I", int(total * factor))
    elif fmt == "CAF":
        at = caf_chunk(data, b"data")
        size = struct.unpack(">q", data[at + 4:at + 12])[0]
        out[at + 4:at + 12] = struct.pack(">q", 4 + (int((size - 4) * factor) & ~3))
    elif fmt == "W64":
        at = data.find(b"data\xf3\xac\xd3\x11")
        size = struct.unpack("<Q", data[at + 16:at + 24])[0]
        out[at + 16:at + 24] = struct.pack("<Q", 24 + (int((size - 24) * factor) & ~3))
    elif fmt == "AU":
        size = struct.unpack(">I", data[8:12])[0]
        out[8:12] = struct.pack(">I", int(size * factor) & ~3)
    elif fmt in ("MP3 CBR, Info", "MP3 VBR, Xing"):
        at = data.find(b"Xing")
        if at < 0:
            at = data.find(b"Info")
        frames = struct.unpack(">I", data[at + 8:at + 12])[0]
        out[at + 8:at + 12] = struct.pack(">I", int(frames * factor))
    else:
        return None
    return bytes(out)


def damaged(data):
    """One byte in the middle of the audio flipped (inside a page, a frame, or the samples)."""
    out = bytearray(data)
    out[len(data) // 2] ^= 0x5A
    return bytes(out)


def mp3_frames(data):
    """Offsets of the MPEG-1 Layer III frames (the fixtures' kind) from the start."""
    rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    at, frames = 0, []
    while at + 4 <= len(data) and data[at] == 0xFF and (data[at + 1] & 0xE0) == 0xE0:
        size = 144 * rates[data[at + 2] >> 4] * 1000 // [44100, 48000, 32000][(data[at + 2] >> 2) & 3] + ((data[at + 2] >> 1) & 1)
        frames.append(at)
        at += size
    return frames


def scrambled_side_info(data):
    """The side information of a frame in the middle overwritten: what decoders read first."""
    out = bytearray(data)
    frames = mp3_frames(data)
    at = frames[len(frames) // 2]
    out[at + 6:at + 20] = random.Random(3).randbytes(14)
    return bytes(out)


def id3v1():
    return b"TAG" + b"differential check".ljust(30, b"\0") + b"\0" * 95


def variants(fmt, one, two, piped):
    is_ogg = fmt in ("Ogg Vorbis", "Opus")
    junk = random.Random(7).randbytes(1000)
    v = [
        ("as encoded", one, None),
        ("joined (cat a b)" if not is_ogg else "chained (cat a b)", one + two, [one, two]),
        ("cut to 60%", one[:len(one) * 6 // 10], None),
        ("last 100 bytes cut", one[:-100], None),
        ("one zero byte after", one + b"\0", None),
        ("ID3v1 tag after", one + id3v1(), None),
        ("1000 random bytes after", one + junk, None),
        ("one byte damaged", damaged(one), None),
        ("length under-declared", declared_scaled(fmt, one, 0.5), None),
        ("length over-declared", declared_scaled(fmt, one, 2.0), None),
    ]
    if is_ogg:
        v.append(("chained, first without its end mark", clear_last_eos(one) + two, [one, two]))
        v.append(("chained + ID3v1 tag", one + two + id3v1(), [one, two]))
        v.append(("chained, one zero byte after", one + two + b"\0", None))
        v.append(("chained, last 100 bytes cut", (one + two)[:-100], None))
    if fmt.startswith("MP3"):
        v.append(("a frame's side information scrambled", scrambled_side_info(one), None))
    if piped is not None:
        v.append(("written to a pipe", piped, None))
    return [(name, data, parts) for name, data, parts in v if data is not None]


# ---- files made whole, each with what must become of it -------------------------------------

def riff_chunk(name, body, size=None):
    pad = b"\0" if len(body) & 1 else b""
    return name + struct.pack("<I", len(body) if size is None else size) + body + pad


def wav(chunks, magic=b"RIFF"):
    return magic + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def pcm_of(path):
    """The fmt body and the samples of a WAV file sox wrote."""
    data = open(path, "rb").read()
    f, d = chunk(data, b"fmt ", "<"), chunk(data, b"data", "<")
    fsize, dsize = struct.unpack("<I", data[f + 4:f + 8])[0], struct.unpack("<I", data[d + 4:d + 8])[0]
    return data[f + 8:f + 8 + fsize], data[d + 8:d + 8 + dsize]


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(version, footer=False):
    """A tag with a title: ID3v2.3, or ID3v2.4 with a footer (as taggers append it at the end)."""
    text = b"differential check"
    if version == 4:
        frame = b"TIT2" + synchsafe(len(text) + 1) + b"\0\0\x03" + text
    else:
        frame = b"TIT2" + struct.pack(">I", len(text) + 1) + b"\0\0\0" + text
    flags = bytes([version, 0, 0x10 if footer else 0])
    return b"ID3" + flags + synchsafe(len(frame)) + frame + (b"3DI" + flags + synchsafe(len(frame)) if footer else b"")


def made_files(work, src):
    """(what, file extension, bytes, None: must render as ffmpeg does | words the refusal must hold)."""
    def made(name, *args):
        path = os.path.join(work, name)
        tool(*[a.replace("OUT", path) for a in args])
        return open(path, "rb").read()

    fmt16, pcm = pcm_of(src)
    short = pcm[:40572 * 4]  # 0.92 s of 16-bit stereo
    made("s24.wav", "sox", src, "-b", "24", "OUT")
    fmt24, pcm24 = pcm_of(os.path.join(work, "s24.wav"))
    made("u8.wav", "sox", src, "-c", "1", "-b", "8", "-e", "unsigned", "OUT")
    fmt8, pcm8 = pcm_of(os.path.join(work, "u8.wav"))
    info = riff_chunk(b"LIST", b"INFOINAM" + struct.pack("<I", 6) + b"check\0")
    mp3 = made("m.mp3", "lame", "--quiet", "-b", "128", src, "OUT")
    plain_mp3 = made("t.mp3", "lame", "--quiet", "-b", "128", "-t", src, "OUT")
    flac = made("f.flac", "flac", "-s", "-f", src, "-o", "OUT")
    rf64 = made("r.wav", "ffmpeg", "-v", "error", "-y", "-i", src, "-rf64", "always", "-f", "wav", "OUT")
    ogg_flac = made("f.oga", "flac", "-s", "-f", "--ogg", src, "-o", "OUT")
    misaligned = bytearray(fmt24)
    misaligned[12:14] = struct.pack("<H", 8)
    return [
        ("WAV whose data declares 0x7F800000 bytes, holding 0.92 s", "wav",
         wav(riff_chunk(b"fmt ", fmt16) + riff_chunk(b"data", short, 0x7F800000)), "cut short"),
        ("WAV whose data declares 0x7FFFFFD0 bytes, holding 0.92 s", "wav",
         wav(riff_chunk(b"fmt ", fmt16) + riff_chunk(b"data", short, 0x7FFFFFD0)), "cut short"),
        ("WAV whose data declares 1 GB, holding 0.92 s", "wav",
         wav(riff_chunk(b"fmt ", fmt16) + riff_chunk(b"data", short, 0x40000000)), "cut short"),
        ("WAV, 24-bit PCM with a block alignment of 8", "wav",
         wav(riff_chunk(b"fmt ", bytes(misaligned)) + riff_chunk(b"data", pcm24)), "disagrees with itself"),
        ("MP3 with an ID3v2.4 tag appended (footer)", "mp3", mp3 + id3v2(4, footer=True), None),
        ("MP3 whose ID3v2 tag is followed by zeros", "mp3", id3v2(3) + bytes(700) + plain_mp3, None),
        # ffmpeg then misses the Info frame (47232 frames), mpg123 does not (44100): no one length.
        ("MP3 whose ID3v2 tag is followed by zeros, then its Info frame", "mp3", id3v2(3) + bytes(700) + mp3,
         "zero bytes between its ID3v2 tag and its Xing/Info header frame"),
        ("FLAC after an ID3v2.4 tag with a footer", "flac", id3v2(4, footer=True) + flac, None),
        ("WAV whose data size is 0, the audio following", "wav",
         wav(riff_chunk(b"fmt ", fmt16) + b"data" + struct.pack("<I", 0) + pcm), None),
        ("8-bit WAV, odd data, no pad byte before LIST", "wav",
         wav(riff_chunk(b"fmt ", fmt8) + b"data" + struct.pack("<I", 44099) + pcm8[:44099] + info), None),
        ("BW64", "wav", b"BW64" + rf64[4:], None),
        ("Ogg FLAC", "oga", ogg_flac, None),
        ("WAV with its fmt chunk after the data", "wav", wav(riff_chunk(b"data", pcm) + riff_chunk(b"fmt ", fmt16)), None),
    ]


# ---- judging ----------------------------------------------------------------------------------

def ffmpeg_frames(path):
    r = run(["ffmpeg", "-v", "quiet", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "f32le", "-"])
    return len(r.stdout) // 4 if r.returncode == 0 or r.stdout else None


def oggdec_frames(path):
    r = run(["oggdec", "-Q", "-R", "-o", "-", path])
    return len(r.stdout) // 4 if r.returncode == 0 else None  # 16-bit stereo; one link only


def wav_frames(path):
    """The frames of a WAV file's data chunk; chunks after it (the carried tags) are not audio."""
    with open(path, "rb") as f:
        data = f.read()
    fmt, at = chunk(data, b"fmt ", "<"), chunk(data, b"data", "<")
    if fmt is None or at is None:
        return None
    channels, bits = struct.unpack("<H", data[fmt + 10:fmt + 12])[0], struct.unpack("<H", data[fmt + 22:fmt + 24])[0]
    size = min(struct.unpack("<I", data[at + 4:at + 8])[0], len(data) - at - 8)
    return size // (channels * bits // 8)


def render(work, path, piped):
    out = os.path.join(work, "out.wav")
    if os.path.exists(out):
        os.unlink(out)
    args = [RENDER, "-q", "--enable", "off", "--bits", "32", "-o", out]
    if piped:
        with open(path, "rb") as f:
            r = subprocess.run(args + ["-"], stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    else:
        r = run(args + ["--", os.path.basename(path)], cwd=work)
    err = r.stderr.decode(errors="replace").strip()
    if r.returncode == 0:
        return ("rendered", wav_frames(out), err)
    return ("refused" if r.returncode == 1 else "exit %d" % r.returncode, None, err)


def judge_one(work, fmt, name, path, parts, expect, rows, failures):
    """Renders `path` as a file and through a pipe and holds both to ffmpeg (and to `expect`)."""
    pieces = [path]
    if parts is not None:
        pieces = []
        for i, part in enumerate(parts):
            p = os.path.join(work, "part%d%s" % (i, os.path.splitext(path)[1]))
            with open(p, "wb") as f:
                f.write(part)
            pieces.append(p)
    judge = sum(ffmpeg_frames(p) or 0 for p in pieces)
    outcomes = []
    for piped_in in (False, True):
        kind, frames, err = render(work, path, piped_in)
        lines = [l for l in err.splitlines() if l]
        where = "%s / %s / %s" % (fmt, name, "pipe" if piped_in else "file")
        if kind == "rendered":
            links = len(parts) if parts else 1
            if frames == judge:
                text = "rendered %s = ffmpeg %s" % (frames, judge)
            elif fmt == "Ogg Vorbis" and judge is not None and abs(frames - judge) <= 128 * links \
                    and frames == sum(oggdec_frames(p) or 0 for p in pieces):
                text = "rendered %s = ffmpeg %s %+d (its Vorbis end trim) = oggdec" % (frames, judge, frames - judge)
            else:
                text = "rendered %s != ffmpeg %s" % (frames, judge)
            if not text.startswith("rendered %s =" % frames):
                failures.append("%s: %s" % (where, text))
            if expect not in (None, "render"):
                failures.append("%s: rendered, where it must be refused (%s)" % (where, expect))
        elif kind == "refused":
            msg = lines[0].replace("velmor-render: ", "") if lines else ""
            text = "refused: " + msg
            if expect == "render":
                failures.append("%s: a valid file refused: %s" % (where, msg))
            elif expect is not None and expect not in msg:
                failures.append("%s: refused without saying '%s': %s" % (where, expect, msg))
        else:
            text = kind + ": " + err
            failures.append("%s: %s" % (where, text))
        if len(lines) > 1 or (kind == "rendered" and lines):
            failures.append("%s: %s on standard error under -q: %s"
                            % (where, "more than one line" if len(lines) > 1 else "a message", err))
        outcomes.append((kind, frames, text))
    if outcomes[0][:2] != outcomes[1][:2]:
        failures.append("%s / %s: the file and the pipe differ" % (fmt, name))
    rows.append((fmt, name, outcomes[0][2], outcomes[1][2]))


def main():
    random.seed(1)
    work = tempfile.mkdtemp(prefix="velmor-differential-")
    failures = []
    rows = []
    only = sys.argv[2] if len(sys.argv) > 2 else None  # a format, or "made": that part alone
    try:
        src_a, src_b = sources(work)
        for fmt in FORMATS:
            if only is not None and only != fmt:
                continue
            ext = EXTENSIONS.get(fmt, "mp3")
            pa, pb = os.path.join(work, "a." + ext), os.path.join(work, "b." + ext)
            encode(fmt, src_a, pa)
            encode(fmt, src_b, pb)
            one, two = open(pa, "rb").read(), open(pb, "rb").read()
            piped = None
            # What writers leave in a header they cannot go back to: placeholder sizes.
            pipe_writer = {"WAV": 'sox "$0" -t wav - | cat', "AIFF": 'sox "$0" -t aiff - | cat',
                           "AU": 'sox "$0" -t au - | cat', "CAF": 'ffmpeg -v error -i "$0" -f caf - | cat',
                           "W64": 'ffmpeg -v error -i "$0" -f w64 - | cat'}.get(fmt)
            if pipe_writer is not None:
                piped = run(["sh", "-c", pipe_writer, src_a]).stdout
            for name, data, parts in variants(fmt, one, two, piped):
                path = os.path.join(work, "v." + ext)
                with open(path, "wb") as f:
                    f.write(data)
                # A valid file as its encoder wrote it is always read.
                judge_one(work, fmt, name, path, parts, "render" if name == "as encoded" else None, rows, failures)
        if only is None or only == "made":
            for name, ext, data, expect in made_files(work, src_a):
                path = os.path.join(work, "m." + ext)
                with open(path, "wb") as f:
                    f.write(data)
                judge_one(work, "made", name, path, None, expect or "render", rows, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("| format | variant | as a file | through a pipe |")
    print("|---|---|---|---|")
    for fmt, name, f, p in rows:
        print("| %s | %s | %s | %s |" % (fmt, name, f, p.replace("standard input", "(stdin)")))
    if failures:
        print("\nFAILED:")
        for f in failures:
            print("  " + f)
        return 1
    print("\n%d variants, every render matched ffmpeg's sample count or was refused as it must be" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
