#pragma once

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>
#include <QVector>

#include <cstdio>
#include <cstring>
#include <memory>

typedef struct _XDisplay Display;

// One private X server (Xvfb) per instance, so that X11 tests run in parallel and never touch the
// user's display. The server and everything started on it are killed in the destructor; they also
// die with the test process should it be killed, so no stray server outlives a crashed test.
class VirtualDisplay {
public:
    VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();

    // Starts Xvfb with a 1280x800x24 screen that keeps its state when its last client leaves.
    // False (with the reason in `error`) when Xvfb is missing or does not come up.
    bool start(QString* error = nullptr);
    void stop();
    bool is_running() const;

    // ":N"
    QString name() const;
    // The test's environment with DISPLAY set to this server and WAYLAND_DISPLAY removed.
    QProcessEnvironment environment() const;

    // Runs `trayer` as the notification-area host; true once it owns _NET_SYSTEM_TRAY_S0 (~5 s).
    bool start_tray();
    void stop_tray();
    bool has_tray_owner() const;

    // Gives `output` an 18-item "CTM" holding the identity, as a capable display driver does.
    bool add_ctm_property(const QString& output = QStringLiteral("screen"));
    // Gives `output` a "CTM" of `items.size()` items, for drivers that report another length.
    bool set_ctm_items(const QVector<quint32>& items,
                       const QString& output = QStringLiteral("screen"));
    // The items of "CTM" on `output`; empty when the output or the property is absent.
    QVector<quint32> ctm_items(const QString& output = QStringLiteral("screen")) const;
    bool remove_ctm_property(const QString& output = QStringLiteral("screen"));
    // Waits for the server's news of "CTM" changes until `output` holds `expected`; false when it
    // does not within `timeout_ms`. For what another process does in its own time (a guard that
    // starts only once a dying program has written its core, on a busy machine).
    bool wait_for_ctm_items(const QVector<quint32>& expected, int timeout_ms = 30000,
                            const QString& output = QStringLiteral("screen")) const;

    // Counts the changes of "CTM" on any output since the previous call (or since the first call,
    // which starts watching and returns 0). Waits for the server to deliver pending events first.
    int ctm_change_count();

    // Runs `xrandr` with `arguments` on this server; true when it succeeded.
    bool run_xrandr(const QStringList& arguments) const;

    // Saves the whole screen as PNG with ImageMagick's `import`.
    bool screenshot(const QString& png_path) const;

    // The display started by TINTARA_X11_TEST_MAIN, null elsewhere.
    static VirtualDisplay* main_display();
    static void set_main_display(VirtualDisplay* display);

    static QVector<quint32> identity_ctm();
    // The items the program writes for `mode` at the given slider values (severity and colour
    // adjustment, 0 to 100), computed with its own colour model and encoder.
    static QVector<quint32> correction_ctm(const QString& mode, int severity, int delta);

    // A new Xlib connection to this server (null when it is not running); close it with
    // close_connection().
    Display* open_connection() const;
    static void close_connection(Display* connection);

private:
    bool wait_for_display_number(QString* error);

    std::unique_ptr<QProcess> server;
    std::unique_ptr<QProcess> tray;
    QString display_name;
    Display* watcher = nullptr;
};

// As TINTARA_X11_TEST_MAIN, but started with `helper_flag` as its first argument the executable
// runs `helper_function(argc, argv)` instead: a test can start itself as a helper process.
#define TINTARA_X11_TEST_MAIN_WITH_HELPER(TestClass, helper_flag, helper_function)                 \
    int main(int argc, char** argv) {                                                              \
        if (argc > 1 && std::strcmp(argv[1], helper_flag) == 0) {                                  \
            return helper_function(argc, argv);                                                    \
        }                                                                                          \
        return tintara_run_x11_test<TestClass>(argc, argv);                                        \
    }

#define TINTARA_X11_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char** argv) {                                                              \
        return tintara_run_x11_test<TestClass>(argc, argv);                                        \
    }

template <typename TestClass> int tintara_run_x11_test(int argc, char** argv) {
    VirtualDisplay display;
    QString start_error;
    if (!display.start(&start_error)) {
        std::printf("SKIP: %s\n", qPrintable(start_error));
        return 0;
    }
    VirtualDisplay::set_main_display(&display);
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestClass test_object;
        result = QTest::qExec(&test_object, argc, argv);
    }
    VirtualDisplay::set_main_display(nullptr);
    return result;
}
