// Movie time and media time. Durations in the VR records are in the movie's
// time scale; a track's sample times are in its media's. A movie time becomes
// a media time through the track's edit list, never by comparing the units.

// The media time (media units) that plays at movie time `t` (movie units), or
// null inside an empty edit or past the last edit.
export function mediaTimeAt(track, t, movieScale) {
  const k = (track.timeScale || movieScale) / movieScale;
  if (!track.edits) return t * k; // no edit list: the media plays from 0 at rate 1
  let start = 0;
  for (const e of track.edits) {
    if (t < start + e.duration || (e === track.edits.at(-1) && t === start + e.duration)) {
      if (e.mediaTime < 0) return null;
      return e.mediaTime + (t - start) * k * (e.rate || 1);
    }
    start += e.duration;
  }
  return null;
}

// The samples (with their indices) that play during [start, start + duration)
// of movie time: a view's animation frames, for example.
export function samplesInMovieSpan(track, start, duration, movieScale) {
  const from = mediaTimeAt(track, start, movieScale);
  if (from === null) return [];
  const to = from + duration * ((track.timeScale || movieScale) / movieScale);
  const samples = track.samples,
    eps = 1e-6;
  let lo = 0,
    hi = samples.length; // first sample ending after `from`
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (samples[mid].time + Math.max(samples[mid].duration, eps) <= from + eps) lo = mid + 1;
    else hi = mid;
  }
  const out = [];
  for (let i = lo; i < samples.length && samples[i].time < to - eps; ++i) if (samples[i].time >= from - eps) out.push({ sample: samples[i], index: i });
  return out;
}

// The movie time (movie units) at which media time `m` (media units) first
// plays, or null when no edit plays it: where a track's sample sits in the movie.
export function movieTimeOf(track, m, movieScale) {
  const k = (track.timeScale || movieScale) / movieScale;
  if (!track.edits) return m / k;
  let start = 0;
  for (const e of track.edits) {
    const rate = e.rate || 1;
    if (e.mediaTime >= 0 && m >= e.mediaTime && m < e.mediaTime + e.duration * k * rate) return start + (m - e.mediaTime) / (k * rate);
    start += e.duration;
  }
  return null;
}
