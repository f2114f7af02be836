#!/usr/bin/env python3
"""Runs scenario scripts one after another in the real application window.

    run_scenarios.py --runner build/orlinex-scenario [--cloud] [--expect-status N] SCRIPT.js...

All scripts share one fresh data directory, so a second script sees what the
first one left behind, as after a restart. With --cloud the fake cloud service
runs on 127.0.0.1:18765 meanwhile. ORLINEX_TEST_FILES points at a folder of
real test images. Without a display the run starts its own Xvfb.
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

    nested = os.environ.get("ORLINEX_TEST_KEYRING") or os.environ.get("ORLINEX_TEST_BUS")
    workdir = os.environ.get("ORLINEX_TEST_WORKDIR") if nested else None
    workdir = workdir or tempfile.mkdtemp(prefix="orlinex-e2e-")
    if args.keyring:
        ensure_keyring(workdir)
    if args.session_bus:
        ensure_session_bus(workdir)
    env = dict(os.environ)
    env["ORLINEX_TEST_FILES"] = args.files or os.path.join(workdir, "files")
    env["ORLINEX_TEST_WORKDIR"] = workdir
    env.setdefault("NO_AT_BRIDGE", "1")
    cloud = start_cloud(workdir) if args.cloud else None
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
