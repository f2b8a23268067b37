#!/usr/bin/python3
"""Reads velmor_bench JSON (--benchmark_format=json or --benchmark_out) and
prints the comparison table: engine (block entry point, 512-sample calls) vs its
call floor, the per-sample entry point vs the latency-chained floor, processBlock
vs the engine at the same block size, and CPU seconds per second of 48 kHz audio.
Usage: summarize.py results.json [x42-cpu-seconds-per-audio-second]"""
import json
import sys

# With --benchmark_repetitions the fastest repetition counts: on a shared
# machine the slower ones measure the neighbours.
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type", "iteration") != "iteration":
        continue
    name = b.get("run_name", b["name"])
    if name not in runs or b["s_per_frame"] < runs[name]["s_per_frame"]:
        runs[name] = b
peer = float(sys.argv[2]) if len(sys.argv) > 2 else None


def ns(name):
    b = runs.get(name)
    return b["s_per_frame"] * 1e9 if b else float("nan")


chains = ["N", "S", "T", "TS", "N-mono", "S-mono", "T-mono", "TS-mono"]
print("| chain | signal | engine ns/frame | floor ns/frame | engine/floor | per-sample engine | chained floor "
      "| per-sample/chained | processBlock 64 / 512 / 4096 ns/frame | processBlock/engine 64 / 512 / 4096 "
      "| realtime x (pB512) | CPU-s per audio-s (pB512) |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|")
for c in chains:
    for sig in ["noise", "music"]:
        key = f"{c}/{sig}"
        f, cf = ns("Floor/" + key), ns("ChainedFloor/" + key)
        ps = ns("EnginePerSample/" + key)
        en = [ns(f"Engine/{key}/{n}") for n in (64, 512, 4096)]
        pb = [ns(f"ProcessBlock/{key}/{n}") for n in (64, 512, 4096)]
        e = en[1]
        cps = pb[1] * 48000e-9
        print(f"| {c} | {sig} | {e:.1f} | {f:.1f} | {e / f:.2f} | {ps:.1f} | {cf:.1f} | {ps / cf:.2f} "
              f"| {pb[0]:.1f} / {pb[1]:.1f} / {pb[2]:.1f} "
              f"| {pb[0] / en[0]:.2f} / {pb[1] / en[1]:.2f} / {pb[2] / en[2]:.2f} | {1 / cps:.0f} | {cps:.5f} |")

if peer:
    ts = ns("ProcessBlock/TS/music/512") * 48000e-9
    print(f"\nTurbo+Safe, Level 1, stereo music through processBlock(512): {ts:.5f} CPU-s per audio-s; "
          f"x42-dpl true-peak: {peer:.5f} ({peer / ts:.2f}x the cost)")
