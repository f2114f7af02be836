#!/usr/bin/env python3
"""Runs a command inside a session that stands in for a developer's desktop
login with a keyring, to show that a test run inside it stays in its own:

    outer_keyring.py COMMAND [ARG...]

The outer session has an X server whose clipboard has an owner, a session
bus with the system's session configuration (every installed service
activatable, as on a desktop) and an unlocked gnome-keyring-daemon on it,
whose secret service is checked to answer before COMMAND runs. COMMAND gets
that session's DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS and
GNOME_KEYRING_CONTROL, and ORLINEX_OUTER_DISPLAY; its exit status is this
program's. Everything lives in a scratch folder: the user's own keyring is
never touched.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from private_session import PrivateSession


def gdbus(env, *args):
    return subprocess.run(["gdbus", "call", "--session", *args], env=env, capture_output=True, text=True)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    workdir = tempfile.mkdtemp(prefix="orlinex-outer-")
    outer = PrivateSession(workdir)
    try:
        display = outer.start_display()
        outer.start_desktop_bus()
        outer.start_keyring()
        env = outer.env
        # What libsecret needs to store a password: the default collection, unlocked.
        alias = gdbus(env, "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                      "--method", "org.freedesktop.Secret.Service.ReadAlias", "default")
        collection = alias.stdout.strip().removeprefix("(objectpath '").removesuffix("',)")
        locked = gdbus(env, "--dest", "org.freedesktop.secrets", "--object-path", collection, "--method",
                       "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked")
        if not collection.startswith("/org/freedesktop/secrets/collection/") or locked.stdout.strip() != "(<false>,)":
            print("the outer secret service does not work:", alias.stdout, alias.stderr, locked.stdout, locked.stderr)
            return 1
        # A clipboard owner on the outer display, as a desktop always has.
        clip = outer.spawn("outer-clipboard", ["xclip", "-quiet", "-selection", "clipboard", "-i"],
                           stdin=subprocess.PIPE)
        clip.stdin.write(b"the outer session's clipboard")
        clip.stdin.close()
        for _ in range(200):
            owned = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True,
                                   text=True)
            if owned.stdout == "the outer session's clipboard":
                break
            time.sleep(0.05)
        else:
            print("the outer clipboard has no owner")
            return 1
        print(f"outer session: display {display}, bus {env['DBUS_SESSION_BUS_ADDRESS']}, "
              f"secret service collection {collection} unlocked")
        sys.stdout.flush()
        # What a desktop login hands to the programs started in it; the rest of
        # the environment (HOME included) is the caller's.
        inner = dict(os.environ, ORLINEX_OUTER_DISPLAY=display,
                     GNOME_KEYRING_CONTROL=os.path.join(outer.runtime, "keyring"),
                     **{k: env[k] for k in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")})
        return subprocess.run(sys.argv[1:], env=inner).returncode
    finally:
        outer.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
