#!/usr/bin/env python3
"""Writes the scripted, human-like inputs of the replay corpus (input/*.jsonl): swipes with a
finger that travels over a few ticks and is held, flicks, the keys held and let go, the pad's
stick, a pause and a trip to the background. Fixed seeds: the same files every time."""
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def line(**kw):
    return json.dumps(kw)


def swipe(out, rng, at, side, hold):
    """A finger down near the bottom, carried sideways over 3 to 6 ticks, held, lifted."""
    x0 = rng.randint(-60, 60)
    y = rng.randint(-260, -160)
    out.append(line(tick=at, touch="began", x=x0, y=y))
    steps = rng.randint(3, 6)
    reach = side * rng.randint(70, 150)
    for i in range(1, steps + 1):
        out.append(line(tick=at + i, touch="moved", x=x0 + reach * i // steps, y=y))
    out.append(line(tick=at + steps + hold, touch="ended", x=x0 + reach, y=y))
    return at + steps + hold


def flick(out, at, up=True):
    d = 50 if up else -50
    out.append(line(tick=at, touch="began", x=0, y=-200))
    out.append(line(tick=at + 2, touch="moved", x=0, y=-200 + d))
    out.append(line(tick=at + 3, touch="ended", x=0, y=-200 + d))
    return at + 3


def kanagawa_lesson_fall():
    # the lesson's three swipes, then a few rides of its own, then nobody steers: a fall
    rng = random.Random(17)
    out = []
    for a, b, side in ((100, 170, 1), (300, 420, -1), (520, 640, 1)):
        out.append(line(tick=a, touch="began", x=0, y=-200))
        out.append(line(tick=a + 4, touch="moved", x=side * 120, y=-200))
        out.append(line(tick=b, touch="ended", x=side * 120, y=-200))
    t = 700
    for i in range(6):
        t = swipe(out, rng, t, 1 if i % 2 == 0 else -1, rng.randint(30, 80)) + rng.randint(20, 60)
    return out


def moonlight_title_flicks():
    # from the title: the moonlight card, its lesson's flicks, long rides, a pause, a trip away
    rng = random.Random(23)
    out = [line(tick=60, press="push_play_start", arg=1)]
    t = 260
    for i in range(40):
        if i == 12:
            out.append(line(tick=t, press="push_pause_on"))
            out.append(line(tick=t + 90, press="push_pause_off"))
            t += 100
        if i == 20:
            out.append(line(tick=t, background=True))
            out.append(line(tick=t + 40, background=False))
            out.append(line(tick=t + 60, press="push_pause_off"))
            t += 80
        if rng.random() < 0.45:
            t = flick(out, t) + rng.randint(25, 70)
        else:
            t = swipe(out, rng, t, rng.choice((-1, 1)), rng.randint(15, 90)) + rng.randint(10, 50)
    return out


def redfuji_keys():
    # the arrows held for a while and let go, an up now and then
    rng = random.Random(32)
    out = []
    t = 120
    for _ in range(90):
        k = rng.choice(("ArrowLeft", "ArrowRight", "ArrowRight", "ArrowLeft", "ArrowUp"))
        hold = rng.randint(4, 12) if k == "ArrowUp" else rng.randint(12, 70)
        out.append(line(tick=t, key=k, down=True))
        out.append(line(tick=t + hold, key=k, down=False))
        t += hold + rng.randint(5, 40)
    return out


def night_pad():
    # the stick pushed part way and back, with the pad's A for a jump
    rng = random.Random(47)
    out = []
    t = 120
    for _ in range(80):
        lx = round(rng.uniform(0.3, 1.0) * rng.choice((-1, 1)), 2)
        hold = rng.randint(15, 80)
        out.append(line(tick=t, pad={"lx": lx, "ly": 0, "buttons": []}))
        if rng.random() < 0.3:
            out.append(line(tick=t + hold // 2, pad={"lx": lx, "ly": 0, "buttons": ["a"]}))
            out.append(line(tick=t + hold // 2 + 3, pad={"lx": lx, "ly": 0, "buttons": []}))
        out.append(line(tick=t + hold, pad={"lx": 0, "ly": 0, "buttons": []}))
        t += hold + rng.randint(5, 40)
    return out


def main():
    for name, make in (("kanagawa_lesson_fall", kanagawa_lesson_fall), ("moonlight_title_flicks", moonlight_title_flicks),
                       ("redfuji_keys", redfuji_keys), ("night_pad", night_pad)):
        lines = make()
        lines.sort(key=lambda l: json.loads(l)["tick"])
        with open(os.path.join(HERE, "input", name + ".jsonl"), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
