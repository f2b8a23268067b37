#!/usr/bin/env python3
"""Golden files for velmor-render: every render byte for byte, every report word for word.

What velmor-render writes and prints must change only on purpose. This script makes small
deterministic inputs, runs a table of commands over them (renders at a Level and at a target,
conversions, dithers, every output format with tags, albums, plots, --measure, presets, pipes, a
batch, refusals) and, for each, compares the exit status, the SHA-256 of every file the command
left behind and its standard output and error with what tests/render/golden/ recorded. When a
change is meant (a new report line, a better dither), re-record with --record and say so in the
commit, so the diff of the goldens shows what changed.

Only what legitimately varies between runs is normalised: the temporary folder's path, the
render's wall-clock time ("in 0.42 s (9.5x real time)" and JSON's "renderSeconds") and the
random part of a hidden temporary's name. Runs with several inputs are pinned to --jobs 1: a
batch's "[2/3] name: done" lines come in the order its threads finish (the files and reports do
not depend on --jobs, nor on the machine's core count, which is --jobs' default). The one batch
on two threads runs with -q, which leaves only output in the inputs' order.

The goldens hold for the build image (Debian 12): the fixture tools (flac, metaflac, lame), the
encoders, libsoxr and the plot's fonts come from it. Should an update of one of them change bytes,
fixtures.txt or only the affected commands say so; check that nothing else moved, then re-record.

Usage: render_golden.py path/to/velmor-render [--record] [-k SUBSTRING]
"""
import argparse
import difflib
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
TIMEOUT = 120


# ---- fixtures -------------------------------------------------------------------------------

def write_wav(path, samples, rate, bits, extra_chunks=b""):
    """samples: float array (frames, channels) in [-1, 1); integer PCM, rounded, clipped.
    extra_chunks go after the data chunk (as a LIST or bext from a broadcast tool may)."""
    top = 2 ** (bits - 1)
    ints = np.clip(np.round(samples * top), -top, top - 1).astype(np.int64)
    frames, channels = ints.shape
    if bits == 16:
        data = ints.astype("<i2").tobytes()
    elif bits == 24:
        flat = ints.reshape(-1).astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3]
        data = flat.tobytes()
    else:
        raise ValueError(bits)
    if not extra_chunks:
        with wave.open(path, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(bits // 8)
            w.setframerate(rate)
            w.writeframes(data)
        return
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data) + extra_chunks
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def chunk(tag, payload):
    return tag + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")


def to_peak(x, dbfs):
    return x * (10 ** (dbfs / 20) / np.max(np.abs(x)))


def music(rng, rate, seconds, channels=2):
    """Bass, a chord, kick and hi-hat bursts: peaks well above its loudness, as a mix has."""
    t = np.arange(int(rate * seconds)) / rate
    beat = (t % 0.5) / 0.5
    kick = np.sin(2 * np.pi * 58 * t) * np.exp(-beat * 18)
    chord = sum(np.sin(2 * np.pi * f * t + p) for f, p in ((220, 0.0), (277.2, 1.0), (329.6, 2.0))) / 3
    bass = 0.5 * np.sin(2 * np.pi * 55 * t)
    out = np.empty((len(t), channels))
    for c in range(channels):
        noise = rng.standard_normal(len(t))
        hat = np.diff(noise, prepend=0.0) * np.exp(-((t + 0.25) % 0.5) / 0.5 * 30) * 0.4
        out[:, c] = 0.9 * kick + 0.35 * chord * (1 + 0.2 * c) + bass + hat
    return out


def dense(rng, rate, seconds):
    """Loud, compressed-sounding noise and tones: a master that is already hot."""
    t = np.arange(int(rate * seconds)) / rate
    noise = rng.standard_normal((len(t), 2))
    noise = np.cumsum(noise, axis=0) * 0.02 + noise * 0.3  # tilt towards the bass
    noise -= np.mean(noise, axis=0)
    tones = np.sin(2 * np.pi * 110 * t)[:, None] + 0.5 * np.sin(2 * np.pi * 880 * t)[:, None]
    return np.tanh(2.5 * (noise / np.std(noise) * 0.5 + tones))


def voice(rng, rate, seconds):
    """Mono, syllable-like bursts of a buzzy tone: speech for the podcast preset."""
    t = np.arange(int(rate * seconds)) / rate
    syllables = np.clip(np.sin(2 * np.pi * 3.1 * t), 0, None) ** 2
    pitch = 130 + 20 * np.sin(2 * np.pi * 0.7 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / rate
    buzz = sum(np.sin(k * phase) / k for k in range(1, 12))
    return (syllables * buzz + 0.01 * rng.standard_normal(len(t)))[:, None]


def png_2x2():
    """A tiny cover picture, written here so that no image tool's version changes it."""
    raw = b"".join(b"\0" + row for row in (b"\xff\x00\x00\x00\xff\x00", b"\x00\x00\xff\xff\xff\xff"))
    ihdr = struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)

    def png_chunk(tag, payload):
        return struct.pack(">I", len(payload)) + tag + payload + struct.pack(">I", zlib.crc32(tag + payload))

    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(raw, 9)) \
        + png_chunk(b"IEND", b"")


def bext_and_info():
    """A broadcast WAV's bext chunk (version 1, no loudness yet) and a LIST INFO with a title."""
    bext = (b"Golden fixture".ljust(256, b"\0") + b"Velmor tests".ljust(32, b"\0")
            + b"REF-0001".ljust(32, b"\0") + b"2020-01-02" + b"03:04:05" + struct.pack("<QH", 96000, 1)
            + bytes(range(64)) + bytes(10) + bytes(180) + b"A=PCM,F=48000,W=24,M=stereo\r\n")
    info = b"INFO" + chunk(b"INAM", b"Broadcast take\0") + chunk(b"IART", b"Golden Choir\0")
    return chunk(b"bext", bext) + chunk(b"LIST", info)


def tool(*args):
    r = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    if r.returncode != 0:
        raise SystemExit("fixture tool failed: %s\n%s" % (" ".join(args), r.stderr.decode(errors="replace")))


def make_fixtures(d):
    rng = np.random.default_rng(20240611)
    p = lambda name: os.path.join(d, name)
    write_wav(p("mix.wav"), to_peak(music(rng, 44100, 4.0), -3.0), 44100, 16)
    write_wav(p("loud.wav"), to_peak(dense(rng, 48000, 3.0), -0.3), 48000, 24)
    write_wav(p("quiet.wav"), to_peak(music(rng, 44100, 3.0), -20.0), 44100, 16)
    write_wav(p("voice.wav"), to_peak(voice(rng, 48000, 3.0), -6.0), 48000, 24)
    write_wav(p("broadcast.wav"), to_peak(music(rng, 48000, 2.0), -4.0), 48000, 24, bext_and_info())
    # An album whose tracks differ in loudness, to be kept apart while the album meets its target.
    for name, peak, seconds in (("t1.wav", -2.0, 2.0), ("t2.wav", -14.0, 1.5), ("t3.wav", -6.0, 2.5)):
        write_wav(p(name), to_peak(music(rng, 44100, seconds), peak), 44100, 16)
    # One continuous programme cut at lengths no block size divides.
    whole = to_peak(music(rng, 44100, 5.0) + 0.3 * dense(rng, 44100, 5.0), -1.0)
    for name, (a, b) in (("g1.wav", (0, 60403)), ("g2.wav", (60403, 151117)), ("g3.wav", (151117, len(whole)))):
        write_wav(p(name), whole[a:b], 44100, 16)
    # A WAV cut short: its header promises twice the audio it holds.
    with open(p("mix.wav"), "rb") as f:
        data = f.read()
    with open(p("cut.wav"), "wb") as f:
        f.write(data[: len(data) // 2])
    with open(p("notaudio.wav"), "wb") as f:
        f.write(b"RIFF but not really a wave file\n")
    with open(p("cover.png"), "wb") as f:
        f.write(png_2x2())
    # A FLAC with Vorbis comments and a cover; its ReplayGain tag measured the input and must go.
    tool("flac", "-s", "-f", "--no-seektable", p("mix.wav"), "-o", p("tagged.flac"))
    tool("metaflac", "--remove-all-tags", "--set-tag=TITLE=Golden Track", "--set-tag=ARTIST=The Fixtures",
         "--set-tag=ALBUM=Renders", "--set-tag=TRACKNUMBER=3", "--set-tag=DATE=2021",
         "--set-tag=REPLAYGAIN_TRACK_GAIN=-3.20 dB", "--import-picture-from=3|image/png|cover||" + p("cover.png"),
         p("tagged.flac"))
    tool("lame", "--quiet", "-b", "192", "--tt", "Mp3 Song", "--ta", "Mp3 Artist", p("mix.wav"), p("song.mp3"))
    os.remove(p("cover.png"))


# ---- the table ------------------------------------------------------------------------------
# name, arguments, fixtures copied into the command's own folder, and how it runs:
# stdin=fixture piped in; binary=True when standard output is audio (hashed, not shown);
# setup=extra files made first (name -> bytes, or ("link", target) for a hard link).

TARGET = ["--target-lufs", "-14", "--ceiling", "-1"]
CASES = [
    # Fixed Level, the chain's switches, block size, default output name.
    ("level", ["mix.wav", "--level", "0.7", "-o", "out.wav"], ["mix.wav"], {}),
    ("drive-db-safe-16bit", ["mix.wav", "--drive-db", "12", "--safe", "on", "--bits", "16", "-o", "out.wav"],
     ["mix.wav"], {}),
    ("turbo-default-name", ["mix.wav", "--turbo", "on", "--level", "1"], ["mix.wav"], {}),
    ("monitor-block-64", ["loud.wav", "--monitor", "on", "--block", "64", "-o", "out.wav"], ["loud.wav"], {}),
    ("enable-off-16bit-untouched", ["mix.wav", "--enable", "off", "--bits", "16", "-o", "out.wav"], ["mix.wav"], {}),
    ("replaces-existing-output", ["mix.wav", "--level", "0.2", "-o", "out.wav"], ["mix.wav"],
     {"setup": {"out.wav": b"an older render\n"}}),
    # Targets: the Level search up, a plain gain down, gain into the ceiling, out of reach.
    ("target-turn-up", ["mix.wav"] + TARGET + ["-o", "out.wav"], ["mix.wav"], {}),
    ("target-turn-down", ["loud.wav", "--target-lufs", "-20", "-o", "out.wav"], ["loud.wav"], {}),
    ("target-quiet-into-ceiling", ["quiet.wav", "--target-lufs", "-10", "--ceiling", "-1", "-o", "out.wav"],
     ["quiet.wav"], {}),
    ("target-unused-settings-json", ["loud.wav", "--target-lufs", "-22", "--turbo", "on", "--json", "-o", "out.wav"],
     ["loud.wav"], {}),
    # Rate, bit depth, dither.
    ("rate-48000-ceiling", ["mix.wav", "--rate", "48000", "--ceiling", "-1", "-o", "out.wav"], ["mix.wav"], {}),
    ("rate-22050-16bit", ["loud.wav", "--rate", "22050", "--bits", "16", "-o", "out.wav"], ["loud.wav"], {}),
    ("target-rate-shaped-flac", ["mix.wav", "--rate", "48000", "--target-lufs", "-12", "--ceiling", "-1", "--bits", "16",
                                 "--dither", "shaped", "-o", "out.flac"], ["mix.wav"], {}),
    ("dither-tpdf-16", ["mix.wav", "--bits", "16", "--dither", "tpdf", "-o", "out.wav"], ["mix.wav"], {}),
    ("dither-shaped-16", ["mix.wav", "--bits", "16", "--dither", "shaped", "-o", "out.wav"], ["mix.wav"], {}),
    ("dither-shaped-16-48k", ["loud.wav", "--level", "0.3", "--bits", "16", "--dither", "shaped", "-o", "out.wav"],
     ["loud.wav"], {}),
    ("dither-off-16", ["mix.wav", "--bits", "16", "--dither", "off", "-o", "out.wav"], ["mix.wav"], {}),
    ("bits-24-tpdf", ["loud.wav", "--bits", "24", "--dither", "tpdf", "-o", "out.wav"], ["loud.wav"], {}),
    ("bits-32-float", ["mix.wav", "--bits", "32", "-o", "out.wav"], ["mix.wav"], {}),
    # Formats, with tags and cover art carried from the input.
    ("flac-tags-json", ["tagged.flac", "--level", "0.6", "--bits", "16", "--json", "-o", "out.flac"],
     ["tagged.flac"], {}),
    ("mp3-target-tags", ["tagged.flac"] + TARGET + ["-o", "out.mp3"], ["tagged.flac"], {}),
    ("mp3-vbr-quality", ["tagged.flac", "--quality", "2", "-o", "out.mp3"], ["tagged.flac"], {}),
    ("ogg-tags", ["tagged.flac", "--quality", "5", "--ceiling", "-1", "-o", "out.ogg"], ["tagged.flac"], {}),
    ("opus-tags", ["tagged.flac", "--bitrate", "96", "--ceiling", "-1", "-o", "out.opus"], ["tagged.flac"], {}),
    ("mp3-input-id3", ["song.mp3", "--level", "0.4", "-o", "out.flac"], ["song.mp3"], {}),
    ("broadcast-wav-bext", ["broadcast.wav", "--level", "0.5", "-o", "out.wav"], ["broadcast.wav"], {}),
    # Albums.
    ("album-target", ["--album", "--jobs", "1", "-O", "out"] + TARGET + ["t1.wav", "t2.wav", "t3.wav"],
     ["t1.wav", "t2.wav", "t3.wav"], {}),
    ("album-json-flac", ["--album", "--jobs", "1", "--json", "--format", "flac", "-O", "out", "--target-lufs", "-16",
                         "t1.wav", "t2.wav", "t3.wav"], ["t1.wav", "t2.wav", "t3.wav"], {}),
    ("album-opus", ["--album", "--jobs", "1", "-q", "--format", "opus", "-O", "out", "--target-lufs", "-16",
                    "--ceiling", "-1", "t1.wav", "t2.wav"], ["t1.wav", "t2.wav"], {}),
    ("gapless-target", ["--gapless", "--jobs", "1", "-O", "out"] + TARGET + ["g1.wav", "g2.wav", "g3.wav"],
     ["g1.wav", "g2.wav", "g3.wav"], {}),
    ("gapless-level-json", ["--gapless", "--jobs", "1", "--json", "--level", "0.8", "--ceiling", "-0.5", "-O", "out",
                            "g1.wav", "g2.wav", "g3.wav"], ["g1.wav", "g2.wav", "g3.wav"], {}),
    # Pictures, measuring, reports.
    ("plot-target", ["mix.wav"] + TARGET + ["--plot", "plot.png", "-o", "out.wav"], ["mix.wav"], {}),
    ("measure-text", ["--measure", "--jobs", "1", "mix.wav", "loud.wav", "tagged.flac", "voice.wav"],
     ["mix.wav", "loud.wav", "tagged.flac", "voice.wav"], {}),
    ("measure-json", ["--measure", "--jobs", "1", "--json", "quiet.wav", "song.mp3"], ["quiet.wav", "song.mp3"], {}),
    ("json-report", ["loud.wav", "--level", "0.3", "--json", "-o", "out.wav"], ["loud.wav"], {}),
    # Presets, an explicit option winning over one.
    ("preset-streaming", ["mix.wav", "--preset", "streaming", "-o", "out.wav"], ["mix.wav"], {}),
    ("preset-cd", ["loud.wav", "--preset", "cd", "-o", "out.wav"], ["loud.wav"], {}),
    ("preset-podcast-ogg", ["voice.wav", "--preset", "podcast", "-o", "out.ogg"], ["voice.wav"], {}),
    ("preset-ebu-explicit-bits", ["mix.wav", "--preset", "broadcast-ebu", "--bits", "16", "--json", "-o", "out.wav"],
     ["mix.wav"], {}),
    # Standard input and output.
    ("stdin-to-file", ["-", "--level", "0.6", "-o", "out.flac"], [], {"stdin": "mix.wav"}),
    ("stdin-target", ["--target-lufs", "-18", "-o", "out.wav", "-"], [], {"stdin": "voice.wav"}),
    ("file-to-stdout", ["mix.wav", "--level", "0.4", "-o", "-"], ["mix.wav"], {"binary": True}),
    ("stdin-to-stdout-json", ["-", "--bits", "16", "--json", "-o", "-"], [], {"stdin": "loud.wav", "binary": True}),
    # Batches.
    ("batch-target", ["--jobs", "1", "-O", "out"] + TARGET + ["mix.wav", "loud.wav", "quiet.wav"],
     ["mix.wav", "loud.wav", "quiet.wav"], {}),
    ("batch-two-jobs-one-bad", ["-q", "--jobs", "2", "-O", "out", "--format", "flac", "--plot", "p.png",
                                "mix.wav", "notaudio.wav", "tagged.flac"], ["mix.wav", "notaudio.wav", "tagged.flac"], {}),
    ("batch-json", ["--jobs", "1", "--json", "-O", "out", "voice.wav", "broadcast.wav"], ["voice.wav", "broadcast.wav"],
     {}),
    ("demo", ["--level", "1", "--turbo", "on", "-o", "demo.flac"], [], {}),
    # Refusals: the command line (status 2) ...
    ("refuse-level-range", ["mix.wav", "--level", "1.5", "-o", "out.wav"], ["mix.wav"], {}),
    ("refuse-bits", ["mix.wav", "--bits", "20", "-o", "out.wav"], ["mix.wav"], {}),
    ("refuse-rate", ["mix.wav", "--rate", "1000", "-o", "out.wav"], ["mix.wav"], {}),
    ("refuse-dither-float", ["mix.wav", "--bits", "32", "--dither", "shaped", "-o", "out.wav"], ["mix.wav"], {}),
    ("refuse-unknown-option", ["mix.wav", "--loudness", "-14"], ["mix.wav"], {}),
    ("refuse-option-twice", ["mix.wav", "--level", "0.3", "--drive-db", "4", "-o", "out.wav"], ["mix.wav"], {}),
    ("refuse-album-no-target", ["--album", "-O", "out", "t1.wav", "t2.wav"], ["t1.wav", "t2.wav"], {}),
    ("refuse-target-to-stdout", ["mix.wav", "--target-lufs", "-14", "-o", "-"], ["mix.wav"], {"binary": True}),
    ("refuse-bits-lossy", ["mix.wav", "--bits", "16", "-o", "out.mp3"], ["mix.wav"], {}),
    ("refuse-preset-name", ["mix.wav", "--preset", "radio", "-o", "out.wav"], ["mix.wav"], {}),
    # ... and the files (status 1): nothing written, every input as it was.
    ("refuse-missing-file", ["nothere.wav", "-o", "out.wav"], [], {}),
    ("refuse-truncated-wav", ["cut.wav", "-o", "out.wav"], ["cut.wav"], {}),
    ("refuse-not-audio", ["notaudio.wav", "-o", "out.wav"], ["notaudio.wav"], {}),
    ("refuse-overwrite-input", ["mix.wav", "-o", "mix.wav"], ["mix.wav"], {}),
    ("refuse-overwrite-hard-link", ["mix.wav", "-o", "same.wav"], ["mix.wav"], {"setup": {"same.wav": ("link", "mix.wav")}}),
    ("refuse-target-out-of-reach", ["quiet.wav", "--target-lufs", "-3", "-o", "out.wav"], ["quiet.wav"], {}),
    ("refuse-album-bad-track", ["--album", "--jobs", "1", "-O", "out", "--target-lufs", "-16", "t1.wav", "cut.wav"],
     ["t1.wav", "cut.wav"], {}),
]


# ---- running and recording ------------------------------------------------------------------

TIMING = [
    # The text report's last line: audio length stays, wall-clock time and speed go.
    (re.compile(r"(of audio in )\d+\.\d+( s \()\d+\.\d+(x real time\))"), r"\1<t>\2<t>\3"),
    (re.compile(r'("renderSeconds": )(\d+\.\d+|null)'), r"\1<t>"),
    # A hidden temporary's random part, should a message name one.
    (re.compile(r"\.velmor-[0-9A-Za-z]{8}\.part"), ".velmor-<random>.part"),
]


def normalise(text, folders):
    for path, name in folders:
        text = text.replace(path, name)
    for pattern, repl in TIMING:
        text = pattern.sub(repl, text)
    return text


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def run_case(binary, fixtures, root, tmp, case):
    name, args, inputs, how = case
    here = os.path.join(root, name)
    os.makedirs(here)
    for f in inputs:
        shutil.copyfile(os.path.join(fixtures, f), os.path.join(here, f))
    for f, what in how.get("setup", {}).items():
        if isinstance(what, tuple) and what[0] == "link":
            os.link(os.path.join(here, what[1]), os.path.join(here, f))
        else:
            with open(os.path.join(here, f), "wb") as out:
                out.write(what)
    before = {f: sha256(os.path.join(here, f)) for f in os.listdir(here)}

    stdin = open(os.path.join(fixtures, how["stdin"]), "rb") if "stdin" in how else subprocess.DEVNULL
    env = dict(os.environ, LC_ALL="C", TZ="UTC", TMPDIR=tmp)
    try:
        r = subprocess.run([binary] + args, cwd=here, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=env, timeout=TIMEOUT)
    finally:
        if stdin is not subprocess.DEVNULL:
            stdin.close()

    top = os.path.dirname(tmp)
    folders = [(os.path.realpath(here), "<dir>"), (here, "<dir>"), (os.path.realpath(top), "<tmp>"), (top, "<tmp>")]
    lines = ["$ velmor-render " + " ".join(a if a and " " not in a else repr(a) for a in args)]
    if "stdin" in how:
        lines[0] += " < " + how["stdin"]
    lines.append("exit %d" % r.returncode)
    # Every file the command left (an input it changed too): outputs, pictures, any leftover.
    for dirpath, dirnames, filenames in sorted(os.walk(here)):
        dirnames.sort()
        for f in sorted(filenames):
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, here)
            digest = sha256(path)
            if before.get(rel) != digest:
                lines.append("file %s %s" % (rel, digest))
    if how.get("binary"):
        lines.append("stdout sha256 %s (%d bytes)" % (hashlib.sha256(r.stdout).hexdigest(), len(r.stdout)))
    else:
        lines.append("--- stdout")
        lines.append(normalise(r.stdout.decode("utf-8", errors="backslashreplace"), folders).rstrip("\n"))
    lines.append("--- stderr")
    lines.append(normalise(r.stderr.decode("utf-8", errors="backslashreplace"), folders).rstrip("\n"))
    return "\n".join(lines) + "\n"


def fixture_listing(fixtures):
    return "".join("%s %s\n" % (f, sha256(os.path.join(fixtures, f))) for f in sorted(os.listdir(fixtures)))


def short_diff(expected, actual, limit=12):
    diff = [l.rstrip("\n") for l in difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                                         "golden", "now", n=0)][2:]
    diff = [l for l in diff if not l.startswith("@@")]
    return diff[:limit] + (["... (%d more lines)" % (len(diff) - limit)] if len(diff) > limit else [])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("binary")
    ap.add_argument("--record", action="store_true", help="write the goldens from this binary")
    ap.add_argument("-k", dest="only", metavar="SUBSTRING", help="only the commands whose name contains this")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    cases = [c for c in CASES if not a.only or a.only in c[0]]
    names = [c[0] for c in CASES]
    assert len(set(names)) == len(names), "two commands share a name"

    started = time.monotonic()
    root = tempfile.mkdtemp(prefix="velmor-golden.")
    try:
        fixtures = os.path.join(root, "fixtures")
        os.makedirs(fixtures)
        tmp = os.path.join(root, "tmp")
        os.makedirs(tmp)
        make_fixtures(fixtures)
        results = [("fixtures", fixture_listing(fixtures))]
        runs = os.path.join(root, "runs")
        for case in cases:
            results.append((case[0], run_case(binary, fixtures, runs, tmp, case)))
    finally:
        shutil.rmtree(root, ignore_errors=True)

    if a.record:
        os.makedirs(GOLDEN, exist_ok=True)
        if not a.only:
            for f in os.listdir(GOLDEN):
                if f.endswith(".txt") and f[:-4] not in names + ["fixtures"]:
                    os.remove(os.path.join(GOLDEN, f))
        for name, text in results:
            with open(os.path.join(GOLDEN, name + ".txt"), "w") as f:
                f.write(text)
        print("recorded %d goldens in %s (%.0f s)" % (len(results), GOLDEN, time.monotonic() - started))
        return 0

    different = 0
    width = max(len(n) for n, _ in results)
    for name, text in results:
        path = os.path.join(GOLDEN, name + ".txt")
        expected = open(path).read() if os.path.exists(path) else None
        if expected == text:
            print("%-*s  same" % (width, name))
            continue
        different += 1
        print("%-*s  DIFFERENT" % (width, name))
        if expected is None:
            print("    no golden file; record with --record")
        else:
            for line in short_diff(expected, text):
                print("    " + line)
        if name == "fixtures":
            print("    (the inputs themselves changed: a fixture tool or numpy differs, so the renders below can not"
                  " be judged against the goldens)")
    stale = [] if a.only else sorted(f[:-4] for f in os.listdir(GOLDEN)
                                     if f.endswith(".txt") and f[:-4] not in names + ["fixtures"])
    for name in stale:
        different += 1
        print("%-*s  DIFFERENT\n    golden file without a command; re-record" % (width, name))
    print("\n%d of %d %s (%.0f s)" % (different, len(results) + len(stale),
                                      "differ from tests/render/golden/" if different else "differ", time.monotonic() - started))
    return 1 if different else 0


if __name__ == "__main__":
    sys.exit(main())
