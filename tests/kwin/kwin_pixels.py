#!/usr/bin/env python3
"""The installed program and its installed KWin effect, checked pixel by pixel on kwin_x11.

Runs where KWin 6 and the program are installed (the Debian 13 root of tools/test-kwin): a private
session bus, Xvfb, kwin_x11 compositing with OpenGL, trayer as the tray, and a window showing a
table of colours. The screen is read back from the X server (what the user sees). The program's
matrix is read off the bus as it is sent, and every colour must come out as
round(clamp(M * rgb) * 255) within 1/255.

Prints the measured figures (worst error, time to the identity after kill -9, time to the
correction after a KWin restart) and exits non-zero on the first failure.
"""

import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import dbus

EFFECT_BUS_NAME = os.environ.get("TINTARA_KWIN_BUS_NAME", "example.tintara.Tintara.KWinScreenColor")
EFFECT_INTERFACE = os.environ.get("TINTARA_KWIN_INTERFACE", "example.tintara.Tintara.ScreenColor")
EFFECT_PATH = os.environ.get("TINTARA_KWIN_OBJECT_PATH", "/example/tintara/Tintara/ScreenColor")
PROGRAM = os.environ.get("TINTARA_PROGRAM", "/usr/bin/tintara")
SHORTCUT_DAEMON = "/usr/lib/x86_64-linux-gnu/libexec/kglobalacceld"
SPELL_WINDOW = "Hidden features"
WIDTH, HEIGHT = 1024, 768
PATCH = 24
COLUMNS, ROWS = 24, 12
TOLERANCE = 1


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, timeout, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(step)
    return condition()


def colour_table():
    """Saturated corners of the cube, greys, and seeded mixed colours."""
    colours = []
    for r in (0, 255):
        for g in (0, 255):
            for b in (0, 255):
                colours.append((r, g, b))
    colours += [(v, v, v) for v in (1, 17, 64, 127, 128, 191, 254)]
    colours += [(255, 128, 0), (0, 128, 255), (128, 0, 255), (255, 0, 128), (200, 100, 50)]
    generator = random.Random(25)
    while len(colours) < COLUMNS * ROWS:
        colours.append(tuple(generator.randrange(256) for _ in range(3)))
    return colours


def write_table_image(path, colours):
    with open(path, "wb") as image:
        image.write(b"P6 %d %d 255\n" % (COLUMNS * PATCH, ROWS * PATCH))
        for y in range(ROWS * PATCH):
            row = bytearray()
            for x in range(COLUMNS * PATCH):
                row += bytes(colours[(y // PATCH) * COLUMNS + x // PATCH])
            image.write(bytes(row))


def read_screen(environment):
    """The X server's screen as rows of (r, g, b), from xwd (what the user sees)."""
    # xwd fails now and then while KWin reconfigures a window; the next try reads the screen.
    for attempt in range(5):
        done = subprocess.run(["xwd", "-root", "-silent"], env=environment, capture_output=True)
        if done.returncode == 0:
            break
        time.sleep(0.05)
    check(done.returncode == 0, "xwd cannot read the screen: %s" % done.stderr.decode())
    dump = done.stdout
    fields = struct.unpack(">25I", dump[:100])
    header_size, byte_order = fields[0], fields[7]
    bits_per_pixel, bytes_per_line, colour_count = fields[11], fields[12], fields[19]
    check(bits_per_pixel in (24, 32), "xwd gave %d bits per pixel" % bits_per_pixel)
    start = header_size + colour_count * 12
    order = "little" if byte_order == 0 else "big"
    size = bits_per_pixel // 8

    def pixel(x, y):
        offset = start + y * bytes_per_line + x * size
        value = int.from_bytes(dump[offset:offset + size], order)
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    return pixel


def expected_colour(matrix, rgb):
    result = []
    for row in range(3):
        value = sum(matrix[row * 3 + column] * rgb[column] / 255.0 for column in range(3))
        result.append(round(min(max(value, 0.0), 1.0) * 255))
    return tuple(result)


class Session:
    """A private bus, Xvfb, kwin_x11, trayer and the colour table, torn down in reverse."""

    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="tintara-kwin-")
        self.processes = []
        self.environment = dict(os.environ)
        runtime = os.path.join(self.directory, "runtime")
        home = os.path.join(self.directory, "home")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(home, ".config", "QuellonTech"))
        self.environment.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CURRENT_DESKTOP": "KDE",
            "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1",
            "QT_LOGGING_RULES": "qt.qpa.*=false",
        })
        self.environment.pop("WAYLAND_DISPLAY", None)
        self.kwin = None
        self.program = None
        self.monitor = None

    def spawn(self, name, arguments, **options):
        log = open(os.path.join(self.directory, name + ".log"), "ab")
        process = subprocess.Popen(arguments, env=self.environment, stdout=log,
                                   stderr=subprocess.STDOUT, **options)
        self.processes.append(process)
        return process

    def log(self, name):
        try:
            with open(os.path.join(self.directory, name + ".log"), "rb") as log:
                return log.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def start(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=self.environment, stdout=subprocess.PIPE)
        self.processes.append(bus)
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.environment["DBUS_SESSION_BUS_ADDRESS"]
        display = self.free_display()
        self.environment["DISPLAY"] = display
        self.spawn("xvfb", ["Xvfb", display, "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
                            "-noreset", "-nolisten", "tcp"])
        check(wait_for(lambda: subprocess.run(["xdpyinfo"], env=self.environment,
                                              capture_output=True).returncode == 0, 10),
              "Xvfb did not start")
        self.bus = dbus.SessionBus()
        self.start_kwin()
        # What a Plasma session on X11 starts beside KWin: the keeper of global shortcuts.
        self.spawn("kglobalacceld", [SHORTCUT_DAEMON])
        check(wait_for(lambda: self.has_name("org.kde.kglobalaccel"), 10),
              "kglobalacceld did not start:\n" + self.log("kglobalacceld"))
        self.spawn("trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                              "pixel", "--width", "64", "--height", "32"])

    def free_display(self):
        for number in range(140, 400):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and \
                    not os.path.exists("/tmp/.X%d-lock" % number):
                return ":%d" % number
        raise Failure("no free X display number")

    def start_kwin(self):
        self.kwin = self.spawn("kwin", ["kwin_x11", "--replace"])
        check(wait_for(lambda: self.has_name("org.kde.KWin"), 20), "KWin did not start:\n" +
              self.log("kwin"))
        information = subprocess.run(["qdbus6", "org.kde.KWin", "/KWin", "supportInformation"],
                                     env=self.environment, capture_output=True, text=True).stdout
        check("Compositing Type: OpenGL" in information,
              "KWin does not composite with OpenGL here:\n" + self.log("kwin"))

    def has_name(self, name):
        try:
            return bool(self.bus.name_has_owner(name))
        except dbus.DBusException:
            return False

    def show_table(self, colours):
        image = os.path.join(self.directory, "table.ppm")
        write_table_image(image, colours)
        self.spawn("display", ["display", "-geometry", "+40+40", "-borderwidth", "0",
                               "-title", "tintara-colour-table", image])
        self.colours = colours
        if not wait_for(self.shown_exactly, 10, step=0.2):
            report = []
            self.worst_error(None, report)
            raise Failure("the colour table at %s is not shown exactly without a correction:\n  %s"
                          % (self.origin, "\n  ".join(report[:10])))

    def shown_exactly(self):
        return self.worst_error(None) == 0
    def table_origin(self):
        """Where the table is now: a KWin that starts again decorates and places it anew."""
        info = subprocess.run(["xwininfo", "-name", "tintara-colour-table"],
                              env=self.environment, capture_output=True, text=True).stdout
        x = re.search(r"Absolute upper-left X:\s+(\d+)", info)
        y = re.search(r"Absolute upper-left Y:\s+(\d+)", info)
        return (int(x.group(1)), int(y.group(1))) if x and y else None

    def patch_centre(self, index):
        return (self.origin[0] + (index % COLUMNS) * PATCH + PATCH // 2,
                self.origin[1] + (index // COLUMNS) * PATCH + PATCH // 2)

    def worst_error(self, matrix, report=None):
        self.origin = self.table_origin()
        if self.origin is None:
            return 255
        pixel = read_screen(self.environment)
        worst = 0
        for index, colour in enumerate(self.colours):
            want = colour if matrix is None else expected_colour(matrix, colour)
            got = pixel(*self.patch_centre(index))
            error = max(abs(a - b) for a, b in zip(want, got))
            if report is not None and error > TOLERANCE:
                report.append("%s -> %s, expected %s" % (colour, got, want))
            worst = max(worst, error)
        return worst

    def write_settings(self, values):
        path = os.path.join(self.environment["XDG_CONFIG_HOME"], "QuellonTech", "Tintara.conf")
        lines = ["[General]", "SaveVersion=2", "IsFirstStart=false",
                 "HiddenFeaturesHelpAlreadyShown=true", "StartAtStartup=false"]
        lines += ["%s=%s" % item for item in values.items()]
        with open(path, "w") as settings:
            settings.write("\n".join(lines) + "\n")

    def start_monitor(self):
        calls = "type='method_call',interface='%s',member='SetCorrection'" % EFFECT_INTERFACE
        shortcuts = "type='signal',interface='%s',member='ShortcutActivated'" % EFFECT_INTERFACE
        self.monitor_log = os.path.join(self.directory, "monitor.log")
        self.monitor = self.spawn("monitor", ["dbus-monitor", "--session", calls, shortcuts])
        time.sleep(0.3)

    def shortcut_signals(self):
        return self.log("monitor").count("member=ShortcutActivated")

    def press_ctrl_alt_h(self):
        subprocess.run(["xdotool", "key", "ctrl+alt+h"], env=self.environment, check=True)

    def shows_window(self, title):
        return subprocess.run(["xdotool", "search", "--name", "^%s$" % title],
                              env=self.environment, capture_output=True).returncode == 0

    def sent_matrices(self):
        text = self.log("monitor")
        matrices = []
        for call in text.split("method call")[1:]:
            numbers = [float(value) for value in re.findall(r"double (\S+)", call)]
            if len(numbers) == 9:
                matrices.append(numbers)
        return matrices

    def start_program(self, settings):
        self.write_settings(settings)
        calls_before = len(self.sent_matrices())
        self.program = self.spawn("program", [PROGRAM])
        return calls_before

    def stop_program(self):
        if self.program and self.program.poll() is None:
            self.program.terminate()
            self.program.wait(10)
        self.program = None

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.directory, ignore_errors=True)


def effect_interface(session):
    proxy = session.bus.get_object(EFFECT_BUS_NAME, EFFECT_PATH)
    return dbus.Interface(proxy, EFFECT_INTERFACE)


def correction_of_program(session, settings):
    calls_before = session.start_program(settings)
    matrices = wait_for(lambda: session.sent_matrices()[calls_before:], 20)
    check(matrices, "the program sent no correction to the effect:\n" + session.log("program"))
    return matrices[-1]


def check_setting(session, name, settings, figures):
    matrix = correction_of_program(session, settings)
    report = []
    settled = wait_for(lambda: session.worst_error(matrix) <= TOLERANCE, 5, step=0.2)
    worst = session.worst_error(matrix, report)
    figures["worst error, %s" % name] = "%d/255" % worst
    check(settled and worst <= TOLERANCE, "%s: colours off by up to %d/255:\n  %s" %
          (name, worst, "\n  ".join(report[:10])))
    print("ok   %s: worst error %d/255 over %d colours" % (name, worst, len(session.colours)))
    return matrix


def check_untouched(session, name, settings):
    session.start_program(settings)
    check(wait_for(lambda: session.has_name(EFFECT_BUS_NAME), 20), "the effect is not loaded")
    time.sleep(2)
    worst = session.worst_error(None)
    check(worst == 0, "%s: the screen changed by up to %d/255" % (name, worst))
    print("ok   %s: every colour exactly as drawn" % name)
    session.stop_program()


def check_kill(session, settings, figures):
    matrix = check_setting(session, "before kill -9", settings, figures)
    os.kill(session.program.pid, signal.SIGKILL)
    killed = time.monotonic()
    check(wait_for(lambda: session.worst_error(None) == 0, 5, step=0.01),
          "the correction stayed after kill -9")
    elapsed = time.monotonic() - killed
    figures["identity after kill -9"] = "%.0f ms" % (elapsed * 1000)
    check(elapsed <= 1.0, "the identity came back only after %.2f s" % elapsed)
    print("ok   kill -9: identity after %.0f ms" % (elapsed * 1000))
    session.program.wait(5)
    session.program = None
    return matrix


def check_kwin_restart(session, settings, figures):
    matrix = check_setting(session, "before the KWin restart", settings, figures)
    session.kwin.kill()
    session.kwin.wait(10)
    check(wait_for(lambda: not session.has_name("org.kde.KWin"), 5), "KWin did not end")
    sent_before = len(session.sent_matrices())
    session.start_kwin()
    restarted = time.monotonic()
    check(wait_for(lambda: session.worst_error(matrix) <= TOLERANCE, 15, step=0.1),
          "the correction is not back after KWin restarted (effect running: %s, corrections "
          "sent since: %d)" % (session.has_name(EFFECT_BUS_NAME),
                               len(session.sent_matrices()) - sent_before))
    elapsed = time.monotonic() - restarted
    figures["correction back after KWin restart"] = "%.0f ms" % (elapsed * 1000)
    print("ok   KWin restarted: correction back %.0f ms after KWin took its name" %
          (elapsed * 1000))
    session.stop_program()


def check_hostile_calls(session, settings):
    matrix = check_setting(session, "before hostile calls", settings, {})
    other = effect_interface(session)
    nan = float("nan")
    calls = {
        "a NaN entry": lambda: other.SetCorrection(
            dbus.Array([1, 0, 0, 0, nan, 0, 0, 0, 1], signature="d"),
            dbus.Array([], signature="i")),
        "an infinite entry": lambda: other.SetCorrection(
            dbus.Array([1, 0, 0, 0, float("inf"), 0, 0, 0, 1], signature="d"),
            dbus.Array([], signature="i")),
        "eight entries": lambda: other.SetCorrection(
            dbus.Array([1, 0, 0, 0, 1, 0, 0, 0], signature="d"), dbus.Array([], signature="i")),
        "another client's matrix": lambda: other.SetCorrection(
            dbus.Array([0, 1, 0, 1, 0, 0, 0, 0, 1], signature="d"),
            dbus.Array([], signature="i")),
        "another client's reset": lambda: other.Reset(),
    }
    for name, call in calls.items():
        try:
            call()
            raise Failure("the effect accepted %s" % name)
        except dbus.DBusException as error:
            refusal = error.get_dbus_name()
        time.sleep(0.3)
        worst = session.worst_error(matrix)
        check(worst <= TOLERANCE, "%s changed the screen (off by %d/255)" % (name, worst))
        print("ok   refused %s (%s), screen unchanged" % (name, refusal))
    session.stop_program()
    check(wait_for(lambda: session.worst_error(None) == 0, 5), "quitting left the screen tinted")
    print("ok   quit: the screen is back to its own colours")


def check_shortcut(session, settings, figures):
    """Ctrl+Alt+H comes through KWin's global shortcuts and the effect's signal, and only while
    the program holds the correction: the program itself grabs no key under the effect."""
    correction_of_program(session, dict(settings, UseKeyboardShortcuts="true"))
    signals_before = session.shortcut_signals()
    started = time.monotonic()
    # The program may still be starting when the first presses come; they go nowhere.
    shown = wait_for(lambda: session.press_ctrl_alt_h() or
                     wait_for(lambda: session.shows_window(SPELL_WINDOW), 0.5), 20)
    check(shown, "Ctrl+Alt+H did not open the spell box:\n" + session.log("program") +
          session.log("kglobalacceld"))
    figures["Ctrl+Alt+H press to the spell box (program started)"] = "%.2f s" % (
        time.monotonic() - started)
    check(session.shortcut_signals() > signals_before,
          "the spell box opened, but not through the effect's ShortcutActivated signal")
    print("ok   Ctrl+Alt+H: KWin's shortcut reached the program through the effect's signal")
    session.stop_program()
    check(wait_for(lambda: not session.shows_window(SPELL_WINDOW), 5), "the spell box stayed")
    signals_before = session.shortcut_signals()
    session.press_ctrl_alt_h()
    time.sleep(1)
    check(session.shortcut_signals() == signals_before,
          "the effect still reports Ctrl+Alt+H after the program has gone")
    print("ok   Ctrl+Alt+H: left to others once the program has gone")


def main():
    settings = {
        "tritanopia": {"Mode": "tritanopia"},
        "deuteranopia, severity 85, adjustment 30": {"Mode": "deuteranopia", "Severity": "85",
                                                     "Delta": "30"},
    }
    session = Session()
    figures = {}
    try:
        session.start()
        session.start_monitor()
        session.show_table(colour_table())
        for name, values in settings.items():
            check_setting(session, name, values, figures)
            session.stop_program()
            check(wait_for(lambda: session.worst_error(None) == 0, 5),
                  "quitting left the screen tinted")
        check_untouched(session, "paused", {"Mode": "paused"})
        check_untouched(session, "monitor 1 ignored",
                        {"Mode": "tritanopia", "IgnoreMonitors": "1:"})
        check_kill(session, settings["tritanopia"], figures)
        check_kwin_restart(session, settings["tritanopia"], figures)
        check_hostile_calls(session, settings["tritanopia"])
        check_shortcut(session, settings["tritanopia"], figures)
    except Failure as failure:
        print("FAIL %s" % failure)
        print("---- program log\n" + session.log("program")[-3000:])
        print("---- KWin log (end)\n" + session.log("kwin")[-3000:])
        return 1
    finally:
        session.stop()
    print("Measured:")
    for name, value in figures.items():
        print("  %s: %s" % (name, value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
