"""Writes image files of every kind the component reads, with Pillow and with ImageMagick, and
beside each the picture the component must load from it, worked out from Pillow's reading of
the file by the component's rules: binary files as their bits, grey as its values, colour
(palette included) as its luma in OpenCV's fixed point, grey of more than 8 bits as its native
values (the test narrows them by the component's own rule).

    write_image_files.py FOLDER

Prints one line a file: name, kind (binary, grey, native), width, height, pages, the native
range mapped onto 0 .. 255 and the largest native value (low high max, or 0 0 0), and the
reference's name. The pictures are random, with odd widths."""
import os
import struct
import zlib
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
rng = np.random.default_rng(7)
lines = []
count = 0


def luma(rgb):
    r, g, b = (rgb[..., i].astype(np.int64) for i in range(3))
    return ((r * 4899 + g * 9617 + b * 1868 + 8192) >> 14).astype(np.uint8)


def pillow_reading(path):
    """What the component must make of a file, from Pillow's reading of its first page."""
    im = Image.open(path)
    pages = getattr(im, "n_frames", 1)
    im.seek(0)
    if im.mode == "1":
        return "binary", np.array(im).astype(np.uint8), pages
    if im.mode == "L":
        return "grey", np.array(im), pages
    if im.mode == "LA":
        return "grey", np.array(im)[..., 0], pages
    if im.mode.startswith("I;16") or im.mode == "I":
        return "native", np.array(im).astype(np.uint16), pages
    return "grey", luma(np.array(im.convert("RGB"))), pages


def record(path, native_range=(0, 0, 0), expect=None):
    """Adds a file; expect overrides Pillow's reading (kind, pixels) where Pillow reads it
    otherwise than the file says."""
    global count
    kind, pixels, pages = pillow_reading(path)
    if expect is not None:
        kind, pixels = expect
    count += 1
    ref = os.path.join(out, "ref%04d.raw" % count)
    pixels = np.ascontiguousarray(pixels)
    if kind == "native":
        pixels = pixels.astype("<u2")
    pixels.tofile(ref)
    h, w = pixels.shape[:2]
    lines.append("%s %s %d %d %d %d %d %d %s" % (os.path.basename(path), kind, w, h, pages, *native_range,
                                                os.path.basename(ref)))


def name(stem, ext):
    return os.path.join(out, "%s-%04d.%s" % (stem, len(lines) + 1, ext))


def with_sbit(path, bits):
    """Puts an sBIT chunk of bits significant grey bits after the PNG header."""
    data = open(path, "rb").read()
    chunk = b"sBIT" + bytes([bits])
    sbit = struct.pack(">I", 1) + chunk + struct.pack(">I", zlib.crc32(chunk))
    open(path, "wb").write(data[:33] + sbit + data[33:])


def pgm_values(path):
    """The values of a PGM file of more than 8 bits, as they stand in it, and its maximum."""
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    w, h, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    if fields[0] == b"P2":
        values = np.array([int(v) for v in fields[4].split()], dtype=np.uint16)
    else:
        values = np.frombuffer(data[len(data) - 2 * w * h:], ">u2")
    return values.reshape(h, w), maxval


def magick(source, target, *options):
    subprocess.run(["convert", source, *options, target], check=True, capture_output=True)


sizes = [(1, 1), (7, 3), (33, 17), (130, 5)]
for w, h in sizes:
    grey = rng.integers(0, 256, (h, w), dtype=np.uint8)
    bits = rng.integers(0, 2, (h, w), dtype=np.uint8)
    rgb = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    rgba = rng.integers(0, 256, (h, w, 4), dtype=np.uint8)
    grey16 = rng.integers(0, 65536, (h, w), dtype=np.uint16)
    pictures = {
        "1": Image.fromarray(bits * 255, "L").convert("1"),
        "L": Image.fromarray(grey, "L"),
        "RGB": Image.fromarray(rgb, "RGB"),
        "RGBA": Image.fromarray(rgba, "RGBA"),
        "LA": Image.fromarray(np.dstack([grey, grey[::-1]]), "LA"),
        "P": Image.fromarray(rgb, "RGB").quantize(colors=13),
        "Pgrey": Image.fromarray(grey // 16 * 17, "L").convert("P"),
    }

    # PNG by Pillow: every mode it writes.
    for mode, im in pictures.items():
        path = name("pil-" + mode, "png")
        im.save(path)
        record(path)
    # PNG by ImageMagick: grey of 1, 2, 4, 8 and 16 bits, palette, colour, interlaced or not.
    source = name("source", "pgm")
    pictures["L"].save(source)
    colour = name("source", "ppm")
    pictures["RGB"].save(colour)
    for depth in (1, 2, 4, 8):
        for interlace in ("none", "PNG"):
            path = name("im-grey%d-%s" % (depth, interlace), "png")
            magick(source, path, "-depth", str(depth), "-define", "png:color-type=0", "-define",
                   "png:bit-depth=%d" % depth, "-interlace", interlace)
            record(path)
    for interlace in ("none", "PNG"):
        for kind in ("png24", "png8"):
            path = name("im-%s-%s" % (kind, interlace), "png")
            magick(colour, "%s:%s" % (kind.upper(), path), "-interlace", interlace)
            record(path)
        path = name("im-rgb16-" + interlace, "png")
        magick(colour, "PNG48:" + path, "-interlace", interlace)
        record(path)

    # TIFF by Pillow: each compression it offers for the mode.
    compressions = {
        "1": ["raw", "tiff_lzw", "tiff_adobe_deflate", "packbits", "group3", "group4", "tiff_ccitt"],
        "L": ["raw", "tiff_lzw", "tiff_adobe_deflate", "packbits", "jpeg"],
        "RGB": ["raw", "tiff_lzw", "tiff_adobe_deflate", "packbits"],
        "RGBA": ["raw", "tiff_lzw"],
        "P": ["raw", "tiff_lzw", "packbits"],
    }
    for mode, methods in compressions.items():
        for method in methods:
            if method == "jpeg" and min(w, h) < 8:
                continue
            path = name("pil-%s-%s" % (mode, method), "tif")
            pictures[mode].save(path, compression=None if method == "raw" else method)
            record(path)
    path = name("pil-pages", "tif")
    pictures["L"].save(path, save_all=True, append_images=[pictures["RGB"], pictures["1"]])
    record(path)
    # TIFF by ImageMagick: strips and tiles, each compression, planes separate or not, the
    # grey kinds of 1 to 8 bits, white as zero.
    for method in ("None", "LZW", "Zip", "RLE", "JPEG"):
        for layout in ([], ["-define", "tiff:tile-geometry=16x16"], ["-define", "tiff:rows-per-strip=2"]):
            if method == "JPEG" and (min(w, h) < 16 or layout and "tile" in layout[1]):
                continue
            path = name("im-grey-%s" % method, "tif")
            magick(source, path, "-compress", method, *layout)
            record(path)
            path = name("im-rgb-%s" % method, "tif")
            magick(colour, path, "-compress", method, *layout)
            if method != "JPEG":
                record(path)
            if method != "JPEG":
                path = name("im-rgb-planes-%s" % method, "tif")
                magick(colour, path, "-compress", method, "-interlace", "plane", *layout)
                record(path)
    for depth in (1, 2, 4):
        path = name("im-grey%d" % depth, "tif")
        magick(source, path, "-depth", str(depth))
        record(path)
    path = name("im-fax", "tif")
    magick(source, path, "-monochrome", "-compress", "Group4")
    record(path)
    path = name("im-miniswhite", "tif")
    magick(source, path, "-define", "quantum:polarity=min-is-white")
    record(path)

    # Grey of more than 8 bits: 16-bit PNG, with and without an sBIT chunk; TIFF of 16 and of
    # 12 bits, with and without a sample range; PGM of 16 and of 12 bits.
    full = (0, 65535, 65535)
    path = name("pil-grey16", "png")
    Image.fromarray(grey16, "I;16").save(path)
    record(path, full)
    for bits in (10, 12):
        path = name("pil-grey16-sbit%d" % bits, "png")
        values = grey16 >> (16 - bits)
        Image.fromarray((values << (16 - bits)).astype(np.uint16), "I;16").save(path)
        with_sbit(path, bits)
        top = (1 << bits) - 1
        record(path, (0, top, top), ("native", values))
    # 16-bit grey by ImageMagick, alone and with an alpha sample, interlaced or not (Pillow
    # reads grey and alpha of 16 bits as 8, hence the values themselves as the reference).
    source16 = name("source16", "png")
    Image.fromarray(grey16, "I;16").save(source16)
    for colour_type, alpha in ((0, []), (4, ["-alpha", "set", "-channel", "A", "-evaluate", "set", "40%",
                                               "+channel"])):
        for interlace in ("none", "PNG"):
            path = name("im-grey16-type%d-%s" % (colour_type, interlace), "png")
            magick(source16, path, *alpha, "-define", "png:color-type=%d" % colour_type, "-define",
                   "png:bit-depth=16", "-interlace", interlace)
            record(path, full, ("native", grey16))
    for method in (None, "tiff_lzw", "tiff_adobe_deflate"):
        path = name("pil-grey16-%s" % method, "tif")
        Image.fromarray(grey16, "I;16").save(path, compression=method)
        record(path, full)
    from PIL import TiffImagePlugin
    info = TiffImagePlugin.ImageFileDirectory_v2()
    for tag, value in ((340, 1000), (341, 40000)):  # SMinSampleValue, SMaxSampleValue
        info[tag] = value
        info.tagtype[tag] = 3  # SHORT, the type of the samples
    path = name("pil-grey16-range", "tif")
    Image.fromarray(grey16, "I;16").save(path, tiffinfo=info)
    record(path, (1000, 40000, 65535))
    for layout in ([], ["-define", "tiff:tile-geometry=16x16"]):
        path = name("im-grey12", "tif")
        magick(source16, path, "-depth", "12", *layout)
        record(path, (0, 4095, 4095))
        path = name("im-grey16", "tif")
        magick(source16, path, "-depth", "16", "-compress", "Zip", *layout)
        record(path, full)
    for depth in (12, 16):
        path = name("im-grey%d" % depth, "pgm")
        magick(source16, path, "-depth", str(depth))
        values, maxval = pgm_values(path)
        record(path, (0, maxval, maxval), ("native", values))
        path = name("im-plain-grey%d" % depth, "pgm")
        magick(source16, path, "-depth", str(depth), "-compress", "none")
        values, maxval = pgm_values(path)
        record(path, (0, maxval, maxval), ("native", values))

    # PNM by Pillow (raw) and by ImageMagick (plain).
    for mode, ext in (("1", "pbm"), ("L", "pgm"), ("RGB", "ppm")):
        raw = name("pil-" + mode, ext)
        pictures[mode].save(raw)
        record(raw)
        path = name("im-plain-" + mode, ext)
        magick(raw, path, "-compress", "none")
        record(path)
    # Fewer levels than 256: a maximum value of 15.
    path = name("im-maxval15", "pgm")
    magick(source, path, "-depth", "4")
    record(path)

print("\n".join(lines))
