#include "support/VirtualDisplay.h"

#include "color/ColorPellix.h"
#include "color/MagColorEffect.h"
#include "platform/x11/X11CtmCodec.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>

namespace {

constexpr int server_start_timeout_ms = 10000;
constexpr int tray_start_timeout_ms = 5000;
constexpr int ctm_items_count = 18;

VirtualDisplay* main_display_instance = nullptr;

// A helper process that dies with the test: a crashed or killed test leaves no server behind.
class TiedProcess : public QProcess {
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

void end_process(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning) {
        return;
    }
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

Atom ctm_atom(Display* display) {
    return XInternAtom(display, "CTM", False);
}

RROutput find_output(Display* display, const QString& name) {
    RROutput found = 0;
    XRRScreenResources* resources = XRRGetScreenResources(display, XDefaultRootWindow(display));
    if (!resources) {
        return found;
    }
    for (int i = 0; i < resources->noutput && found == 0; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info && QString::fromLatin1(info->name, info->nameLen) == name) {
            found = resources->outputs[i];
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
    return found;
}

struct ConnectionCloser {
    void operator()(Display* display) const {
        if (display) {
            XCloseDisplay(display);
        }
    }
};
using DisplayConnection = std::unique_ptr<Display, ConnectionCloser>;

} // namespace

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay() {
    stop();
}

bool VirtualDisplay::start(QString* error) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        if (error) {
            *error = QStringLiteral("Xvfb is not installed");
        }
        return false;
    }
    server = std::make_unique<TiedProcess>();
    server->setProgram(program);
    server->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                          QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x800x24"), QStringLiteral("-noreset"),
                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server->start();
    if (!server->waitForStarted(server_start_timeout_ms)) {
        if (error) {
            *error = QStringLiteral("Xvfb did not start: ") + server->errorString();
        }
        server.reset();
        return false;
    }
    if (!wait_for_display_number(error)) {
        end_process(server.get());
        server.reset();
        return false;
    }
    return true;
}

bool VirtualDisplay::wait_for_display_number(QString* error) {
    QByteArray output;
    const QDeadlineTimer deadline(server_start_timeout_ms);
    while (!output.contains('\n') && !deadline.hasExpired() &&
           server->state() == QProcess::Running) {
        server->waitForReadyRead(100);
        output += server->readAllStandardOutput();
    }
    bool is_number = false;
    const int number = output.trimmed().toInt(&is_number);
    if (!output.contains('\n') || !is_number) {
        if (error) {
            *error = QStringLiteral("Xvfb reported no display number: ") +
                     QString::fromLocal8Bit(server->readAllStandardError());
        }
        return false;
    }
    display_name = QStringLiteral(":%1").arg(number);
    return true;
}

void VirtualDisplay::stop() {
    stop_tray();
    if (watcher) {
        XCloseDisplay(watcher);
        watcher = nullptr;
    }
    end_process(server.get());
    server.reset();
    display_name.clear();
}

bool VirtualDisplay::is_running() const {
    return server && server->state() == QProcess::Running;
}

QString VirtualDisplay::name() const {
    return display_name;
}

QProcessEnvironment VirtualDisplay::environment() const {
    QProcessEnvironment result = QProcessEnvironment::systemEnvironment();
    result.insert(QStringLiteral("DISPLAY"), display_name);
    result.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return result;
}

bool VirtualDisplay::start_tray() {
    if (!is_running()) {
        return false;
    }
    if (!tray) {
        tray = std::make_unique<TiedProcess>();
        tray->setProcessEnvironment(environment());
        tray->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tray->setStandardOutputFile(QProcess::nullDevice());
        tray->start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"),
                     QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        if (!tray->waitForStarted(tray_start_timeout_ms)) {
            tray.reset();
            return false;
        }
    }
    const QDeadlineTimer deadline(tray_start_timeout_ms);
    while (!has_tray_owner()) {
        if (deadline.hasExpired() || tray->state() != QProcess::Running) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void VirtualDisplay::stop_tray() {
    end_process(tray.get());
    tray.reset();
}

bool VirtualDisplay::has_tray_owner() const {
    const DisplayConnection display(open_connection());
    if (!display) {
        return false;
    }
    const Atom selection = XInternAtom(display.get(), "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(display.get(), selection) != None;
}

QVector<quint32> VirtualDisplay::identity_ctm() {
    QVector<quint32> items(ctm_items_count, 0);
    for (int diagonal = 0; diagonal < 3; ++diagonal) {
        items[2 * (4 * diagonal) + 1] = 1;
    }
    return items;
}

bool VirtualDisplay::add_ctm_property(const QString& output) {
    return set_ctm_items(identity_ctm(), output);
}

bool VirtualDisplay::set_ctm_items(const QVector<quint32>& items, const QString& output) {
    const DisplayConnection display(open_connection());
    if (!display) {
        return false;
    }
    const RROutput target = find_output(display.get(), output);
    if (target == 0) {
        return false;
    }
    // Xlib passes format-32 data as longs.
    std::vector<long> words(items.cbegin(), items.cend());
    XRRChangeOutputProperty(display.get(), target, ctm_atom(display.get()), XA_INTEGER, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(words.data()),
                            static_cast<int>(words.size()));
    XSync(display.get(), False);
    return true;
}

bool VirtualDisplay::remove_ctm_property(const QString& output) {
    const DisplayConnection display(open_connection());
    if (!display) {
        return false;
    }
    const RROutput target = find_output(display.get(), output);
    if (target == 0) {
        return false;
    }
    XRRDeleteOutputProperty(display.get(), target, ctm_atom(display.get()));
    XSync(display.get(), False);
    return true;
}

QVector<quint32> VirtualDisplay::ctm_items(const QString& output) const {
    QVector<quint32> items;
    const DisplayConnection display(open_connection());
    if (!display) {
        return items;
    }
    const RROutput target = find_output(display.get(), output);
    if (target == 0) {
        return items;
    }
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const int status = XRRGetOutputProperty(display.get(), target, ctm_atom(display.get()), 0, 64,
                                            False, False, AnyPropertyType, &actual_type,
                                            &actual_format, &count, &bytes_after, &data);
    if (status == Success && actual_type != None && actual_format == 32 && data) {
        const long* words = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            items.append(static_cast<quint32>(words[i]));
        }
    }
    if (data) {
        XFree(data);
    }
    return items;
}

bool VirtualDisplay::wait_for_ctm_items(const QVector<quint32>& expected, int timeout_ms,
                                        const QString& output) const {
    const DisplayConnection display(open_connection());
    if (!display) {
        return false;
    }
    // Asked for before the first look, so that no change after it goes unheard.
    XRRSelectInput(display.get(), XDefaultRootWindow(display.get()), RROutputPropertyNotifyMask);
    XSync(display.get(), False);
    const QDeadlineTimer deadline(timeout_ms);
    while (ctm_items(output) != expected) {
        pollfd connection = {XConnectionNumber(display.get()), POLLIN, 0};
        while (XPending(display.get()) == 0) {
            const qint64 remaining = deadline.remainingTime();
            if (remaining == 0) {
                return false;
            }
            // A child of the test that ends (the program under test, often) interrupts the wait.
            if (::poll(&connection, 1, static_cast<int>(remaining)) < 0 && errno != EINTR) {
                return false;
            }
        }
        while (XPending(display.get()) > 0) {
            XEvent event;
            XNextEvent(display.get(), &event);
        }
    }
    return true;
}

int VirtualDisplay::ctm_change_count() {
    if (!watcher) {
        watcher = open_connection();
        if (!watcher) {
            return 0;
        }
        XRRSelectInput(watcher, XDefaultRootWindow(watcher), RROutputPropertyNotifyMask);
        XSync(watcher, False);
        return 0;
    }
    int event_base = 0;
    int error_base = 0;
    XRRQueryExtension(watcher, &event_base, &error_base);
    const Atom ctm = ctm_atom(watcher);
    XSync(watcher, False);
    int changes = 0;
    while (XPending(watcher) > 0) {
        XEvent event;
        XNextEvent(watcher, &event);
        if (event.type != event_base + RRNotify) {
            continue;
        }
        const auto* notify = reinterpret_cast<const XRRNotifyEvent*>(&event);
        const auto* property = reinterpret_cast<const XRROutputPropertyNotifyEvent*>(&event);
        if (notify->subtype == RRNotify_OutputProperty && property->property == ctm) {
            ++changes;
        }
    }
    return changes;
}

bool VirtualDisplay::run_xrandr(const QStringList& arguments) const {
    QProcess xrandr;
    xrandr.setProcessEnvironment(environment());
    xrandr.setProcessChannelMode(QProcess::ForwardedChannels);
    xrandr.start(QStringLiteral("xrandr"), arguments);
    return xrandr.waitForFinished(10000) && xrandr.exitStatus() == QProcess::NormalExit &&
           xrandr.exitCode() == 0;
}

bool VirtualDisplay::screenshot(const QString& png_path) const {
    QProcess import;
    import.setProcessEnvironment(environment());
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), png_path});
    return import.waitForFinished(15000) && import.exitStatus() == QProcess::NormalExit &&
           import.exitCode() == 0;
}

VirtualDisplay* VirtualDisplay::main_display() {
    return main_display_instance;
}

void VirtualDisplay::set_main_display(VirtualDisplay* display) {
    main_display_instance = display;
}

void VirtualDisplay::close_connection(Display* connection) {
    if (connection) {
        XCloseDisplay(connection);
    }
}

Display* VirtualDisplay::open_connection() const {
    if (display_name.isEmpty()) {
        return nullptr;
    }
    return XOpenDisplay(display_name.toLocal8Bit().constData());
}

QVector<quint32> VirtualDisplay::correction_ctm(const QString& mode, int severity, int delta) {
    const auto [s, d] = ColorPellix::slider_inputs(severity, delta);
    const Matrix3 correction = ColorPellix().correction_matrix(mode, s, d);
    const X11CtmCodec::Items items =
        X11CtmCodec::encode(MAGCOLOREFFECT::from_correction(correction).color_matrix());
    return QVector<quint32>(items.begin(), items.end());
}
