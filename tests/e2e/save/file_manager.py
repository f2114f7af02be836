#!/usr/bin/python3
"""A stand-in file manager on the test's bus: it owns
org.freedesktop.FileManager1, as a desktop's file manager does, and appends
each call it receives to a log file (one JSON line: the method and its URIs),
then keeps running until its bus ends."""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"
XML = f"""<node><interface name="{NAME}">
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def main():
    log = sys.argv[1]
    loop = GLib.MainLoop()

    def on_call(connection, sender, path, interface, method, params, invocation):
        uris, startup_id = params.unpack()
        with open(log, "a") as f:
            f.write(json.dumps({"method": method, "uris": list(uris), "startup_id": startup_id}) + "\n")
        invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call)
    bus.connect("closed", lambda *_: loop.quit())
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, None, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
