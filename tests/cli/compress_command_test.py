#!/usr/bin/env python3
"""Runs the built `orlinex compress` as a user would, without a display.

    compress_command_test.py --orlinex BUILD/orlinex --bench BUILD/orlinex-bench

Every run has DISPLAY, WAYLAND_DISPLAY and the session bus address removed
from its environment, so the command must work with no toolkit and no D-Bus.
The images are real files made with ImageMagick in a scratch folder. The
results are compared byte for byte with the compress_image command as
orlinex-bench runs it, which is the window's native path.
"""
import argparse
import json
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ORLINEX = None
BENCH = None


def headless_env():
    env = dict(os.environ)
    for var in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(var, None)
    return env


def run(args, stdin=None, cwd=None):
    return subprocess.run([ORLINEX, "compress"] + args, input=stdin, capture_output=True, text=True,
                          env=headless_env(), cwd=cwd, timeout=300)


def convert(*args):
    subprocess.run(["convert", *args], check=True, capture_output=True)


def webp_size(path):
    """(width, height) from a WebP file's header, after checking it is whole."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WEBP", f"{path} is not a WebP file"
    assert struct.unpack("<I", data[4:8])[0] + 8 == len(data), f"{path} is cut short"
    return data


def exif_tags(path):
    """Every tag exiftool reads in a file, as "Group:Tag" -> value in numbers."""
    p = subprocess.run(["exiftool", "-j", "-n", "-G1", "-a", path], capture_output=True, text=True, check=True)
    return json.loads(p.stdout)[0]


def with_app1(jpeg_path, payload, out_path):
    """A copy of a JPEG with an APP1 segment of `payload` right after its start."""
    with open(jpeg_path, "rb") as f:
        jpeg = f.read()
    with open(out_path, "wb") as f:
        f.write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + jpeg[2:])


# The shooting details the camera fixture carries and a result keeps, as exiftool names them.
KEPT_TAGS = ["IFD0:Make", "IFD0:Model", "ExifIFD:LensModel", "ExifIFD:DateTimeOriginal", "ExifIFD:OffsetTimeOriginal",
             "ExifIFD:ExposureTime", "ExifIFD:FNumber", "ExifIFD:ISO", "ExifIFD:FocalLength"]


def files_under(root):
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            found.add(os.path.relpath(os.path.join(dirpath, name), root))
    return found


class CompressCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="orlinex-cli-")
        cls.images = os.path.join(cls.scratch, "images")
        os.makedirs(cls.images)
        im = cls.images
        convert("-size", "640x480", "gradient:#3a6ea5-#f0c040", "-swirl", "120", "-quality", "88",
                os.path.join(im, "photo.jpg"))
        convert("-size", "320x200", "gradient:#20a060-#102040", "-swirl", "60", os.path.join(im, "swirl.png"))
        convert("-size", "300x200", "xc:", "+noise", "Random", "-alpha", "set", "-channel", "A", "-evaluate",
                "set", "60%", os.path.join(im, "alpha.png"))
        convert("-size", "120x90", "xc:#4f8cff", "-fill", "white", "-draw", "circle 60,45 60,80",
                os.path.join(im, "still.gif"))
        convert("-size", "200x150", "gradient:red-blue", "-quality", "90", os.path.join(im, "lossy.webp"))
        # Inputs of the animation and size-target runs, kept apart from the
        # images the other tests list.
        cls.extra = os.path.join(cls.scratch, "extra")
        os.makedirs(cls.extra)
        ex = cls.extra
        convert("-size", "120x90", "xc:#4f8cff", "-fill", "white", "-draw", "circle 60,45 60,80", os.path.join(ex, "a0.gif"))
        convert("-size", "120x90", "xc:#ff8c4f", os.path.join(ex, "a1.gif"))
        convert("-delay", "20", os.path.join(ex, "a0.gif"), os.path.join(ex, "a1.gif"), "-loop", "0",
                os.path.join(ex, "anim.gif"))
        convert("-size", "800x800", "xc:", "+noise", "Random", os.path.join(ex, "noise.png"))
        # A camera photo stored 800 × 600 and shown turned a quarter clockwise,
        # with the location, a serial number and an owner beside its shooting
        # details; and the same picture whose EXIF block cannot be read.
        plain = os.path.join(ex, "plain.jpg")
        convert("-size", "800x600", "xc:#2050c0", "-fill", "#e02020", "-draw", "rectangle 0,0 199,149",
                "-quality", "90", plain)
        camera = os.path.join(ex, "camera.jpg")
        shutil.copy(plain, camera)
        subprocess.run(["exiftool", "-q", "-q", "-overwrite_original", "-EXIF:Make=Camco", "-EXIF:Model=X 1",
                        "-EXIF:LensModel=L 50mm F1.8", "-EXIF:DateTimeOriginal=2024:05:01 10:20:30",
                        "-EXIF:OffsetTimeOriginal=+02:00", "-EXIF:ExposureTime=1/250", "-EXIF:FNumber=2.8",
                        "-EXIF:ISO=400", "-EXIF:FocalLength=50", "-EXIF:GPSLatitude=48.85", "-EXIF:GPSLatitudeRef=N",
                        "-EXIF:GPSLongitude=2.35", "-EXIF:GPSLongitudeRef=E", "-EXIF:SerialNumber=SN123",
                        "-EXIF:OwnerName=Alice", "-EXIF:Orientation#=6", camera], check=True)
        # A Make of 256 bytes stored far beyond the end of the block.
        broken = b"II*\x00\x08\x00\x00\x00\x01\x00\x0f\x01\x02\x00\x00\x01\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00"
        with_app1(plain, b"Exif\x00\x00" + broken, os.path.join(ex, "broken.jpg"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.scratch)

    def image(self, name):
        return os.path.join(self.images, name)

    def copy(self, name, *into):
        dest = os.path.join(self.work, *into)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy(self.image(name), dest)
        return dest

    def test_usage_errors_exit_2_with_the_usage(self):
        cases = [
            ([], "没有给出要压缩的文件或文件夹"),
            (["--json"], "没有给出要压缩的文件或文件夹"),
            (["--fast", self.image("photo.jpg")], "未知选项：--fast"),
            (["-q", "0", self.image("photo.jpg")], "--quality 的值无效"),
            (["-q", "abc", self.image("photo.jpg")], "--quality 的值无效"),
            (["--max-side", "-1", self.image("photo.jpg")], "--max-side 的值无效"),
            (["-j", "0", self.image("photo.jpg")], "--jobs 的值无效"),
            ([self.image("photo.jpg"), "-o"], "--output 需要一个值"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                p = run(args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(reason, p.stderr)
                self.assertIn("用法：orlinex compress", p.stderr)
                self.assertEqual(p.stdout, "")
        # Nothing was written anywhere by a refused command line.
        self.assertEqual(files_under(self.images),
                         {"photo.jpg", "swirl.png", "alpha.png", "still.gif", "lossy.webp"})

    def test_help_and_version(self):
        p = run(["--help"])
        self.assertEqual(p.returncode, 0)
        for option in ["--quality", "--lossless", "--max-side", "--output", "--jobs", "--overwrite", "--json"]:
            self.assertIn(option, p.stdout)
        p = run(["--version"])
        self.assertEqual(p.returncode, 0)
        self.assertRegex(p.stdout, r"^orlinex \d+\.\d+\.\d+\n$")

    def test_json_results_and_a_missing_file_among_good_ones(self):
        a = self.copy("photo.jpg", "a.jpg")
        b = self.copy("swirl.png", "b.png")
        missing = os.path.join(self.work, "gone.png")
        p = run(["--json", a, missing, b])
        self.assertEqual(p.returncode, 1, p.stderr)
        records = {r["source"]: r for r in map(json.loads, p.stdout.splitlines())}
        self.assertEqual(set(records), {a, missing, b})
        self.assertEqual(records[missing], {"source": missing, "error": "找不到该文件"})
        self.assertIn(missing, p.stderr)
        self.assertIn("找不到该文件", p.stderr)
        for source, (w, h) in [(a, (640, 480)), (b, (320, 200))]:
            r = records[source]
            self.assertEqual(r["output"], os.path.splitext(source)[0] + ".webp")
            self.assertEqual(r["original_size"], os.path.getsize(source))
            self.assertEqual(r["compressed_size"], len(webp_size(r["output"])))
            self.assertEqual((r["width"], r["height"]), (w, h))
        self.assertIn("共 3 个文件：成功 2 个，失败 1 个", p.stderr)

        p = run([a, b, "-o", os.path.join(self.work, "out")])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, "")
        # One line per file when standard error is not a terminal.
        self.assertEqual(len([l for l in p.stderr.splitlines() if " → " in l]), 2)

    def test_a_file_that_is_not_an_image_fails_with_the_commands_text(self):
        notes = os.path.join(self.work, "notes.txt")
        with open(notes, "w") as f:
            f.write("not an image\n")
        p = run(["--json", notes])
        self.assertEqual(p.returncode, 1)
        record = json.loads(p.stdout)
        self.assertTrue(record["error"].startswith("decode failed"), record)
        self.assertIn(notes + "：失败：" + record["error"], p.stderr)

    def test_folders_are_walked_as_a_drop_and_mirrored(self):
        self.copy("photo.jpg", "tree", "top.jpg")
        self.copy("swirl.png", "tree", "a", "b", "deep.png")
        self.copy("still.gif", "tree", ".hidden", "secret.gif")
        self.copy("lossy.webp", "tree", ".dot.webp")
        self.copy("photo.jpg", "outside.jpg")
        with open(os.path.join(self.work, "tree", "a", "readme.txt"), "w") as f:
            f.write("text")
        os.symlink(os.path.join(self.work, "outside.jpg"), os.path.join(self.work, "tree", "out-link.jpg"))
        os.symlink("top.jpg", os.path.join(self.work, "tree", "in-link.jpg"))
        out = os.path.join(self.work, "out")
        p = run(["-o", out, os.path.join(self.work, "tree") + "/", self.copy("swirl.png", "loose.png")])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(files_under(out), {"tree/top.webp", "tree/a/b/deep.webp", "loose.webp",
                                            # the link inside is taken as the file it names
                                            "tree/top (1).webp"})
        self.assertIn("1 个非图片文件已跳过", p.stderr)

    def test_paths_from_standard_input(self):
        a = self.copy("photo.jpg", "in", "one.jpg")
        b = self.copy("still.gif", "in", "two.gif")
        out = os.path.join(self.work, "out")
        p = run(["-o", out, "--json", "-"], stdin=f"{a}\n\n{b}\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual({json.loads(l)["source"] for l in p.stdout.splitlines()}, {a, b})
        self.assertEqual(files_under(out), {"one.webp", "two.webp"})

    def test_same_bytes_as_the_windows_command(self):
        names = ["photo.jpg", "swirl.png", "alpha.png", "still.gif", "lossy.webp"]
        settings = [
            ([], []),
            (["-q", "40"], ["--quality", "40"]),
            (["--lossless"], ["--lossless"]),
            (["-q", "90", "--max-side", "150"], ["--quality", "90", "--max-side", "150"]),
        ]
        for ours, bench in settings:
            with self.subTest(settings=ours):
                out = tempfile.mkdtemp(dir=self.work)
                ref = tempfile.mkdtemp(dir=self.work)
                p = run(ours + ["-o", out] + [self.image(n) for n in names])
                self.assertEqual(p.returncode, 0, p.stderr)
                b = subprocess.run([BENCH, "compress", *bench, "--out", ref] + [self.image(n) for n in names],
                                   capture_output=True, text=True, env=headless_env(), timeout=300)
                self.assertEqual(b.returncode, 0, b.stdout + b.stderr)
                for n in names:
                    ours_bytes = webp_size(os.path.join(out, os.path.splitext(n)[0] + ".webp"))
                    with open(os.path.join(ref, n + ".webp"), "rb") as f:
                        self.assertEqual(ours_bytes, f.read(), n)

    def test_animation_kept_only_when_asked(self):
        for extra, animated in [([], False), (["--animation"], True)]:
            with self.subTest(extra=extra):
                out = tempfile.mkdtemp(dir=self.work)
                p = run(extra + ["-o", out, os.path.join(self.extra, "anim.gif")])
                self.assertEqual(p.returncode, 0, p.stderr)
                data = webp_size(os.path.join(out, "anim.webp"))
                self.assertEqual(data[12:16] == b"VP8X" and b"ANIM" in data[:64], animated)
                self.assertEqual(data.count(b"ANMF"), 2 if animated else 0)

    def test_target_size_fits_or_fails(self):
        # Random noise at quality 82 is far above 200 KB, and at quality 1 below it.
        out = tempfile.mkdtemp(dir=self.work)
        p = run(["--target-size", "200K", "-o", out, os.path.join(self.extra, "noise.png")])
        self.assertEqual(p.returncode, 0, p.stderr)
        fitted = os.path.getsize(os.path.join(out, "noise.webp"))
        self.assertLessEqual(fitted, 200 * 1024)
        plain = tempfile.mkdtemp(dir=self.work)
        self.assertEqual(run(["-o", plain, os.path.join(self.extra, "noise.png")]).returncode, 0)
        self.assertGreater(os.path.getsize(os.path.join(plain, "noise.webp")), 200 * 1024)
        # A target not even quality 1 meets fails that file with the command's text.
        p = run(["--target-size", "1000", "-o", tempfile.mkdtemp(dir=self.work), os.path.join(self.extra, "noise.png")])
        self.assertEqual(p.returncode, 1)
        self.assertIn("target size unreachable: 1000 bytes wanted", p.stderr)

    def test_keep_details_keeps_the_camera_and_drops_the_location(self):
        names = ["camera.jpg", "broken.jpg", "plain.jpg"]
        sources = [os.path.join(self.extra, n) for n in names]
        before = exif_tags(sources[0])
        self.assertIn("GPS:GPSLatitude", before)
        self.assertEqual(before["IFD0:Orientation"], 6)

        out = tempfile.mkdtemp(dir=self.work)
        p = run(["--keep-details", "--json", "-o", out] + sources)
        self.assertEqual(p.returncode, 0, p.stderr)
        records = {os.path.basename(r["source"]): r for r in map(json.loads, p.stdout.splitlines())}
        self.assertEqual({n: r["details"] for n, r in records.items()},
                         {"camera.jpg": "kept", "broken.jpg": "broken", "plain.jpg": "none"})
        after = exif_tags(os.path.join(out, "camera.webp"))
        for tag in KEPT_TAGS:
            self.assertEqual(after.get(tag), before[tag], tag)
        leaked = [k for k in after if any(w in k for w in ("GPS", "Serial", "Owner", "Maker", "XMP"))]
        self.assertEqual(leaked, [])
        # Upright, so Orientation 1, and the size is the output's.
        self.assertEqual(after["IFD0:Orientation"], 1)
        self.assertEqual((records["camera.jpg"]["width"], records["camera.jpg"]["height"]), (600, 800))
        self.assertEqual((after["RIFF:ImageWidth"], after["RIFF:ImageHeight"]), (600, 800))
        self.assertEqual((after["ExifIFD:ExifImageWidth"], after["ExifIFD:ExifImageHeight"]), (600, 800))
        # An unreadable block still compresses, to a file without details.
        for name in ["broken.webp", "plain.webp"]:
            self.assertFalse([k for k in exif_tags(os.path.join(out, name)) if k.startswith(("IFD0:", "ExifIFD:"))],
                             name)

        # Said on the file's line and in the summary as well.
        p = run(["--keep-details", "-o", tempfile.mkdtemp(dir=self.work), sources[1]])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("（EXIF 无法读取，未保留拍摄信息）", p.stderr)
        self.assertIn("1 个的 EXIF 无法读取，未保留拍摄信息", p.stderr)

        # Without the option nothing of the EXIF block is kept, and the JSON has no details.
        out = tempfile.mkdtemp(dir=self.work)
        p = run(["--json", "-o", out, sources[0]])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn("details", json.loads(p.stdout))
        with open(os.path.join(out, "camera.webp"), "rb") as f:
            self.assertNotIn(b"EXIF", f.read())

    def test_never_overwrites_without_overwrite(self):
        src = self.copy("swirl.png", "pic.png")
        existing = os.path.join(self.work, "pic.webp")
        with open(existing, "wb") as f:
            f.write(b"keep me")
        for _ in range(2):
            self.assertEqual(run([src]).returncode, 0)
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        webp_size(os.path.join(self.work, "pic (1).webp"))
        webp_size(os.path.join(self.work, "pic (2).webp"))

        p = run(["--overwrite", "--json", src])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(json.loads(p.stdout)["output"], existing)
        webp_size(existing)
        self.assertEqual(files_under(self.work), {"pic.png", "pic.webp", "pic (1).webp", "pic (2).webp"})

        # Two sources of one run that map to one name keep both results, even with --overwrite.
        self.copy("photo.jpg", "pic.jpg")
        p = run(["--overwrite", os.path.join(self.work, "pic.png"), os.path.join(self.work, "pic.jpg"),
                 "-o", os.path.join(self.work, "o")])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(files_under(os.path.join(self.work, "o")), {"pic.webp", "pic (1).webp"})

    def test_progress_line_and_summary_on_a_terminal(self):
        a = self.copy("photo.jpg", "t", "a.jpg")
        b = self.copy("swirl.png", "t", "b.png")
        leader, follower = pty.openpty()
        p = subprocess.Popen([ORLINEX, "compress", a, b], env=headless_env(), stdout=subprocess.PIPE,
                             stderr=follower)
        os.close(follower)
        shown = b""
        while True:
            ready, _, _ = select.select([leader], [], [], 60)
            if not ready:
                break
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        p.stdout.close()
        self.assertEqual(p.wait(timeout=60), 0)
        text = shown.decode()
        self.assertIn("\r\x1b[K[", text)  # the progress line, redrawn in place
        self.assertNotIn(" → ", text)      # no line per file
        self.assertRegex(text, r"共 2 个文件：成功 2 个，失败 0 个，节省 \d+%")

    def test_interrupt_leaves_no_partial_file_and_exits_130(self):
        many = os.path.join(self.work, "many")
        os.makedirs(many)
        convert("-size", "900x900", "xc:", "+noise", "Random", os.path.join(many, "n000.png"))
        for i in range(1, 120):
            os.link(os.path.join(many, "n000.png"), os.path.join(many, f"n{i:03}.png"))
        out = os.path.join(self.work, "out")
        p = subprocess.Popen([ORLINEX, "compress", "--json", "-o", out, many], env=headless_env(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = p.stdout.readline()
        self.assertTrue(first, "no result before the interrupt")
        p.send_signal(signal.SIGINT)
        rest, err = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 130, err)
        records = [json.loads(l) for l in [first] + rest.splitlines()]
        written = files_under(out)
        self.assertTrue(all(not n.split("/")[-1].startswith(".") for n in written), written)
        self.assertLess(len(written), 120, "the interrupt stopped nothing")
        self.assertEqual(len(written), len(records))
        for name in written:
            webp_size(os.path.join(out, name))
        self.assertIn("已中断", err)


def main():
    global ORLINEX, BENCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--orlinex", required=True)
    parser.add_argument("--bench", required=True)
    args, rest = parser.parse_known_args()
    ORLINEX, BENCH = os.path.abspath(args.orlinex), os.path.abspath(args.bench)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
