#include "platform/x11/X11ColorGuard.h"

#include "platform/x11/X11CtmProperty.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* guard_variable = "TINTARA_COLOR_GUARD_FD";
constexpr int guard_link_fd = 3;
constexpr int exit_wait_step_us = 10000;
constexpr int exit_wait_steps = 200;

struct ChildLaunch {
    ChildLaunch() = default;
    ChildLaunch(const ChildLaunch&) = delete;
    ChildLaunch& operator=(const ChildLaunch&) = delete;

    std::vector<std::string> environment_strings;
    std::vector<char*> environment;
    std::vector<char*> arguments;
    std::string program_name = "tintara-color-guard";
    int highest_fd = 1024;
};

// Fills `launch` in place: the pointer arrays point into its own strings.
void prepare_launch(ChildLaunch& launch) {
    const std::string prefix = std::string(guard_variable) + "=";
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) {
            launch.environment_strings.emplace_back(*entry);
        }
    }
    launch.environment_strings.push_back(prefix + std::to_string(guard_link_fd));
    for (std::string& entry : launch.environment_strings) {
        launch.environment.push_back(entry.data());
    }
    launch.environment.push_back(nullptr);
    launch.arguments = {launch.program_name.data(), nullptr};
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        launch.highest_fd = static_cast<int>(limit.rlim_cur);
    }
}

// Runs in the child between fork and exec, so it makes async-signal-safe calls only.
[[noreturn]] void become_guard(int link_fd, const ChildLaunch& launch) {
    if (link_fd != guard_link_fd && dup2(link_fd, guard_link_fd) < 0) {
        _exit(127);
    }
    fcntl(guard_link_fd, F_SETFD, 0);
    // The guard never talks to a terminal or a pipe of whoever started the program: holding one
    // open would keep a reader waiting for its end after the program is gone.
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
    }
    if (syscall(SYS_close_range, guard_link_fd + 1, ~0u, 0) != 0) {
        for (int fd = guard_link_fd + 1; fd < launch.highest_fd; ++fd) {
            close(fd);
        }
    }
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    // Ctrl+C and a closed terminal reach the program too, which then quits cleanly; the guard has
    // to outlive it to see whether it did.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    if (chdir("/") != 0) {
        _exit(127);
    }
    execve("/proc/self/exe", launch.arguments.data(), launch.environment.data());
    _exit(127);
}

int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

struct GuardState {
    std::string display_name;
    std::map<unsigned long, X11CtmCodec::Items> written;
};

void restore_identity(const GuardState& state) {
    Display* display =
        XOpenDisplay(state.display_name.empty() ? nullptr : state.display_name.c_str());
    if (!display) {
        return;
    }
    XSetErrorHandler(ignore_error);
    const X11CtmCodec::Items identity = X11CtmCodec::identity();
    for (const auto& [output, items] : state.written) {
        if (items == identity) {
            continue;
        }
        const auto current = X11CtmProperty::read(display, output);
        if (current && *current == items) {
            X11CtmProperty::write(display, output, identity);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
}

void apply_message(const std::string& line, GuardState& state) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "display") {
        std::getline(words >> std::ws, state.display_name);
        return;
    }
    if (command != "set") {
        return;
    }
    unsigned long output = 0;
    X11CtmCodec::Items items{};
    words >> output;
    for (auto& item : items) {
        words >> item;
    }
    if (words) {
        state.written[output] = items;
    }
}

[[noreturn]] void guard_main(int link_fd) {
    GuardState state;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t received = read(link_fd, buffer, sizeof buffer);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(received));
        std::size_t line_end = 0;
        while ((line_end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, line_end);
            pending.erase(0, line_end + 1);
            if (line == "bye") {
                _exit(0);
            }
            apply_message(line, state);
        }
    }
    restore_identity(state);
    _exit(0);
}

[[maybe_unused]] const bool guard_checked = (X11ColorGuard::run_if_requested(), true);

} // namespace

void X11ColorGuard::run_if_requested() {
    const char* link_text = std::getenv(guard_variable);
    if (!link_text) {
        return;
    }
    const int link_fd = std::atoi(link_text);
    unsetenv(guard_variable);
    // Shown by ps and top, and keeps the guard out of the way of `killall <program>`.
    prctl(PR_SET_NAME, "tintara-guard");
    guard_main(link_fd);
}

X11ColorGuard::~X11ColorGuard() {
    end_link(false);
}

bool X11ColorGuard::start(const std::string& display_name) {
    if (is_running()) {
        return true;
    }
    if (display_name.find('\n') != std::string::npos) {
        return false;
    }
    int link[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
        return false;
    }
    ChildLaunch launch;
    prepare_launch(launch);
    const pid_t child = fork();
    if (child == 0) {
        become_guard(link[1], launch);
    }
    close(link[1]);
    if (child < 0) {
        close(link[0]);
        return false;
    }
    socket_fd = link[0];
    pid = child;
    return send_line("display " + display_name);
}

bool X11ColorGuard::is_running() const {
    return socket_fd >= 0;
}

int X11ColorGuard::process_id() const {
    return pid;
}

bool X11ColorGuard::report(unsigned long output, const X11CtmCodec::Items& items) {
    std::string line = "set " + std::to_string(output);
    for (const std::uint32_t item : items) {
        line += ' ' + std::to_string(item);
    }
    return send_line(line);
}

void X11ColorGuard::say_goodbye() {
    end_link(true);
}

bool X11ColorGuard::send_line(const std::string& line) {
    if (!is_running()) {
        return false;
    }
    const std::string message = line + '\n';
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t written =
            send(socket_fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            end_link(false);
            return false;
        }
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

void X11ColorGuard::end_link(bool goodbye) {
    if (socket_fd < 0) {
        return;
    }
    if (goodbye) {
        send(socket_fd, "bye\n", 4, MSG_NOSIGNAL);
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
