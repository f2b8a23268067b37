#!/usr/bin/env python3
"""The app's mastering window, end to end, as a user drives it: started with `velmor --master
FILE...` under a virtual X display with a window manager, Master pressed with Enter, the outputs
judged by ffmpeg (ebur128 integrated loudness and true peak, the full decode's length).

  mastering_window.py VELMOR VELMOR_RENDER [--shots DIR]

Cases: the first run's settings (streaming: -16 LUFS, -1 dBTP, 24-bit WAV beside each input)
on a WAV and a FLAC with a file that is not audio among them (refused with velmor-render's
words, the others rendered); a preset chosen (podcast into FLAC, from the remembered
settings); a value out of range (refused as the command line refuses it, nothing rendered);
a run cancelled with Escape over an existing output (nothing left, the old output kept).
With --shots, screenshots of the window go to DIR (empty, rendering, done, errors, 200 %)."""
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
    def __init__(self, home, args, scale=None):
        env = dict(os.environ, HOME=home)
        if scale:
            env["VELMOR_UI_SCALE"] = scale
        self.log = open(os.path.join(home, "app.log"), "w+")
        self.proc = subprocess.Popen([app, "--master"] + args, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        check(wait_for(lambda: window_id() is not None, 30), "the mastering window opens")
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
    ui = App(home, [a, b, bad])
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
    time.sleep(2.0)
    shot("mastering-rendering.png")
    key("Escape")
    check(wait_for(lambda: title().endswith("cancelled"), 30), "Escape cancels the run: " + title())
    time.sleep(0.5)
    check(sorted(os.listdir(os.path.dirname(long_in))) == before, "nothing left beside the input: %s" % os.listdir(os.path.dirname(long_in)))
    check(open(old, "rb").read() == old_bytes, "the old output is kept as it was")
    ui.quit()

    # 5. At 200 %: the same window, for the eye.
    if shots:
        home = os.path.join(work, "home5")
        os.makedirs(home)
        ui = App(home, [a, b], scale="2")
        shot("mastering-200.png")
        ui.quit()
finally:
    wm.terminate()
    shutil.rmtree(work, ignore_errors=True)

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
