#!/usr/bin/env python3
"""Writes a HEIC laid out as a phone writes its photos: the picture cut into
512 × 512 HEVC tiles, held together by a grid item as the primary image, with
a Display P3 nclx description (P3 primaries, the sRGB curve, BT.601 matrix,
full range) on the grid and on its tiles.

    tools/make_tiled_heic.py [--size WxH] [--quality Q] [--tile N] SOURCE OUT.heic

SOURCE is any picture ImageMagick reads; it is scaled to cover --size
(default 4032x3024) and cropped to it. libheif's heif-enc codes the tiles
(all of them into one file, as separate images); this script then rewrites
that file's item boxes so that the tiles become hidden items of one grid.
heif-enc writes neither grids nor nclx boxes, hence the rewrite. The samples
are the source's own, labelled as P3: the colours shift, the work of decoding
and converting them does not.
"""
import argparse
import glob
import os
import struct
import subprocess
import sys
import tempfile


def boxes(data, start=0, end=None):
    """(type, payload start, payload end) of the boxes laid end to end."""
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            raise ValueError("malformed box at %d" % pos)
        yield kind.decode("latin-1"), pos + header, pos + size
        pos += size


def child(data, start, end, kind):
    for k, s, e in boxes(data, start, end):
        if k == kind:
            return s, e
    raise ValueError("no %s box" % kind)


def read_be(data, pos, n):
    return int.from_bytes(data[pos:pos + n], "big") if n else 0, pos + n


class Source:
    """The items of a file heif-enc wrote: their types, data and properties."""

    def __init__(self, data):
        self.data = data
        ms, me = child(data, 0, len(data), "meta")
        ms += 4  # version and flags
        self.types = {}
        s, e = child(data, ms, me, "iinf")
        first = 6 if data[s] == 0 else 8
        for k, bs, be in boxes(data, s + first, e):
            version = data[bs]
            if k != "infe" or version < 2:
                continue
            idb = 2 if version == 2 else 4
            item, _ = read_be(data, bs + 4, idb)
            self.types[item] = data[bs + 4 + idb + 2:bs + 4 + idb + 6].decode("latin-1")
        self.extents = self._iloc(*child(data, ms, me, "iloc"))
        ps, pe = child(data, ms, me, "iprp")
        cs, ce = child(data, ps, pe, "ipco")
        self.properties = [(k, data[bs:be]) for k, bs, be in boxes(data, cs, ce)]
        self.associations = self._ipma(*child(data, ps, pe, "ipma"))

    def _iloc(self, s, e):
        d = self.data
        version = d[s]
        pos = s + 4
        sizes, pos = read_be(d, pos, 2)
        off_n, len_n, base_n = sizes >> 12 & 15, sizes >> 8 & 15, sizes >> 4 & 15
        idx_n = sizes & 15 if version >= 1 else 0
        count, pos = read_be(d, pos, 2 if version < 2 else 4)
        extents = {}
        for _ in range(count):
            item, pos = read_be(d, pos, 2 if version < 2 else 4)
            method = 0
            if version >= 1:
                method, pos = read_be(d, pos, 2)
            _, pos = read_be(d, pos, 2)
            base, pos = read_be(d, pos, base_n)
            n, pos = read_be(d, pos, 2)
            parts = []
            for _ in range(n):
                _, pos = read_be(d, pos, idx_n)
                off, pos = read_be(d, pos, off_n)
                length, pos = read_be(d, pos, len_n)
                parts.append((base + off, length))
            if method & 15 != 0:
                raise ValueError("item %d is not in the file's mdat" % item)
            extents[item] = parts
        return extents

    def _ipma(self, s, e):
        d = self.data
        version, flags = d[s], int.from_bytes(d[s + 1:s + 4], "big")
        pos = s + 4
        count, pos = read_be(d, pos, 4)
        out = {}
        for _ in range(count):
            item, pos = read_be(d, pos, 2 if version < 1 else 4)
            n, pos = read_be(d, pos, 1)
            props = []
            for _ in range(n):
                v, pos = read_be(d, pos, 2 if flags & 1 else 1)
                props.append(v & (0x7FFF if flags & 1 else 0x7F))
            out[item] = props
        return out

    def item_bytes(self, item):
        return b"".join(self.data[o:o + n] for o, n in self.extents[item])

    def property(self, item, kind):
        for index in self.associations.get(item, []):
            k, payload = self.properties[index - 1]
            if k == kind:
                return payload
        raise ValueError("item %d has no %s" % (item, kind))


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind.encode("latin-1")) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def grid_file(source, columns, rows, width, height, tile):
    tiles = sorted(i for i, t in source.types.items() if t == "hvc1")
    if len(tiles) != columns * rows:
        raise ValueError("%d tiles for a %d × %d grid" % (len(tiles), columns, rows))
    grid_id = max(source.types) + 1
    data = [source.item_bytes(t) for t in tiles]
    # Properties: the tiles share one hvcC when heif-enc wrote the same one
    # for each (it does for tiles of one size), as a phone's tiles do.
    hvcc = [source.property(t, "hvcC") for t in tiles]
    distinct = list(dict.fromkeys(hvcc))
    if len(distinct) > 63:
        raise ValueError("too many distinct decoder configurations")
    nclx = b"nclx" + struct.pack(">HHHB", 12, 13, 6, 0x80)
    props = [box("hvcC", h) for h in distinct]
    tile_ispe = len(props) + 1
    props.append(full_box("ispe", 0, 0, struct.pack(">II", tile, tile)))
    colr = len(props) + 1
    props.append(box("colr", nclx))
    grid_ispe = len(props) + 1
    props.append(full_box("ispe", 0, 0, struct.pack(">II", width, height)))
    pixi = len(props) + 1
    props.append(full_box("pixi", 0, 0, bytes([3, 8, 8, 8])))
    ipma = b""
    for t, h in zip(tiles, hvcc):
        ipma += struct.pack(">HB", t, 4) + bytes(
            [0x80 | (distinct.index(h) + 1), tile_ispe, 0x80 | colr, pixi])
    ipma += struct.pack(">HB", grid_id, 3) + bytes([grid_ispe, 0x80 | colr, pixi])
    iprp = box("iprp", box("ipco", b"".join(props)) +
               full_box("ipma", 0, 0, struct.pack(">I", len(tiles) + 1) + ipma))
    infe = [full_box("infe", 2, 1, struct.pack(">HH4s", t, 0, b"hvc1") + b"\0") for t in tiles]
    infe.append(full_box("infe", 2, 0, struct.pack(">HH4s", grid_id, 0, b"grid") + b"\0"))
    iinf = full_box("iinf", 0, 0, struct.pack(">H", len(infe)) + b"".join(infe))
    iref = full_box("iref", 0, 0, box("dimg", struct.pack(">HH", grid_id, len(tiles)) +
                                       b"".join(struct.pack(">H", t) for t in tiles)))
    description = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)
    idat = box("idat", description)

    def iloc(first_offset):
        entries = b""
        offset = first_offset
        for t, d in zip(tiles, data):
            entries += struct.pack(">HHHHII", t, 0, 0, 1, offset, len(d))
            offset += len(d)
        entries += struct.pack(">HHHHII", grid_id, 1, 0, 1, 0, len(description))
        return full_box("iloc", 1, 0, struct.pack(">HH", 0x4400, len(tiles) + 1) + entries)

    ftyp = box("ftyp", b"heic" + struct.pack(">I", 0) + b"mif1MiHEmiafheic")
    hdlr = full_box("hdlr", 0, 0, struct.pack(">I4s", 0, b"pict") + bytes(12) + b"\0")
    pitm = full_box("pitm", 0, 0, struct.pack(">H", grid_id))

    def meta(first_offset):
        return full_box("meta", 0, 0, hdlr + pitm + iloc(first_offset) + iinf + iref + iprp + idat)

    head = len(ftyp) + len(meta(0)) + 8  # the tiles' data starts after mdat's header
    return ftyp + meta(head) + box("mdat", b"".join(data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", default="4032x3024")
    parser.add_argument("--quality", type=int, default=60)
    parser.add_argument("--tile", type=int, default=512)
    parser.add_argument("source")
    parser.add_argument("out")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    tile = args.tile
    columns, rows = -(-width // tile), -(-height // tile)
    with tempfile.TemporaryDirectory() as tmp:
        # Row by row, the last column and row padded out to whole tiles.
        subprocess.run(["convert", args.source, "-strip", "-resize", "%dx%d^" % (width, height), "-gravity", "center",
                        "-extent", "%dx%d" % (width, height), "+repage", "-gravity", "NorthWest", "-crop",
                        "%dx%d" % (tile, tile), "-background", "black", "-extent", "%dx%d" % (tile, tile),
                        "+repage", "-depth", "8", "PNG24:" + os.path.join(tmp, "tile_%03d.png")], check=True)
        names = sorted(glob.glob(os.path.join(tmp, "tile_*.png")))
        coded = os.path.join(tmp, "tiles.heic")
        subprocess.run(["heif-enc", "-q", str(args.quality), "--matrix_coefficients=6", "--full_range_flag=1",
                        "-o", coded] + names, check=True, stdout=subprocess.DEVNULL)
        with open(coded, "rb") as f:
            source = Source(f.read())
    out = grid_file(source, columns, rows, width, height, tile)
    with open(args.out, "wb") as f:
        f.write(out)
    print("%s: %d × %d, %d × %d tiles of %d, %d bytes" % (args.out, width, height, columns, rows, tile, len(out)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
