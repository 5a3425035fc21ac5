"""Streaming order of a VR movie's samples, computed from its records.

Panorama tiles follow docs/geometry.md ("The order a viewer needs"): one row of
tiles in the one-row order around the default pan, several rows with the tiles
the default view draws first, then by angular distance from the default
direction."""
import bisect
import math
import struct


def f(x):
    """Rounds to a 32-bit float, as single-precision arithmetic does after each step."""
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def panorama_order(start, end, position, n_samples, full=True):
    """1-based sample numbers in one-row order: the slice holding the default
    pan, then a step towards the minimum pan and one towards the maximum, round
    the ring for a full circle only."""
    start, end, position = f(start), f(end), f(position)
    if n_samples < 1:
        return []
    held = 0
    if end > start:
        held = trunc(f(f(f(position - start) / f(end - start)) * f(n_samples)))
        if held == n_samples:
            held = 0 if full else n_samples - 1
        if held < 0 or held > n_samples:
            held = 0
    order = [held]
    for d in range(1, n_samples):
        for s in (held - d, held + d):
            if full:
                s %= n_samples
            if 0 <= s < n_samples and s not in order:
                order.append(s)
    return [s + 1 for s in order]


def one_row_order(start, end, position, n_samples, rotated, full=True):
    """One row of tiles: a rotated layout's stored index counts from the minimum
    pan, an 'hcyl' column from the maximum pan (its left edge)."""
    order = panorama_order(start, end, position, n_samples, full)
    return order if rotated else [n_samples + 1 - i for i in order]


class Panorama:
    """A cylinder as its records state it; sizes and tile counts of the stored
    image (a rotated one holds pan slices in its rows)."""

    def __init__(self, min_pan, max_pan, min_tilt, max_tilt, min_fov, max_fov,
                 pan, tilt, fov, stored_w, stored_h, across, down, rotated):
        self.rotated = rotated
        self.across, self.down = max(across, 1), max(down, 1)
        self.slices = self.down if rotated else self.across
        self.bands = self.across if rotated else self.down
        if not max_pan > min_pan:
            min_pan, max_pan = 0.0, 360.0
        self.min_pan, self.max_pan, self.cov = min_pan, max_pan, max_pan - min_pan
        self.full = self.cov >= 359.9
        self.w = float((stored_h if rotated else stored_w) or 1)
        self.h = float((stored_w if rotated else stored_h) or 1)
        self.r = self.w / math.radians(self.cov)
        fits = max_tilt > min_tilt and -90 < min_tilt and max_tilt < 90 and abs(
            self.r * (math.tan(math.radians(max_tilt)) - math.tan(math.radians(min_tilt))) - self.h) \
            <= max(2.0, self.h / 100)
        if fits:
            self.min_tilt, self.max_tilt = min_tilt, max_tilt
            self.horizon = self.r * math.tan(math.radians(max_tilt))
        else:
            self.horizon = self.h / 2
            extent = math.degrees(math.atan(self.h / 2 / self.r))
            self.max_tilt, self.min_tilt = min(max_tilt, extent), max(min_tilt, -extent)
            if not self.max_tilt > self.min_tilt:
                self.max_tilt, self.min_tilt = extent, -extent
        self.max_fov = min(max_fov if max_fov > 0 else 180.0, self.max_tilt - self.min_tilt)
        self.min_fov = min(max(min_fov if min_fov > 0 else 5.0, 1.0), self.max_fov)
        self.view = self.limit(pan, tilt, fov if fov > 0 else self.max_fov)

    def limit(self, pan, tilt, fov, aspect=4 / 3):
        fov = min(max(fov, self.min_fov), self.max_fov)
        tilt = min(max(tilt, self.min_tilt + fov / 2), self.max_tilt - fov / 2)
        if self.full:
            pan = ((pan - self.min_pan) % 360 + 360) % 360 + self.min_pan
        else:
            a = min(math.degrees(math.atan(math.tan(math.radians(fov / 2)) * aspect)), self.cov / 2)
            pan = min(max(pan, self.min_pan + a), self.max_pan - a)
        return pan, tilt, fov

    def point(self, x, y, aspect=4 / 3):
        """The unrotated image point the viewport point (x, y) sees, or None."""
        pan, tilt, fov = self.view
        t = math.tan(math.radians(fov / 2))
        cx, cy, tt = x * t * aspect, y * t, math.radians(tilt)
        yy = cy * math.cos(tt) + math.sin(tt)
        zz = cy * math.sin(tt) - math.cos(tt)
        along = math.hypot(cx, zz)
        u = (self.max_pan - (pan - math.degrees(math.atan2(cx, -zz)))) / self.cov
        if self.full:
            u -= math.floor(u)
        px, py = u * self.w, self.horizon - yy / along * self.r
        return (px, py) if 0 <= u <= 1 and 0 <= py <= self.h else None

    def tile(self, slice_, band):
        """1-based sample number of a tile: slice 0 holds the minimum pan, band 0 is the top."""
        if self.rotated:
            return slice_ * self.across + band + 1
        return band * self.across + (self.slices - 1 - slice_) + 1

    def drawn(self):
        tiles = set()
        for j in range(33):
            for i in range(33):
                p = self.point(i / 16 - 1, j / 16 - 1)
                if p is None:
                    continue
                if self.rotated:
                    s = int(math.floor((1 - p[0] / self.w) * self.slices))
                else:
                    s = self.slices - 1 - min(max(int(math.floor(p[0] / self.w * self.slices)), 0), self.slices - 1)
                s = min(max(s, 0), self.slices - 1)
                b = min(max(int(math.floor(p[1] / self.h * self.bands)), 0), self.bands - 1)
                tiles.add((s, b))
        return tiles


def panorama_tile_order(p, one_row_pans, n_samples):
    """1-based sample numbers of a panorama tile track in placement order."""
    tiles = p.slices * p.bands
    if tiles != n_samples and (p.bands == 1 or tiles > n_samples):
        return one_row_order(*one_row_pans, n_samples, p.rotated, p.full)
    ring = [i - 1 for i in panorama_order(*one_row_pans, p.slices, p.full)]
    rank = {s: k for k, s in enumerate(ring)}
    drawn = p.drawn()
    if p.bands == 1:
        # One row: the drawn tiles first, each group in the one-row order.
        ordered = [p.tile(s, 0) for s in ring if (s, 0) in drawn] + [p.tile(s, 0) for s in ring if (s, 0) not in drawn]
        return ordered + [i for i in range(1, n_samples + 1) if i not in set(ordered)]
    pan0, tilt0 = p.view[0], math.radians(p.view[1])
    keyed = []
    for s in range(p.slices):
        for b in range(p.bands):
            pan = p.min_pan + (s + 0.5) / p.slices * p.cov
            tilt = math.atan((p.horizon - (b + 0.5) / p.bands * p.h) / p.r)
            c = math.sin(tilt0) * math.sin(tilt) + math.cos(tilt0) * math.cos(tilt) * math.cos(math.radians(pan - pan0))
            d = math.acos(min(1.0, max(-1.0, c)))
            keyed.append(((0 if (s, b) in drawn else 1), round(d, 9), rank[s], b, p.tile(s, b)))
    order = [k[-1] for k in sorted(keyed)]
    return order + [i for i in range(1, n_samples + 1) if i not in set(order)]


def object_order(track_times, rows, columns, view_duration, states, default_state,
                 min_tilt, max_tilt, default_tilt, min_pan, max_pan, default_pan, durations=None):
    """1-based sample numbers in placement order; track_times (and the samples'
    durations, in movie units) in sample order."""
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
    # A view is the sample playing at its start time (movie units): from its
    # track time for its duration (movie units), up to the next sample's start.
    spans = []
    for i, tt in enumerate(track_times, 1):
        if tt is not None:
            end = tt + max(durations[i - 1] if durations else 1, 1)
            spans.append((tt, end, i))
    spans.sort(key=lambda s: s[0])
    for k in range(len(spans) - 1):
        if spans[k + 1][0] > spans[k][0]:
            spans[k] = (spans[k][0], min(spans[k][1], spans[k + 1][0]), spans[k][2])
    starts = [s[0] for s in spans]

    def playing(time):
        j = bisect.bisect_right(starts, time)
        if j == 0:
            return 0
        first = bisect.bisect_left(starts, starts[j - 1])
        return spans[first][2] if time < spans[first][1] else 0
    order, placed = [], set()
    n_samples = len(track_times)

    def place_frame(v, r, col):
        v16 = ((v + 0x8000) & 0xFFFF) - 0x8000
        time = view_duration * (columns * (rows * (v16 - 1) + r - 1) + col - 1)
        time = ((time + 2**31) % 2**32) - 2**31
        i = playing(time)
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
