#include "platform/x11/X11ColorGuard.h"

#include "platform/x11/X11GuardLink.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* program_variable = "TINTARA_GUARD_PROGRAM";
constexpr const char* program_name = "tintara-guard";
constexpr int exit_wait_step_us = 10000;
constexpr int exit_wait_steps = 200;
// A guard that dies this soon after its start, several times in a row, is started again only
// after a pause that doubles each time, up to the longest; one that lived longer starts afresh.
constexpr std::chrono::seconds quick_death{1};
constexpr int quick_deaths_allowed = 3;
constexpr std::chrono::milliseconds first_retry_delay{1000};
constexpr std::chrono::milliseconds longest_retry_delay{60000};
// A guard reads its link at once; one that has made no room in this long is stuck and replaced.
constexpr std::chrono::milliseconds send_wait{2000};

// The guard's view of the world: its end of the link on a fixed descriptor and nothing else of
// the program's, no terminal, no current folder that could keep a mount busy, and a session of
// its own, out of reach of whatever ends the program's process group or session. Started the
// cheap way (vfork and exec), never as a copy of the program's memory.
class GuardLaunch {
public:
    explicit GuardLaunch(int child_end) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, child_end, X11GuardLink::guard_fd);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        posix_spawn_file_actions_addclosefrom_np(&actions, X11GuardLink::guard_fd + 1);
        posix_spawnattr_init(&attributes);
        sigset_t signal_set;
        sigemptyset(&signal_set);
        posix_spawnattr_setsigmask(&attributes, &signal_set);
        sigfillset(&signal_set);
        posix_spawnattr_setsigdefault(&attributes, &signal_set);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF);
    }
    GuardLaunch(const GuardLaunch&) = delete;
    GuardLaunch& operator=(const GuardLaunch&) = delete;
    ~GuardLaunch() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }

    // 0, or the error number of the failed start.
    int run(const std::string& path, const std::string& display_name, pid_t& child) {
        std::string name = program_name;
        std::string display = display_name;
        char* arguments[] = {name.data(), display.empty() ? nullptr : display.data(), nullptr};
        return posix_spawn(&child, path.c_str(), &actions, &attributes, arguments, environ);
    }

private:
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

} // namespace

X11ColorGuard::X11ColorGuard()
    : retry_delay(first_retry_delay) {}

X11ColorGuard::~X11ColorGuard() {
    end_link(false);
}

std::string X11ColorGuard::program_path() {
    const char* given = std::getenv(program_variable);
    if (given && *given) {
        return given;
    }
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    // After an upgrade the link reads "<path> (deleted)"; the folder is still the right one.
    const std::string self_path(self, static_cast<std::size_t>(length));
    return self_path.substr(0, self_path.rfind('/') + 1) + program_name;
}

bool X11ColorGuard::start(const std::string& display_name_) {
    if (is_running()) {
        return true;
    }
    display_name = display_name_;
    // While a retry waits its turn, changes start no guards of their own: one that keeps dying
    // would otherwise be started again at every move of a slider.
    if (retry_timer && retry_timer->isActive()) {
        return false;
    }
    if (!spawn_and_tell()) {
        return false;
    }
    // After a run of quick deaths only a guard that lives on is news: see replace_dead_guard.
    if (unguarded && quick_deaths == 0) {
        unguarded = false;
        qInfo() << "The screen colour guard runs again";
    }
    return true;
}

bool X11ColorGuard::spawn_and_tell() {
    if (!spawn()) {
        return false;
    }
    for (const auto& record : records) {
        if (!send_record(record)) {
            // A guard that knows only part of the story would restore only part of the screen.
            ::kill(pid, SIGKILL);
            end_link(false);
            retry_later(QStringLiteral(
                "A new screen colour guard could not be told what is on the screen"));
            return false;
        }
    }
    return true;
}

bool X11ColorGuard::spawn() {
    int link[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0) {
        retry_later(QStringLiteral("Cannot link to a screen colour guard (") +
                    QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')'));
        return false;
    }
    // Duplicating a descriptor onto itself would keep it closed on exec.
    int child_end = link[1];
    if (child_end == X11GuardLink::guard_fd) {
        child_end = fcntl(link[1], F_DUPFD_CLOEXEC, X11GuardLink::guard_fd + 1);
        close(link[1]);
    }
    const std::string path = program_path();
    pid_t child = -1;
    const int error = child_end < 0 ? errno : GuardLaunch(child_end).run(path, display_name, child);
    if (child_end >= 0) {
        close(child_end);
    }
    if (error != 0) {
        close(link[0]);
        retry_later(QStringLiteral("Cannot start the screen colour guard ") +
                    QString::fromStdString(path) + QStringLiteral(" (") +
                    QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char(')'));
        return false;
    }
    socket_fd = link[0];
    pid = child;
    started_at = std::chrono::steady_clock::now();
    watch_link();
    return true;
}

// The guard never writes, so the link turns readable only when the guard is gone.
void X11ColorGuard::watch_link() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || application->thread() != QThread::currentThread()) {
        return;
    }
    link_watch = std::make_unique<QSocketNotifier>(socket_fd, QSocketNotifier::Read);
    QObject::connect(link_watch.get(), &QSocketNotifier::activated, [this] {
        char byte = 0;
        const ssize_t peeked = recv(socket_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EINTR)) {
            replace_dead_guard();
        }
    });
}

void X11ColorGuard::replace_dead_guard() {
    const bool died_quickly = std::chrono::steady_clock::now() - started_at < quick_death;
    quick_deaths = died_quickly ? quick_deaths + 1 : 0;
    if (!died_quickly) {
        retry_delay = first_retry_delay;
        unguarded = false;
    }
    // A guard that merely stopped listening must not wake up later and restore the screen while
    // the program still runs.
    ::kill(pid, SIGKILL);
    end_link(false);
    if (quick_deaths >= quick_deaths_allowed) {
        retry_later(QStringLiteral("The screen colour guard keeps failing"));
        return;
    }
    if (!unguarded) {
        qWarning() << "The screen colour guard ended unexpectedly; starting a new one";
    }
    start(display_name);
}

// Without the application's event loop there is no later to wait for: the next change tries.
void X11ColorGuard::retry_later(const QString& reason) {
    if (!unguarded) {
        unguarded = true;
        qWarning().noquote() << reason + QStringLiteral(": until one runs again, the screen stays "
                                                        "tinted should the program crash; trying "
                                                        "again in the background");
    }
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || application->thread() != QThread::currentThread()) {
        return;
    }
    if (!retry_timer) {
        retry_timer = std::make_unique<QTimer>();
        retry_timer->setSingleShot(true);
        QObject::connect(retry_timer.get(), &QTimer::timeout, [this] {
            retry_delay = std::min(2 * retry_delay, longest_retry_delay);
            start(display_name);
        });
    }
    retry_timer->start(retry_delay);
}

void X11ColorGuard::stop_retrying() {
    if (retry_timer) {
        retry_timer->stop();
    }
    retry_delay = first_retry_delay;
    quick_deaths = 0;
    unguarded = false;
}

void X11ColorGuard::keep_watch() {
    if (is_running() && !link_watch) {
        watch_link();
    }
}

bool X11ColorGuard::is_running() const {
    return socket_fd >= 0;
}

int X11ColorGuard::process_id() const {
    return pid;
}

void X11ColorGuard::report(unsigned long output, const X11CtmCodec::Items& items) {
    const X11IdentityRestore::Record record{output, items};
    std::size_t count = records.size();
    records.emplace_back();
    const bool added = X11IdentityRestore::remember(records.data(), count, record);
    records.resize(count);
    if (added && is_running() && !send_record(record)) {
        replace_dead_guard();
    }
}

void X11ColorGuard::settle(unsigned long output, const X11CtmCodec::Items& items) {
    std::size_t count = records.size();
    if (!X11IdentityRestore::settle(records.data(), count, output, items)) {
        return;
    }
    records.resize(count);
    X11GuardLink::Message message;
    message.kind = X11GuardLink::settled;
    message.output = static_cast<std::uint32_t>(output);
    message.items = items;
    if (is_running() && !send_message(&message, sizeof message)) {
        replace_dead_guard();
    }
}

const std::vector<X11IdentityRestore::Record>& X11ColorGuard::reported() const {
    return records;
}

void X11ColorGuard::say_goodbye() {
    end_link(true);
    records.clear();
    stop_retrying();
}

void X11ColorGuard::hand_over() {
    end_link(false);
    records.clear();
    stop_retrying();
}

bool X11ColorGuard::send_record(const X11IdentityRestore::Record& record) {
    X11GuardLink::Message message;
    message.kind = X11GuardLink::matrix;
    message.output = static_cast<std::uint32_t>(record.output);
    message.items = record.items;
    return send_message(&message, sizeof message);
}

// Waits a little for room: a guard just started, or one the machine is too busy to run, reads
// late; one that stopped reading altogether is replaced rather than waited for.
bool X11ColorGuard::send_message(const void* message, std::size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + send_wait;
    for (;;) {
        const ssize_t sent = send(socket_fd, message, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(size)) {
            return true;
        }
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd link = {socket_fd, POLLOUT, 0};
        poll(&link, 1, static_cast<int>(left.count()));
    }
}

void X11ColorGuard::end_link(bool goodbye) {
    if (socket_fd < 0) {
        return;
    }
    if (link_watch) {
        link_watch->setEnabled(false);
        retired_link_watch = std::move(link_watch);
    }
    if (goodbye) {
        X11GuardLink::Message message;
        message.kind = X11GuardLink::goodbye;
        send_message(&message, sizeof message);
    }
    close(socket_fd);
    socket_fd = -1;
    // The guard needs only a few round trips to the X server before it ends; reap it so that it
    // does not linger as a zombie, but never hang on it.
    for (int step = 0; step < exit_wait_steps; ++step) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) {
            break;
        }
        usleep(exit_wait_step_us);
    }
    pid = -1;
}
