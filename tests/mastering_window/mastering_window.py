#!/usr/bin/env python3
"""The app's mastering window, end to end, as a user drives it: started with `velmor --master
FILE...` under a virtual X display with a window manager, Master pressed with Enter, the outputs
judged by ffmpeg (ebur128 integrated loudness and true peak, the full decode's length).

  mastering_window.py VELMOR VELMOR_RENDER [--shots DIR]

Cases: the first run's settings (streaming: -16 LUFS, -1 dBTP, 24-bit WAV beside each input)
on a WAV and a FLAC with a file that is not audio among them (refused with velmor-render's
words, the others rendered), Show in folder (a stand-in xdg-open), then Master again with the
outputs skipped; a preset chosen (podcast into FLAC, from the remembered
settings); a value out of range (refused as the command line refuses it, nothing rendered);
a run cancelled with Escape over an existing output (nothing left, the old output kept; the
progress moves on and Escape is answered at once while it renders); the window opened from the
main window (Ctrl+M, Options > Mastering...); the plug-in's Level from its saved state
rendered as velmor-render renders it; an album reordered with Alt+Up, rendered in the list's
order, then again with the outputs kept beside.
With --shots, screenshots of the window go to DIR (empty, rendering, done, errors, 200 % before
and after a run)."""
import os, re, shutil, subprocess, sys, tempfile, time

def run(cmd, **kw):
    kw.setdefault("text", True)
    return subprocess.run(cmd, capture_output=True, **kw)

if "DISPLAY" not in os.environ or os.environ.get("VELMOR_TEST_XVFB") != "1":
    env = dict(os.environ, VELMOR_TEST_XVFB="1")
    sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 2600x2100x24", sys.executable] + sys.argv, env=env))

app, render = sys.argv[1], sys.argv[2]
shots = sys.argv[sys.argv.index("--shots") + 1] if "--shots" in sys.argv else None
failures = []

def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)

def shot(name):
    if shots:
        os.makedirs(shots, exist_ok=True)
        # The window alone, with its frame.
        wid = window_id()
        target = ["-window", "root"] if wid is None else ["-window", frame_of(wid)]
        run(["import"] + target + [os.path.join(shots, name)])

def frame_of(wid):
    out = run(["xwininfo", "-id", wid, "-children"]).stdout
    m = re.search(r"Parent window id: (0x[0-9a-f]+)", out)
    return m.group(1) if m and "(the root window)" not in out.split("Parent window id:")[1].split("\n")[0] else wid

def window_id():
    out = run(["xdotool", "search", "--name", "^Velmor mastering"]).stdout.split()
    return out[0] if out else None

def main_window_id():
    out = run(["xdotool", "search", "--name", "^Velmor$"]).stdout.split()
    return out[0] if out else None

def visible(name):
    return run(["xdotool", "search", "--onlyvisible", "--name", name]).stdout.strip() != ""

def dialog(name, answer):
    """Waits for a dialog and answers it with a key."""
    ok = wait_for(lambda: visible("^" + name), 10)
    if ok:
        wid = run(["xdotool", "search", "--onlyvisible", "--name", "^" + name]).stdout.split()[0]
        run(["xdotool", "windowactivate", "--sync", wid])
        time.sleep(0.3)
        run(["xdotool", "key", "--clearmodifiers", answer])
    return ok

def done_lines(ui):
    """The app's lines for the files rendered, in the order it told them."""
    return [m.group(1) for m in re.finditer(r"velmor: (.+?): done -> ", ui.output())]

# JUCE keeps binary settings as "<size>.<6-bit groups, least significant first>".
JUCE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
def juce64_decode(text):
    size, chars = text.split(".", 1)
    value = sum(JUCE64.index(c) << (6 * i) for i, c in enumerate(chars))
    return (value & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")
def juce64_encode(data):
    value = int.from_bytes(data, "little")
    return "%d.%s" % (len(data), "".join(JUCE64[(value >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6)))

def set_saved_level(home, level):
    """The plug-in's Level in the app's saved state, as if set in its window and saved."""
    path = os.path.join(home, ".config", "Velmor.settings")
    text = open(path).read()
    m = re.search(r'name="filterState" val="([^"]+)"', text)
    state = juce64_decode(m.group(1))
    xml = state[8:].rstrip(b"\0").decode()
    xml = re.sub(r'dbMain="[^"]*"', 'dbMain="%s"' % level, xml).encode() + b"\0"
    state = state[:4] + len(xml).to_bytes(4, "little") + xml
    open(path, "w").write(text.replace(m.group(1), juce64_encode(state)))

def title():
    wid = window_id()
    return run(["xdotool", "getwindowname", wid]).stdout.strip() if wid else ""

def wait_for(pred, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.1)
    return False

def key(*keys):
    wid = window_id()
    run(["xdotool", "windowactivate", "--sync", wid])
    time.sleep(0.3)
    for k in keys:
        run(["xdotool", "key", "--clearmodifiers", k])
        time.sleep(0.2)

def ebur128(path):
    err = run(["ffmpeg", "-nostats", "-hide_banner", "-i", path, "-filter_complex", "ebur128=peak=true", "-f", "null", "-"]).stderr
    summary = err[err.rfind("Summary:"):]
    lufs = float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))
    peak = float(re.search(r"Peak:\s+(-?[\d.]+|-inf) dBFS", summary).group(1))
    return lufs, peak

def frames(path):
    out = run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"], text=False).stdout
    channels = int(run(["ffprobe", "-v", "error", "-show_entries", "stream=channels", "-of", "csv=p=0", path]).stdout.strip())
    return len(out) // (4 * channels)

class App:
    def __init__(self, home, args, scale=None, path=None, master=True):
        env = dict(os.environ, HOME=home)
        if scale:
            env["VELMOR_UI_SCALE"] = scale
        if path:
            env["PATH"] = path + os.pathsep + env["PATH"]
        self.log = open(os.path.join(home, "app.log"), "w+")
        self.proc = subprocess.Popen([app] + (["--master"] if master else []) + args, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        if master:
            check(wait_for(lambda: window_id() is not None, 30), "the mastering window opens")
        else:
            check(wait_for(lambda: main_window_id() is not None, 30), "the main window opens")
        time.sleep(1.0)
    def output(self):
        self.log.flush(); self.log.seek(0)
        return self.log.read()
    def quit(self):
        self.proc.terminate()
        try:
            rc = self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill(); rc = self.proc.wait()
        check(rc == 0, "the app quits in order (status %d)" % rc)

def seed(home, values):
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    with open(os.path.join(home, ".config", "VelmorMastering.settings"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n')
        for k, v in values.items():
            f.write('  <VALUE name="mastering.%s" val="%s"/>\n' % (k, v))
        f.write('</PROPERTIES>\n')

wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(1.0)
work = tempfile.mkdtemp(prefix="velmor-mastering-")
try:
    music = os.path.join(work, "music")
    os.makedirs(music)
    a, b, bad = (os.path.join(music, n) for n in ("a.wav", "b.flac", "notes.wav"))
    run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "24", a, "synth", "8", "pinknoise", "vol", "0.12"])
    run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", b, "synth", "7", "sine", "220", "sine", "331", "vol", "0.1"])
    with open(bad, "w") as f:
        f.write("these are notes, not audio\n")

    # 1. The first run: streaming into 24-bit WAV beside each input; a refused file among them.
    home = os.path.join(work, "home1")
    os.makedirs(home)
    stand_in = os.path.join(work, "bin")
    os.makedirs(stand_in)
    opened = os.path.join(work, "xdg-open.args")
    with open(os.path.join(stand_in, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$1\" > '%s'\n" % opened)
    os.chmod(os.path.join(stand_in, "xdg-open"), 0o755)
    outputs = [os.path.splitext(x)[0] + "-velmor.wav" for x in (a, b)]
    ui = App(home, [a, b, bad], path=stand_in)
    shot("mastering-empty.png")
    key("Return")
    check(wait_for(lambda: title().endswith("done with errors"), 120), "the run ends, one file refused: " + title())
    time.sleep(0.5)
    shot("mastering-done-with-error.png")
    for src in (a, b):
        out = os.path.splitext(src)[0] + "-velmor.wav"
        check(os.path.exists(out), "%s written" % os.path.basename(out))
        if os.path.exists(out):
            lufs, peak = ebur128(out)
            check(abs(lufs + 16.0) <= 0.1, "%s at %.2f LUFS (target -16)" % (os.path.basename(out), lufs))
            check(peak < -1.0, "%s true peak %.2f dBTP under -1" % (os.path.basename(out), peak))
            check(frames(out) == frames(src), "%s decodes to its input's length (%d frames)" % (os.path.basename(out), frames(src)))
            info = run(["ffprobe", "-v", "error", "-show_entries", "stream=bits_per_raw_sample,codec_name", "-of", "csv=p=0", out]).stdout
            check("pcm_s24le" in info, "%s is 24-bit WAV (%s)" % (os.path.basename(out), info.strip()))
    refusal = run([render, "-q", bad]).stderr.strip().replace("velmor-render: ", "", 1)
    check(("velmor: %s: failed: %s" % (bad, refusal)) in ui.output(),
          "the refused file gets velmor-render's words: " + refusal)
    check(not os.path.exists(os.path.join(music, "notes-velmor.wav")), "nothing written for the refused file")

    # Show in folder: the results have the focus when the run ends, Shift+Tab reaches the
    # button and Enter presses it; the stand-in xdg-open says what it was given.
    key("shift+Tab", "Return")
    check(wait_for(lambda: os.path.exists(opened), 5) and open(opened).read() == "1\n%s\n" % music,
          "Show in folder hands xdg-open the output's folder: %r" % (open(opened).read() if os.path.exists(opened) else None))

    # Master again: asked once about the outputs there; S skips them, the refused file is tried.
    # (Enter on a focused button presses that button: Tab on to the results first.)
    kept = {o: (os.stat(o).st_mtime_ns, open(o, "rb").read()) for o in outputs}
    key("Tab", "Return")
    check(dialog("Outputs exist", "s"), "asked once about the outputs that exist")
    check(wait_for(lambda: ui.output().count("notes.wav: failed") == 2, 30), "the second run ends")
    check(all((os.stat(o).st_mtime_ns, open(o, "rb").read()) == kept[o] for o in outputs), "Skip leaves the outputs as they were")
    check(sorted(os.listdir(music)) == ["a-velmor.wav", "a.wav", "b-velmor.wav", "b.flac", "notes.wav"],
          "nothing else written: %s" % sorted(os.listdir(music)))
    ui.quit()
    check(os.path.exists(os.path.join(home, ".config", "VelmorMastering.settings")), "the settings are kept")

    # 2. A preset chosen (podcast, into FLAC), remembered from an earlier run.
    home = os.path.join(work, "home2")
    seed(home, {"preset": "podcast", "findLevel": "1", "target": "-18", "ceiling": "-1", "format": "flac",
                "bits": "24", "rate": "", "dither": "", "album": "0", "gapless": "0", "outputFolder": os.path.join(work, "podcast"),
                "suffix": "-velmor"})
    ui = App(home, [a, b])
    key("Return")
    check(wait_for(lambda: title().endswith("- done"), 120), "the podcast run ends: " + title())
    time.sleep(0.5)
    shot("mastering-done.png")
    for src in (a, b):
        out = os.path.join(work, "podcast", os.path.splitext(os.path.basename(src))[0] + "-velmor.flac")
        check(os.path.exists(out), "%s written in the output folder" % os.path.basename(out))
        if os.path.exists(out):
            lufs, peak = ebur128(out)
            check(abs(lufs + 18.0) <= 0.1, "%s at %.2f LUFS (target -18)" % (os.path.basename(out), lufs))
            check(peak < -1.0, "%s true peak %.2f dBTP under -1" % (os.path.basename(out), peak))
            check(frames(out) == frames(src), "%s decodes to its input's length" % os.path.basename(out))
    ui.quit()

    # 3. A value out of range: refused with the command line's words, nothing rendered.
    home = os.path.join(work, "home3")
    seed(home, {"preset": "", "findLevel": "1", "target": "-80", "ceiling": "-1", "format": "wav", "bits": "24",
                "outputFolder": os.path.join(work, "refused"), "suffix": "-velmor"})
    ui = App(home, [a])
    key("Return")
    time.sleep(1.0)
    shot("mastering-refused-setting.png")
    words = run([render, "--target-lufs", "-80", a]).stderr.strip().replace("velmor-render: ", "", 1)
    check(("velmor: not started: " + words) in ui.output(), "a target out of range: " + words)
    check(not os.path.exists(os.path.join(work, "refused")), "nothing written")
    ui.quit()

    # 4. Cancel over an existing output: asked once (Enter: replace), Escape stops the run,
    # the old output is kept and nothing else is left.
    long_in = os.path.join(work, "long", "long.wav")
    os.makedirs(os.path.dirname(long_in))
    run(["sox", "-n", "-r", "96000", "-c", "2", "-b", "24", long_in, "synth", "600", "pinknoise", "vol", "0.1"])
    old = os.path.join(work, "long", "long-velmor.wav")
    shutil.copy(b, old)
    before = sorted(os.listdir(os.path.dirname(long_in)))
    old_bytes = open(old, "rb").read()
    home = os.path.join(work, "home4")
    os.makedirs(home)
    ui = App(home, [long_in])
    key("Return")
    check(wait_for(lambda: run(["xdotool", "search", "--name", "^Outputs exist"]).stdout.strip() != "", 10),
          "an existing output is not replaced without asking")
    run(["xdotool", "key", "Return"])
    check(wait_for(lambda: "- rendering" in title(), 10), "the run starts after Replace")
    # The window keeps answering while it renders: its progress moves on in the title, and
    # Escape is heard at once.
    first = title()
    time.sleep(2.0)
    shot("mastering-rendering.png")
    later = title()
    check(first != later and "- rendering" in later, "the progress moves on while rendering: %s -> %s" % (first, later))
    sent = time.time()
    run(["xdotool", "key", "--clearmodifiers", "Escape"])
    answered = wait_for(lambda: "cancel" in title(), 5)
    check(answered and time.time() - sent < 1.0, "Escape is answered during the render in %.2f s" % (time.time() - sent))
    check(wait_for(lambda: title().endswith("cancelled"), 30), "Escape cancels the run: " + title())
    time.sleep(0.5)
    check(sorted(os.listdir(os.path.dirname(long_in))) == before, "nothing left beside the input: %s" % os.listdir(os.path.dirname(long_in)))
    check(open(old, "rb").read() == old_bytes, "the old output is kept as it was")
    ui.quit()

    # 5. From the main window: Ctrl+M and Options > Mastering... open the mastering window.
    home = os.path.join(work, "home5")
    os.makedirs(home)
    ui = App(home, [], master=False)
    main = main_window_id()
    run(["xdotool", "windowactivate", "--sync", main]); time.sleep(0.5)
    run(["xdotool", "key", "--clearmodifiers", "ctrl+m"])
    check(wait_for(lambda: visible("^Velmor mastering"), 10), "Ctrl+M in the main window opens the mastering window")
    key("alt+F4")
    check(wait_for(lambda: not visible("^Velmor mastering"), 10), "the mastering window closes")
    run(["xdotool", "windowactivate", "--sync", main]); time.sleep(0.5)
    run(["xdotool", "mousemove", "--window", main, "30", "14", "click", "1"]); time.sleep(0.8)
    run(["xdotool", "key", "Down", "Return"])
    check(wait_for(lambda: visible("^Velmor mastering"), 10), "Options > Mastering... opens it again")
    ui.quit()

    # 6. What you hear is what you render: the plug-in's Level (here from its saved state, as
    # the app keeps it) is the Level rendered, as velmor-render renders it with --level.
    louder = []
    for level in ("0.3", "0.9"):
        set_saved_level(home, level)
        folder = os.path.join(work, "level" + level)
        seed(home, {"preset": "", "findLevel": "0", "target": "-16", "ceiling": "", "format": "wav", "bits": "24",
                    "outputFolder": folder, "suffix": "-velmor"})
        ui = App(home, [a])
        key("Return")
        check(wait_for(lambda: title().endswith("- done"), 60), "the run at the plug-in's Level %s ends: %s" % (level, title()))
        ui.quit()
        out = os.path.join(folder, "a-velmor.wav")
        ref = os.path.join(work, "ref%s.wav" % level)
        run([render, "-q", "--level", level, "--bits", "24", a, "-o", ref])
        pcm = lambda f: run(["ffmpeg", "-v", "error", "-i", f, "-f", "s32le", "-"], text=False).stdout
        check(os.path.exists(out) and pcm(out) == pcm(ref), "the window's render at Level %s is velmor-render --level %s's" % (level, level))
        louder.append(ebur128(out)[0] if os.path.exists(out) else None)
    check(None not in louder and louder[1] > louder[0] + 1.0, "a higher Level renders louder: %s LUFS" % louder)

    # 7. An album in the list's order (Alt+Up moves the last track first), then mastered again
    # with K: every output kept and the new ones beside them.
    tracks = []
    for n, f in (("one", 220), ("two", 330), ("three", 440)):
        tracks.append(os.path.join(work, "album", n + ".wav"))
        os.makedirs(os.path.dirname(tracks[-1]), exist_ok=True)
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tracks[-1], "synth", "3", "sine", str(f), "vol", "0.2"])
    home = os.path.join(work, "home7")
    seed(home, {"preset": "streaming", "findLevel": "1", "target": "-16", "ceiling": "-1", "format": "wav", "bits": "16",
                "album": "1", "outputFolder": os.path.join(work, "album-out"), "suffix": "-velmor"})
    ui = App(home, tracks)
    key("End", "alt+Up", "alt+Up", "Return")
    check(wait_for(lambda: title().endswith("- done"), 60), "the album run ends: " + title())
    order = [os.path.basename(x) for x in done_lines(ui)]
    check(order == ["three.wav", "one.wav", "two.wav"], "the album is rendered in the list's order: %s" % order)
    album_out = [os.path.join(work, "album-out", n + "-velmor.wav") for n in ("one", "two", "three")]
    kept = {o: open(o, "rb").read() for o in album_out if os.path.exists(o)}
    check(len(kept) == 3, "the album's three outputs are written")
    key("Return")
    check(dialog("Outputs exist", "k"), "asked once about the album's outputs")
    check(wait_for(lambda: len(done_lines(ui)) == 6, 60), "the second album run ends")
    check(all(open(o, "rb").read() == kept[o] for o in kept), "Keep both leaves the outputs there as they were")
    beside = sorted(f for f in os.listdir(os.path.join(work, "album-out")) if "(2)" in f)
    check(beside == ["one-velmor(2).wav", "three-velmor(2).wav", "two-velmor(2).wav"], "the new outputs beside them: %s" % beside)
    ui.quit()

    # 8. At 200 %: the same window, for the eye.
    if shots:
        home = os.path.join(work, "home8")
        os.makedirs(home)
        ui = App(home, [a, b], scale="2")
        shot("mastering-200.png")
        key("Return")
        dialog("Outputs exist", "r")  # the first case's outputs are there
        wait_for(lambda: title().endswith("- done"), 60)
        time.sleep(0.5)
        shot("mastering-200-done.png")
        ui.quit()
finally:
    wm.terminate()
    shutil.rmtree(work, ignore_errors=True)

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
