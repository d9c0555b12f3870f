#pragma once

#include "platform/x11/X11CtmCodec.h"
#include "platform/x11/X11IdentityRestore.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QString;
class QTimer;

// The colour matrix lives in the X server and outlives the program. The guard is a small separate
// executable (tintara-guard, installed beside the program), linked to it by a socket, that puts
// the identity back on every output still holding a matrix the program reported once the program
// is gone without saying goodbye (killed, crashed). It leaves alone outputs that something newer
// has changed since, and ends once its work is done.
//
// It runs in a session of its own, so that no signal to the program's process group or session
// reaches it, and it holds none of the program's files. Should it die, the program starts another
// at once and tells it everything the first one knew. A guard that keeps dying at once is tried
// again less and less often, never given up on, and the log says once that the screen is
// unguarded meanwhile.
class X11ColorGuard {
public:
    X11ColorGuard();
    X11ColorGuard(const X11ColorGuard&) = delete;
    X11ColorGuard& operator=(const X11ColorGuard&) = delete;
    // Drops the link without goodbye: the guard restores what it was told about.
    ~X11ColorGuard();

    // Starts a guard for the X display `display_name` (empty: $DISPLAY). True when one runs.
    // While a retry after repeated failures waits its turn, starts none and is false.
    bool start(const std::string& display_name);
    bool is_running() const;
    int process_id() const;
    // A guard started before the application object existed could not be watched then; it is
    // watched from the application's event loop from here on.
    void keep_watch();

    // Remembers that `output` carries, or is about to carry, `items`, and tells the guard. Called
    // before each write, so that a kill between the two cannot leave a matrix it never heard of.
    void report(unsigned long output, const X11CtmCodec::Items& items);
    // A write has landed: `output` holds `items`, and no other matrix reported for it is on the
    // screen any more. Keeps what the program and the guard remember small.
    void settle(unsigned long output, const X11CtmCodec::Items& items);
    // What a restore needs of everything reported since the last goodbye, each matrix once.
    const std::vector<X11IdentityRestore::Record>& reported() const;
    // The program has restored the screen itself: the guard ends without touching anything, and
    // what was reported is forgotten.
    void say_goodbye();
    // Lets the guard go as a crash would, for a program that cannot restore the screen itself:
    // the guard restores what it was told about.
    void hand_over();

    // Beside the program's own executable, or as given by $TINTARA_GUARD_PROGRAM.
    static std::string program_path();

private:
    bool spawn_and_tell();
    bool spawn();
    bool send_record(const X11IdentityRestore::Record& record);
    bool send_message(const void* message, std::size_t size);
    void watch_link();
    void replace_dead_guard();
    void retry_later(const QString& reason);
    void stop_retrying();
    void end_link(bool goodbye);

    std::string display_name;
    std::vector<X11IdentityRestore::Record> records;
    int socket_fd = -1;
    int pid = -1;
    std::unique_ptr<QSocketNotifier> link_watch;
    // A watcher cannot be deleted while it reports; the one replaced goes with the next.
    std::unique_ptr<QSocketNotifier> retired_link_watch;
    std::chrono::steady_clock::time_point started_at;
    int quick_deaths = 0;
    std::unique_ptr<QTimer> retry_timer;
    std::chrono::milliseconds retry_delay;
    bool unguarded = false;
};
