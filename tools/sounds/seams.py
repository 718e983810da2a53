#!/usr/bin/env python3
"""Levels across the seams of the rendered loops and at the ends of the music's phrases.

    python3 tools/sounds/seams.py DIR            # DIR as written by ./kelpora sounds --out DIR

For every looping clip (bgm_* without "end") it prints the short-window RMS level (100 ms
windows) over the last second before the loop point and the first second after it, and the
seam's dip: how far the quietest window of the first second falls under the mean level of the
two seconds before the loop point. For every music clip it also prints its hardest fall: the
largest drop of the high band's level (first difference, 20 ms windows) within 60 ms, from a
window no more than 30 dB under the clip's loudest, where a sound that is cut rather than
released shows. Only the standard library: wave and array.
"""
import array
import math
import os
import sys
import wave


def load(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise ValueError(f"{path}: expected 16-bit mono")
        data = array.array("h", w.readframes(w.getnframes()))
        return [v / 32768.0 for v in data], w.getframerate()


def db(power):
    return 10 * math.log10(power + 1e-20)


def window_levels(x, start, count, size):
    """Levels of `count` windows of `size` samples from `start`, reading the clip as a ring."""
    n = len(x)
    out = []
    for k in range(count):
        s = 0.0
        base = start + k * size
        for i in range(size):
            v = x[(base + i) % n]
            s += v * v
        out.append(db(s / size))
    return out


def seam(x, rate):
    w = rate // 10
    before = window_levels(x, len(x) - 2 * rate, 20, w)
    after = window_levels(x, 0, 10, w)
    ref = db(sum(10 ** (l / 10) for l in before) / len(before))
    return before[10:], after, ref - min(after)


def hardest_fall(x, rate):
    w = rate // 50
    lv = []
    for i in range(1, len(x) - w, w):
        s = 0.0
        for k in range(i, i + w):
            d = x[k] - x[k - 1]
            s += d * d
        lv.append(db(s / w))
    top = max(lv)
    best = (0.0, 0.0)
    for i in range(len(lv) - 3):
        if lv[i] > top - 30:
            fall = lv[i] - min(lv[i + 1:i + 4])
            if fall > best[0]:
                best = (fall, i * w / rate)
    return best


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print("usage: seams.py DIR (the WAV files of ./kelpora sounds --out DIR)", file=sys.stderr)
        return 2
    folder = sys.argv[1]
    names = sorted(f[:-4] for f in os.listdir(folder) if f.startswith("bgm_") and f.endswith(".wav"))
    if not names:
        print(f"seams.py: no bgm_*.wav in {folder}", file=sys.stderr)
        return 1
    for name in names:
        try:
            x, rate = load(os.path.join(folder, name + ".wav"))
        except (ValueError, OSError, EOFError, wave.Error) as e:
            print(f"seams.py: {e}", file=sys.stderr)
            return 1
        fall, at = hardest_fall(x, rate)
        line = f"{name:18} hardest fall {fall:5.1f} dB at {at:6.2f} s"
        if not name.endswith("end") and len(x) > 3 * rate:
            before, after, dip = seam(x, rate)
            line += f"   seam dip {dip:5.1f} dB\n    before: " + " ".join(f"{v:.1f}" for v in before)
            line += "\n    after:  " + " ".join(f"{v:.1f}" for v in after)
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
