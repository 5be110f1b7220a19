#!/usr/bin/env python3
"""Draws the program icon and writes the five bundle icons into native/config/icons/.

One source: the brand accent (#00B4D8) with a white "V" of two block strokes, drawn at each size with
4x4 supersampling. Output: 32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.icns, icon.ico."""
import pathlib, struct, zlib

ACCENT = (0x00, 0xB4, 0xD8)
HERE = pathlib.Path(__file__).resolve().parent / "icons"


def coverage(x: float, y: float, size: int) -> bool:
    u, v = x / size, y / size
    if not (0.22 <= v <= 0.80):
        return False
    t = (v - 0.22) / 0.58
    left, right = 0.22 + t * 0.25, 0.78 - t * 0.25
    w = 0.125
    return left - w / 2 <= u <= left + w / 2 or right - w / 2 <= u <= right + w / 2


def draw(size: int) -> bytes:
    rows = []
    s = 4
    for y in range(size):
        row = bytearray()
        for x in range(size):
            hits = sum(coverage(x + (i + 0.5) / s, y + (j + 0.5) / s, size) for i in range(s) for j in range(s))
            a = hits / (s * s)
            row += bytes(round(c * (1 - a) + 255 * a) for c in ACCENT) + b"\xff"
        rows.append(bytes(row))
    return b"".join(rows)


def png(size: int) -> bytes:
    raw = draw(size)
    stride = size * 4
    data = b"".join(b"\x00" + raw[y * stride:(y + 1) * stride] for y in range(size))

    def chunk(tag: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


def ico(images: dict) -> bytes:
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images.items():
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + entries + blobs


def icns(images: dict) -> bytes:
    kinds = {32: b"ic11", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(kinds[s] + struct.pack(">I", 8 + len(d)) + d for s, d in images.items())
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


if __name__ == "__main__":
    HERE.mkdir(exist_ok=True)
    p32, p128, p256 = png(32), png(128), png(256)
    (HERE / "32x32.png").write_bytes(p32)
    (HERE / "128x128.png").write_bytes(p128)
    (HERE / "128x128@2x.png").write_bytes(p256)
    (HERE / "icon.ico").write_bytes(ico({16: png(16), 32: p32, 48: png(48), 256: p256}))
    (HERE / "icon.icns").write_bytes(icns({32: p32, 128: p128, 256: p256}))
    print("wrote", ", ".join(sorted(p.name for p in HERE.iterdir())))
