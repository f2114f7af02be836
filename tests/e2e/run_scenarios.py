#!/usr/bin/env python3
"""Runs scenario scripts one after another in the real application window.

    run_scenarios.py --runner build/orlinex-scenario [--cloud] [--keyring] [--a11y] [--session-bus]
                     [--service NAME=COMMAND ...] [--service-dir DIR ...] [--expect-status N] SCRIPT.js...

All scripts share one fresh data directory, so a second script sees what the
first one left behind, as after a restart. Every run has a desktop session of
its own (private_session.py): its own Xvfb, whatever DISPLAY says, and its own
session bus on which nothing can be D-Bus-activated but what the run asks for:
--keyring an unlocked Secret Service, --a11y the accessibility bus with a
listening client (as under a screen reader), --service a program activated for
a bus name ({workdir}, {files} and {scripts} are filled in), --service-dir a
folder of .service files. With --session-bus the application is the bus's one
unique instance. With --cloud the fake cloud service runs on 127.0.0.1:18765
meanwhile. ORLINEX_TEST_FILES points at a folder of real test images.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

from private_session import PrivateSession

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLOUD_PORT = 18765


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


def start_atspi_listener(session):
    """Starts what stands in for a screen reader running in the session, so
    that the application sends its accessibility events from the start."""
    ready = os.path.join(session.workdir, "atspi-listening")
    probe = os.path.join(HERE, "page", "atspi_probe.py")
    # The Debian interpreter: the AT-SPI bindings are Debian packages.
    proc = session.spawn("atspi-listener", ["/usr/bin/python3", probe, "--ready", ready, "listen"])
    deadline = time.time() + 20
    while time.time() < deadline and proc.poll() is None:
        if os.path.exists(ready):
            return
        time.sleep(0.1)
    raise SystemExit("the AT-SPI listener did not start; see " + os.path.join(session.workdir, "atspi-listener.log"))


def fill(text, places):
    for key, value in places.items():
        text = text.replace("{" + key + "}", value)
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--cloud", action="store_true")
    parser.add_argument("--keyring", action="store_true", help="run with an unlocked Secret Service")
    parser.add_argument("--a11y", action="store_true", help="run with an accessibility (AT-SPI) bus")
    parser.add_argument("--files", help="folder of test images (made once per build)")
    parser.add_argument("--session-bus", action="store_true",
                        help="the application as the one unique instance on the run's session bus")
    parser.add_argument("--service", action="append", default=[], metavar="NAME=COMMAND",
                        help="a program the run's bus activates for NAME; {workdir}, {files}, {scripts} are filled in")
    parser.add_argument("--service-dir", action="append", default=[], metavar="DIR",
                        help="a folder of D-Bus .service files the run's bus may activate")
    parser.add_argument("--app-arg", action="append", default=[],
                        help="an argument for the application's command line; {files} is the test image folder")
    parser.add_argument("--cwd", help="working folder of the runner; {files} is the test image folder")
    parser.add_argument("--expect-status", type=int, action="append",
                        help="expected exit status of each script, in order (default 0)")
    parser.add_argument("scripts", nargs="+")
    args = parser.parse_args()

    # ctest ends a test that runs too long with a signal: the session still ends.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    workdir = tempfile.mkdtemp(prefix="orlinex-e2e-")
    files = args.files or os.path.join(workdir, "files")
    places = {"workdir": workdir, "files": files, "scripts": HERE}
    services = {}
    for spec in args.service:
        name, _, command = spec.partition("=")
        if not name or not command:
            parser.error("--service takes NAME=COMMAND: " + spec)
        services[name] = fill(command, places)

    session = PrivateSession(workdir)
    session.env["ORLINEX_TEST_FILES"] = files
    session.env["ORLINEX_TEST_WORKDIR"] = workdir
    session.env["ORLINEX_TEST_SCRIPTS"] = HERE
    if not args.a11y:
        # Nothing to talk to: no accessibility bus is running, and none is looked for.
        session.env.update(NO_AT_BRIDGE="1", GTK_A11Y="none")
    env = session.env
    ok = True
    cloud = None
    try:
        session.start_display()
        session.start_bus(services, args.service_dir)
        if args.keyring:
            session.start_keyring()
        if args.a11y:
            session.start_a11y_bus()
            start_atspi_listener(session)
        cloud = start_cloud(workdir) if args.cloud else None
        for i, script in enumerate(args.scripts):
            expected = 0
            if args.expect_status and i < len(args.expect_status):
                expected = args.expect_status[i]
            started = time.time()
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
    except BaseException:
        ok = False
        raise
    finally:
        if cloud:
            cloud.terminate()
            cloud.wait(timeout=10)
        session.close()
        if ok:
            shutil.rmtree(workdir, ignore_errors=True)
        else:
            print("kept the run's folder for inspection:", workdir)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
