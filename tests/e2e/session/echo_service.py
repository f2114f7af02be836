#!/usr/bin/python3
"""A D-Bus service for the harness's own check: started by bus activation,
it answers Echo(s) with the same text, and Environment(name) with a variable
of the environment it was started with, then keeps running until its bus ends."""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = sys.argv[1] if len(sys.argv) > 1 else "org.orlinex.Test.Echo"
PATH = "/" + NAME.replace(".", "/")
XML = f"""<node><interface name="{NAME}">
  <method name="Echo"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
  <method name="Environment"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
</interface></node>"""


def on_call(connection, sender, path, interface, method, params, invocation):
    (text,) = params.unpack()
    answer = text if method == "Echo" else os.environ.get(text, "")
    invocation.return_value(GLib.Variant("(s)", (answer,)))


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call)
    bus.connect("closed", lambda *_: loop.quit())
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, None, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
