#!/usr/bin/env python3
"""Writes a copy of the movie that no machine plays in time: 120 frames a
second, and four clips of 4,096 moving squares each on the stage from the
first frame to the last. For trying the window under overload by hand:

    tools/overload_movie.py /tmp/overload && build/app/quelmoria --assets /tmp/overload/assets
"""
import json
import shutil
import sys
from pathlib import Path

CLIPS, LIVES, FRAMES = 4, 4096, 48
SQUARE = 3  # a grey board cell
FIRST_ID, FIRST_DEPTH = 5000, 900


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: overload_movie.py OUT_DIR")
    src = Path(__file__).resolve().parent.parent / "assets"
    out = Path(sys.argv[1]) / "assets"
    if out.exists():
        shutil.rmtree(out)
    shutil.copytree(src, out)
    movie = out / "movie"

    header = json.loads((movie / "00_header.json").read_text())
    header["stage"]["fps"] = 120
    (movie / "00_header.json").write_text(json.dumps(header, indent=1))

    clips = []
    for k in range(CLIPS):
        # Every square slides all the time, so every tick moves them all.
        lives = []
        for d in range(1, LIVES + 1):
            x, y = (d * 37 + k * 11) % 320, (d * 53 + k * 29) % 480
            lives.append({"depth": d, "char": SQUARE, "from": 1, "to": FRAMES, "tween": True,
                          "keys": [{"f": 1, "x": x, "y": y, "sx": 0.2, "sy": 0.2},
                                   {"f": FRAMES, "x": x + 40, "y": y, "rot": 90}]})
        clips.append({"id": FIRST_ID + k, "type": "clip", "frames": FRAMES, "lives": lives})
    (movie / "90_overload.json").write_text(json.dumps({"characters": clips}))

    main_file = movie / "80_main.json"
    timeline = json.loads(main_file.read_text())
    root = next(c for c in timeline["characters"] if c["id"] == 0)
    for k in range(CLIPS):
        root["lives"].append({"depth": FIRST_DEPTH + k, "char": FIRST_ID + k, "from": 1, "to": root["frames"],
                              "keys": [{"f": 1, "x": 0, "y": 0}]})
    main_file.write_text(json.dumps(timeline, indent=1))


if __name__ == "__main__":
    main()
