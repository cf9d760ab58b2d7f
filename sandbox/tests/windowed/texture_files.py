#!/usr/bin/env python3
"""Texture files of every kind and form, for the image reader's tests.

    texture_files.py <folder> <seed>

Writes into <folder> image files made from random pixels, and lists them in <folder>/cases.txt,
one a line:
    <file> <width> <height>   read by PIL; <file>.rgba holds its pixels (RGBA, rows from the top)
    <file> refused            a kind PIL may read but the textures do not
    <file> lie                a header that claims more than the file holds
    <file> stall              a file that would take work out of all proportion to its size
    <file> bound              a picture past the bound of 16384 pixels a side, 4096 x 4096 in all
PIL writes what it can; the forms it cannot write (RLE and OS/2 bitmaps, bit fields, colour maps,
rows from the right) are put together here byte by byte and read back by PIL all the same.
"""

import io
import random
import struct
import sys
import zlib

from PIL import Image

folder, seed = sys.argv[1], int(sys.argv[2])
rnd = random.Random(seed)
cases = []


def size(w_max=37, h_max=23):
    return rnd.randint(1, w_max), rnd.randint(1, h_max)


def random_bytes(n):
    return bytes(rnd.getrandbits(8) for _ in range(n))


def picture(mode, w, h):
    """Random pixels, in blocks now and then so that runs and JPEG blocks occur."""
    bands = len(Image.new(mode, (1, 1)).getbands())
    data = bytearray()
    for _ in range(w * h):
        if data and rnd.random() < 0.5:
            data += data[-bands:]
        else:
            data += random_bytes(bands)
    return Image.frombytes(mode, (w, h), bytes(data))


def put(name, data):
    with open(f"{folder}/{name}", "wb") as f:
        f.write(data)


def read_back(name, data):
    """Lists a file with the pixels PIL reads from it."""
    put(name, data)
    im = Image.open(io.BytesIO(data))
    im.load()
    rgba = im.convert("RGBA")
    put(name + ".rgba", rgba.tobytes())
    cases.append(f"{name} {rgba.width} {rgba.height}")


def refused(name, data):
    """Lists a file PIL refuses (and the textures too)."""
    put(name, data)
    try:
        Image.open(io.BytesIO(data)).load()
    except (OSError, ValueError, SyntaxError):
        cases.append(f"{name} refused")
        return
    raise AssertionError(f"{name} reads")


def saved(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()


def with_palette(w, h, colours, transparency=None):
    im = picture("P", w, h)
    im = im.point(lambda i: i % colours)
    im.putpalette(random_bytes(3 * colours))
    if transparency is not None:
        im.info["transparency"] = transparency
    return im


# --- PNG, as PIL writes it
for mode in ["1", "L", "LA", "RGB", "RGBA"]:
    read_back(f"png-{mode}.png", saved(picture(mode, *size()), "PNG"))
read_back("png-palette.png", saved(with_palette(*size(), 16), "PNG"))
read_back("png-palette-4bit.png", saved(with_palette(*size(), 16), "PNG", bits=4))
im = with_palette(*size(), 40)
read_back("png-palette-alpha.png", saved(im, "PNG", transparency=bytes(rnd.getrandbits(8) for _ in range(40))))
read_back("png-rgb-key.png", saved(picture("RGB", *size()), "PNG", transparency=(1, 2, 3)))


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def interlaced_png(im):
    """An RGBA picture in the seven passes of an interlaced PNG, which PIL does not write."""
    w, h = im.size
    px = im.tobytes()
    raw = bytearray()
    for x0, y0, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                           (0, 1, 1, 2)]:
        if x0 >= w or y0 >= h:
            continue
        for y in range(y0, h, dy):
            raw += b"\0" + b"".join(px[4 * (y * w + x):4 * (y * w + x) + 4] for x in range(x0, w, dx))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 1)) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw))) + png_chunk(b"IEND", b""))


read_back("png-interlaced.png", interlaced_png(picture("RGBA", *size())))

# --- JPEG, as PIL writes it: baseline and progressive, each sampling, grey and CMYK
for name, mode, options in [
    ("baseline-420", "RGB", {"subsampling": 2}),
    ("baseline-422", "RGB", {"subsampling": 1}),
    ("baseline-444", "RGB", {"subsampling": 0}),
    ("optimised", "RGB", {"optimize": True}),
    ("progressive", "RGB", {"progressive": True}),
    ("progressive-444", "RGB", {"progressive": True, "subsampling": 0}),
    ("grey", "L", {}),
    ("grey-progressive", "L", {"progressive": True}),
    ("cmyk", "CMYK", {}),
]:
    w, h = size(70, 50)
    read_back(f"jpeg-{name}.jpg", saved(picture(mode, w, h), "JPEG", quality=rnd.randint(40, 100), **options))


# --- BMP
def bmp(w, h, bits, rows, palette=b"", header=40, compression=0, masks=b"", top_down=False,
        colours=0, palette_entry=4):
    """rows: the pixel data as stored, already padded. header: 12 (OS/2 v1), 40, 64 (OS/2 v2),
    108 or 124. masks follow a 40-byte header (bit fields) or sit inside a longer one."""
    if header == 12:
        info = struct.pack("<IHHHH", 12, w, h, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, w, -h if top_down else h, 1, bits, compression,
                           len(rows), 2835, 2835, colours, 0)
        if header > 40:
            inner = masks.ljust(16, b"\0") if header >= 108 else b""
            info += (inner + b"\0" * header)[: header - 40]
            masks = b""
    offset = 14 + len(info) + len(masks) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + masks + palette + rows


def pad(row):
    return row + b"\0" * (-len(row) % 4)


def packed(indices, bits):
    out = bytearray()
    per = 8 // bits
    for i in range(0, len(indices), per):
        v = 0
        for j in range(per):
            v <<= bits
            if i + j < len(indices):
                v |= indices[i + j]
        out.append(v)
    return bytes(out)


def index_rows(w, h, bits, limit):
    return [[rnd.randrange(limit) for _ in range(w)] for _ in range(h)]


def stored(rows, top_down=False):
    return b"".join(rows if top_down else reversed(rows))


def bgrx(n):
    return b"".join(random_bytes(3) + b"\0" for _ in range(n))


read_back("bmp-pil-1.bmp", saved(picture("1", *size()), "BMP"))
read_back("bmp-pil-grey.bmp", saved(picture("L", *size()), "BMP"))
read_back("bmp-pil-palette.bmp", saved(with_palette(*size(), 200), "BMP"))
read_back("bmp-pil-24.bmp", saved(picture("RGB", *size()), "BMP"))
read_back("bmp-pil-32.bmp", saved(picture("RGBA", *size()), "BMP"))  # fourth byte unused: opaque

for bits, colours, name in [(1, 2, "1"), (4, 5, "4-small-palette"), (4, 16, "4"), (8, 20, "8-small-palette"),
                            (8, 256, "8")]:
    w, h = size()
    rows = [pad(packed(r, bits)) for r in index_rows(w, h, bits, colours)]
    read_back(f"bmp-{name}.bmp", bmp(w, h, bits, stored(rows), bgrx(colours), colours=colours if colours < 1 << bits else 0))
    read_back(f"bmp-{name}-top-down.bmp",
              bmp(w, h, bits, stored(rows, True), bgrx(colours), top_down=True, colours=colours if colours < 1 << bits else 0))

# Indices past the palette's end.
w, h = size()
rows = [pad(bytes(r)) for r in index_rows(w, h, 8, 256)]
read_back("bmp-8-indices-past-palette.bmp", bmp(w, h, 8, stored(rows), bgrx(12), colours=12))

# OS/2 v1: 16-bit sizes, entries of three bytes, as many as fit before the pixels.
for bits, colours in [(8, 256), (8, 9), (4, 16), (4, 3), (1, 2)]:
    w, h = size()
    rows = [pad(packed(r, bits)) for r in index_rows(w, h, bits, colours)]
    read_back(f"bmp-os2v1-{bits}-{colours}.bmp", bmp(w, h, bits, stored(rows), random_bytes(3 * colours), header=12))
w, h = size()
read_back("bmp-os2v1-24.bmp", bmp(w, h, 24, stored([pad(random_bytes(3 * w)) for _ in range(h)]), header=12))
# OS/2 v2 and the longer Windows headers
for header in [64, 108, 124]:
    w, h = size()
    read_back(f"bmp-header{header}-24.bmp", bmp(w, h, 24, stored([pad(random_bytes(3 * w)) for _ in range(h)]), header=header))
    rows = [pad(bytes(r)) for r in index_rows(w, h, 8, 30)]
    read_back(f"bmp-header{header}-8.bmp", bmp(w, h, 8, stored(rows), bgrx(30), header=header, colours=30))

# True colour: 16-bit 5-5-5 and 5-6-5, 24 and 32 bits, with and without a palette they do not use.
for name, bits, masks, colours in [
    ("16-555", 16, None, 0), ("16-555-fields", 16, (0x7C00, 0x3E0, 0x1F), 0), ("16-565", 16, (0xF800, 0x7E0, 0x1F), 0),
    ("16-565-palette", 16, (0xF800, 0x7E0, 0x1F), 16), ("24-palette", 24, None, 8), ("24", 24, None, 0),
    ("32-unused-byte", 32, None, 0), ("32-fields-x", 32, (0xFF0000, 0xFF00, 0xFF), 0),
]:
    w, h = size()
    rows = stored([pad(random_bytes(bits // 8 * w)) for _ in range(h)])
    fields = struct.pack("<III", *masks) if masks else b""
    read_back(f"bmp-{name}.bmp", bmp(w, h, bits, rows, bgrx(colours), compression=3 if masks else 0, masks=fields,
                                     colours=colours))
for header in [108, 124]:
    w, h = size()
    rows = stored([random_bytes(4 * w) for _ in range(h)])
    read_back(f"bmp-32-alpha-header{header}.bmp",
              bmp(w, h, 32, rows, header=header, compression=3, masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)))


def rle(rows, bits, end_early=False):
    """Run-length codes rows of indices (from the bottom up): runs, absolute stretches of even length
    for 4 bits (as PIL reads them), an end of line after each row and an end of bitmap."""
    out = bytearray()
    for n, r in enumerate(rows):
        i = 0
        while i < len(r):
            run = 1
            limit = 255
            if bits == 4:
                while i + run < len(r) and run < limit and r[i + run] == r[i + (run & 1)]:
                    run += 1
            else:
                while i + run < len(r) and run < limit and r[i + run] == r[i]:
                    run += 1
            stretch = min(len(r) - i, 254)
            if bits == 4:
                stretch &= ~1
            if run < 3 and stretch >= 3 and rnd.random() < 0.7:
                part = r[i:i + stretch]
                out += bytes([0, len(part)])
                body = bytes(part) if bits == 8 else packed(part, 4)
                out += body + b"\0" * (len(body) & 1)
                i += stretch
                continue
            if bits == 4:
                second = r[i + 1] if run > 1 else 0
                out += bytes([run, (r[i] << 4) | second])
            else:
                out += bytes([run, r[i]])
            i += run
        if end_early and n == (len(rows) - 2) // 2:
            break
        out += b"\0\0"
    return bytes(out + b"\0\1")


def rle_moves(rows, bits):
    """Run-length codes with a move right over each stretch of index 0, stretches of any length
    and runs of one pixel; rows from the bottom up."""
    out = bytearray()
    for r in reversed(rows):
        i = 0
        while i < len(r):
            zeros = 0
            while i + zeros < len(r) and r[i + zeros] == 0:
                zeros += 1
            if zeros >= 2:
                out += bytes([0, 2, zeros, 0])
                i += zeros
                continue
            n = min(len(r) - i, rnd.randint(3, 9))
            if n >= 3:
                part = r[i:i + n]
                body = bytes(part) if bits == 8 else packed(part, 4)
                out += bytes([0, n]) + body + b"\0" * (len(body) & 1)
            else:
                for index in r[i:i + n]:
                    out += bytes([1, index << 4 if bits == 4 else index])
            i += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


for bits, compression in [(8, 1), (4, 2)]:
    for colours in [1 << bits, 7]:
        w, h = size()
        h = max(h, 2)
        rows = index_rows(w, h, bits, colours)
        for r in rows:  # runs
            for x in range(1, w):
                if rnd.random() < 0.6:
                    r[x] = r[x - 1]
        read_back(f"bmp-rle{bits}-{colours}.bmp",
                  bmp(w, h, bits, rle(rows, bits), bgrx(colours), compression=compression, colours=colours))
        # An end of bitmap before the last row: PIL fills nothing in.
        refused(f"bmp-rle{bits}-{colours}-ends-early.bmp",
                bmp(w, h, bits, rle(rows, bits, True), bgrx(colours), compression=compression, colours=colours))
        # Moves over stretches of index 0 and stretches of odd length, which PIL misreads: the
        # pixels of the same indices stored plain.
        palette = bgrx(colours)
        for r in rows:
            for x in range(w):
                if rnd.random() < 0.2:
                    r[x] = 0
        name = f"bmp-rle{bits}-{colours}-moves.bmp"
        read_back(name + ".plain.bmp", bmp(w, h, bits, stored([pad(packed(r, bits)) for r in rows]), palette,
                                           colours=colours))
        put(name, bmp(w, h, bits, rle_moves(rows, bits), palette, compression=compression, colours=colours))
        put(name + ".rgba", open(f"{folder}/{name}.plain.bmp.rgba", "rb").read())
        cases.append(f"{name} {w} {h}")


# --- TGA
def tga(w, h, image_type, depth, data, descriptor=0, colour_map=b"", map_start=0, map_entries=0, map_depth=0,
        ident=b""):
    return struct.pack("<BBBHHBHHHHBB", len(ident), 1 if map_entries else 0, image_type, map_start, map_entries,
                       map_depth, 0, 0, w, h, depth, descriptor) + ident + colour_map + data


def tga_pixels(pixel_rows, origin):
    """Rows of pixel byte strings as they sit in the file for the origin bits 0x20 and 0x10."""
    rows = pixel_rows if origin & 0x20 else list(reversed(pixel_rows))
    if origin & 0x10:
        rows = [list(reversed(r)) for r in rows]
    return [p for r in rows for p in r]


def tga_rle(pixels, width=None):
    """Run-length packets within each row of the width given, as PIL reads them; across rows
    when no width is given."""
    if width:
        return b"".join(tga_rle(pixels[i:i + width]) for i in range(0, len(pixels), width))
    out = bytearray()
    i = 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and run < 128 and pixels[i + run] == pixels[i]:
            run += 1
        if run > 1:
            out += bytes([0x80 | (run - 1)]) + pixels[i]
            i += run
        else:
            n = 1
            while i + n < len(pixels) and n < 128 and pixels[i + n] != pixels[i + n - 1]:
                n += 1
            out += bytes([n - 1]) + b"".join(pixels[i:i + n])
            i += n
    return bytes(out)


for mode in ["L", "LA", "P", "RGB", "RGBA"]:
    for compression in [None, "tga_rle"]:
        for orientation in [1, -1]:
            im = with_palette(*size(), 60) if mode == "P" else picture(mode, *size())
            read_back(f"tga-pil-{mode}-{compression or 'raw'}-{orientation}.tga",
                      saved(im, "TGA", compression=compression, orientation=orientation))

for depth, image_type in [(24, 2), (32, 2), (16, 2), (8, 3), (24, 10), (32, 10), (16, 10), (8, 11)]:
    for origin in [0x00, 0x10, 0x20, 0x30]:
        w, h = size()
        n = depth // 8
        pixel_rows = [[random_bytes(n) if x == 0 or rnd.random() < 0.5 else None for x in range(w)] for _ in range(h)]
        for r in pixel_rows:
            for x in range(w):
                r[x] = r[x] or r[x - 1]
        pixels = tga_pixels(pixel_rows, origin)
        data = tga_rle(pixels, w) if image_type & 8 else b"".join(pixels)
        alpha_bits = 8 if depth == 32 else 0
        ident = random_bytes(rnd.randint(0, 9))
        name = f"tga-{image_type}-{depth}-origin{origin:02x}.tga"
        read_back(name, tga(w, h, image_type, depth, data, descriptor=origin | alpha_bits, ident=ident))
        if image_type & 8:
            # Packets that run on into the next row, which PIL refuses: the same pixels.
            across = tga(w, h, image_type, depth, tga_rle(pixels), descriptor=origin | alpha_bits, ident=ident)
            put("across-rows-" + name, across)
            put("across-rows-" + name + ".rgba", open(f"{folder}/{name}.rgba", "rb").read())
            cases.append(f"across-rows-{name} {w} {h}")

# Colour maps of 16, 24 and 32 bits, starting past entry 0, plain and run-length coded. PIL reads
# no map of 32 bits: that file is to give the pixels of its entries written out as true colour.
for map_depth in [16, 24, 32]:
    for image_type in [1, 9]:
        w, h = size()
        start, entries = rnd.randint(0, 5), rnd.randint(2, 40)
        pixels = [bytes([rnd.randrange(start, start + entries)]) for _ in range(w * h)]
        data = tga_rle(pixels, w) if image_type & 8 else b"".join(pixels)
        colour_map = random_bytes(map_depth // 8 * entries)
        name = f"tga-map{map_depth}-{image_type}.tga"
        mapped = tga(w, h, image_type, 8, data, colour_map=colour_map, map_start=start, map_entries=entries,
                     map_depth=map_depth, descriptor=0x20)
        if map_depth < 32:
            read_back(name, mapped)
            continue
        entry = [colour_map[4 * (p[0] - start):4 * (p[0] - start) + 4] for p in pixels]
        read_back(name + ".as-true-colour.tga", tga(w, h, 2, 32, b"".join(entry), descriptor=0x28))
        put(name, mapped)
        put(name + ".rgba", open(f"{folder}/{name}.as-true-colour.tga.rgba", "rb").read())
        cases.append(f"{name} {w} {h}")

# --- kinds PIL reads that are not textures
for fmt, ext, mode in [("GIF", "gif", "P"), ("PPM", "ppm", "RGB"), ("PPM", "pgm", "L"), ("TIFF", "tif", "RGB"),
                       ("WEBP", "webp", "RGB"), ("ICO", "ico", "RGBA")]:
    try:
        data = saved(picture(mode, 16, 16), fmt)
    except (KeyError, OSError):
        continue
    put(f"other.{ext}", data)
    cases.append(f"other.{ext} refused")
w, h = size()
put("other.psd", b"8BPS" + struct.pack(">HxxxxxxHIIHH", 1, 3, h, w, 8, 3) + b"\0" * 12 + random_bytes(3 * w * h))
cases.append("other.psd refused")
put("other.hdr", b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (h, w) + random_bytes(4 * w * h))
cases.append("other.hdr refused")


# --- headers that claim far more than the file holds
def lie(name, data):
    put(name, data)
    cases.append(f"{name} lie")


def huge():
    """Past the pixel bound the README states, or within it and far past what the file holds."""
    choice = rnd.randrange(4)
    if choice == 0:
        return 16384, 16384
    if choice == 1:
        return rnd.randint(4097, 65535), rnd.randint(4097, 65535)
    w = rnd.randint(256, 16384)
    return w, rnd.randint(256, min(16384, 4096 * 4096 // w))


for n in range(8):
    # The first of each kind as a header alone claiming 16384 x 16384.
    W, H = huge() if n else (16384, 16384)
    depth = rnd.choice([8, 16, 24, 32])
    tail = random_bytes(rnd.randint(0, 64) if n else 0)
    lie(f"lie-tga-raw-{n}.tga", tga(W, H, 3 if depth == 8 else 2, depth, tail))
    lie(f"lie-tga-rle-{n}.tga", tga(W, H, 11 if depth == 8 else 10, depth, tail))
    lie(f"lie-tga-map-{n}.tga", tga(W, H, 9, 8, tail, colour_map=random_bytes(3 * 4), map_entries=4, map_depth=24))
    lie(f"lie-bmp-24-{n}.bmp", bmp(W, H, 24, tail))
    lie(f"lie-bmp-8-{n}.bmp", bmp(W, H, 8, tail, bgrx(256), top_down=rnd.random() < 0.5))
    lie(f"lie-bmp-os2-{n}.bmp", bmp(W, H, 8, tail, random_bytes(3 * 256), header=12))
    lie(f"lie-bmp-16-{n}.bmp", bmp(W, H, 16, tail, compression=3, masks=struct.pack("<III", 0xF800, 0x7E0, 0x1F)))
    # Run-length data that stops before its end of bitmap.
    lie(f"lie-bmp-rle8-{n}.bmp", bmp(W, H, 8, bytes([255, 1]) * rnd.randint(0, 20), bgrx(256), compression=1))
    lie(f"lie-bmp-rle4-{n}.bmp", bmp(W, H, 4, bytes([255, 0x12, 0, 0]) * rnd.randint(0, 20), bgrx(16), compression=2))

    # A JPEG of its own size whose frame header then claims a huge one.
    for progressive in [False, True]:
        data = bytearray(saved(picture("RGB", 64, 48), "JPEG", progressive=progressive))
        at = max(data.find(b"\xff\xc0"), data.find(b"\xff\xc2"))
        struct.pack_into(">HH", data, at + 5, H, W)
        lie(f"lie-jpeg-{'progressive' if progressive else 'baseline'}-{n}.jpg", bytes(data))
    # A PNG cut short after its header, and one whose header claims a huge size over small data.
    data = bytearray(saved(picture("RGBA", 32, 32), "PNG"))
    struct.pack_into(">II", data, 16, W, H)
    struct.pack_into(">I", data, 29, zlib.crc32(bytes(data[12:29])))
    lie(f"lie-png-cut-{n}.png", bytes(data[: rnd.randint(33, min(len(data), 100))]))
    lie(f"lie-png-{n}.png", bytes(data))
    # Rows their bytes could hold but do not: refused when they run out, having kept only those read.
    rows = rnd.randint(8000, 16384)
    struct.pack_into(">II", data, 16, 32, rows)
    struct.pack_into(">I", data, 29, zlib.crc32(bytes(data[12:29])))
    lie(f"lie-png-rows-{n}.png", bytes(data))
    data = bytearray(saved(picture("L", 64, 48), "JPEG"))
    struct.pack_into(">HH", data, data.find(b"\xff\xc0") + 5, rnd.randint(3000, 4000), 64)
    lie(f"lie-jpeg-rows-{n}.jpg", bytes(data))

# --- at the bounds: 16384 pixels a side and 4096 x 4096 in all; the larger are refused unread
def past_bound(name, data):
    put(name, data)
    cases.append(f"{name} bound")


for w, h, name in [(16384, 1, "side"), (1, 16384, "side-tall")]:
    edge = picture("L", w, h)
    for ext, options in [("png", {}), ("jpg", {}), ("bmp", {}), ("tga", {"compression": "tga_rle"})]:
        read_back(f"edge-{name}.{ext}", saved(edge, ext.replace("jpg", "jpeg").upper(), **options))
        past = picture("L", w + (w > 1), h + (h > 1))
        past_bound(f"past-{name}.{ext}", saved(past, ext.replace("jpg", "jpeg").upper(), **options))
many = Image.new("L", (4097, 4096))
for ext, options in [("png", {}), ("jpg", {}), ("tga", {"compression": "tga_rle"})]:
    past_bound(f"past-pixels.{ext}", saved(many, ext.replace("jpg", "jpeg").upper(), **options))
row = bytes([255, 0]) * 16 + bytes([17, 0, 0, 0])  # 4097 pixels of index 0, an end of line
past_bound("past-pixels.bmp", bmp(4097, 4096, 8, row * 4096 + b"\0\1", bgrx(256), compression=1))

# A progressive JPEG whose last scan comes again and again: each goes over all the blocks.
data = saved(picture("RGB", 64, 48), "JPEG", progressive=True)
last, end = data.rfind(b"\xff\xda"), data.rfind(b"\xff\xd9")
put("stall-jpeg-scans.jpg", data[:end] + data[last:end] * 600 + data[end:])
cases.append("stall-jpeg-scans.jpg stall")

put("cases.txt", ("\n".join(cases) + "\n").encode())
