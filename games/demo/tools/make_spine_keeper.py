#!/usr/bin/env python3
"""Writes the keeper, the demo's Spine character: its skeleton JSON, its text atlas and the atlas page.

The rig (y up, origin between the feet): a coat on the body bone, a head, two sleeves with hands, and a
scarf mesh weighted between body and head. Animations: "idle" (breathing, a slow nod) and "wave" (the
right arm lifts and the forearm waves). Output: data/harbor/spine_keeper/ — run from games/demo.
"""
import json
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "harbor", "spine_keeper")
PAGE_W, PAGE_H = 64, 64

# region name -> (x, y, width, height) on the page
REGIONS = {
    "coat": (0, 0, 24, 40),
    "head": (24, 0, 20, 20),
    "sleeve": (44, 0, 8, 20),
    "hand": (52, 0, 10, 10),
    "scarf": (24, 24, 16, 8),
    "boot": (0, 44, 12, 8),
}


def page_pixels():
    px = [[(0, 0, 0, 0)] * PAGE_W for _ in range(PAGE_H)]

    def fill(region, colour, test=lambda u, v: True):
        x0, y0, w, h = REGIONS[region]
        for y in range(h):
            for x in range(w):
                u, v = (x + 0.5) / w, (y + 0.5) / h
                if test(u, v):
                    px[y0 + y][x0 + x] = colour(u, v) if callable(colour) else colour

    fill("coat", lambda u, v: (30, 50, 110, 255) if abs(u - 0.5) > 0.04 else (20, 30, 70, 255))
    fill("coat", (230, 200, 80, 255), lambda u, v: abs(u - 0.58) < 0.05 and int(v * 8) % 2 == 1 and v < 0.8)
    fill("head", (240, 200, 160, 255), lambda u, v: (u - 0.5) ** 2 + (v - 0.55) ** 2 < 0.2)
    fill("head", (70, 60, 50, 255), lambda u, v: (u - 0.5) ** 2 + (v - 0.15) ** 2 < 0.08 and v < 0.35)
    fill("head", (20, 20, 30, 255), lambda u, v: ((u - 0.35) ** 2 + (v - 0.5) ** 2 < 0.004) or ((u - 0.65) ** 2 + (v - 0.5) ** 2 < 0.004))
    fill("sleeve", (35, 58, 125, 255))
    fill("hand", (240, 200, 160, 255), lambda u, v: (u - 0.5) ** 2 + (v - 0.5) ** 2 < 0.22)
    fill("scarf", lambda u, v: (200, 40, 40, 255) if int(u * 6) % 2 else (240, 240, 240, 255))
    fill("boot", (50, 35, 25, 255))
    return px


def write_png(path, pixels):
    raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", PAGE_W, PAGE_H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def atlas_text():
    lines = ["", "page.png", f"size: {PAGE_W},{PAGE_H}", "format: RGBA8888", "filter: Linear,Linear", "repeat: none"]
    for name, (x, y, w, h) in REGIONS.items():
        lines += [name, "  rotate: false", f"  xy: {x}, {y}", f"  size: {w}, {h}", f"  orig: {w}, {h}",
                  "  offset: 0, 0", "  index: -1"]
    return "\n".join(lines) + "\n"


def skeleton():
    bones = [
        {"name": "root"},
        {"name": "body", "parent": "root", "y": 14},
        {"name": "head", "parent": "body", "y": 88},
        {"name": "arm_l", "parent": "body", "x": -22, "y": 70, "rotation": -100, "length": 34},
        {"name": "arm_r", "parent": "body", "x": 22, "y": 70, "rotation": -80, "length": 34},
        {"name": "forearm_r", "parent": "arm_r", "x": 34, "length": 12},
        {"name": "foot_l", "parent": "root", "x": -12, "y": 6},
        {"name": "foot_r", "parent": "root", "x": 12, "y": 6},
    ]
    slots = [
        {"name": "foot_l", "bone": "foot_l", "attachment": "boot"},
        {"name": "foot_r", "bone": "foot_r", "attachment": "boot"},
        {"name": "arm_l", "bone": "arm_l", "attachment": "sleeve"},
        {"name": "coat", "bone": "body", "attachment": "coat"},
        {"name": "scarf", "bone": "body", "attachment": "scarf"},
        {"name": "head", "bone": "head", "attachment": "head"},
        {"name": "arm_r", "bone": "arm_r", "attachment": "sleeve"},
        {"name": "hand_r", "bone": "forearm_r", "attachment": "hand"},
    ]
    # The scarf: a 4-vertex strip whose top follows the head and whose bottom stays with the body.
    body, head = 1, 2
    scarf_vertices = [
        2, body, -20, 76, 0.6, head, -20, -12, 0.4,
        2, body, 20, 76, 0.6, head, 20, -12, 0.4,
        1, body, 20, 62, 1,
        1, body, -20, 62, 1,
    ]
    attachments = {
        "foot_l": {"boot": {"width": 24, "height": 14}},
        "foot_r": {"boot": {"width": 24, "height": 14}},
        "arm_l": {"sleeve": {"x": 17, "rotation": -90, "width": 14, "height": 36}},
        "coat": {"coat": {"y": 42, "width": 52, "height": 84}},
        "scarf": {"scarf": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1, 0, 1], "triangles": [0, 1, 2, 0, 2, 3],
                            "vertices": scarf_vertices, "hull": 4}},
        "head": {"head": {"y": 18, "width": 40, "height": 40}},
        "arm_r": {"sleeve": {"x": 17, "rotation": -90, "width": 14, "height": 36}},
        "hand_r": {"hand": {"x": 4, "width": 16, "height": 16}},
    }
    ease = {"curve": 0.25, "c2": 0, "c3": 0.75, "c4": 1}
    idle = {
        "bones": {
            "body": {"scale": [dict(time=0, x=1, y=1, **ease), dict(time=1, x=1.02, y=1.04, **ease), {"time": 2, "x": 1, "y": 1}]},
            "head": {"rotate": [dict(time=0, angle=0, **ease), dict(time=1, angle=-4, **ease), {"time": 2, "angle": 0}]},
            "arm_r": {"rotate": [dict(time=0, angle=0, **ease), dict(time=1, angle=3, **ease), {"time": 2, "angle": 0}]},
        }
    }
    wave = {
        "bones": {
            "arm_r": {"rotate": [dict(time=0, angle=0, **ease), dict(time=0.3, angle=150), dict(time=1.5, angle=150, **ease), {"time": 1.8, "angle": 0}]},
            "forearm_r": {"rotate": [{"time": 0.3, "angle": 0}, {"time": 0.6, "angle": 30}, {"time": 0.9, "angle": -20},
                                     {"time": 1.2, "angle": 30}, {"time": 1.5, "angle": 0}]},
            "head": {"rotate": [dict(time=0, angle=0, **ease), dict(time=0.3, angle=6), dict(time=1.5, angle=6, **ease), {"time": 1.8, "angle": 0}]},
        },
        "slots": {"scarf": {"color": [{"time": 0, "color": "ffffffff"}, {"time": 0.9, "color": "ffd0d0ff"}, {"time": 1.8, "color": "ffffffff"}]}},
    }
    return {
        "skeleton": {"spine": "3.8.99", "x": -30, "y": 0, "width": 60, "height": 150},
        "bones": bones,
        "slots": slots,
        "skins": [{"name": "default", "attachments": attachments}],
        "animations": {"idle": idle, "wave": wave},
    }


def main():
    os.makedirs(OUT, exist_ok=True)
    write_png(os.path.join(OUT, "page.png"), page_pixels())
    with open(os.path.join(OUT, "_spine_keeper.atlas"), "w") as f:
        f.write(atlas_text())
    with open(os.path.join(OUT, "_spine_keeper.json"), "w") as f:
        json.dump(skeleton(), f, indent=1)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
