#!/usr/bin/env python3
"""Rewrites a movie whose 'moov' follows its 'mdat' into the forms the web flatteners wrote:
   rewrite_seed.py IN OUT [--co64] [--large-mdat] [--compress]
--co64: 64-bit chunk offsets; --large-mdat: the media data atom with a 64-bit size (its samples
move 8 bytes on); --compress: the movie header as a zlib 'cmov'."""
import struct
import sys
import zlib

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}


def atoms(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack(">Q", data[at + 8:at + 16])[0], 16
        elif size == 0:
            size = len(data) - at
        yield kind, data[at + header:at + size]
        at += size


def atom(kind, payload):
    return struct.pack(">I4s", len(payload) + 8, kind) + payload


def rewrite(kind, payload, shift, co64):
    if kind in CONTAINERS:
        return atom(kind, b"".join(rewrite(k, p, shift, co64) for k, p in atoms(payload)))
    if kind == b"stco":
        count = struct.unpack(">I", payload[4:8])[0]
        offsets = [o + shift for o in struct.unpack(">%dI" % count, payload[8:8 + 4 * count])]
        if co64:
            return atom(b"co64", payload[:8] + struct.pack(">%dQ" % count, *offsets))
        return atom(b"stco", payload[:8] + struct.pack(">%dI" % count, *offsets))
    return atom(kind, payload)


def main():
    source, target = sys.argv[1], sys.argv[2]
    options = set(sys.argv[3:])
    data = open(source, "rb").read()
    shift = 8 if "--large-mdat" in options else 0
    out = b""
    for kind, payload in atoms(data):
        if kind == b"mdat" and shift:
            out += struct.pack(">I4sQ", 1, b"mdat", len(payload) + 16) + payload
        elif kind == b"moov":
            moov = rewrite(kind, payload, shift, "--co64" in options)
            if "--compress" in options:
                moov = atom(b"moov", atom(b"cmov", atom(b"dcom", b"zlib") +
                                                   atom(b"cmvd", struct.pack(">I", len(moov)) + zlib.compress(moov, 9))))
            out += moov
        else:
            out += atom(kind, payload)
    open(target, "wb").write(out)


main()
