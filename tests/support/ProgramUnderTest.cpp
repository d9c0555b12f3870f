#include "support/ProgramUnderTest.h"

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QTest>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int poll_interval_ms = 100;
constexpr int guard_end_timeout_ms = 5000;
// What the address, leak and undefined-behaviour sanitizers print. A program that halts on a
// report can still leave its test passing (its guard puts the screen right all the same), and a
// guard's report would never show at all, so the text is what counts.
const QStringList sanitizer_marks = {QStringLiteral("runtime error:"),
                                     QStringLiteral("ERROR: AddressSanitizer"),
                                     QStringLiteral("ERROR: LeakSanitizer")};

QString lines_with_marks(const QString& text) {
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        for (const QString& mark : sanitizer_marks) {
            if (line.contains(mark)) {
                found << line;
                break;
            }
        }
    }
    return found.join(QLatin1Char('\n'));
}

} // namespace

ProgramUnderTest::ProgramUnderTest(QProcessEnvironment env)
    : environment(std::move(env)) {
    environment.insert(QStringLiteral("TINTARA_GUARD_LOG"),
                       log_directory.filePath(QStringLiteral("guard.log")));
}

ProgramUnderTest::~ProgramUnderTest() {
    if (is_running()) {
        process->kill();
        process->waitForFinished(5000);
    }
    const QString reports = sanitizer_reports();
    if (!reports.isEmpty() && QTest::currentTestFunction()) {
        QTest::qFail(qPrintable(QStringLiteral("sanitizer reports of the program or its guard:\n") +
                                reports),
                     __FILE__, __LINE__);
    }
}

bool ProgramUnderTest::start(const QString& program, const QStringList& arguments) {
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    return process->waitForStarted(5000);
}

qint64 ProgramUnderTest::pid() const {
    return process ? process->processId() : 0;
}

bool ProgramUnderTest::is_running() const {
    return process && process->state() != QProcess::NotRunning;
}

void ProgramUnderTest::send_signal(int signal_number) const {
    if (is_running()) {
        ::kill(static_cast<pid_t>(process->processId()), signal_number);
    }
}

bool ProgramUnderTest::wait_for_exit(int timeout_ms) {
    if (!process) {
        return true;
    }
    const bool ended =
        process->state() == QProcess::NotRunning || process->waitForFinished(timeout_ms);
    output();
    return ended;
}

int ProgramUnderTest::exit_code() const {
    return process ? process->exitCode() : -1;
}

QProcess::ExitStatus ProgramUnderTest::exit_status() const {
    return process ? process->exitStatus() : QProcess::CrashExit;
}

QString ProgramUnderTest::output() {
    if (process) {
        process->waitForReadyRead(0);
        collected_output += QString::fromLocal8Bit(process->readAll());
    }
    return collected_output;
}

// Each guard holds a shared lock on the log for as long as it runs.
QString ProgramUnderTest::guard_log() const {
    const QByteArray path =
        QFile::encodeName(environment.value(QStringLiteral("TINTARA_GUARD_LOG")));
    const int log = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (log < 0) {
        return {};
    }
    const QDeadlineTimer deadline(guard_end_timeout_ms);
    while (::flock(log, LOCK_EX | LOCK_NB) != 0 && !deadline.hasExpired()) {
        QThread::msleep(poll_interval_ms);
    }
    ::close(log);
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString ProgramUnderTest::sanitizer_reports() {
    const QString in_program = lines_with_marks(output());
    const QString in_guards = is_running() ? QString() : lines_with_marks(guard_log());
    return (in_program + QLatin1Char('\n') + in_guards).trimmed();
}

QStringList ProgramUnderTest::wait_for_windows(const QString& title, int timeout_ms) const {
    const QDeadlineTimer deadline(timeout_ms);
    do {
        const QString found =
            xdotool_output({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
        if (!found.isEmpty()) {
            return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        QThread::msleep(poll_interval_ms);
    } while (!deadline.hasExpired());
    return {};
}

QStringList ProgramUnderTest::wait_for_own_windows(const QString& title, int timeout_ms) const {
    const QDeadlineTimer deadline(timeout_ms);
    do {
        const QString found = xdotool_output(
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid()), QStringLiteral("--name"),
             QLatin1Char('^') + title + QLatin1Char('$')});
        if (!found.isEmpty()) {
            return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        QThread::msleep(poll_interval_ms);
    } while (!deadline.hasExpired());
    return {};
}

bool ProgramUnderTest::wait_until_gone(const QString& title, int timeout_ms) const {
    const QDeadlineTimer deadline(timeout_ms);
    do {
        if (xdotool_output({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
                .isEmpty()) {
            return true;
        }
        QThread::msleep(poll_interval_ms);
    } while (!deadline.hasExpired());
    return false;
}

bool ProgramUnderTest::xdotool(const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

QString ProgramUnderTest::xdotool_output(const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QRect ProgramUnderTest::window_geometry(const QString& window) const {
    const QString shell =
        xdotool_output({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QMap<QString, int> values;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QStringList pair = line.split(QLatin1Char('='));
        if (pair.size() == 2) {
            values.insert(pair[0], pair[1].toInt());
        }
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

bool ProgramUnderTest::click_in_window(const QString& window, QPoint point) const {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                    QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                    QStringLiteral("1")});
}

QRect ProgramUnderTest::tray_icon_geometry() const {
    const QStringList panels = xdotool_output({QStringLiteral("search"), QStringLiteral("--name"),
                                               QStringLiteral("^panel$")})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return panels.isEmpty() ? QRect() : window_geometry(panels.first());
}

// The tray host's panel shrinks to a sliver while it holds no icon.
bool ProgramUnderTest::wait_for_tray_icon() const {
    return wait_for([&] { return tray_icon_geometry().width() >= 16; });
}

bool ProgramUnderTest::click_tray_icon(int button) const {
    if (!wait_for_tray_icon()) {
        return false;
    }
    const QRect icon = tray_icon_geometry();
    return xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()),
                    QString::number(icon.center().y()), QStringLiteral("click"),
                    QString::number(button)});
}

QString ProgramUnderTest::open_window_from_tray(const QString& title, int timeout_ms) const {
    const QDeadlineTimer deadline(timeout_ms);
    do {
        if (click_tray_icon(1)) {
            const QStringList windows = wait_for_windows(title, 2000);
            if (!windows.isEmpty()) {
                return windows.first();
            }
        }
    } while (!deadline.hasExpired());
    return {};
}
