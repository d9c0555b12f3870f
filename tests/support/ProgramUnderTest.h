#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The built program started as a user would start it, on a given display and home, with helpers
// to find its windows and drive it through xdotool. Sanitizer reports of the program or of its
// guards fail the test that started it, however it ended.
class ProgramUnderTest {
public:
    explicit ProgramUnderTest(QProcessEnvironment environment);
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;
    ~ProgramUnderTest();

    bool start(const QString& program = QStringLiteral(TINTARA_BINARY),
               const QStringList& arguments = {});
    qint64 pid() const;
    bool is_running() const;
    void send_signal(int signal_number) const;
    // False when the program has not ended within `timeout_ms`.
    bool wait_for_exit(int timeout_ms = 10000);
    int exit_code() const;
    QProcess::ExitStatus exit_status() const;
    // What the program wrote so far (standard output and error, interleaved).
    QString output();
    // What its guards wrote, once every guard still writing has ended (waits a few seconds at
    // most).
    QString guard_log() const;
    // Sanitizer reports in either; empty when there are none.
    QString sanitizer_reports();

    // Ids of the visible windows of this display whose title is `title`; waits up to `timeout_ms`
    // for at least one.
    QStringList wait_for_windows(const QString& title, int timeout_ms = 10000) const;
    // As wait_for_windows, counting only the windows of this process.
    QStringList wait_for_own_windows(const QString& title, int timeout_ms = 10000) const;
    bool wait_until_gone(const QString& title, int timeout_ms = 10000) const;
    // Runs xdotool with `arguments` on the program's display; true on success.
    bool xdotool(const QStringList& arguments) const;
    QString xdotool_output(const QStringList& arguments) const;

    // Where a window is on the screen; empty when it is not found.
    QRect window_geometry(const QString& window) const;
    bool click_in_window(const QString& window, QPoint point) const;
    // The icon docked in the tray host's panel (the only thing in it); empty until it docks.
    QRect tray_icon_geometry() const;
    // Waits for the icon to dock; false when it has not within a few seconds.
    bool wait_for_tray_icon() const;
    // Waits for the icon to dock, then clicks it with mouse `button` (1 left, 2 middle, 3 right).
    bool click_tray_icon(int button) const;
    // Left-clicks the icon until a window titled `title` shows, for tests whose subject is what
    // happens in that window: a click that lands while the program is still starting is lost.
    // The window's id; empty when none showed within `timeout_ms`.
    QString open_window_from_tray(const QString& title, int timeout_ms = 30000) const;

private:
    QTemporaryDir log_directory;
    QProcessEnvironment environment;
    std::unique_ptr<QProcess> process;
    QString collected_output;
};
