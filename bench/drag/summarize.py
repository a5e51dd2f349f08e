#!/usr/bin/env python3
"""Summarises a drag_bench JSON output (with repetitions): per benchmark the median time per move and
its spread over the repetitions, the rectangles invalidated per move, and the ratios of the moves to
their references, both as the ratio of the medians and per repetition (the repetitions of all
benchmarks are interleaved, so repetition i of one ran close in time to repetition i of another).

With --instructions STEPS_FILE DUMP...: the instructions per step of each kind instead, from the
callgrind dumps of `drag_bench --instructions N` (one dump per kind, named after it) and the steps
and rectangles it printed, and the ratios of the moves to their references.

With --display-bytes JSON TRACE: the bytes that one move through the main loop sends to the X
server, from the JSON of a run of that kind alone and strace's trace of it (the writes to the
socket that the program connected to the X server's)."""
import json
import statistics
import sys

RATIOS = [
    ("TileMove", "Reference_Invalidate"),
    ("TileMove_Repaint", "Reference_Invalidate_Repaint"),
    ("TileMove_Event_MainLoop", "Reference_Invalidate_Repaint"),
]
SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def fmt(ns):
    return f"{ns / 1e3:.2f} us" if ns >= 1e4 else f"{ns:.0f} ns"


def main(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        scale = SCALE[b["time_unit"]]
        runs.setdefault(b["run_name"], {})[b.get("repetition_index", 0)] = {
            "real": b["real_time"] * scale,
            "cpu": b["cpu_time"] * scale,
            "rects": b.get("rects"),
        }
    if not runs:
        sys.exit("no benchmark results in " + path)

    print(f"{'benchmark':32s} {'real time: median [min - max]':>36s} {'CPU: median':>14s} {'rects/move':>11s}  reps")
    for name, reps in runs.items():
        real = [r["real"] for r in reps.values()]
        cpu = [r["cpu"] for r in reps.values()]
        rects = [r["rects"] for r in reps.values() if r["rects"] is not None]
        cell = f"{fmt(statistics.median(real))} [{fmt(min(real))} - {fmt(max(real))}]"
        rect_cell = f"{statistics.median(rects):.2f}" if rects else "-"
        print(f"{name:32s} {cell:>36s} {fmt(statistics.median(cpu)):>14s} {rect_cell:>11s}  {len(reps)}")

    for kind in ("real", "cpu"):
        print(f"\nratios of {'real' if kind == 'real' else 'CPU'} time: of the medians; per repetition: median [25% - 75%]")
        for own, ref in RATIOS:
            if own not in runs or ref not in runs:
                continue
            a, b = runs[own], runs[ref]
            of_medians = statistics.median(r[kind] for r in a.values()) / statistics.median(r[kind] for r in b.values())
            paired = [a[i][kind] / b[i][kind] for i in a if i in b]
            lo, hi = quartiles(paired)
            print(f"  {own + ' / ' + ref:56s} {of_medians:6.3f}   per repetition "
                  f"{statistics.median(paired):.3f} [{lo:.3f} - {hi:.3f}]")

def instructions(steps_file, dumps):
    printed = {}
    for line in open(steps_file):
        name, *fields = line.split()
        printed[name] = dict(f.split("=", 1) for f in fields)
    counts = {}
    for path in dumps:
        trigger = summary = None
        for line in open(path, errors="replace"):
            if line.startswith("desc: Trigger: Client Request: "):
                trigger = line.removeprefix("desc: Trigger: Client Request: ").strip()
            elif line.startswith("summary:"):
                summary = int(line.split()[1])
        if trigger in printed and summary is not None:
            counts[trigger] = summary / int(printed[trigger]["steps"])
    missing = [name for name in printed if name not in counts]
    if not printed or missing:
        sys.exit(f"no callgrind count for {', '.join(missing) or 'any kind'}")
    steps = {int(p["steps"]) for p in printed.values()}
    print(f"instructions per step, counted by callgrind over {'/'.join(map(str, sorted(steps)))} steps "
          f"(the same on a busy machine)")
    print(f"{'benchmark':32s} {'instructions':>12s} {'rects/step':>11s}  moves")
    for name, p in printed.items():
        print(f"{name:32s} {counts[name]:12.0f} {float(p['rects/step']):11.2f}  {p.get('moves', '-')}")
    print("\nratios of instructions per step")
    for own, ref in RATIOS:
        if own in counts and ref in counts:
            print(f"  {own + ' / ' + ref:56s} {counts[own] / counts[ref]:6.3f}")
    if any(p.get("moves", "accepted") != "accepted" for p in printed.values()):
        sys.exit("a move was refused: the tile did not move")


def display_bytes(json_path, trace_path):
    moves = sum(b["iterations"] for b in json.load(open(json_path))["benchmarks"]
                if b.get("run_type") == "iteration")
    socket, sent = None, 0
    for line in open(trace_path, errors="replace"):
        call = line.split(None, 1)[-1]
        if socket is None and call.startswith("connect(") and ".X11-unix/X" in call:
            socket = call[len("connect("):].split(",", 1)[0]
        elif socket is not None and call.startswith(("write(" + socket + ",", "writev(" + socket + ",",
                                                     "sendmsg(" + socket + ",")):
            result = call.rsplit("=", 1)[-1].split()[0]
            sent += int(result) if result.isdigit() else 0
    if socket is None or not moves:
        sys.exit("no connection to the X server, or no move, in the trace")
    print(f"bytes sent to the X server per move through the main loop, on a display that shares no memory "
          f"with the program (as across a network): {sent / moves:.0f} ({sent} bytes over {moves} moves)")


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--instructions":
        instructions(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 4 and sys.argv[1] == "--display-bytes":
        display_bytes(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        sys.exit("usage: summarize.py DRAG_BENCH_JSON | summarize.py --instructions STEPS_FILE CALLGRIND_DUMP... | "
                 "summarize.py --display-bytes JSON TRACE")
