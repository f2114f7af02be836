#!/usr/bin/env python3
"""Runs scenario scripts one after another in the real application window.

    run_scenarios.py --runner build/orlinex-scenario [--cloud] [--keyring] [--a11y] [--expect-status N] SCRIPT.js...

All scripts share one fresh data directory, so a second script sees what the
first one left behind, as after a restart. With --cloud the fake cloud service
runs on 127.0.0.1:18765 meanwhile. ORLINEX_TEST_FILES points at a folder of
real test images. Without a display the run starts its own Xvfb. With --a11y
the window is on an accessibility bus of its own, as under a screen reader.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLOUD_PORT = 18765


def ensure_display():
    if os.environ.get("DISPLAY"):
        return
    args = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset", sys.executable] + sys.argv
    os.execvp("xvfb-run", args)


def start_cloud(workdir):
    script = os.path.join(ROOT, "tools", "fake_cloud", "fake_cloud.py")
    log = open(os.path.join(workdir, "fake_cloud.log"), "w")
    proc = subprocess.Popen([sys.executable, script, "--port", str(CLOUD_PORT)], stdout=log, stderr=subprocess.STDOUT)
    deadline = time.time() + 15
    while time.time() < deadline:
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{CLOUD_PORT}/_control/requests", timeout=1)
            return proc
        except Exception:
            if proc.poll() is not None:
                break
            time.sleep(0.1)
    proc.kill()
    raise SystemExit("the fake cloud service did not start; see " + log.name)


def ensure_keyring(workdir):
    """Runs the rest of the test inside a D-Bus session of its own with an
    unlocked login keyring in a scratch HOME, created without any prompt."""
    if os.environ.get("ORLINEX_TEST_KEYRING") == workdir:
        return
    home = os.path.join(workdir, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, ORLINEX_TEST_KEYRING=workdir, ORLINEX_TEST_WORKDIR=workdir,
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    inner = ("echo -n orlinex-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
             'exec "$0" "$@"')
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", "sh", "-c", inner, sys.executable] + sys.argv, env)


def ensure_a11y_bus(workdir):
    """Runs the rest of the test inside a D-Bus session of its own (the one of
    --keyring where both are asked for) that carries the accessibility bus:
    at-spi-bus-launcher, which starts at-spi2-registryd on demand."""
    if os.environ.get("ORLINEX_TEST_A11Y") == workdir:
        return
    env = dict(os.environ, ORLINEX_TEST_A11Y=workdir, ORLINEX_TEST_WORKDIR=workdir)
    if os.environ.get("ORLINEX_TEST_KEYRING") == workdir:
        # Already in the keyring's session: the launcher joins it.
        os.execvpe("sh", ["sh", "-c", A11Y_LAUNCH, sys.executable] + sys.argv, env)
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", "sh", "-c", A11Y_LAUNCH, sys.executable] + sys.argv, env)


# Starts the bus and waits until it answers before the application starts,
# so that the window finds it at once.
A11Y_LAUNCH = ("/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & "
               "for i in $(seq 100); do "
               "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.GetNameOwner string:org.a11y.Bus >/dev/null 2>&1 && break; sleep 0.1; done; "
               'exec "$0" "$@"')


def start_atspi_listener(workdir):
    """Starts what stands in for a screen reader running in the session, so
    that the application sends its accessibility events from the start."""
    ready = os.path.join(workdir, "atspi-listening")
    probe = os.path.join(HERE, "page", "atspi_probe.py")
    # The Debian interpreter: the AT-SPI bindings are Debian packages.
    proc = subprocess.Popen(["/usr/bin/python3", probe, "--ready", ready, "listen"])
    deadline = time.time() + 20
    while time.time() < deadline and proc.poll() is None:
        if os.path.exists(ready):
            return proc
        time.sleep(0.1)
    proc.kill()
    raise SystemExit("the AT-SPI listener did not start")


def ensure_session_bus(workdir):
    """Runs the rest of the test inside a D-Bus session of its own, for the
    single-instance and open handling that need one."""
    if os.environ.get("ORLINEX_TEST_BUS") == workdir:
        return
    env = dict(os.environ, ORLINEX_TEST_BUS=workdir, ORLINEX_TEST_WORKDIR=workdir)
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv, env)


def main():
    ensure_display()
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--cloud", action="store_true")
    parser.add_argument("--keyring", action="store_true", help="run with an unlocked Secret Service")
    parser.add_argument("--a11y", action="store_true", help="run with an accessibility (AT-SPI) bus")
    parser.add_argument("--files", help="folder of test images (made once per build)")
    parser.add_argument("--session-bus", action="store_true",
                        help="run in a D-Bus session of its own, the application as its one unique instance")
    parser.add_argument("--app-arg", action="append", default=[],
                        help="an argument for the application's command line; {files} is the test image folder")
    parser.add_argument("--cwd", help="working folder of the runner; {files} is the test image folder")
    parser.add_argument("--expect-status", type=int, action="append",
                        help="expected exit status of each script, in order (default 0)")
    parser.add_argument("scripts", nargs="+")
    args = parser.parse_args()

    inherited = (os.environ.get("ORLINEX_TEST_KEYRING") or os.environ.get("ORLINEX_TEST_A11Y")
                 or os.environ.get("ORLINEX_TEST_BUS"))
    workdir = os.environ.get("ORLINEX_TEST_WORKDIR") if inherited else None
    workdir = workdir or tempfile.mkdtemp(prefix="orlinex-e2e-")
    if args.keyring:
        ensure_keyring(workdir)
    if args.session_bus:
        ensure_session_bus(workdir)
    if args.a11y:
        ensure_a11y_bus(workdir)
    env = dict(os.environ)
    env["ORLINEX_TEST_FILES"] = args.files or os.path.join(workdir, "files")
    env["ORLINEX_TEST_WORKDIR"] = workdir
    env["ORLINEX_TEST_SCRIPTS"] = HERE
    if not args.a11y:
        env.setdefault("NO_AT_BRIDGE", "1")
    cloud = start_cloud(workdir) if args.cloud else None
    listener = start_atspi_listener(workdir) if args.a11y else None
    ok = True
    try:
        for i, script in enumerate(args.scripts):
            expected = 0
            if args.expect_status and i < len(args.expect_status):
                expected = args.expect_status[i]
            started = time.time()
            files = env["ORLINEX_TEST_FILES"]
            command = [args.runner, "--data-dir", os.path.join(workdir, "data")]
            if args.session_bus:
                command.append("--unique")
            command.append(script)
            if args.app_arg:
                command += ["--"] + [a.replace("{files}", files) for a in args.app_arg]
            cwd = args.cwd.replace("{files}", files) if args.cwd else None
            proc = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300, cwd=cwd)
            out = proc.stdout.strip().splitlines()
            last = out[-1] if out else ""
            print(f"{os.path.basename(script)}: exit {proc.returncode} in {time.time() - started:.1f}s: {last[:2000]}")
            if proc.returncode != expected:
                ok = False
                print(proc.stdout[-4000:])
                print(proc.stderr[-4000:], file=sys.stderr)
                break
    finally:
        if listener:
            listener.terminate()
            listener.wait(timeout=10)
        if cloud:
            cloud.terminate()
            cloud.wait(timeout=10)
    if ok:
        shutil.rmtree(workdir, ignore_errors=True)
    else:
        print("kept the run's folder for inspection:", workdir)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
