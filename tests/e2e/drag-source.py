#!/usr/bin/python3
# A second program on the test display that offers something to drag: an
# address (text/uri-list and text), or a file (text/uri-list of a file:// URI).
# With --target it also opens a drop target of its own, which prints what it
# receives ("dropped <data>"): the proof that a drag really reaches a window on
# this display. The pointer itself is moved by xdotool from the test.
#
#   drag-source.py URI [--target]
# Prints "ready <x> <y>" (the middle of the source on the screen) once shown.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uri = sys.argv[1]
with_target = "--target" in sys.argv[2:]

source = Gtk.Window(title="drag-source")
source.move(0, 900)
source.set_default_size(160, 120)
label = Gtk.EventBox()
label.add(Gtk.Label(label="drag me"))
source.add(label)
label.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK | Gdk.DragAction.MOVE)
label.drag_source_add_uri_targets()
label.drag_source_add_text_targets()


def on_get(_widget, _context, data, _info, _time):
    if data.get_target().name() == "text/uri-list":
        data.set_uris([uri])
    else:
        data.set_text(uri, -1)


label.connect("drag-data-get", on_get)

if with_target:
    target = Gtk.Window(title="drop-target")
    target.move(400, 900)
    target.set_default_size(160, 120)
    target.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK | Gdk.DragAction.MOVE)
    target.drag_dest_add_uri_targets()

    def on_received(_widget, _context, _x, _y, data, _info, _time):
        print("dropped " + " ".join(data.get_uris() or [data.get_text() or ""]), flush=True)

    target.connect("drag-data-received", on_received)
    target.show_all()


def report():
    x, y = label.get_window().get_origin()[1:]
    alloc = label.get_allocation()
    print(f"ready {x + alloc.width // 2} {y + alloc.height // 2}", flush=True)
    return False


source.connect("destroy", Gtk.main_quit)
source.show_all()
GLib.timeout_add(300, report)
Gtk.main()
