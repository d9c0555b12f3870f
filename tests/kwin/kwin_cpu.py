#!/usr/bin/env python3
"""KWin's CPU use with and without the program's correction, on llvmpipe (where drawing is CPU
work too): a still screen, a 20x20 window that changes colour twice a second, and a full-screen
animation (glxgears). A figure, not a test: it prints the share of one core kwin_x11 used, the
median of interleaved rounds (without, with, without, with ...), beside the load average."""

import os
import statistics
import subprocess
import sys
import time

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kwin_pixels  # noqa: E402

INTERVAL_S = int(os.environ.get("TINTARA_KWIN_CPU_SECONDS", "10"))
ROUNDS = int(os.environ.get("TINTARA_KWIN_CPU_ROUNDS", "3"))
TRITANOPIA_LIKE = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, -0.3, 0.7, 0.6]
SCENES = ("still screen", "20x20 window blinking 2/s", "full-screen animation")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def share_of_a_core(pid):
    before = cpu_seconds(pid)
    time.sleep(INTERVAL_S)
    return (cpu_seconds(pid) - before) / INTERVAL_S * 100


def load():
    with open("/proc/loadavg") as average:
        return " ".join(average.read().split()[:3])


def start_scene(session, scene):
    if scene == "20x20 window blinking 2/s":
        frames = []
        for name, colour in (("red", (230, 51, 25)), ("blue", (26, 77, 230))):
            path = os.path.join(session.directory, name + ".ppm")
            with open(path, "wb") as image:
                image.write(b"P6 20 20 255\n" + bytes(colour) * 400)
            frames.append(path)
        return session.spawn("animate", ["animate", "-geometry", "+300+300", "-delay", "50",
                                         "-loop", "0"] + frames)
    if scene == "full-screen animation":
        return session.spawn("glxgears", ["glxgears", "-fullscreen"])
    return None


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
        load_before = load()
        figures = []
        for scene in SCENES:
            client = start_scene(session, scene)
            time.sleep(3)
            without, with_correction = [], []
            for _ in range(ROUNDS):
                effect.Reset()
                time.sleep(1)
                without.append(share_of_a_core(pid))
                effect.SetCorrection(dbus.Array(TRITANOPIA_LIKE, signature="d"),
                                     dbus.Array([], signature="i"))
                time.sleep(1)
                with_correction.append(share_of_a_core(pid))
            effect.Reset()
            figures.append((scene, statistics.median(without), statistics.median(with_correction)))
            if client:
                client.terminate()
                client.wait(5)
        print("KWin CPU, %% of one core, median of %d interleaved rounds of %d s (llvmpipe); "
              "load %s before, %s after:" % (ROUNDS, INTERVAL_S, load_before, load()))
        print("| scene | without the correction | with it |")
        print("|---|---|---|")
        for scene, without, with_correction in figures:
            print("| %s | %.1f | %.1f |" % (scene, without, with_correction))
    finally:
        session.stop()


if __name__ == "__main__":
    main()
