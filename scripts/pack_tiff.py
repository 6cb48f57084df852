#!/usr/bin/env python3
"""Writes 8-bit RGBA pixels (straight alpha, rows top first) as the smallest deflate TIFF we know
how to make: one strip, with or without horizontal differencing, whichever packs smaller, the
strip compressed by zopfli (a deflate stream any inflater reads, a tenth smaller than zlib's
best), no metadata. The page downloads these before its first frame.

    pack_tiff.py WIDTH HEIGHT RGBA-FILE OUT.tif
"""
import os
import struct
import subprocess
import sys
import tempfile


def differenced(pixels, width, height):
    """TIFF predictor 2: each byte minus the same channel's byte of the pixel to its left."""
    out = bytearray(pixels)
    stride = width * 4
    for y in range(height):
        row = y * stride
        for x in range(stride - 1, 3, -1):
            out[row + x] = (pixels[row + x] - pixels[row + x - 4]) & 0xFF
    return bytes(out)


def zopfli(data):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "strip")
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run(["zopfli", "--zlib", "--i50", path], check=True)
        with open(path + ".zlib", "rb") as f:
            return f.read()


def tiff(width, height, predictor, strip):
    # Little-endian TIFF: header, the strip, the four bits-per-sample values, then the directory.
    entries = []
    bits_at = 8 + len(strip)
    bits_at += bits_at & 1
    ifd_at = bits_at + 8

    def entry(tag, kind, count, value):
        entries.append((tag, kind, count, value))

    SHORT, LONG = 3, 4
    entry(256, LONG, 1, width)              # ImageWidth
    entry(257, LONG, 1, height)             # ImageLength
    entry(258, SHORT, 4, bits_at)           # BitsPerSample 8, 8, 8, 8 (stored apart)
    entry(259, SHORT, 1, 8)                 # Compression: deflate
    entry(262, SHORT, 1, 2)                 # PhotometricInterpretation: RGB
    entry(273, LONG, 1, 8)                  # StripOffsets
    entry(277, SHORT, 1, 4)                 # SamplesPerPixel
    entry(278, LONG, 1, height)             # RowsPerStrip: one strip
    entry(279, LONG, 1, len(strip))         # StripByteCounts
    entry(284, SHORT, 1, 1)                 # PlanarConfiguration: contiguous
    entry(317, SHORT, 1, predictor)         # Predictor
    entry(338, SHORT, 1, 2)                 # ExtraSamples: unassociated alpha
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_at))
    out += strip
    if len(out) & 1:
        out += b"\x00"
    out += struct.pack("<4H", 8, 8, 8, 8)
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        packed = struct.pack("<H", value) + b"\x00\x00" if kind == SHORT and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += struct.pack("<I", 0)
    return bytes(out)


def main():
    width, height, source, target = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    with open(source, "rb") as f:
        pixels = f.read()
    if len(pixels) != width * height * 4:
        sys.exit("pack_tiff.py: %s holds %d bytes, not %d x %d RGBA pixels" % (source, len(pixels), width, height))
    best = min((tiff(width, height, p, zopfli(data)) for p, data in
                ((1, pixels), (2, differenced(pixels, width, height)))), key=len)
    with open(target, "wb") as f:
        f.write(best)


if __name__ == "__main__":
    main()
