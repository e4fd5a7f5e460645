#!/usr/bin/env python3
"""Writes the movie's content: assets/movie/*.json and assets/drawings/*.svg.

Deterministic: the same script always writes the same bytes.
Run from anywhere: python3 tools/movie/make_movie.py
With --check it writes into a scratch folder instead and fails, naming the
files, when the committed ones differ from what it writes.
"""

import filecmp
import json
import math
import os
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ASSETS = os.path.join(ROOT, "assets")

# ---------------------------------------------------------------------------
# Ids. The game and its classes name some characters by number; the others
# take the free numbers in order of creation.

FONT_GOTHIC, FONT_BLACK, FONT_BALLOON = 23, 111, 77
SND_INTRO1, SND_INTRO2, SND_DROP, SND_PASSED, SND_WATER = 69, 72, 94, 119, 29
PIC_SPINNER, PIC_BACKDROP, PIC_WALL, PIC_BOARD = 31, 34, 86, 89

FIXED = {
    "btn_straight": 8, "recta": 9, "btn_elbow": 16, "codo": 17,
    "btn_retry": 28, "agua": 30, "spinner": 33, "S_22": 84,
    "drop_drawing": 92, "drop_clip": 95, "btn_play": 101, "rectacopia_34": 106,
    "valve_deco_title": 107, "btn_next": 116, "S_40": 120,
    "btn_restart_level": 127, "btn_restart_game": 132, "counter_box": 135,
    "valve": 146, "btn_new_game": 152, "valve_deco_end": 158, "S_54": 164,
}
RESERVED = set(FIXED.values()) | {FONT_GOTHIC, FONT_BLACK, FONT_BALLOON, SND_INTRO1, SND_INTRO2,
                                  SND_DROP, SND_PASSED, SND_WATER, PIC_SPINNER, PIC_BACKDROP,
                                  PIC_WALL, PIC_BOARD}
_ids = {}
_next_free = [1]


def cid(name):
    """The id of a named character, taking the next free number on first use."""
    if name in FIXED:
        return FIXED[name]
    if name not in _ids:
        n = _next_free[0]
        while n in RESERVED or n in _ids.values():
            n += 1
        _ids[name] = n
        _next_free[0] = n + 1
    return _ids[name]


# ---------------------------------------------------------------------------
# Output helpers

def num(v):
    """Short, stable number text for SVG."""
    if isinstance(v, int):
        return str(v)
    s = "%.4f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def rnd(v):
    return round(v, 6)


GROUPS = {}


def add(group, char):
    GROUPS.setdefault(group, []).append(char)
    return char["id"]


DRAWINGS = {}


def drawing(group, name, bounds, body, defs=""):
    """A drawing character whose SVG user space is the symbol's own space."""
    x, y, w, h = bounds
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="%s %s %s %s">\n'
           % (num(w), num(h), num(x), num(y), num(w), num(h)))
    if defs:
        svg += "<defs>\n" + defs + "</defs>\n"
    svg += body + "</svg>\n"
    DRAWINGS[name] = svg
    return add(group, {"id": cid(name), "symbol": name, "type": "drawing", "file": "drawings/%s.svg" % name,
                       "bounds": [rnd(v) for v in bounds]})


def rect(group, name, bounds, fill, radius=0, stroke=None, stroke_width=1):
    c = {"id": cid(name), "symbol": name, "type": "rect", "bounds": [rnd(v) for v in bounds], "fill": fill}
    if radius:
        c["radius"] = radius
    if stroke:
        c["stroke"] = stroke
        c["strokeWidth"] = stroke_width
    return add(group, c)


def bitmap(group, name, picture, bounds):
    return add(group, {"id": cid(name), "symbol": name, "type": "bitmap", "picture": picture,
                       "bounds": [rnd(v) for v in bounds]})


def text(group, name, bounds, font, size, color, value, over=None, bold=False, align="left",
         wrap=False, leading=2, links=None, spacing=0):
    c = {"id": cid(name), "symbol": name, "type": "text", "bounds": [rnd(v) for v in bounds], "font": font,
         "size": size, "color": color, "bold": bold, "align": align, "wrap": wrap,
         "leading": leading, "text": value}
    if over:
        c["overColor"] = over
    if spacing:
        c["letterSpacing"] = spacing
    if links is not None:
        c["links"] = links
    return add(group, c)


def record(char, depth, states, x=0, y=0, sx=1, sy=1, rot=0, skew=0, alpha=256):
    r = {"char": char, "depth": depth, "states": states, "x": rnd(x), "y": rnd(y)}
    for k, v, d in (("sx", sx, 1), ("sy", sy, 1), ("rot", rot, 0), ("skew", skew, 0), ("alpha", alpha, 256)):
        if v != d:
            r[k] = rnd(v)
    return r


ALL = ["up", "over", "down", "hit"]


def button(group, name, records):
    return add(group, {"id": cid(name), "symbol": name, "type": "button", "records": records})


def key(f, **kw):
    k = {"f": f}
    for n, v in kw.items():
        k[n] = rnd(v) if isinstance(v, float) else v
    return k


def life(depth, char, frm, to, keys=None, name=None, tween=False, clip_depth=0, **place):
    lf = {"depth": depth, "char": char, "from": frm, "to": to}
    if name:
        lf["name"] = name
    if clip_depth:
        lf["clipDepth"] = clip_depth
    if keys:
        lf["tween"] = tween
        lf["keys"] = keys
    else:
        lf["keys"] = [key(frm, **place)]
        lf["tween"] = False
    return lf


def clip(group, name, frames, lives, sounds=None, labels=None):
    c = {"id": cid(name), "symbol": name, "type": "clip", "frames": frames, "lives": lives}
    if sounds:
        c["sounds"] = sounds
    if labels:
        c["labels"] = labels
    return add(group, c)


# ---------------------------------------------------------------------------
# Shared SVG pieces

GREYS = ("#d7d9dc", "#f5f2f3", "#e7e3e6")


def lin(gid, x1, y1, x2, y2, stops):
    s = '<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="%s" y1="%s" x2="%s" y2="%s">' % (
        gid, num(x1), num(y1), num(x2), num(y2))
    for off, col in stops:
        s += '<stop offset="%s" stop-color="%s"/>' % (num(off), col)
    return s + "</linearGradient>\n"


def rad(gid, cx, cy, r, stops, fx=None, fy=None):
    s = '<radialGradient id="%s" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s"' % (
        gid, num(cx), num(cy), num(r))
    if fx is not None:
        s += ' fx="%s" fy="%s"' % (num(fx), num(fy))
    s += ">"
    for off, col in stops:
        s += '<stop offset="%s" stop-color="%s"/>' % (num(off), col)
    return s + "</radialGradient>\n"


TUBE = [(0, "#d7d9dc"), (0.3, "#f5f2f3"), (0.55, "#f5f2f3"), (0.8, "#e7e3e6"), (1, "#d7d9dc")]


def r_el(x, y, w, h, fill, rx=0, stroke=None, sw=0.6, extra=""):
    s = '<rect x="%s" y="%s" width="%s" height="%s"' % (num(x), num(y), num(w), num(h))
    if rx:
        s += ' rx="%s"' % num(rx)
    s += ' fill="%s"' % fill
    if stroke:
        s += ' stroke="%s" stroke-width="%s"' % (stroke, num(sw))
    return s + extra + "/>\n"


def flange(gid, x, y, w, h):
    """A flange across a pipe, with a bolt near each end of its long side."""
    s = r_el(x + 0.3, y + 0.3, w - 0.6, h - 0.6, "url(#%s)" % gid, rx=0.8, stroke="#d7d9dc")
    if w >= h:
        bolts = [(bx, y + h / 2) for bx in (x + 2.2, x + w - 2.2)]
    else:
        bolts = [(x + w / 2, by) for by in (y + 2.2, y + h - 2.2)]
    for bx, by in bolts:
        s += '<circle cx="%s" cy="%s" r="0.9" fill="#d7d9dc"/>\n' % (num(bx), num(by))
    return s


# ---------------------------------------------------------------------------
# Pipe pieces: recta (9), codo (17), rectacopia_34 (106) and their buttons.

def pieces():
    g = "pieces"
    defs = lin("tube", -5, 0, 5, 0, TUBE) + lin("fl", -8.55, 0, 8.45, 0, TUBE)
    body = r_el(-5, -25, 10, 50, "url(#tube)")
    body += '<path d="M -4.7 -25 V 25 M 4.7 -25 V 25" stroke="#d7d9dc" stroke-width="0.6" fill="none"/>\n'
    body += flange("fl", -8.55, -25, 17, 4.4) + flange("fl", -8.55, 20.6, 17, 4.4)
    straight = drawing(g, "pipe_straight", (-8.55, -25, 17, 50), body, defs)

    # Elbow: centre line along y 0 from the right edge, a bend of radius 8
    # about (8, 8), then down x 0 to the bottom edge; 10 wide.
    defs = (lin("th", 0, -5, 0, 5, TUBE) + lin("tv", -5, 0, 5, 0, TUBE)
            + rad("tb", 8, 8, 13, [(0, "#d7d9dc"), (0.23, "#d7d9dc"), (0.5, "#e7e3e6"),
                                   (0.62, "#f5f2f3"), (0.85, "#e7e3e6"), (1, "#d7d9dc")])
            + lin("fh", 0, -8.5, 0, 8.5, TUBE) + lin("fv", -8.5, 0, 8.5, 0, TUBE))
    body = r_el(8, -5, 17, 10, "url(#th)")
    body += r_el(-5, 8, 10, 17, "url(#tv)")
    body += '<path d="M 8 -5 A 13 13 0 0 0 -5 8 H 5 A 3 3 0 0 1 8 5 Z" fill="url(#tb)"/>\n'
    body += ('<path d="M 25 -4.7 H 8 A 12.7 12.7 0 0 0 -4.7 8 V 25 M 25 4.7 H 8 A 3.3 3.3 0 0 0 4.7 8 V 25" '
             'stroke="#d7d9dc" stroke-width="0.6" fill="none"/>\n')
    # collar at the bend
    body += ('<path d="M 8 -5.8 A 13.8 13.8 0 0 0 -5.8 8" stroke="#e7e3e6" stroke-width="1.4" fill="none"/>\n')
    body += flange("fh", 20.6, -8.5, 4.4, 17) + flange("fv", -8.5, 20.6, 17, 4.4)
    elbow = drawing(g, "pipe_elbow", (-9, -9, 34, 34), body, defs)

    grey = rect(g, "cell_grey", (-25, -25, 50, 50), "#6d6d6d")
    red_line = rect(g, "cell_red_outlined", (-25, -25, 50, 50), "#ff0000", stroke="#000000", stroke_width=1)
    red = rect(g, "cell_red", (-25, -25, 50, 50), "#ff0000")

    def piece_button(name, red_char, pipe):
        return button(g, name, [
            record(grey, 1, ALL, alpha=0),
            record(red_char, 2, ["over", "down", "hit"], alpha=51),
            record(pipe, 3, ALL),
        ])

    b8 = piece_button("btn_straight", red_line, straight)
    b16 = piece_button("btn_elbow", red, elbow)
    for name, b in (("recta", b8), ("codo", b16), ("rectacopia_34", b8)):
        clip(g, name, 3, [life(1, b, 1, 3)])
    return elbow


# ---------------------------------------------------------------------------
# Valves

def valve_body(x0, housing, flip=False):
    """The greenish housing of a valve; `flip` moves the highlight."""
    hx, hy, hw, hh = housing
    defs = lin("hous", hx, 0, hx + hw, 0,
               [(0, "#8ca29a"), (0.35 if not flip else 0.65, "#a6bbb1"), (1, "#8ca29a")])
    body = r_el(hx, hy, hw, hh, "url(#hous)", rx=3, stroke="#8ca29a", sw=0.6)
    return defs, body


def valves(elbow):
    g = "valves"
    # Valve of the game screen: 88 x 22.2 from y -2.2; a horizontal pipe at
    # y 5..15 leading off to the right, the housing on its left.
    def big(name, flip):
        defs = lin("pipe", 0, 5, 0, 15, TUBE) + lin("fl", 0, 1.5, 0, 18.5, TUBE)
        hdefs, hbody = valve_body(0, (8, 0.5, 22, 19.5), flip)
        defs += hdefs
        body = r_el(0, 5, 88, 10, "url(#pipe)")
        body += '<path d="M 0 5.3 H 88 M 0 14.7 H 88" stroke="#d7d9dc" stroke-width="0.6"/>\n'
        body += flange("fl", 0, 1.5, 4.4, 17)
        body += flange("fl", 31, 1.5, 4.4, 17)
        body += r_el(16.5, -2.2, 5, 3.2, "#a6bbb1", rx=0.8, stroke="#8ca29a", sw=0.5)
        body += hbody
        body += r_el(11, 4, 16, 12, "none", rx=2, stroke="#a6bbb1", sw=0.8)
        body += '<circle cx="19" cy="10" r="2.4" fill="#e7e3e6" stroke="#8ca29a" stroke-width="0.6"/>\n'
        body += r_el(84, 5, 4, 10, "#e7e3e6")
        return drawing(g, name, (0, -2.2, 88, 22.2), body, defs)

    up = big("valve_up", False)
    over = big("valve_over", True)
    bar = drawing(g, "valve_bar", (0, 0, 23, 12),
                  r_el(0.3, 3, 22.4, 6, "#990000", rx=3)
                  + r_el(8.5, 0.3, 6, 11.4, "#990000", rx=2)
                  + '<circle cx="11.5" cy="6" r="1.6" fill="#990000" stroke="#ffffff" stroke-opacity="0.35" '
                    'stroke-width="0.6"/>\n')
    bar_btn = button(g, "valve_bar_button", [record(bar, 1, ALL)])
    button(g, "valve", [
        record(up, 1, ["up", "down", "hit"]),
        record(over, 2, ["over"]),
        record(bar_btn, 3, ["over", "down", "hit"], x=6.95, y=-8, alpha=90),
    ])

    # Small decorative valve, 31 x 22: a handwheel on a housing, a stub
    # leaving right at y 14.7 where the straight piece takes over.
    defs = lin("stub", 0, 10.4, 0, 19, TUBE)
    hdefs, hbody = valve_body(0, (3, 6.5, 16, 15.2))
    defs += hdefs
    body = r_el(0, 10.4, 31, 8.6, "url(#stub)")
    body += '<path d="M 0 10.7 H 31 M 0 18.7 H 31" stroke="#d7d9dc" stroke-width="0.5"/>\n'
    body += r_el(9, 2.5, 4, 4.5, "#a6bbb1", stroke="#8ca29a", sw=0.5)
    body += hbody
    body += r_el(1.5, 0.4, 19, 3, "#a6bbb1", rx=1.5, stroke="#8ca29a", sw=0.6)
    body += '<circle cx="11" cy="14" r="2.6" fill="#f5f2f3" stroke="#8ca29a" stroke-width="0.6"/>\n'
    body += r_el(22, 9.2, 3, 11, "#e7e3e6", rx=0.6, stroke="#d7d9dc", sw=0.5)
    small = drawing(g, "valve_small", (0, 0, 31, 22), body, defs)
    for name in ("valve_deco_title", "valve_deco_end"):
        button(g, name, [
            record(small, 1, ALL, x=-18.2, y=-12.55, sx=1.1541, sy=1.1541),
            record(cid("rectacopia_34"), 14, ["up", "over", "down"], x=41.65, y=4.4, rot=-90),
            record(cid("btn_straight"), 15, ["hit"], x=41.65, y=4.4, rot=-90),
        ])


# ---------------------------------------------------------------------------
# Text buttons

WHITE, DARK = "#ffffff", "#333333"


def text_button(g, name, plate, label_char, label_at, shift, plate_radius=0):
    x, y, w, h = plate
    up = rect(g, name + "_plate_up", plate, WHITE, radius=plate_radius)
    dn = rect(g, name + "_plate_dark", plate, DARK, radius=plate_radius)
    d = 2 if shift else 0
    lx, ly = label_at
    recs = [record(up, 1, ["up"]),
            record(dn, 2, ["over"]),
            record(dn, 3, ["down", "hit"], x=d, y=d)]
    if shift:
        recs += [record(label_char, 4, ["up", "over"], x=lx, y=ly),
                 record(label_char, 5, ["down", "hit"], x=lx + d, y=ly + d)]
    else:
        recs += [record(label_char, 4, ALL, x=lx, y=ly)]
    return button(g, name, recs)


CREDITS = "Un juego de QUELMORIA\rquelmoria.example.org"
CREDIT_LINKS = ["https://quelmoria.example.org/", "https://quelmoria.example.org/"]
INSTRUCTIONS = ("Coloca las tuberías en la posición adecuada para que circule el agua. Cuando las "
                "coloques pulsa sobre la válvula de la parte superior derecha para comprobar que has "
                "colocado correctamente las tuberías. Tienes un minuto para completar cada nivel.")
NEXT_LEVEL = "Nivel superado \rPulsa aquí para pasar al siguiente nivel"
TAGLINE = "Deja correr el agua"


def buttons():
    g = "buttons"
    t = text(g, "label_play", (0, 0, 70, 28.3), FONT_GOTHIC, 20, DARK, "JUGAR", over=WHITE,
             align="center", wrap=True)
    text_button(g, "btn_play", (0, 0, 84.95, 40), t, (7.475, 5.85), True)
    t = text(g, "label_retry", (-80, -14.15, 160, 28.3), FONT_GOTHIC, 20, DARK, "Intentar de nuevo",
             over=WHITE, align="center")
    text_button(g, "btn_retry", (-80, -25, 160, 50), t, (0, 0), True, plate_radius=5)
    for name, label in (("btn_restart_level", "Reiniciar nivel"), ("btn_restart_game", "Reiniciar juego")):
        t = text(g, "label_" + name[4:], (0, 0, 90, 40.8), FONT_GOTHIC, 18, DARK, label, over=WHITE,
                 bold=True, align="center", wrap=True, leading=-7)
        text_button(g, name, (0, 0, 90, 35), t, (0, -1.5), True)
    t = text(g, "label_new_game", (0, 0, 121.05, 31.55), FONT_GOTHIC, 20, DARK, "Nuevo juego",
             over=WHITE, bold=True, align="center")
    text_button(g, "btn_new_game", (0, 0, 121, 35), t, (0, 3), False)
    t = text(g, "label_next", (-0.4, -0.25, 200.95, 79.55), FONT_BLACK, 20, DARK, NEXT_LEVEL,
             over=WHITE, align="center", wrap=True)
    text_button(g, "btn_next", (0, 0, 200, 80), t, (0, 0), False)
    # The clips the game listens on hold one button each.
    clip(g, "clip_restart_level", 1, [life(1, cid("btn_restart_level"), 1, 1, x=0, y=3)])
    clip(g, "clip_restart_game", 1, [life(1, cid("btn_restart_game"), 1, 1, x=0, y=0)])
    clip(g, "clip_new_game", 1, [life(1, cid("btn_new_game"), 1, 1, x=0, y=0)])
    box = rect(g, "counter_plate", (0, 0, 77, 65), WHITE)
    clip(g, "counter_box", 1, [life(1, box, 1, 1)])


# ---------------------------------------------------------------------------
# End pipe S_40, closing panel S_54, tagline S_22

def symbols(elbow_end):
    g = "symbols"
    stream_defs = lin("w", 0, 0, 18, 0, [(0, "#9ecad4"), (0.45, "#a1d0da"), (1, "#9ecad4")])
    body = '<path d="M 4 0 H 14 C 14.5 12 16.5 25 17.6 36 H 0.4 C 1.5 25 3.5 12 4 0 Z" fill="url(#w)"/>\n'
    body += ('<path d="M 7 1 C 6.8 12 5.5 24 4.5 34 M 11 1 C 11.5 12 12.8 24 13.8 33" stroke="#a1d0da" '
             'stroke-width="1.2" fill="none" stroke-linecap="round"/>\n')
    for cx, cy, r in ((2, 37, 0.9), (9, 37.2, 0.8), (16, 36.9, 0.9)):
        body += '<circle cx="%s" cy="%s" r="%s" fill="#9ecad4"/>\n' % (num(cx), num(cy), num(r))
    stream = drawing(g, "water_stream", (0, 0, 18, 38), body, stream_defs)
    clip(g, "S_40", 2, [
        life(1, elbow_end, 1, 2, x=-13.35, y=-14.5, sx=0.774994),
        life(14, stream, 2, 2, x=-17.15, y=11.8, sy=1.12085),
        life(23, cid("btn_next"), 1, 2, name="botonsiguientenivel", tween=False, keys=[
            key(1, x=0, y=300, sx=1, sy=1, alpha=77),
            key(2, x=17.65, y=18.5, sx=1, sy=0.458328, alpha=256)]),
    ], sounds=[{"frame": 2, "sound": SND_PASSED}])

    plate = rect(g, "panel_plate", (-150, -125, 300, 250), WHITE, radius=12)
    won = text(g, "text_won", (-2, -2, 265.45, 103.3), FONT_GOTHIC, 40, DARK, "Has finalizado correctamente",
               bold=True, align="center", wrap=True)
    lost = text(g, "text_lost", (-2, -2, 265.45, 255.25), FONT_GOTHIC, 40, DARK,
                "Has perdido, solo tienes un minuto por nivel. Intentalo de nuevo.",
                bold=True, align="center", wrap=True)
    credits_dark = text(g, "credits_panel", (-2, -2, 240, 52.4), FONT_BALLOON, 15, "#000033", CREDITS,
                        align="center", wrap=True, links=CREDIT_LINKS)
    clip(g, "S_54", 2, [
        life(1, plate, 1, 2),
        life(2, won, 1, 1, x=-130, y=-54),
        life(3, credits_dark, 1, 1, x=-118, y=76.95),
        life(2, lost, 2, 2, x=-128.95, y=-125.9),
    ])

    # Tagline: laid out from (-101.25, -14.5); the field's box starts 2 px
    # before that point.
    tb = (-103.25, -16.5, 240, 34)
    tag = text(g, "tagline", tb, FONT_BALLOON, 25, "#a13258", TAGLINE)
    tag_glint = text(g, "tagline_glint", tb, FONT_BALLOON, 25, "#cccccc", TAGLINE)
    window = rect(g, "glint_window", (-6, -9.25, 12, 18.5), "#000000")
    clip(g, "S_22", 125, [
        life(1, tag, 1, 124, tween=True, keys=[key(1, x=0, y=0, alpha=0), key(75, alpha=256)]),
        life(1, tag, 125, 125, x=0, y=0),
        life(3, window, 100, 125, clip_depth=7, tween=True, keys=[
            key(100, x=-96.75, y=0, sx=0.4818, sy=1.1666, skew=40.6),
            key(125, x=94.25, y=-0.5, sx=1, sy=1, skew=0)]),
        life(5, tag_glint, 100, 125, x=0, y=0),
    ])


# ---------------------------------------------------------------------------
# Water clip agua

def catmull(points):
    """A closed smooth path through the points."""
    n = len(points)
    d = "M %s %s" % (num(points[0][0]), num(points[0][1]))
    for i in range(n):
        p0, p1, p2, p3 = points[i - 1], points[i], points[(i + 1) % n], points[(i + 2) % n]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        d += " C %s %s %s %s %s %s" % (num(c1[0]), num(c1[1]), num(c2[0]), num(c2[1]), num(p2[0]), num(p2[1]))
    return d + " Z"


def splash_drawing(g):
    cx, cy = 107.6, 96.1  # the stage's centre on the clip's last frame
    pts = []
    n = 48
    for i in range(n):
        a = 2 * math.pi * i / n
        r = 52 + 9 * math.sin(5 * a + 0.7) + 5 * math.sin(11 * a + 2.1) + 3 * math.cos(3 * a)
        r += (12, 5, 0, 0, 0, 5)[(i + 4) % 6]  # splashes reaching out
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    body = '<path d="%s" fill="#9ecad4"/>\n' % catmull(pts)
    inner = []
    for i in range(24):
        a = 2 * math.pi * i / 24
        r = 26 + 5 * math.sin(4 * a + 1.3)
        inner.append((cx - 8 + r * math.cos(a), cy - 10 + r * 0.8 * math.sin(a)))
    body += '<path d="%s" fill="#a1d0da"/>\n' % catmull(inner)
    drops = [(0.3, 84, 6), (0.95, 92, 4.5), (1.7, 80, 5.5), (2.3, 95, 3.5), (2.9, 86, 6.5),
             (3.5, 99, 4), (4.1, 83, 5), (4.7, 94, 3), (5.3, 88, 5.5), (5.9, 101, 3.5),
             (0.6, 104, 2.5), (2.6, 106, 2.5), (4.4, 105, 2.2)]
    for a, r, s in drops:
        body += '<circle cx="%s" cy="%s" r="%s" fill="#9ecad4"/>\n' % (
            num(cx + r * math.cos(a)), num(cy + r * math.sin(a)), num(s))
    return drawing(g, "splash", (0, 0, 226.05, 226.05), body)


def twip_steps(f0, f1, a, b):
    """Equal steps from a to b, one key a frame, positions cut to the
    player's 1/20-pixel grid towards zero."""
    keys = []
    for f in range(f0, f1 + 1):
        t = (f - f0) / (f1 - f0)
        v = {n: a[n] + (b[n] - a[n]) * t for n in a}
        k = {"f": f}
        for n in ("x", "y"):
            k[n] = math.trunc(round(v[n] * 20, 6)) / 20
        for n in ("sx", "sy"):
            k[n] = round(v[n], 6)
        k["alpha"] = int(math.floor(v["alpha"] + 0.5))
        keys.append(k)
    return keys


def water():
    g = "agua"
    shield = rect(g, "shield_plate", (0, 0, 405.85, 611.75), "#000000", radius=5)
    shield_btn = button(g, "shield", [record(shield, 1, ALL)])
    splash_btn = button(g, "splash_button", [record(splash_drawing(g), 1, ALL)])
    clip(g, "agua", 13, [
        life(1, shield_btn, 1, 13, keys=twip_steps(
            1, 13, dict(x=-8.05, y=-12.1, sx=0.039642, sy=0.039444, alpha=0),
            dict(x=-160, y=-240, sx=0.788467, sy=0.784637, alpha=0))),
        life(3, splash_btn, 1, 13, keys=twip_steps(
            1, 13, dict(x=-12.1, y=-13.5, sx=0.106873, sy=0.118698, alpha=256),
            dict(x=-265.7, y=-331.5, sx=2.46994, sy=3.44838, alpha=207))),
        life(5, cid("btn_retry"), 1, 13, name="intentardenuevo", keys=twip_steps(
            1, 13, dict(x=0, y=0.65, sx=0.063828, sy=0.199997, alpha=256),
            dict(x=0, y=0, sx=1, sy=1, alpha=256))),
    ], sounds=[{"frame": 1, "sound": SND_WATER, "out": 204020}])


# ---------------------------------------------------------------------------
# Intro artwork: ten block letters, green pipe segments, loops

WORD = "QUELMORIA!"
LETTER_PATHS = {
    "Q": ("M 0 -11 A 6.5 11 0 1 0 0.01 -11 Z", "M 1.5 5 L 7.5 12.5"),
    "U": ("M -6.5 -11 V 4.5 A 6.5 6.5 0 0 0 6.5 4.5 V -11",),
    "E": ("M 6.5 -11 H -6 V 11 H 6.5", "M -6 0 H 4"),
    "L": ("M -6 -11 V 11 H 6.5",),
    "M": ("M -7 11 V -11 L 0 3 L 7 -11 V 11",),
    "O": ("M 0 -11 A 6.5 11 0 1 0 0.01 -11 Z",),
    "R": ("M -6 11 V -11 H 0.5 A 5.5 5.5 0 0 1 0.5 0 H -6", "M 0 0 L 6.5 11"),
    "I": ("M 0 -11 V 11", "M -5 -11 H 5", "M -5 11 H 5"),
    "A": ("M -7 11 L 0 -11 L 7 11", "M -4 4 H 4"),
    "!": ("M 0 -11 V 3.5", "M 0 10.4 V 10.6"),
}


def letters():
    g = "intro"
    ids = []
    for i, ch in enumerate(WORD):
        defs = lin("face", 0, -11, 0, 11, [(0, "#7fd0ff"), (0.45, "#2b8fe0"), (1, "#0f4f9a")])
        paths = " ".join(LETTER_PATHS[ch])
        common = 'd="%s" fill="none" stroke-linecap="round" stroke-linejoin="round"' % paths
        body = '<path %s stroke="#0a2f5c" stroke-width="8.2"/>\n' % common
        body += '<path %s stroke="url(#face)" stroke-width="5"/>\n' % common
        body += ('<path %s stroke="#ffffff" stroke-opacity="0.45" stroke-width="1.2" '
                 'transform="translate(-0.9 -0.9)"/>\n' % common)
        d = drawing(g, "letter_%02d" % i, (-12, -16, 24, 32), body, defs)
        ids.append(clip(g, "letter_clip_%02d" % i, 1, [life(1, d, 1, 1)]))
    return ids


PIPE_GREEN = [(0, "#1d5e2a"), (0.3, "#5cc46a"), (0.5, "#8fe09a"), (0.75, "#3a9c4a"), (1, "#1d5e2a")]


def green_pipe(g, name, length, horizontal, water):
    """A green pipe segment, centred; `water` is the filled share (0..1)."""
    half = length / 2
    if horizontal:
        bounds = (-half, -7, length, 14)
        defs = lin("p", 0, -5, 0, 5, PIPE_GREEN) + lin("f", 0, -7, 0, 7, PIPE_GREEN)
        body = r_el(-half, -5, length, 10, "url(#p)")
        if water > 0:
            body += r_el(-half + 3, -2.2, (length - 6) * water, 4.4, "#4fb3e8", rx=2.2)
            body += r_el(-half + 3, -1.6, (length - 6) * water, 1.2, "#bfe6fb", rx=0.6)
        body += '<path d="M %s -4.7 H %s M %s 4.7 H %s" stroke="#1d5e2a" stroke-width="0.6"/>\n' % (
            num(-half), num(half), num(-half), num(half))
        for x in (-half, half - 4):
            body += r_el(x + 0.3, -6.7, 3.4, 13.4, "url(#f)", rx=0.8, stroke="#1d5e2a", sw=0.6)
    else:
        bounds = (-7, -half, 14, length)
        defs = lin("p", -5, 0, 5, 0, PIPE_GREEN) + lin("f", -7, 0, 7, 0, PIPE_GREEN)
        body = r_el(-5, -half, 10, length, "url(#p)")
        if water > 0:
            body += r_el(-2.2, -half + 3, 4.4, (length - 6) * water, "#4fb3e8", rx=2.2)
            body += r_el(-1.6, -half + 3, 1.2, (length - 6) * water, "#bfe6fb", rx=0.6)
        body += '<path d="M -4.7 %s V %s M 4.7 %s V %s" stroke="#1d5e2a" stroke-width="0.6"/>\n' % (
            num(-half), num(half), num(-half), num(half))
        for y in (-half, half - 4):
            body += r_el(-6.7, y + 0.3, 13.4, 3.4, "url(#f)", rx=0.8, stroke="#1d5e2a", sw=0.6)
    return drawing(g, name, bounds, body, defs)


PIPE_LONG, PIPE_SHORT = 220, 50


def pipes():
    g = "intro"
    seg = {}
    for kind, length, horiz in (("h", PIPE_LONG, True), ("v", PIPE_SHORT, False)):
        seg[kind] = [green_pipe(g, "pipe_%s_%d" % (kind, k), length, horiz, k / 3) for k in range(4)]
    # Each loop fills its pipe with water in three steps, then empties it.
    loops = {}
    for name, kind, flip in (("top", "h", (1, 1)), ("bottom", "h", (-1, 1)),
                             ("left", "v", (1, 1)), ("right", "v", (1, -1))):
        d = seg[kind]
        sx, sy = flip
        spans = [(1, 24, d[0]), (25, 49, d[1]), (50, 74, d[2]), (75, 99, d[3]), (100, 100, d[0])]
        loops[name] = clip(g, "pipe_loop_" + name, 100,
                           [life(1, ch, a, b, x=0, y=0, sx=sx, sy=sy) for a, b, ch in spans])
    return seg, loops


# ---------------------------------------------------------------------------
# Main timeline

CX, CY = 160.0, 180.0     # the logo's centre before it grows
GROW = 1.286
LETTER_PITCH = 22


def grow(f):
    if f <= 100:
        return 1.0
    if f >= 138:
        return GROW
    return 1 + (GROW - 1) * (f - 100) / 38


def at(lx, ly, f):
    s = grow(f)
    return CX + lx * s, CY + ly * s, s


def fade_out(f_alpha_keys):
    return f_alpha_keys + [key(270, alpha=256), key(300, alpha=0)]


def main_timeline(letter_ids, seg, loops):
    lives = []
    # Frame 1: the preloader.
    lives.append(life(1, cid("spinner"), 1, 1, x=282.95, y=440.95))
    # Intro backdrop.
    lives.append(life(2, cid("backdrop"), 2, 300, tween=True,
                      keys=fade_out([key(2, x=160, y=239.95, alpha=256)])))
    # Letters: (start, end, from x, from y, turn)
    flights = [(2, 16, -40, 180, -90), (4, 18, None, -40, 60), (7, 21, None, 520, -60), (10, 24, 360, 180, 90),
               (39, 53, None, -40, 45), (41, 55, None, 520, -45), (43, 57, None, -40, 45),
               (45, 59, None, 520, -45), (47, 61, 360, -40, 90), (49, 63, 360, 520, -90)]
    for i, (s, e, fx, fy, turn) in enumerate(flights):
        lx = -LETTER_PITCH * 4.5 + LETTER_PITCH * i
        x, y, _ = at(lx, 0, e)
        keys = [key(s, x=x if fx is None else fx, y=fy, sx=1.0, sy=1.0, rot=turn, alpha=256, ease=2.5),
                key(e, x=x, y=y, rot=0)]
        x1, y1, g1 = at(lx, 0, 138)
        keys += [key(100, x=x, y=y), key(138, x=x1, y=y1, sx=g1, sy=g1)]
        lives.append(life(3 + i, letter_ids[i], s, 300, tween=True, keys=fade_out(keys)))
    # Pipe segments: above and below the row from 76, left and right from 114.
    for depth, ly, start_y in ((13, -24, -20), (14, 24, 500)):
        x0, y0, _ = at(0, ly, 99)
        x1, y1, g1 = at(0, ly, 138)
        lives.append(life(depth, seg["h"][0], 76, 137, tween=True, keys=[
            key(76, x=x0, y=start_y, sx=1.0, sy=1.0, ease=2),
            key(99, y=y0), key(100, y=y0), key(138, x=x1, y=y1, sx=g1, sy=g1)]))
    for depth, lx, start_x in ((15, -117, -30), (16, 117, 350)):
        keys = []
        for f in range(114, 138):
            t = (f - 114) / 23
            p = 1 - (1 - t) ** 2
            x, y, s = at(lx, 0, f)
            keys.append(key(f, x=start_x + (x - start_x) * p, y=y, sx=s, sy=s))
        lives.append(life(depth, seg["v"][0], 114, 137, keys=keys))
    # From 138 the loops take over.
    for depth, name, lx, ly in ((13, "top", 0, -24), (14, "bottom", 0, 24), (15, "left", -117, 0),
                                (16, "right", 117, 0)):
        x, y, s = at(lx, ly, 138)
        lives.append(life(depth, loops[name], 138, 300, tween=True,
                          keys=fade_out([key(138, x=x, y=y, sx=s, sy=s, alpha=256)])))
    lives.append(life(17, cid("S_22"), 138, 300, tween=True,
                      keys=fade_out([key(138, x=160, y=264.7, alpha=256)])))

    # Crossfade in: background and board backing, kept to the last frame.
    lives.append(life(30, cid("wall_button"), 270, 302, tween=True, keys=[
        key(270, x=0, y=0, sx=0.3501, sy=0.3501, alpha=0), key(301, alpha=256)]))
    lives.append(life(31, cid("board_backing"), 270, 302, tween=True, keys=[
        key(270, x=135, y=244, alpha=0), key(301, alpha=256)]))

    # Frame 300: title screen.
    t300 = 300
    lives += [
        life(32, cid("drop_clip"), t300, t300, x=267.25, y=71.6, alpha=128),
        life(33, cid("btn_play"), t300, t300, name="empezarjuego", x=89.5, y=333.95),
        life(34, cid("instructions"), t300, t300, x=42, y=119.9),
        life(35, cid("title_small"), t300, t300, x=42, y=59.9),
        life(36, cid("valve_deco_title"), t300, t300, x=253.5, y=66, sx=1.0363, sy=0.8658),
        life(37, cid("S_40"), t300, t300, name="tuberiafin", x=17.6, y=425.5),
        life(38, cid("credits_title"), t300, t300, x=16.5, y=403.55),
    ]
    # Frame 301: game screen. Frames 301 and 302 each place their own named
    # objects; the boxes stay across both.
    g = 301
    lives += [
        life(40, cid("clip_restart_level"), g, g, name="reiniciar", x=143, y=441),
        life(41, cid("clip_restart_game"), g, g, name="empezar", x=37.05, y=444),
        life(42, cid("counter_box"), 301, 302, x=239.4, y=121.6),
        life(43, cid("caja_nivel"), g, g, name="caja_nivel", x=256.95, y=157.25),
        life(44, cid("counter_box"), 301, 302, x=239.4, y=201.05),
        life(45, cid("caja_tiempo"), g, g, name="caja_tiempo", x=253.95, y=237.25),
        life(46, cid("label_seg"), g, g, x=247.2, y=208.25),
        life(47, cid("label_nivel"), g, g, x=247.2, y=128.25),
        life(48, cid("S_40"), g, g, name="tuberiafin", x=17.6, y=425.5),
        life(49, cid("title_large"), g, g, x=55, y=10.15),
        life(50, cid("valve"), g, g, name="comprobar", x=235, y=60),
    ]
    c = 302
    lives += [
        life(40, cid("clip_new_game"), c, c, name="nuevo", x=34.9, y=444, sx=1.656),
        life(43, cid("caja_nivel"), c, c, name="caja_nivel", x=256.95, y=157.25),
        life(45, cid("caja_tiempo"), c, c, name="caja_tiempo", x=253.95, y=237.25),
        life(46, cid("label_seg"), c, c, x=247.2, y=208.25),
        life(47, cid("label_nivel"), c, c, x=247.2, y=128.25),
        life(48, cid("valve_deco_end"), c, c, x=253.5, y=66, sx=1.0363, sy=0.8658),
        life(49, cid("title_large"), c, c, x=55, y=10.15),
        life(51, cid("end_elbow"), c, c, x=4.25, y=411, sx=0.775),
        life(52, cid("btn_next"), c, c, name="botonsiguientenivel", x=17.6, y=725.5, alpha=77),
        life(53, cid("S_54"), c, c, name="panelfinal", x=135, y=245.05, sx=0.611771, sy=1.08609),
    ]
    return {"id": 0, "symbol": "main", "type": "clip", "frames": 302, "labels": {"transicion": 270},
            "sounds": [{"frame": 6, "sound": SND_INTRO1}, {"frame": 77, "sound": SND_INTRO2}],
            "lives": lives}


def screens():
    g = "screens"
    bitmap(g, "spinner_picture", PIC_SPINNER, (-32, -32, 64, 64))
    clip(g, "spinner", 25, [life(1, cid("spinner_picture"), 1, 25, keys=[
        key(k, x=0, y=0, rot=15 * (k - 1) if k < 25 else 0) for k in range(1, 26)])])
    bitmap(g, "backdrop", PIC_BACKDROP, (-160, -239.975, 320, 479.95))
    wall = bitmap(g, "wall_picture", PIC_WALL, (0, 0, 914, 1371))
    button(g, "wall_button", [record(wall, 1, ALL)])
    bitmap(g, "board_backing", PIC_BOARD, (-100, -200, 200, 400))

    # Falling drop: grows under the valve, then falls in ever smaller steps.
    defs = (rad("drop", -3, 30, 15, [(0, "#9bcbde"), (0.35, "#73c1e2"), (0.75, "#00a6e1"), (1, "#0080c3")],
                fx=-5, fy=26))
    body = ('<path d="M 0 0.5 C 4 10 14 20 14 32 A 14 14 0 0 1 -14 32 C -14 20 -4 10 0 0.5 Z" '
            'fill="url(#drop)" stroke="#007bbd" stroke-width="0.8"/>\n')
    body += '<ellipse cx="-6" cy="30" rx="3" ry="6" fill="#9bcbde" transform="rotate(15 -6 30)"/>\n'
    body += '<circle cx="-3.5" cy="39" r="1.6" fill="#9bcbde"/>\n'
    drop = drawing(g, "drop_drawing", (-14.5, 0, 29, 47), body, defs)
    drop_btn = button(g, "drop_button", [record(drop, 1, ALL)])
    clip(g, "drop_clip", 40, [
        life(1, drop_btn, 1, 40, tween=True, keys=[
            key(1, x=0, y=0, sx=0.0638, sy=0.0638, alpha=128),
            key(15, sx=0.4139, sy=0.4237, alpha=129),
            key(16, y=35.45, ease=1.6),
            key(40, y=388.7, alpha=131)]),
    ], sounds=[{"frame": 25, "sound": SND_DROP, "out": 32100,
                "envelope": [[0, 0, 32768], [5200, 248, 32768], [7400, 0, 32768], [22000, 0, 32768],
                             [22000, 32272, 32768]]}])

    text(g, "instructions", (-2, -2, 190, 173.45), FONT_GOTHIC, 14, WHITE, INSTRUCTIONS,
         align="justify", wrap=True)
    text(g, "title_small", (-2, -2, 190, 28.3), FONT_GOTHIC, 20, WHITE, "QUELMORIA",
         align="center", wrap=True)
    text(g, "title_large", (-2, -2, 169.05, 35.85), FONT_GOTHIC, 24, WHITE, "QUELMORIA",
         bold=True, align="center")
    text(g, "credits_title", (-2, -2, 240, 52.4), FONT_BALLOON, 15, WHITE, CREDITS,
         align="center", wrap=True, links=CREDIT_LINKS)
    text(g, "label_nivel", (-2, -2, 65.95, 28.3), FONT_GOTHIC, 20, DARK, "Nivel",
         bold=True, align="center")
    text(g, "label_seg", (-2, -2, 61, 28.3), FONT_GOTHIC, 20, DARK, "Seg",
         bold=True, align="center")
    text(g, "caja_nivel", (-2, -2, 47, 28.3), FONT_BLACK, 20, DARK, "", align="center")
    text(g, "caja_tiempo", (-2, -2, 51, 28.3), FONT_BLACK, 20, DARK, "", align="center")


def end_elbow():
    g = "symbols"
    defs = (lin("eh", 0, 4, 0, 14, [(0, "#d7d9dc"), (0.35, "#f7f6f8"), (0.7, "#e7e3e6"), (1, "#d7d9dc")])
            + lin("ev", 0.3, 0, 13.2, 0, [(0, "#d7d9dc"), (0.35, "#f7f6f8"), (0.7, "#e7e3e6"), (1, "#d7d9dc")])
            + lin("ef", 0, 0, 0, 18, [(0, "#8ca29a"), (0.4, "#eaefee"), (1, "#8ca29a")]))
    body = r_el(14, 4, 26, 10, "url(#eh)")
    body += r_el(0.3, 16, 12.9, 13, "url(#ev)")
    body += '<path d="M 14 4 Q 0.3 4 0.3 16 H 13.2 Q 13.2 14 14 14 Z" fill="#e7e3e6"/>\n'
    body += ('<path d="M 40 4.3 H 14 Q 0.6 4.3 0.6 16 V 29 M 40 13.7 H 14.2 Q 12.9 13.7 12.9 16.5 V 29" '
             'stroke="#d7d9dc" stroke-width="0.6" fill="none"/>\n')
    body += '<path d="M 35 6.5 H 15 Q 4.5 6.5 3.5 16" stroke="#f7f6f8" stroke-width="1.4" fill="none"/>\n'
    body += r_el(36, 0.6, 3.8, 16.8, "url(#ef)", rx=0.8, stroke="#596f66", sw=0.5)
    body += r_el(0, 24.5, 13.6, 4.4, "#8ca29a", rx=0.8, stroke="#596f66", sw=0.5)
    body += '<ellipse cx="6.75" cy="27.6" rx="5" ry="1.1" fill="#354a41"/>\n'
    return drawing(g, "end_elbow", (0, 0, 40, 29), body, defs)


# ---------------------------------------------------------------------------

def header():
    return {
        "stage": {"width": 320, "height": 480, "fps": 24, "background": "#ffffff"},
        # Stand-ins for the faces the movie asks for: Bell Gothic Std Bold,
        # Bell Gothic Std Black and Balloon Bd BT Bold.
        "fonts": [
            {"id": FONT_GOTHIC, "file": "fonts/gothic-bold.ttf", "family": "Liberation Sans Narrow"},
            {"id": FONT_BLACK, "file": "fonts/gothic-black.ttf", "family": "Roboto Condensed"},
            {"id": FONT_BALLOON, "file": "fonts/balloon.otf", "family": "Comic Neue"},
        ],
        "pictures": [
            {"id": PIC_SPINNER, "file": "pictures/p31.png"},
            {"id": PIC_BACKDROP, "file": "pictures/p34.jpg"},
            {"id": PIC_WALL, "file": "pictures/p86.jpg"},
            {"id": PIC_BOARD, "file": "pictures/p89.jpg"},
        ],
        "sounds": [
            {"id": SND_INTRO1, "file": "sounds/s69.wav"},
            {"id": SND_INTRO2, "file": "sounds/s72.wav"},
            {"id": SND_DROP, "file": "sounds/s94.wav"},
            {"id": SND_PASSED, "file": "sounds/s119.wav"},
            {"id": SND_WATER, "file": "sounds/s29.wav"},
        ],
        "bindings": [
            {"frame": 1, "char": 30, "class": "agua"},
            {"frame": 1, "char": 17, "class": "codo"},
            {"frame": 1, "char": 9, "class": "recta"},
            {"frame": 1, "char": 0, "class": "quelmoria_fla.MainTimeline"},
            {"frame": 138, "char": 84, "class": "quelmoria_fla.S_22"},
            {"frame": 300, "char": 120, "class": "quelmoria_fla.S_40"},
            {"frame": 300, "char": 106, "class": "quelmoria_fla.rectacopia_34"},
            {"frame": 302, "char": 164, "class": "quelmoria_fla.S_54"},
        ],
    }


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(data)


def generate(assets):
    elbow = pieces()
    valves(elbow)
    buttons()
    screens()
    symbols(end_elbow())
    water()
    letter_ids = letters()
    seg, loops = pipes()
    GROUPS.setdefault("main", []).append(main_timeline(letter_ids, seg, loops))

    movie_dir = os.path.join(assets, "movie")
    os.makedirs(movie_dir, exist_ok=True)
    for old in os.listdir(movie_dir):
        if old.endswith(".json"):
            os.remove(os.path.join(movie_dir, old))
    write(os.path.join(movie_dir, "00_header.json"), json.dumps(header(), indent=1, ensure_ascii=False) + "\n")
    order = ["pieces", "valves", "buttons", "screens", "symbols", "agua", "intro", "main"]
    for i, g in enumerate(order):
        data = {"characters": sorted(GROUPS[g], key=lambda c: c["id"])}
        write(os.path.join(movie_dir, "%02d_%s.json" % (10 + 10 * i, g)),
              json.dumps(data, indent=1, ensure_ascii=False) + "\n")
    draw_dir = os.path.join(assets, "drawings")
    os.makedirs(draw_dir, exist_ok=True)
    for old in os.listdir(draw_dir):
        if old.endswith(".svg"):
            os.remove(os.path.join(draw_dir, old))
    for name, svg in sorted(DRAWINGS.items()):
        write(os.path.join(draw_dir, name + ".svg"), svg)
    used = sorted(set(_ids.values()) | RESERVED)
    return "characters: %d, highest id %d, drawings %d" % (
        sum(len(v) for v in GROUPS.values()), max(used), len(DRAWINGS))


def check():
    """The committed files against a fresh run; 0 when they are the same."""
    with tempfile.TemporaryDirectory(prefix="make_movie-") as scratch:
        generate(scratch)
        faults = []
        for sub, ext in (("movie", ".json"), ("drawings", ".svg")):
            fresh_dir, kept_dir = os.path.join(scratch, sub), os.path.join(ASSETS, sub)
            fresh = {f for f in os.listdir(fresh_dir) if f.endswith(ext)}
            kept = {f for f in os.listdir(kept_dir) if f.endswith(ext)} if os.path.isdir(kept_dir) else set()
            for f in sorted(fresh | kept):
                rel = "assets/%s/%s" % (sub, f)
                if f not in kept:
                    faults.append(rel + ": missing; the script writes it")
                elif f not in fresh:
                    faults.append(rel + ": the script does not write it")
                elif not filecmp.cmp(os.path.join(fresh_dir, f), os.path.join(kept_dir, f), shallow=False):
                    faults.append(rel + ": differs from what the script writes")
    for f in faults:
        print("make_movie.py: " + f, file=sys.stderr)
    if faults:
        print("make_movie.py: run python3 tools/movie/make_movie.py and commit its output", file=sys.stderr)
    return 1 if faults else 0


def main(argv):
    if argv == ["--check"]:
        return check()
    if argv:
        print("usage: make_movie.py [--check]", file=sys.stderr)
        return 2
    print(generate(ASSETS))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
