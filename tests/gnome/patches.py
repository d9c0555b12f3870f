#!/usr/bin/python3
# Test-only: fills monitor N (0-based, first argument) with a row of colour patches given as
# rrggbb arguments, so a screenshot can be compared with the colours that were drawn. With the
# word "moving" after the monitor number the patches scroll on every frame, for a full-screen
# animation. On X11 the window asks the compositor to bypass it, as games and video players do.
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

monitor = int(sys.argv[1])
moving = sys.argv[2] == "moving"
names = sys.argv[3:] if moving else sys.argv[2:]
colours = [tuple(int(c[i:i + 2], 16) / 255 for i in (0, 2, 4)) for c in names]
frame = 0


def draw(widget, cr):
    width = widget.get_allocated_width() / len(colours)
    height = widget.get_allocated_height()
    for index, (red, green, blue) in enumerate(colours):
        cr.set_source_rgb(red, green, blue)
        cr.rectangle(((index * width + frame * 7) % widget.get_allocated_width()), 0, width + 1,
                     height)
        cr.fill()
    return True


def next_frame(widget, clock):
    global frame
    frame += 1
    widget.queue_draw()
    return True


window = Gtk.Window(title="Patches %d" % monitor)
area = Gtk.DrawingArea()
area.connect("draw", draw)
if moving:
    area.add_tick_callback(next_frame)
window.add(area)
window.connect("destroy", Gtk.main_quit)
window.show_all()
if Gdk.Display.get_default().get_name().startswith(":"):
    subprocess.run(["xprop", "-id", str(window.get_window().get_xid()), "-f",
                    "_NET_WM_BYPASS_COMPOSITOR", "32c", "-set", "_NET_WM_BYPASS_COMPOSITOR", "1"],
                   check=False)
window.fullscreen_on_monitor(Gdk.Screen.get_default(), monitor)
Gtk.main()
