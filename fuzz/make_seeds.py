#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/.

The seeds are small and made here, from scratch: images of each colour type
and format feature the decoders branch on, call envelopes and argument objects
of the three commands, URLs, upload fields and request texts. Images other than
PNG come from ImageMagick and cwebp (both installed for the tests).

    fuzz/make_seeds.py            # rewrites fuzz/seeds
"""
import json
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- images ---------------------------------------------------------------

def png_chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, color_type, depth, rows, palette=None, trns=None, exif=None, interlace=0):
    out = b"\x89PNG\r\n\x1a\n"
    out += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace))
    if exif is not None:
        out += png_chunk(b"eXIf", exif)
    if palette is not None:
        out += png_chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    if trns is not None:
        out += png_chunk(b"tRNS", trns)
    raw = b"".join(b"\x00" + row for row in rows)
    out += png_chunk(b"IDAT", zlib.compress(raw, 9))
    out += png_chunk(b"IEND", b"")
    return out


def exif_tiff(orientation):
    # Big-endian TIFF header, one IFD entry: Orientation (0x0112), SHORT, 1.
    return b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1) + \
        struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0)


def png_seeds():
    w, h = 4, 3
    grey = [bytes((x * 60 + y * 20) & 0xFF for x in range(w)) for y in range(h)]
    write("image_decode", "grey8.png", png(w, h, 0, 8, grey))
    write("image_decode", "grey1.png", png(8, 2, 0, 1, [b"\xa5", b"\x5a"]))
    rgb = [bytes(v for x in range(w) for v in (x * 60, y * 80, 128)) for y in range(h)]
    write("image_decode", "rgb8.png", png(w, h, 2, 8, rgb))
    rgba = [bytes(v for x in range(w) for v in (x * 60, y * 80, 128, x * 80)) for y in range(h)]
    write("image_decode", "rgba8.png", png(w, h, 6, 8, rgba))
    ga = [bytes(v for x in range(w) for v in (x * 60, 255 - x * 60)) for y in range(h)]
    write("image_decode", "grey_alpha8.png", png(w, h, 4, 8, ga))
    rgb16 = [b"".join(struct.pack(">HHH", x * 9000, y * 20000, 65535) for x in range(w)) for y in range(h)]
    write("image_decode", "rgb16.png", png(w, h, 2, 16, rgb16))
    rgba16 = [b"".join(struct.pack(">HHHH", x * 9000, y * 20000, 300, x * 20000) for x in range(w)) for y in range(h)]
    write("image_decode", "rgba16_interlaced.png", png(w, h, 6, 16, rgba16, interlace=1))
    pal = [bytes((x + y) % 3 for x in range(w)) for y in range(h)]
    write("image_decode", "palette_trns.png",
          png(w, h, 3, 8, pal, palette=[(255, 0, 0), (0, 255, 0), (0, 0, 255)], trns=b"\xff\x80\x00"))
    write("image_decode", "grey_trns_exif6.png", png(w, h, 0, 8, grey, trns=b"\x00\x3c", exif=exif_tiff(6)))


def magick(args, out):
    subprocess.run(["convert"] + args + [out], check=True)


def jpeg_with_exif(data, orientation):
    payload = b"Exif\x00\x00" + exif_tiff(orientation)
    return data[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + data[2:]


def tool_seeds(tmp):
    gradient = ["-size", "6x5", "gradient:#ff0000-#0000ff"]
    cases = [
        ("rgb.jpg", gradient + ["-quality", "80"]),
        ("grey.jpg", gradient + ["-colorspace", "Gray"]),
        ("progressive.jpg", gradient + ["-interlace", "JPEG"]),
        ("cmyk.jpg", gradient + ["-colorspace", "CMYK"]),
        ("subsampled.jpg", ["-size", "17x9", "plasma:", "-sampling-factor", "2x2"]),
        ("two_colours.gif", ["-size", "5x4", "pattern:checkerboard"]),
        ("transparent.gif", gradient + ["-colors", "4", "-transparent", "#ff0000"]),
        ("interlaced.gif", gradient + ["-colors", "8", "-interlace", "GIF"]),
        ("rgba.png", gradient + ["-alpha", "set", "-channel", "A", "-evaluate", "set", "50%"]),
    ]
    for name, args in cases:
        path = os.path.join(tmp, name)
        magick(args, path)
        with open(path, "rb") as f:
            write("image_decode", name, f.read())
    with open(os.path.join(tmp, "rgb.jpg"), "rb") as f:
        write("image_decode", "rgb_exif8.jpg", jpeg_with_exif(f.read(), 8))
    # An animation whose second frame covers part of the first.
    anim = os.path.join(tmp, "anim.gif")
    magick(["-size", "4x4", "xc:red", "(", "-size", "2x2", "xc:blue", "-repage", "+1+1", ")"], anim)
    with open(anim, "rb") as f:
        write("image_decode", "animation.gif", f.read())

    source = os.path.join(tmp, "rgba.png")
    for name, args in [("lossy.webp", ["-q", "70"]), ("lossless.webp", ["-lossless"]),
                       ("lossy_alpha.webp", ["-q", "50", "-alpha_q", "50"])]:
        path = os.path.join(tmp, name)
        subprocess.run(["cwebp", "-quiet"] + args + [source, "-o", path], check=True)
        with open(path, "rb") as f:
            write("image_decode", name, f.read())
    frames = []
    for colour in ("red", "blue"):
        frame = os.path.join(tmp, colour + ".png")
        magick(["-size", "3x3", "xc:" + colour], frame)
        frames.append(frame)
    animated = os.path.join(tmp, "animated.webp")
    if shutil.which("img2webp"):
        subprocess.run(["img2webp", "-o", animated, "-lossless"] + frames, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(animated, "rb") as f:
            write("image_decode", "animated.webp", f.read())


def animation_seeds(tmp):
    # Short animations for the animation target: each GIF disposal method,
    # transparency, delays of 0 and of several seconds, looping and not; an
    # animated WebP whose frames are blended sub-rectangles; and a still.
    red_blue = ["-size", "6x5", "xc:red", "(", "-size", "3x3", "xc:blue", "-repage", "+1+1", ")",
                "(", "-size", "2x4", "xc:lime", "-repage", "+4+0", ")"]
    cases = [
        ("disposal_none.gif", ["-delay", "10", "-dispose", "None"] + red_blue),
        ("disposal_background.gif", ["-delay", "0", "-loop", "3", "-dispose", "Background"] + red_blue),
        ("disposal_previous.gif", ["-delay", "250", "-loop", "1", "-dispose", "Previous"] + red_blue),
        ("transparent.gif", ["-delay", "7", "-dispose", "None", "-size", "5x5", "gradient:red-blue",
                             "(", "-size", "5x5", "xc:none", "-fill", "yellow", "-draw", "point 2,2", ")",
                             "-loop", "0"]),
        ("interlaced.gif", ["-delay", "5", "-size", "7x9", "gradient:white-black", "-size", "7x9",
                            "gradient:red-green", "-interlace", "GIF"]),
        ("still.gif", ["-size", "4x4", "xc:orange"]),
    ]
    for name, args in cases:
        path = os.path.join(tmp, name)
        magick(args, path)
        with open(path, "rb") as f:
            write("image_animation", name, f.read())
    frames = []
    for i, colour in enumerate(("red", "#0000ff80", "#00ff0040")):
        frame = os.path.join(tmp, "frame%d.png" % i)
        magick(["-size", "5x4", "xc:" + colour], frame)
        frames.append(frame)
    animated = os.path.join(tmp, "blended.webp")
    if shutil.which("img2webp"):
        subprocess.run(["img2webp", "-o", animated, "-loop", "2", "-d", "70", frames[0], "-lossy", "-d", "30",
                        frames[1], "-lossless", frames[2]], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(animated, "rb") as f:
            write("image_animation", "blended.webp", f.read())


def exif_seeds(tmp):
    # EXIF blocks as cameras write them (exiftool writes the tags into a small
    # JPEG and gives the block back), in both byte orders, with and without
    # the APP1 prefix, and one with nothing but an orientation.
    tags = ["-Make=Cam", "-Model=X 1", "-LensMake=Lensco", "-LensModel=L 50mm",
            "-DateTimeOriginal=2024:05:01 10:20:30", "-OffsetTimeOriginal=+02:00", "-ExposureTime=1/250",
            "-FNumber=2.8", "-ISO=400", "-FocalLength=50", "-Flash#=16", "-WhiteBalance#=1",
            "-ExposureProgram#=3", "-ExposureCompensation=-0.7", "-MeteringMode#=5", "-GPSLatitude=48.85",
            "-GPSLatitudeRef=N", "-SerialNumber=SN1", "-OwnerName=A", "-Orientation#=6"]
    for order in ("II", "MM"):
        path = os.path.join(tmp, "exif-%s.jpg" % order)
        magick(["-size", "4x4", "xc:#808080"], path)
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-ExifByteOrder=" + order] + tags + [path],
                       check=True)
        block = subprocess.run(["exiftool", "-b", "-EXIF", path], check=True, capture_output=True).stdout
        write("image_exif", "camera-%s.tiff" % order.lower(), block)
        write("image_exif", "camera-%s-app1.bin" % order.lower(), b"Exif\x00\x00" + block)
    write("image_exif", "orientation-only.tiff", exif_tiff(6))


def copy_decode_seeds_to_compress():
    # The compression target starts from the same images; a few get a float
    # quality in their last four bytes.
    src = os.path.join(ROOT, "image_decode")
    for name in sorted(os.listdir(src)):
        with open(os.path.join(src, name), "rb") as f:
            data = f.read()
        write("image_compress", name, data)
    for name, q in [("rgb8.png", 0.5), ("rgba8.png", 101.0), ("rgb.jpg", 33.3)]:
        with open(os.path.join(src, name), "rb") as f:
            write("image_compress", "q_" + name, f.read() + struct.pack("<f", q))


# --- bridge ---------------------------------------------------------------

ARGS = {
    "compress_image": [
        {"data": [137, 80, 78, 71, 13, 10, 26, 10], "quality": 75, "lossless": False},
        {"data": [], "quality": 1.5e2, "lossless": None},
        {"data": [0, 255, 256]},
        {"data": "not bytes", "quality": "high"},
        {"quality": -0.0, "lossless": True},
    ],
    "api_fetch": [
        {"method": "POST", "url": "https://api.orlinex.com/v1/auth", "body": "{\"email\":\"a@b.c\"}", "bearer": None},
        {"method": "get", "url": "http://127.0.0.1:18765/x?y=1#z", "bearer": "t\u00e9st\U0001F600"},
        {"method": 1, "url": None},
    ],
    "upload_image": [
        {"bytes": [1, 2, 3], "filename": "a \"b\".png", "mime": "image/png", "apiKey": "k", "apiBase": "https://x/"},
        {"bytes": [1], "filename": 5, "mime": "image/png", "apiKey": "k", "apiBase": "b"},
    ],
}

ARG_TEXTS = [
    "", "{}", " { } ", "[]", "null", "{\"data\":[1,2,3", "{\"a\":\"\\u00e9\\ud83d\\ude00\\ud800\\n\"}",
    "{\"data\":[001]}", "{\"data\":[1.0, -0, 1e2, 255 , 0]}", "{\"quality\":1e400,\"lossless\":true}",
    "{\"quality\":-1e-400}", "{\"data\":[[[[[]]]]]}", "{\"x\":" + "[" * 300 + "]" * 300 + "}",
    "{\"url\":\"" + "\u00e9" * 30 + "\"}",
]


def u32(n):
    return struct.pack("<I", n)


def envelope(command, args_json, binary=()):
    out = u32(len(command)) + command + u32(len(args_json)) + args_json + u32(len(binary))
    for key, data in binary:
        out += u32(len(key)) + key + u32(len(data)) + data
    return out


def bridge_seeds():
    n = 0
    for command, cases in ARGS.items():
        for case in cases:
            text = json.dumps(case, ensure_ascii=False)
            write("bridge_args", "%02d_%s.json" % (n, command), text)
            write("bridge_envelope", "%02d_%s.bin" % (n, command), envelope(command.encode(), text.encode()))
            n += 1
    for text in ARG_TEXTS:
        write("bridge_args", "%02d_text.json" % n, text)
        n += 1
    write("bridge_envelope", "binary_data.bin",
          envelope(b"compress_image", b"{\"quality\":50}", [(b"data", b"GIF89a\x01\x00\x01\x00")]))
    write("bridge_envelope", "binary_not_image.bin",
          envelope(b"compress_image", b"{}", [(b"data", b"plain"), (b"other", b"")]))
    write("bridge_envelope", "binary_string_key.bin",
          envelope(b"upload_image", b"{\"filename\":\"f\"}", [(b"bytes", b"\x00\x01"), (b"mime", b"x")]))
    write("bridge_envelope", "unknown.bin", envelope(b"nope", b"{}"))
    write("bridge_envelope", "truncated.bin", envelope(b"api_fetch", b"{}")[:-2])


# --- network --------------------------------------------------------------

URLS = [
    "https://api.orlinex.com/v1/images", "HTTP://User:Pa%20ss@Example.COM:80/a/./b/../c?q=1 2#frag`x",
    "http://[::1]:8080/", "http://[fe80::1%25eth0]/", "https://xn--nxasmq6b.example/\u00e9?\u00e9#\u00e9",
    "  \thttp://a\n.b/\\x\\..\\y  ", "http:///////host//p", "https://h:65535", "https://h:65536", "http://h:/",
    "file:///etc/passwd", "file://localhost/C:/x", "file:\\\\server\\share", "mailto:someone@example.com",
    "data:text/plain,hi#x", "custom://host:99/path?x#y", "javascript:alert(1)", "ws://a/%2e%2E/b/%2e",
    "http://%41%42/", "http://a b/", "https://a@b@c/", "1http://x", "http:", "a:",
]

MULTIPART = [
    ("photo.png", "image/png", b"\x89PNG..."),
    ("we\"ird\\name\r\n.jpg", "IMAGE/JPEG; q=\"a b\" ;x=y", b"\x00\x01--boundary"),
    ("", "text/plain;charset=utf-8", b""),
    ("\u00e9t\u00e9.gif", "image/gif;", b"GIF89a"),
    ("x", "bad type", b"c"),
]

TEXTS = ["GET", "post", "stra\u00dfe", "\u0131nfo", "PATCH ", "", "M\u00c9THODE",
         b"\xff\xfe\x80abc\xe2\x82", b"\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf", b"ok \xf0\x9f\x98\x80"]


def net_seeds():
    for i, url in enumerate(URLS):
        write("net_url", "%02d.txt" % i, url)
    for i, (name, mime, content) in enumerate(MULTIPART):
        write("net_multipart", "%02d.bin" % i, name.encode() + b"\0" + mime.encode() + b"\0" + content)
    for i, text in enumerate(TEXTS):
        write("net_text", "%02d.txt" % i, text)


def main():
    if os.path.isdir(ROOT):
        shutil.rmtree(ROOT)
    png_seeds()
    with tempfile.TemporaryDirectory() as tmp:
        tool_seeds(tmp)
        animation_seeds(tmp)
        exif_seeds(tmp)
    copy_decode_seeds_to_compress()
    bridge_seeds()
    net_seeds()


if __name__ == "__main__":
    main()
