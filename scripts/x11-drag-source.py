#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A file a test can drag from X11: one small GTK3 window offering a file as text/uri-list.

usage: x11-drag-source.py <file> <x> <y> <status file> [timeout seconds]

The window (120 x 60, no decoration) is placed at x, y of the screen. Lines appended to the
status file: "pid <n>" at once, "ready" when the window is on screen, "sent <uri>" when a drop
target took the data, "failed <reason>" or "ended" when the drag is over, "exit" last. The program
exits by itself shortly after the drag ends, or after the timeout (default 30 s) when no drag comes.
"""
import os
import sys

# No accessibility bus (a stall of seconds without one) and the X11 backend whatever the session.
os.environ.setdefault("NO_AT_BRIDGE", "1")
os.environ["GDK_BACKEND"] = "x11"

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    path, x, y, status = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    timeout = float(sys.argv[5]) if len(sys.argv) > 5 else 30.0
    # The real path: Wine maps it back to the drive letter the file lies on.
    uri = GLib.filename_to_uri(os.path.realpath(path), None)

    def report(line):
        # Opened per line so a reader sees every line at once, and nothing is lost when killed.
        with open(status, "a") as f:
            f.write(line + "\n")

    report("pid %d" % os.getpid())

    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(120, 60)
    # Without a window manager the requested place is where the window appears.
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label=os.path.basename(path)))
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                         Gdk.DragAction.COPY)

    def on_data_get(_widget, _context, data, _info, _time):
        data.set_uris([uri])
        report("sent " + uri)

    def on_failed(_widget, _context, result):
        report("failed %s" % result.value_nick)
        return True  # no snap-back animation to wait for

    def on_end(_widget, _context):
        report("ended")
        # A moment for the target's XdndFinished and selection requests to be answered.
        GLib.timeout_add(300, Gtk.main_quit)

    area.connect("drag-data-get", on_data_get)
    area.connect("drag-failed", on_failed)
    area.connect("drag-end", on_end)
    window.connect("map-event", lambda *_: report("ready") or False)
    GLib.timeout_add(int(timeout * 1000), Gtk.main_quit)

    window.show_all()
    Gtk.main()
    report("exit")


if __name__ == "__main__":
    main()
