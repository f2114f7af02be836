"""A desktop session of a test's own: an X server, a session bus and the
services the test asks for, all in one scratch folder and gone at the end.

A scenario must answer the same on a developer's desktop as on a bare build
machine. What it would otherwise pick up from the machine:

- the session bus: a desktop's bus, or one that GDBus autolaunches through X11
  where dbus-x11 is installed, D-Bus-activates whatever the machine has
  installed (a keyring, portals, a file manager). Here the bus runs with a
  configuration of its own that lists one service folder, written per test,
  so only what the test asked for can start; DBUS_SESSION_BUS_ADDRESS is set,
  so GDBus never autolaunches another.
- the display: on a desktop DISPLAY is the user's screen. The window would
  show there, xdotool would drive the user's own pointer and keyboard, the
  clipboard scenarios would read and replace the user's clipboard (and a
  clipboard manager there takes over what we copy), and a window manager
  would place the window away from 0,0 where the scenarios click. So each
  test gets an Xvfb of its own, whatever DISPLAY says; it also means no test
  inherits a clipboard owner or a grab from the one before.
- the user's files: the keyring's files, the file chooser's recent files and
  bookmarks, GTK settings. HOME and the XDG folders (but the cache) point into
  the scratch folder, and settings are kept in memory.

Every helper process is started in a process group of its own that ends
with the test, and gets SIGTERM if the harness dies first.
"""
import ctypes
import os
import secrets
import select
import shlex
import shutil
import signal
import subprocess
import time

SCREEN = "1280x1024x24"

# Variables a desktop login exports that would lead a test program back to
# the user's session: another display server, the desktop's accessibility
# bus and keyring, its input method, scaling and theme.
DESKTOP_VARIABLES = (
    "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "SESSION_MANAGER",
    "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
    "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "GTK_MODULES", "GTK_IM_MODULE", "XMODIFIERS", "GTK_THEME",
    "GDK_SCALE", "GDK_DPI_SCALE", "GTK_USE_PORTAL", "NO_AT_BRIDGE", "GTK_A11Y",
)

_PR_SET_PDEATHSIG = 1


def _own_group():
    """In the child before exec: a process group of its own (so that the
    group can be ended as a whole), and SIGTERM when the harness dies."""
    os.setsid()
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def service_file(name, command):
    """The text of a D-Bus activation file that starts COMMAND (a shell-style
    command line, its program looked up on PATH) for the bus name NAME."""
    argv = shlex.split(command)
    if not argv:
        raise SystemExit(f"no command for the service {name}")
    program = argv[0] if os.path.isabs(argv[0]) else shutil.which(argv[0])
    if not program:
        raise SystemExit(f"the service {name}: {argv[0]} not found")
    # dbus-daemon splits Exec= with shell quoting rules and runs it without a shell.
    return f"[D-BUS Service]\nName={name}\nExec={shlex.join([program] + argv[1:])}\n"


class PrivateSession:
    def __init__(self, workdir):
        self.workdir = workdir
        self.procs = []  # (what, Popen), ended in reverse order
        self.env = {k: v for k, v in os.environ.items() if k not in DESKTOP_VARIABLES}
        home = os.path.join(workdir, "home")
        runtime = os.path.join(workdir, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.env.update(
            HOME=home,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            XDG_STATE_HOME=os.path.join(home, ".local", "state"),
            # Caches only save time (compiled shaders above all, which a fresh
            # cache makes every start compile again): the machine's are kept.
            XDG_CACHE_HOME=os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
            GSETTINGS_BACKEND="memory",
            GDK_BACKEND="x11",
        )
        self.runtime = runtime

    def spawn(self, what, argv, env=None, **kw):
        with open(os.path.join(self.workdir, what + ".log"), "ab") as log:
            kw.setdefault("stdout", log)
            kw.setdefault("stderr", subprocess.STDOUT)
            proc = subprocess.Popen(argv, env=env or self.env, preexec_fn=_own_group, **kw)
        self.procs.append((what, proc))
        return proc

    def start_display(self):
        """An Xvfb of its own, on a display number it picks itself (-displayfd:
        no race with other X servers starting at the same time), with a cookie."""
        auth = os.path.join(self.workdir, "Xauthority")
        cookie = secrets.token_hex(16)
        # The server takes every cookie in its file, whatever the display; the
        # client's entry for the real number is added once the number is known.
        open(auth, "wb").close()
        subprocess.run(["xauth", "-q", "-f", auth, "add", ":0", "MIT-MAGIC-COOKIE-1", cookie], check=True)
        read, write = os.pipe()
        proc = self.spawn("xvfb", ["Xvfb", "-displayfd", str(write), "-screen", "0", SCREEN, "-noreset",
                                   "-nolisten", "tcp", "-auth", auth], pass_fds=(write,))
        os.close(write)
        number = b""
        deadline = time.time() + 30
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read], [], [], max(0.0, deadline - time.time()))
            chunk = os.read(read, 64) if ready else b""
            if not chunk:
                os.close(read)
                raise SystemExit("Xvfb did not start; see " + os.path.join(self.workdir, "xvfb.log"))
            number += chunk
        os.close(read)
        display = ":" + number.decode().strip()
        subprocess.run(["xauth", "-q", "-f", auth, "add", display, "MIT-MAGIC-COOKIE-1", cookie], check=True)
        self.env.update(DISPLAY=display, XAUTHORITY=auth)
        return display

    def start_bus(self, services=None, service_dirs=()):
        """A session bus whose only activatable services are SERVICES
        ({name: command}) and the .service files in SERVICE_DIRS. Activated
        programs get the session's environment."""
        bus = os.path.join(self.workdir, "bus")
        activatable = os.path.join(bus, "services")
        os.makedirs(activatable, exist_ok=True)
        for name, command in (services or {}).items():
            with open(os.path.join(activatable, name + ".service"), "w") as f:
                f.write(service_file(name, command))
        socket = os.path.join(bus, "socket")
        dirs = "".join(f"  <servicedir>{d}</servicedir>\n" for d in [activatable, *map(os.path.abspath, service_dirs)])
        config = os.path.join(bus, "session.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig>\n  <type>session</type>\n"
                    f"  <listen>unix:path={socket}</listen>\n  <auth>EXTERNAL</auth>\n{dirs}"
                    '  <policy context="default">\n    <allow send_destination="*" eavesdrop="true"/>\n'
                    '    <allow eavesdrop="true"/>\n    <allow own="*"/>\n  </policy>\n</busconfig>\n')
        # Known before the bus starts, so that the bus hands it on to what it activates.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket
        self._run_bus(["--config-file=" + config])

    def start_desktop_bus(self):
        """A session bus as a desktop login has it: the system's session
        configuration, every installed service activatable."""
        bus = os.path.join(self.workdir, "bus")
        os.makedirs(bus, exist_ok=True)
        address = "unix:path=" + os.path.join(bus, "socket")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self._run_bus(["--session", "--address=" + address])

    def _run_bus(self, options):
        read, write = os.pipe()
        self.spawn("bus", ["dbus-daemon", *options, "--nofork", f"--print-address={write}"], pass_fds=(write,))
        os.close(write)
        # The address is printed once the bus listens.
        ready, _, _ = select.select([read], [], [], 30)
        line = os.read(read, 512) if ready else b""
        os.close(read)
        if not line.startswith(b"unix:"):
            raise SystemExit("the session bus did not start; see " + os.path.join(self.workdir, "bus.log"))

    def wait_for_name(self, name, proc, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                                   env=self.env, capture_output=True, text=True)
            if "boolean true" in probe.stdout:
                return
            if proc.poll() is not None and proc.returncode != 0:
                break
            time.sleep(0.05)
        raise SystemExit(f"{name} did not appear on the test's bus")

    def start_keyring(self, password="orlinex-test"):
        """gnome-keyring-daemon serving the Secret Service on this bus, with a
        login keyring in the scratch HOME made and unlocked without a prompt."""
        # A daemon finds one already running through the control socket in
        # XDG_RUNTIME_DIR and would unlock that one (the desktop's) instead of
        # serving this bus: this one gets a runtime folder of its own. The
        # application keeps the caller's: with the bus and the display its
        # own, nothing of the desktop is reached through that folder.
        env = dict(self.env, XDG_RUNTIME_DIR=self.runtime)
        proc = self.spawn("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                          env=env, stdin=subprocess.PIPE)
        proc.stdin.write(password.encode())
        proc.stdin.close()
        self.wait_for_name("org.freedesktop.secrets", proc)

    def start_a11y_bus(self):
        """The accessibility bus, as a desktop with assistive technology on
        has it: at-spi-bus-launcher (which starts at-spi2-registryd on demand
        on the accessibility bus) registered as org.a11y.Bus before the
        application starts, so that the window finds it at once."""
        proc = self.spawn("a11y", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self.wait_for_name("org.a11y.Bus", proc)

    def close(self):
        for what, proc in reversed(self.procs):
            # Until the harness reaps it, the leader's pid, and so its group, is
            # still this harness's own: the group (with what the bus activated)
            # is ended while that holds.
            if proc.returncode is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.procs = []
