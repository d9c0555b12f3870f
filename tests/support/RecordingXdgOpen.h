#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Puts a recording `xdg-open` first in PATH, so that pages the program opens with
// QDesktopServices::openUrl land in a log instead of a browser. Qt remembers the browser launcher
// it found on the first openUrl of the process, so create this before anything opens a page and
// keep it alive for the whole test program. The previous PATH comes back in the destructor.
// Platforms without desktop services (offscreen, minimal) open no URL at all; there the web
// schemes are handed to the same script through QDesktopServices' URL handlers instead, so create
// it after the application object.
class RecordingXdgOpen : public QObject {
    Q_OBJECT

public:
    RecordingXdgOpen();
    ~RecordingXdgOpen() override;

    bool is_ready() const { return ready; }
    QString script_path() const;

    // Every address handed to xdg-open so far, oldest first.
    QStringList urls() const;
    // Processes events until `expected` addresses have been recorded or `timeout_ms` passes; the
    // launcher runs detached, so its record arrives a little after openUrl returns.
    bool wait_for(int expected, int timeout_ms = 5000) const;
    void clear();

private slots:
    void launch_script(const QUrl& url);

private:
    QString log_path() const;
    void handle_web_schemes_without_desktop_services();

    QTemporaryDir directory;
    QByteArray previous_path;
    bool ready = false;
    bool handles_schemes = false;
};
