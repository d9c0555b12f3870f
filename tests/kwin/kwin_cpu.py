#!/usr/bin/env python3
"""KWin's CPU use with and without the program's correction, on llvmpipe (where drawing is CPU
work too): a still screen, then a full-screen animation (glxgears). A figure, not a test: it
prints the share of one core kwin_x11 used over each interval."""

import os
import subprocess
import sys
import time

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kwin_pixels  # noqa: E402

INTERVAL_S = 10
TRITANOPIA_LIKE = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, -0.3, 0.7, 0.6]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def share_of_a_core(pid):
    before = cpu_seconds(pid)
    time.sleep(INTERVAL_S)
    return (cpu_seconds(pid) - before) / INTERVAL_S * 100


def main():
    session = kwin_pixels.Session()
    try:
        session.start()
        subprocess.run(["qdbus6", "org.kde.KWin", "/Effects", "org.kde.kwin.Effects.loadEffect",
                        "tintarascreencolor"], env=session.environment, check=True,
                       capture_output=True)
        kwin_pixels.wait_for(lambda: session.has_name(kwin_pixels.EFFECT_BUS_NAME), 10)
        effect = kwin_pixels.effect_interface(session)
        pid = session.kwin.pid
        figures = []
        for scene in ("still screen", "full-screen animation"):
            animation = None
            if scene != "still screen":
                animation = session.spawn("glxgears", ["glxgears", "-fullscreen"])
                time.sleep(3)
            effect.Reset()
            time.sleep(1)
            without = share_of_a_core(pid)
            effect.SetCorrection(dbus.Array(TRITANOPIA_LIKE, signature="d"),
                                 dbus.Array([], signature="i"))
            time.sleep(1)
            with_correction = share_of_a_core(pid)
            figures.append("%s: kwin_x11 %.1f%% of a core without the correction, %.1f%% with it"
                           % (scene, without, with_correction))
            if animation:
                animation.terminate()
                animation.wait(5)
        print("KWin CPU over %d s each (llvmpipe):" % INTERVAL_S)
        for figure in figures:
            print("  " + figure)
    finally:
        session.stop()


if __name__ == "__main__":
    main()
