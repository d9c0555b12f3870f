#include "support/RecordingXdgOpen.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

namespace {

// Appends each argument to the log next to the script, one per line.
const char* const script_text =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do\n"
    "    printf '%s\\n' \"$argument\" >> \"$(dirname \"$0\")/urls.log\"\n"
    "done\n";

// Local files too: the help page opens from one.
const QStringList web_schemes{QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("file")};

} // namespace

RecordingXdgOpen::RecordingXdgOpen()
    : previous_path(qgetenv("PATH")) {
    if (!directory.isValid()) {
        qWarning("RecordingXdgOpen: cannot create a temporary folder");
        return;
    }
    QFile script(script_path());
    if (!script.open(QIODevice::WriteOnly) || script.write(script_text) < 0) {
        qWarning("RecordingXdgOpen: cannot write %s", qPrintable(script_path()));
        return;
    }
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(directory.path()) + ':' + previous_path);
    ready = true;
    handle_web_schemes_without_desktop_services();
}

RecordingXdgOpen::~RecordingXdgOpen() {
    if (handles_schemes) {
        for (const QString& scheme : web_schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    qputenv("PATH", previous_path);
}

void RecordingXdgOpen::handle_web_schemes_without_desktop_services() {
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        return;
    }
    for (const QString& scheme : web_schemes) {
        QDesktopServices::setUrlHandler(scheme, this, "launch_script");
    }
    handles_schemes = true;
}

// Starts the script the way the desktop services of X11 start xdg-open: detached, with the
// encoded address as its one argument.
void RecordingXdgOpen::launch_script(const QUrl& url) {
    QProcess::startDetached(script_path(), {QString::fromLatin1(url.toEncoded())});
}

QString RecordingXdgOpen::script_path() const {
    return directory.filePath("xdg-open");
}

QString RecordingXdgOpen::log_path() const {
    return directory.filePath("urls.log");
}

QStringList RecordingXdgOpen::urls() const {
    QFile log(log_path());
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
    lines.removeAll(QString());
    return lines;
}

bool RecordingXdgOpen::wait_for(int expected, int timeout_ms) const {
    QDeadlineTimer deadline(timeout_ms);
    while (urls().size() < expected && !deadline.hasExpired()) {
        QTest::qWait(10);
    }
    return urls().size() >= expected;
}

void RecordingXdgOpen::clear() {
    QFile::remove(log_path());
}
