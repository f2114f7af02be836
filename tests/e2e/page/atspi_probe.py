#!/usr/bin/python3
"""Reads the page as a screen reader does, through AT-SPI.

    atspi_probe.py --ready FILE listen
    atspi_probe.py --ready FILE tree
    atspi_probe.py --ready FILE press ROLE NAME

The page's accessible objects live in the sandboxed web process. A screen
reader meets them through the events they send (a control gaining focus) and
walks from there: up to the web document, then through its whole tree. So
does this probe: it listens, writes FILE once it does (the scenario then moves
the focus), takes the document from the first focus event out of the page,
and then

  listen stands in for a screen reader that runs for the whole session: it
         asks for the events one listens to and waits until it is ended.
         Applications (GTK 4.8, WebKitGTK 2.50 here) read which events are
         wanted when they start and send none that nobody wanted then, so
         the test runner starts this before the application;
  tree   prints the document's tree as JSON: one entry per object, with role,
         name, states, object attributes, text and value where it has them;
  press  runs the first action ("press", "click", "jump") of the first object
         of that role and name and prints the action's name.

Exit status 0 with JSON on stdout, 1 with the reason on stderr.
"""
import argparse
import json
import signal
import sys
import threading
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The *_iface getters are deprecated but are what Debian 12's bindings offer
# without ambiguity; the warnings would only clutter the scenario's output.
warnings.filterwarnings("ignore", category=DeprecationWarning)

DEADLINE_S = 60
# What a screen reader asks for: focus, text and name changes, the tree changing.
# (WebKitGTK 2.50 sends no event when the text of a live region changes, so
# what a toast says is read from the tree, not caught as it is spoken.)
WANTED = ["object:state-changed", "object:text-changed", "object:children-changed",
          "object:property-change:accessible-name", "window:activate"]
STATES = {
    "focusable": Atspi.StateType.FOCUSABLE,
    "focused": Atspi.StateType.FOCUSED,
    "showing": Atspi.StateType.SHOWING,
    "enabled": Atspi.StateType.ENABLED,
    "checked": Atspi.StateType.CHECKED,
}


def document_of(acc):
    """The web document an object belongs to, or None when it is not page content."""
    for _ in range(200):
        if acc is None:
            return None
        if acc.get_role() == Atspi.Role.DOCUMENT_WEB:
            return acc
        acc = acc.get_parent()
    return None


def describe(acc):
    states = acc.get_state_set()
    node = {
        "role": acc.get_role_name(),
        "name": acc.get_name() or "",
        "states": [k for k, v in STATES.items() if states.contains(v)],
        "attributes": acc.get_attributes() or {},
    }
    text = acc.get_text_iface()
    if text is not None:
        node["text"] = Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
    value = acc.get_value_iface()
    if value is not None:
        node["value"] = Atspi.Value.get_current_value(value)
    action = acc.get_action_iface()
    if action is not None:
        node["actions"] = [Atspi.Action.get_action_name(action, i) for i in range(Atspi.Action.get_n_actions(action))]
    return node


def walk(acc, out, depth=0):
    node = describe(acc)
    node["depth"] = depth
    out.append((node, acc))
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            walk(child, out, depth + 1)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("command", choices=["listen", "tree", "press"])
    parser.add_argument("role", nargs="?")
    parser.add_argument("name", nargs="?")
    args = parser.parse_args()

    if args.command == "listen":
        listeners = [Atspi.EventListener.new(lambda event: None) for _ in WANTED]
        for listener, event in zip(listeners, WANTED):
            listener.register(event)
        with open(args.ready, "w") as f:
            f.write("listening\n")
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: Atspi.event_quit() or False)
        Atspi.event_main()
        return 0

    found = {}

    def on_focus(event):
        if "doc" in found or not event.detail1:
            return
        try:
            doc = document_of(event.source)
        except GLib.Error:
            return
        if doc is not None:
            found["doc"] = doc
            Atspi.event_quit()

    focus = Atspi.EventListener.new(on_focus)
    focus.register("object:state-changed:focused")
    with open(args.ready, "w") as f:
        f.write("listening\n")
    timer = threading.Timer(DEADLINE_S, lambda: GLib.idle_add(Atspi.event_quit))
    timer.start()
    Atspi.event_main()
    timer.cancel()
    focus.deregister("object:state-changed:focused")
    doc = found.get("doc")
    if doc is None:
        print("no focus event came from the page within %d s" % DEADLINE_S, file=sys.stderr)
        return 1

    nodes = walk(doc, [])
    if args.command == "tree":
        print(json.dumps([n for n, _ in nodes], ensure_ascii=False))
        return 0

    target = next((acc for n, acc in nodes if n["role"] == args.role and n["name"] == args.name), None)
    if target is None:
        print("no %s named %r in the page" % (args.role, args.name), file=sys.stderr)
        return 1
    action = target.get_action_iface()
    if action is None or Atspi.Action.get_n_actions(action) == 0:
        print("%s %r offers no action" % (args.role, args.name), file=sys.stderr)
        return 1
    name = Atspi.Action.get_action_name(action, 0)
    Atspi.Action.do_action(action, 0)
    print(json.dumps({"action": name}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
