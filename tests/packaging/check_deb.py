#!/usr/bin/env python3
"""Builds the Debian package from a build tree and checks what it would install.

    check_deb.py --build-dir BUILD --version X.Y.Z --app-id ID

The package is made with cpack into a scratch folder and unpacked there with
dpkg -x, so the machine's own /usr is never touched. The checks are the ones
a desktop relies on: the launcher finds the entry and its program, the icon
theme finds the icon at every size it asks for, the software centre finds the
metadata, apt can resolve every library the program loads, and the window
the entry starts carries the class the entry names, so that a dock groups the
two. The run starts its own X server and session bus (xvfb-run,
dbus-run-session), so the window never shows on the user's display and a
running copy of the application cannot take the launch over.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def control_fields(deb):
    fields = {}
    for name in ["Package", "Version", "Architecture", "Depends", "Recommends", "Description", "Section"]:
        fields[name] = run(["dpkg-deb", "-f", deb, name]).strip()
    return fields


def relation_names(field):
    """Package names of a Depends-style field, alternatives included, versions dropped."""
    names = set()
    for alternative in re.split(r"[,|]", field):
        name = alternative.strip().split(" ")[0].split(":")[0]
        if name:
            names.add(name)
    return names


def packages_of_needed_libraries(binary):
    """The Debian packages that hold the shared libraries the binary names directly."""
    needed = re.findall(r"NEEDED\s+(\S+)", run(["objdump", "-p", binary]))
    paths = {}
    for line in run(["ldconfig", "-p"]).splitlines():
        m = re.match(r"\s*(\S+) \(libc6,x86-64[^)]*\) => (\S+)", line)
        if m:
            paths.setdefault(m.group(1), m.group(2))
    owners = {}
    for soname in needed:
        path = paths.get(soname)
        if path is None:
            owners[soname] = None
            continue
        real = os.path.realpath(path)
        owner = None
        for candidate in (path, real, real.replace("/usr/lib/", "/lib/"), real.replace("/lib/", "/usr/lib/", 1)):
            p = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
            if p.returncode == 0:
                owner = p.stdout.split(":")[0].strip()
                break
        owners[soname] = owner
    return owners


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entry = {}
    section = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                section = line
            elif section == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key.strip()] = value.strip()
    return entry


def window_class_of_launch(entry, usr, scratch):
    """Starts the entry's command from the unpacked tree and returns its window's WM_CLASS pair."""
    command = [word for word in entry.get("Exec", "").split(" ") if word and not word.startswith("%")]
    env = dict(os.environ)
    env["PATH"] = os.path.join(usr, "bin") + os.pathsep + env.get("PATH", "")
    # The application keeps its web storage under the user's data folder: point it at the scratch folder.
    for var, sub in [("HOME", "home"), ("XDG_DATA_HOME", "home/data"), ("XDG_CACHE_HOME", "home/cache"),
                     ("XDG_CONFIG_HOME", "home/config")]:
        env[var] = os.path.join(scratch, sub)
        os.makedirs(env[var], exist_ok=True)
    env["NO_AT_BRIDGE"] = "1"
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 60
        while time.time() < deadline and proc.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)],
                                   capture_output=True, text=True).stdout.split()
            if found:
                line = run(["xprop", "-id", found[0], "WM_CLASS"])
                return tuple(re.findall(r'"([^"]*)"', line))
            time.sleep(0.25)
        return None
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def headless_env():
    env = dict(os.environ)
    for var in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(var, None)
    return env


def check_command_line_parts(usr, binary, version):
    """The terminal command: the installed program runs it without a display,
    its manual page and its bash completion are where man and bash look."""
    if os.access(binary, os.X_OK):
        p = subprocess.run([binary, "compress", "--version"], capture_output=True, text=True, env=headless_env())
        check(p.returncode == 0 and p.stdout.strip() == f"orlinex {version}",
              f"orlinex compress --version without a display gave {p.returncode}: {p.stdout!r} {p.stderr!r}")

    manual = os.path.join(usr, "share", "man", "man1", "orlinex.1.gz")
    check(os.path.isfile(manual), "/usr/share/man/man1/orlinex.1.gz is missing")
    if os.path.isfile(manual):
        page = subprocess.run(["man", "-l", manual], capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH="100", LC_ALL="C.UTF-8")).stdout
        for text in ["orlinex compress", "--quality", "--lossless", "--max-side", "--output", "--jobs",
                     "--overwrite", "--json", "--keep-details", version]:
            check(text in page, f"the manual page does not mention {text!r}")

    completion = os.path.join(usr, "share", "bash-completion", "completions", "orlinex")
    check(os.path.isfile(completion), "/usr/share/bash-completion/completions/orlinex is missing")
    if os.path.isfile(completion):
        # Completes "orlinex compress --q" the way bash would ask.
        for word, wanted in [("--q", ["--quality"]), ("--kee", ["--keep-details"])]:
            script = (f"source /usr/share/bash-completion/bash_completion; source {completion!r}; "
                      f"COMP_WORDS=(orlinex compress {word}); COMP_CWORD=2; COMP_LINE='orlinex compress {word}'; "
                      f"COMP_POINT=${{#COMP_LINE}}; _orlinex orlinex {word} compress; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
            p = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
            check(p.stdout.split() == wanted, f"completing 'orlinex compress {word}' gave {p.stdout!r} {p.stderr!r}")


def ensure_display():
    """Runs this script again inside its own X server and session bus."""
    if os.environ.get("ORLINEX_PACKAGING_INNER"):
        return
    os.environ["ORLINEX_PACKAGING_INNER"] = "1"
    args = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--",
            sys.executable] + sys.argv
    os.execvp("xvfb-run", args)


def main():
    ensure_display()
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--app-id", required=True)
    args = parser.parse_args()
    app = args.app_id

    scratch = tempfile.mkdtemp(prefix="orlinex-deb-")
    try:
        out = os.path.join(scratch, "out")
        run(["cpack", "-G", "DEB", "--config", os.path.join(args.build_dir, "CPackConfig.cmake"), "-B", out])
        arch = run(["dpkg", "--print-architecture"]).strip()
        deb = os.path.join(out, f"orlinex_{args.version}_{arch}.deb")
        if not os.path.exists(deb):
            print("no package at", deb, "; cpack made:", os.listdir(out))
            return 1

        fields = control_fields(deb)
        check(fields["Package"] == "orlinex", f"Package is {fields['Package']!r}")
        check(fields["Version"] == args.version, f"Version is {fields['Version']!r}, the project says {args.version}")
        check(fields["Architecture"] == arch, f"Architecture is {fields['Architecture']!r}")
        check(fields["Description"].splitlines()[0] == "Orlinex 桌面端（本地免费压缩）",
              f"the description starts with {fields['Description'].splitlines()[0]!r}")
        check(fields["Section"] == "graphics", f"Section is {fields['Section']!r}")
        depends = relation_names(fields["Depends"])
        check("fonts-wqy-microhei" in depends, "Depends lacks the CJK font: " + fields["Depends"])
        check("gnome-keyring" in relation_names(fields["Recommends"]), "Recommends lacks gnome-keyring")

        # Listing: everything owned by root, folders 0755, nothing outside /usr.
        for line in run(["dpkg-deb", "-c", deb]).splitlines():
            parts = line.split()
            mode, owner, name = parts[0], parts[1], parts[-1]
            check(owner == "root/root", f"{name} belongs to {owner}")
            check(name.startswith("./usr/"), f"{name} lies outside /usr")
            if mode.startswith("d"):
                check(mode == "drwxr-xr-x", f"folder {name} has mode {mode}")

        root = os.path.join(scratch, "root")
        run(["dpkg", "-x", deb, root])
        usr = os.path.join(root, "usr")

        binary = os.path.join(usr, "bin", "orlinex")
        # The window's program, which the command becomes for anything but "compress".
        window_program = os.path.join(usr, "libexec", "orlinex", "orlinex-window")
        for program in (binary, window_program):
            shown = "/" + os.path.relpath(program, root)
            check(os.access(program, os.X_OK), f"{shown} is missing or not executable")
            if os.path.exists(program):
                check("not stripped" not in run(["file", "-b", program]), f"{shown} is not stripped")
                # Every library the program names must come from a package in Depends.
                for soname, owner in packages_of_needed_libraries(program).items():
                    check(owner is not None and owner in depends,
                          f"{soname} (from {owner}) is not covered by Depends: {fields['Depends']}")

        check_command_line_parts(usr, binary, args.version)

        desktop = os.path.join(usr, "share", "applications", f"{app}.desktop")
        check(os.path.isfile(desktop), f"/usr/share/applications/{app}.desktop is missing")
        if os.path.isfile(desktop):
            p = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
            check(p.returncode == 0 and not p.stdout.strip(), "desktop-file-validate: " + p.stdout + p.stderr)
            entry = desktop_entry(desktop)
            program = entry.get("Exec", "").split(" ")[0]
            check(os.path.basename(program) == program and os.path.exists(os.path.join(usr, "bin", program)),
                  f"Exec names {program!r}, which the package does not put in /usr/bin")
            check(entry.get("Icon") == app, f"Icon is {entry.get('Icon')!r}, the icon files are named {app}")
            check("Graphics" in entry.get("Categories", "").split(";"), "Categories lacks Graphics")
            mime = set(filter(None, entry.get("MimeType", "").split(";")))
            wanted = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/heic", "image/heif", "image/avif"}
            check(mime == wanted, f"MimeType is {sorted(mime)}, expected {sorted(wanted)}")
            check(bool(entry.get("Comment")) and bool(entry.get("Comment[zh_CN]")), "an English or a Chinese comment is missing")
            if os.access(binary, os.X_OK):
                wm_class = window_class_of_launch(entry, usr, scratch)
                check(wm_class is not None and entry.get("StartupWMClass") in wm_class,
                      f"the started window's WM_CLASS is {wm_class}, the entry names {entry.get('StartupWMClass')!r}")

        icons = os.path.join(usr, "share", "icons", "hicolor")
        for size in ICON_SIZES:
            icon = os.path.join(icons, f"{size}x{size}", "apps", f"{app}.png")
            check(png_size(icon) == (size, size) if os.path.isfile(icon) else False,
                  f"hicolor {size}x{size} icon is missing, not a PNG or of another size")
        check(os.path.isfile(os.path.join(icons, "scalable", "apps", f"{app}.svg")), "the scalable icon is missing")

        metainfo = os.path.join(usr, "share", "metainfo", f"{app}.metainfo.xml")
        check(os.path.isfile(metainfo), f"/usr/share/metainfo/{app}.metainfo.xml is missing")
        if os.path.isfile(metainfo):
            p = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
            check(p.returncode == 0, "appstreamcli validate: " + p.stdout + p.stderr)
            component = ET.parse(metainfo).getroot()
            check(component.findtext("id") == app, f"the metainfo id is {component.findtext('id')!r}")
            check(component.findtext("launchable") == f"{app}.desktop",
                  f"the metainfo launches {component.findtext('launchable')!r}")
            release = component.find("releases/release")
            check(release is not None and release.get("version") == args.version,
                  "the newest release in the metainfo is not " + args.version)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("package checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
