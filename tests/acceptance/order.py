"""Streaming order of a VR movie's samples, computed from its records."""
import math
import struct


def f(x):
    """Rounds to a 32-bit float, as single-precision arithmetic does after each step."""
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def panorama_order(start, end, position, n_samples):
    """1-based sample numbers in placement order."""
    start, end, position = f(start), f(end), f(position)
    order, placed = [], set()

    def place(i):
        if 1 <= i <= n_samples and i not in placed:
            placed.add(i)
            order.append(i)
    n = 1
    if end > start:
        n = trunc(f(f(f(position - start) / f(end - start)) * f(n_samples)))
        if n < 1 or n > n_samples:
            n = 1
    r = n + 1 if n + 1 <= n_samples else 1
    for _ in range(n_samples // 2):
        place(r)
        place(n)
        r = r + 1 if r + 1 <= n_samples else 1
        n = n - 1 if n - 1 >= 1 else n_samples
    for i in range(1, n_samples + 1):
        place(i)
    return order


def object_order(track_times, rows, columns, view_duration, states, default_state,
                 min_tilt, max_tilt, default_tilt, min_pan, max_pan, default_pan):
    """1-based sample numbers in placement order; track_times in sample order."""
    min_tilt, max_tilt, default_tilt = f(min_tilt), f(max_tilt), f(default_tilt)
    min_pan, max_pan, default_pan = f(min_pan), f(max_pan), f(default_pan)
    tilt_range = f(abs(f(max_tilt - min_tilt)))
    tilt_top = abs(max_tilt if max_tilt > min_tilt else min_tilt)
    pan_range = f(max_pan - min_pan)
    c = 0 if pan_range == 0 else trunc(f(f(f(default_pan - min_pan) / pan_range) * f(columns)))
    if c == columns:
        c = columns - 1
    t = 0 if tilt_range == 0 else trunc(f(f(f(tilt_top - default_tilt) / tilt_range) * f(rows)))
    if t == rows:
        t = rows - 1
    row0, col0 = t + 1, c + 1
    by_time = {}
    for i, tt in enumerate(track_times, 1):
        by_time.setdefault(tt, i)
    order, placed = [], set()
    n_samples = len(track_times)

    def place_frame(v, r, col):
        v16 = ((v + 0x8000) & 0xFFFF) - 0x8000
        time = view_duration * (columns * (rows * (v16 - 1) + r - 1) + col - 1)
        time = ((time + 2**31) % 2**32) - 2**31
        i = by_time.get(time, 0)
        if i and i not in placed:
            placed.add(i)
            order.append(i)
    k = columns if columns < 4 else 4
    step = columns // k if k > 0 else 0

    def place_row(v, r):
        if k > 0:
            col = col0
            for _ in range(k):
                place_frame(v, r, col)
                col += step
                if col > columns:
                    col -= columns
        for col in range(1, columns + 1):
            place_frame(v, r, col)
    place_row(default_state, row0)
    for r in range(1, rows + 1):
        if r != row0:
            place_row(default_state, r)
    for v in range(1, states + 1):
        if v != default_state:
            for r in range(1, rows + 1):
                place_row(v, r)
    for i in range(1, n_samples + 1):
        if i not in placed:
            placed.add(i)
            order.append(i)
    return order
