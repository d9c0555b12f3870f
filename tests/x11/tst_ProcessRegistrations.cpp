#include "color/Singleton.h"
#include "platform/QuitSignals.h"
#include "platform/x11/X11ErrorTrap.h"
#include "support/FakeNativeLibraries.h"
#include "support/VirtualDisplay.h"

#include <QObject>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class OncePerProcess : public Singleton<OncePerProcess> {
public:
    OncePerProcess()
        : Singleton<OncePerProcess>(this) {}
};

void two_singletons() {
    OncePerProcess first;
    OncePerProcess second;
}

void singleton_after_the_first_ended() {
    { OncePerProcess first; }
    OncePerProcess second;
}

void two_fakes_behind_one_seam() {
    FakeNativeLibraries first;
    FakeNativeLibraries second;
}

void fake_after_the_first_ended() {
    { FakeNativeLibraries first; }
    FakeNativeLibraries second;
}

void nested_error_traps() {
    Display* connection = VirtualDisplay::main_display()->open_connection();
    X11ErrorTrap outer(connection);
    X11ErrorTrap inner(connection);
}

void error_trap_after_the_first_ended() {
    Display* connection = VirtualDisplay::main_display()->open_connection();
    { X11ErrorTrap first(connection); }
    X11ErrorTrap second(connection);
}

void signals_routed_twice() {
    QObject context;
    QuitSignals::route_to(&context, [] {});
    QuitSignals::route_to(&context, [] {});
}

struct Scenario {
    const char* name;
    void (*run)();
    bool refused;
};

const Scenario scenarios[] = {
    {"second singleton", two_singletons, true},
    {"singleton after the first ended", singleton_after_the_first_ended, false},
    {"second fake behind a seam", two_fakes_behind_one_seam, true},
    {"fake after the first ended", fake_after_the_first_ended, false},
    {"nested X error trap", nested_error_traps, true},
    {"X error trap after the first ended", error_trap_after_the_first_ended, false},
    {"signals routed twice", signals_routed_twice, true},
};

// Runs `scenario` in a child process, which either survives it or is stopped by an assertion.
// The child leaves without running the parent's exit handlers or writing a core file.
int child_status(void (*scenario)()) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        scenario();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

} // namespace

// Objects that register themselves for the whole process refuse a second registration, where a
// silent overwrite would leave the first one working on state it no longer owns.
class TestProcessRegistrations : public QObject {
    Q_OBJECT

private slots:
    void second_registration_is_refused_data();
    void second_registration_is_refused();
};

void TestProcessRegistrations::second_registration_is_refused_data() {
    QTest::addColumn<int>("scenario");
    for (int i = 0; i < static_cast<int>(std::size(scenarios)); ++i) {
        QTest::newRow(scenarios[i].name) << i;
    }
}

void TestProcessRegistrations::second_registration_is_refused() {
    QFETCH(int, scenario);
    const Scenario& row = scenarios[scenario];
    const int status = child_status(row.run);
    if (row.refused) {
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT,
                 qPrintable(QStringLiteral("status %1").arg(status)));
    } else {
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QStringLiteral("status %1").arg(status)));
    }
}

TINTARA_X11_TEST_MAIN(TestProcessRegistrations)
#include "tst_ProcessRegistrations.moc"
