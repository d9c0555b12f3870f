// Watches the "CTM" colour-matrix property of an X server's outputs, for benchmarks.
//   tintara-ctm-watch count SECONDS
//       prints how many times any output's "CTM" was written during SECONDS.
//   tintara-ctm-watch time-start RUNS -- PROGRAM [ARGUMENTS...]
//       starts PROGRAM RUNS times, each time with the identity on every output first, and prints
//       the milliseconds from starting it to the first write of "CTM" (or to its exit, for a
//       program that writes something else and ends), then the median. Each run is ended with
//       SIGTERM before the next starts. Each run also shows the CPU time the program had used by
//       then, which a busy machine does not inflate as much as the time on the clock.
//   tintara-ctm-watch flood SECONDS
//       writes every output's "CTM" back and forth as fast as the server takes it for SECONDS, as
//       another client gone wild would, prints how many times, and leaves the identity.
//   tintara-ctm-watch tick
//       wakes once a second and does nothing else until it is ended: what a once-a-second timer
//       costs any program on this machine, the floor under the idle figures.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    Display* display = nullptr;
    int event_base = 0;
    Atom ctm = None;
};

bool open_watch(Watch& watch) {
    watch.display = XOpenDisplay(nullptr);
    int error_base = 0;
    if (!watch.display || !XRRQueryExtension(watch.display, &watch.event_base, &error_base)) {
        std::fprintf(stderr, "tintara-ctm-watch: cannot open the X display with RandR\n");
        return false;
    }
    watch.ctm = XInternAtom(watch.display, "CTM", False);
    XRRSelectInput(watch.display, XDefaultRootWindow(watch.display), RROutputPropertyNotifyMask);
    XSync(watch.display, False);
    return true;
}

// Counts the "CTM" writes that have arrived, waiting at most `timeout_ms` for the first one.
int take_ctm_writes(Watch& watch, int timeout_ms) {
    pollfd socket = {XConnectionNumber(watch.display), POLLIN, 0};
    if (XPending(watch.display) == 0 && ::poll(&socket, 1, timeout_ms) <= 0) {
        return 0;
    }
    int writes = 0;
    while (XPending(watch.display) > 0) {
        XEvent event;
        XNextEvent(watch.display, &event);
        const auto& property = reinterpret_cast<const XRROutputPropertyNotifyEvent&>(event);
        if (event.type == watch.event_base + RRNotify &&
            property.subtype == RRNotify_OutputProperty && property.property == watch.ctm) {
            ++writes;
        }
    }
    return writes;
}

using Items = std::array<long, 18>;

Items identity_items() {
    Items items{};
    for (int i = 0; i < 3; ++i) {
        items[static_cast<std::size_t>(2 * (4 * i) + 1)] = 1;
    }
    return items;
}

std::vector<RROutput> ctm_outputs(Watch& watch) {
    std::vector<RROutput> outputs;
    Display* display = watch.display;
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, XDefaultRootWindow(display));
    for (int i = 0; resources && i < resources->noutput; ++i) {
        int count = 0;
        Atom* properties = XRRListOutputProperties(display, resources->outputs[i], &count);
        if (std::find(properties, properties + count, watch.ctm) != properties + count) {
            outputs.push_back(resources->outputs[i]);
        }
        XFree(properties);
    }
    if (resources) {
        XRRFreeScreenResources(resources);
    }
    return outputs;
}

void write_items(Watch& watch, RROutput output, const Items& items) {
    XRRChangeOutputProperty(watch.display, output, watch.ctm, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(items.data()),
                            static_cast<int>(items.size()));
}

void put_identity_everywhere(Watch& watch) {
    for (const RROutput output : ctm_outputs(watch)) {
        write_items(watch, output, identity_items());
    }
    XSync(watch.display, False);
    take_ctm_writes(watch, 0);
}

// Another client changing the matrix as fast as the server takes it: every output's "CTM" goes
// back and forth between the identity and a tint, a thousand writes between two waits for the
// server, until the time is up; then the identity stays.
int flood(Watch& watch, double seconds) {
    // Its own writes are no news to it, and unread news would pile up here.
    XRRSelectInput(watch.display, XDefaultRootWindow(watch.display), 0);
    const std::vector<RROutput> outputs = ctm_outputs(watch);
    const Items identity = identity_items();
    Items tint = identity;
    tint[1] = 0;
    tint[3] = 1;
    long writes = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!outputs.empty() && Clock::now() < end) {
        for (int i = 0; i < 1000; ++i, ++writes) {
            for (const RROutput output : outputs) {
                write_items(watch, output, writes % 2 == 0 ? tint : identity);
            }
        }
        XSync(watch.display, False);
    }
    for (const RROutput output : outputs) {
        write_items(watch, output, identity);
    }
    XSync(watch.display, False);
    std::printf("%ld\n", writes);
    return outputs.empty() ? 1 : 0;
}

int count(Watch& watch, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int writes = 0;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        writes += take_ctm_writes(watch, static_cast<int>(left.count()) + 1);
    }
    std::printf("%d\n", writes);
    return 0;
}

// CPU time of all threads of `pid` so far, from the scheduler's statistics, in milliseconds.
double cpu_ms(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (!directory) {
        return 0;
    }
    double total_ns = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double running_ns = 0;
        if (schedstat >> running_ns) {
            total_ns += running_ns;
        }
    }
    closedir(directory);
    return total_ns / 1e6;
}

struct StartTime {
    double wall_ms = 0;
    double cpu_ms = 0;
    bool to_exit = false;
};

void end_child(pid_t child) {
    kill(child, SIGTERM);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Time to the first "CTM" write, or to the program's end when that comes first; a zero wall time
// when neither happened within ten seconds.
StartTime time_one_start(Watch& watch, char** program) {
    put_identity_everywhere(watch);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(program[0], program);
        _exit(127);
    }
    const auto elapsed_ms = [&start] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    StartTime result;
    while (elapsed_ms() < 10000) {
        if (take_ctm_writes(watch, 1) > 0) {
            result.wall_ms = elapsed_ms();
            result.cpu_ms = cpu_ms(child);
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            result.wall_ms = elapsed_ms();
            result.to_exit = true;
            return result;
        }
    }
    end_child(child);
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int time_start(Watch& watch, int runs, char** program) {
    std::vector<double> wall;
    std::vector<double> cpu;
    bool to_exit = false;
    for (int run = 0; run < runs; ++run) {
        const StartTime time = time_one_start(watch, program);
        if (time.wall_ms == 0) {
            std::fprintf(stderr, "tintara-ctm-watch: no write within 10 s\n");
            return 1;
        }
        to_exit = to_exit || time.to_exit;
        wall.push_back(time.wall_ms);
        cpu.push_back(time.cpu_ms);
        if (time.to_exit) {
            std::printf("run %d: %.2f ms (to exit)\n", run + 1, time.wall_ms);
        } else {
            std::printf("run %d: %.2f ms, %.2f ms of CPU\n", run + 1, time.wall_ms, time.cpu_ms);
        }
        // Let the ended copy and its helpers leave before the next one starts.
        usleep(300000);
        take_ctm_writes(watch, 0);
    }
    if (to_exit) {
        std::printf("median: %.2f ms (to exit)\n", median(wall));
    } else {
        std::printf("median: %.2f ms, %.2f ms of CPU\n", median(wall), median(cpu));
    }
    return 0;
}

int tick() {
    for (;;) {
        ::poll(nullptr, 0, 1000);
    }
}

int usage() {
    std::fprintf(stderr, "usage: tintara-ctm-watch count SECONDS\n"
                         "       tintara-ctm-watch flood SECONDS\n"
                         "       tintara-ctm-watch time-start RUNS -- PROGRAM [ARGUMENTS...]\n"
                         "       tintara-ctm-watch tick\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "tick") == 0) {
        return tick();
    }
    if (argc < 3) {
        return usage();
    }
    Watch watch;
    if (!open_watch(watch)) {
        return 1;
    }
    const std::string mode = argv[1];
    if (mode == "count") {
        return count(watch, std::atof(argv[2]));
    }
    if (mode == "flood") {
        return flood(watch, std::atof(argv[2]));
    }
    if (mode == "time-start" && argc > 4 && std::strcmp(argv[3], "--") == 0) {
        return time_start(watch, std::atoi(argv[2]), argv + 4);
    }
    return usage();
}
