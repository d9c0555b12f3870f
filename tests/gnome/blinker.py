#!/usr/bin/python3
# Test-only: a 20x20 window without a frame that changes colour twice a second, so that GNOME
# Shell redraws only that much of the screen. The two colours come as rrggbb arguments.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

colours = [tuple(int(c[i:i + 2], 16) / 255 for i in (0, 2, 4)) for c in sys.argv[1:3]]
state = [0]


def draw(widget, cr):
    cr.set_source_rgb(*colours[state[0]])
    cr.paint()
    return True


def blink():
    state[0] = 1 - state[0]
    area.queue_draw()
    return True


window = Gtk.Window(title="Blinker")
window.set_decorated(False)
window.set_default_size(20, 20)
window.set_resizable(False)
area = Gtk.DrawingArea()
area.set_size_request(20, 20)
area.connect("draw", draw)
window.add(area)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(500, blink)
Gtk.main()
