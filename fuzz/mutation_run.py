#!/usr/bin/env python3
"""End-to-end mutation run: movies of every kind, mutated, through the real
pxflatten of a sanitizer build (flatten with and without a preview, info --json,
info --preview-image), each run bounded in time and watched for memory.

  fuzz/mutation_run.py [--runs N] [--jobs J] [--build DIR] [--seed S] [--keep DIR]

Counts, and keeps in --keep (default build-asan/mutation/) the input of, every
run that: printed a sanitizer report; ended by a signal; ran over 10 s (a
hang); took over 2 GB; or exited 0 with an output that ffprobe refuses although
it opened the input. Exit status 1 when any was found.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HANG_SECONDS = 10
MEMORY_LIMIT_KB = 2 * 1024 * 1024
SANITIZER = re.compile(rb"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer")

KINDS = [
    ("vrp2", ["--size", "128x32", "--tiles", "4x1"]),
    ("vrp2", ["--size", "128x32", "--tiles", "4x1", "--codec", "raw", "--hot-spots", "--sound"]),
    ("vrp1", ["--size", "32x128", "--tiles", "1x4"]),
    ("vrp1", ["--size", "32x128", "--tiles", "1x4", "--hot-spots", "--sound", "--codec", "raw"]),
    ("vro2", ["--columns", "3", "--rows", "2", "--view-size", "16x12"]),
    ("vro2", ["--columns", "3", "--rows", "2", "--view-size", "16x12", "--view-states", "2", "--hot-spots"]),
    ("vro1", ["--columns", "3", "--rows", "2", "--view-size", "16x12"]),
    ("vrm2", ["--size", "128x32", "--tiles", "4x1", "--nodes", "2"]),
    ("vrm1", ["--size", "32x128", "--tiles", "1x4", "--nodes", "2"]),
]
COMMANDS = ["flatten", "flatten-no-preview", "info-json", "info-preview-image"]


def make_seeds(pxflatten, folder):
    seeds = []
    for i, (kind, options) in enumerate(KINDS):
        path = os.path.join(folder, f"seed-{i}-{kind}.mov")
        subprocess.run([pxflatten, "make", kind, path, "--quiet"] + options, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seeds.append(open(path, "rb").read())
    # Flattened forms too, so that info --preview-image meets real previews.
    for i in range(len(KINDS)):
        src = os.path.join(folder, f"seed-{i}-{KINDS[i][0]}.mov")
        out = os.path.join(folder, f"flat-{i}.mov")
        if subprocess.run([pxflatten, "--quiet", src, out], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            seeds.append(open(out, "rb").read())
    return seeds


def mutate(data, rng):
    b = bytearray(data)
    for _ in range(rng.choice([1, 1, 2, 4, 8, 16])):
        how = rng.random()
        at = rng.randrange(len(b)) if b else 0
        if how < 0.5 and b:
            b[at] = rng.randrange(256)
        elif how < 0.65 and b:
            b[at] ^= 1 << rng.randrange(8)
        elif how < 0.8 and len(b) >= 4:
            # An interesting 32-bit value where sizes, counts and offsets live.
            at = rng.randrange(len(b) - 3)
            b[at:at + 4] = rng.choice([0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000, len(b)]).to_bytes(4, "big")
        elif how < 0.9 and b:
            del b[at:at + rng.randrange(1, 64)]
        else:
            b[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 32)))
    if rng.random() < 0.05 and len(b) > 16:
        del b[rng.randrange(8, len(b)):]
    return bytes(b)


def ffprobe_ok(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_streams", path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=60)
    return r.returncode == 0 and not r.stderr.strip()


def one_run(index, args, seeds, scratch_root):
    rng = random.Random(args.seed * 1000003 + index)
    data = mutate(rng.choice(seeds), rng)
    command = COMMANDS[index % len(COMMANDS)]
    folder = tempfile.mkdtemp(dir=scratch_root)
    try:
        src = os.path.join(folder, "in.mov")
        out = os.path.join(folder, "out.mov" if command.startswith("flatten") else "p.png")
        open(src, "wb").write(data)
        argv = {
            "flatten": [args.pxflatten, "--quiet", src, out],
            "flatten-no-preview": [args.pxflatten, "--quiet", "--no-preview", src, out],
            "info-json": [args.pxflatten, "info", "--json", src],
            "info-preview-image": [args.pxflatten, "info", src, "--preview-image", out],
        }[command]
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1",
                   UBSAN_OPTIONS="print_stacktrace=1")
        started = time.monotonic()
        p = subprocess.Popen(["/usr/bin/time", "-f", "MAXRSS=%M"] + argv, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=env, cwd=folder)
        try:
            _, err = p.communicate(timeout=HANG_SECONDS)
            hung = False
        except subprocess.TimeoutExpired:
            p.kill()
            _, err = p.communicate()
            hung = True
        seconds = time.monotonic() - started
        rss = re.findall(rb"MAXRSS=(\d+)", err)
        rss_kb = int(rss[-1]) if rss else 0
        status = p.returncode
        if status == 127 and b"No such file" in err:
            raise SystemExit(f"mutation: cannot run {args.pxflatten}")
        m = re.search(rb"Command terminated by signal (\d+)", err)
        found = []
        if SANITIZER.search(err):
            found.append("report")
        if hung:
            found.append("hang")
        elif m:
            found.append("signal")
        if rss_kb > MEMORY_LIMIT_KB:
            found.append("memory")
        if (not found and status == 0 and command.startswith("flatten") and os.path.exists(out)
                and args.ffprobe and ffprobe_ok(src) and not ffprobe_ok(out)):
            found.append("ffprobe")
        if found:
            keep = os.path.join(args.keep, f"{'-'.join(found)}-{command}-{index}.mov")
            shutil.copy(src, keep)
            open(keep + ".stderr", "wb").write(err[-20000:])
        return command, found, seconds, rss_kb
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=20000)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--build", default=os.path.join(root, "build-asan"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", default=None)
    ap.add_argument("--seconds", type=float, default=0, help="also stop after this long")
    args = ap.parse_args()
    args.pxflatten = os.path.abspath(os.path.join(args.build, "bin", "pxflatten"))
    args.keep = args.keep or os.path.join(args.build, "mutation")
    args.ffprobe = shutil.which("ffprobe") is not None
    os.makedirs(args.keep, exist_ok=True)
    scratch_root = tempfile.mkdtemp(prefix="px-mutation-")
    seeds = make_seeds(args.pxflatten, scratch_root)
    counts = {k: 0 for k in ["report", "hang", "signal", "memory", "ffprobe"]}
    per_command = {c: 0 for c in COMMANDS}
    done = 0
    slowest = 0.0
    peak = 0
    deadline = time.monotonic() + args.seconds if args.seconds else None
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        pending = set()
        index = 0
        while index < args.runs or pending:
            while index < args.runs and len(pending) < args.jobs * 2 and not (deadline and time.monotonic() > deadline):
                pending.add(pool.submit(one_run, index, args, seeds, scratch_root))
                index += 1
            if deadline and time.monotonic() > deadline:
                args.runs = index
            finished = [f for f in pending if f.done()]
            if not finished:
                time.sleep(0.01)
                continue
            for f in finished:
                pending.remove(f)
                command, found, seconds, rss_kb = f.result()
                done += 1
                per_command[command] += 1
                slowest = max(slowest, seconds)
                peak = max(peak, rss_kb)
                for k in found:
                    counts[k] += 1
                if done % 1000 == 0:
                    print(f"mutation: {done} runs, {counts}", flush=True)
    shutil.rmtree(scratch_root, ignore_errors=True)
    print(f"mutation: {done} runs ({', '.join(f'{c} {n}' for c, n in per_command.items())})")
    print(f"mutation: sanitizer reports {counts['report']}, hangs over {HANG_SECONDS} s {counts['hang']}, "
          f"signals {counts['signal']}, runs over 2 GB {counts['memory']}, "
          f"exit-0 outputs ffprobe refuses {counts['ffprobe']}" + ("" if args.ffprobe else " (no ffprobe)"))
    print(f"mutation: slowest run {slowest:.1f} s, peak memory {peak / 1024:.0f} MB; inputs kept in {args.keep}")
    return 1 if any(counts.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
