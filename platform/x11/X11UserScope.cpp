#include "platform/UserScope.h"

#include <QDir>
#include <QFile>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr mode_t private_mode = 0700;
const QString channel_folder_name = QStringLiteral("tintara");

// A folder is private when this user owns it and nobody else may look into it or add to it.
bool is_private_folder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == private_mode;
}

QString system_error() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The session's runtime folder, only when it is what it claims to be: the user's own, closed to
// everyone else, and not a link that could lead anywhere. Otherwise empty.
QString trusted_runtime_folder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.startsWith('/') || ::lstat(runtime.constData(), &info) != 0 ||
        !is_private_folder(info)) {
        return {};
    }
    return QFile::decodeName(runtime);
}

QString cache_folder() {
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.startsWith('/')) {
        return QFile::decodeName(cache);
    }
    return QDir::homePath() + QStringLiteral("/.cache");
}

// Opens the channel's own folder inside `base`, creating it private if it is missing. The folder
// is opened without following a link, so what is checked is what is used. A folder of ours that
// others may enter is closed to them, and a socket another user left in it is removed, since it
// could only have been put there while the folder was open. -1 with `problem` set on failure.
int open_channel_folder(const QString& base, QString* problem) {
    const QString folder = base + QLatin1Char('/') + channel_folder_name;
    const QByteArray path = QFile::encodeName(folder);
    if (!QDir().mkpath(base) || (::mkdir(path.constData(), private_mode) != 0 && errno != EEXIST)) {
        *problem = QStringLiteral("cannot create the folder %1: %2").arg(folder, system_error());
        return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        *problem = QStringLiteral("%1 is not a folder of its own: %2").arg(folder, system_error());
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    if (info.st_uid != ::geteuid()) {
        *problem = QStringLiteral("the folder %1 belongs to another user").arg(folder);
        ::close(fd);
        return -1;
    }
    if (!is_private_folder(info) && ::fchmod(fd, private_mode) != 0) {
        *problem =
            QStringLiteral("cannot make the folder %1 private: %2").arg(folder, system_error());
        ::close(fd);
        return -1;
    }
    return fd;
}

void remove_foreign_entry(int folder_fd, const QString& name) {
    const QByteArray entry = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(folder_fd, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_uid != ::geteuid()) {
        ::unlinkat(folder_fd, entry.constData(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
    }
}

// The runtime folder when it can be trusted, else the user's cache folder.
QString channel_base() {
    const QString runtime = trusted_runtime_folder();
    return runtime.isEmpty() ? cache_folder() : runtime;
}

// A folder of this user's, opened without following a link; -1 when it is not one.
int open_own_folder(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The channel's folder inside channel_base(). The folder stays open while `fd` does; -1 with
// `problem` set when it cannot be had.
struct ChannelFolder {
    QString path;
    int fd = -1;
    QString problem;

    ChannelFolder() {
        const QString base = channel_base();
        fd = open_channel_folder(base, &problem);
        if (fd >= 0) {
            path = base + QLatin1Char('/') + channel_folder_name;
        }
    }
    ChannelFolder(const ChannelFolder&) = delete;
    ChannelFolder& operator=(const ChannelFolder&) = delete;
    ~ChannelFolder() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The folder whose lock is the claim: the channel's own folder or, when that cannot be had, the
// folder that should have held it, else the home folder. Either is the user's own and the same for
// every copy started in the same session, so a second copy is turned away even without a channel.
int open_claim_folder() {
    ChannelFolder channel;
    if (channel.fd >= 0) {
        return std::exchange(channel.fd, -1);
    }
    for (const QByteArray& fallback : {QFile::encodeName(channel_base()), qgetenv("HOME")}) {
        const int fd = fallback.startsWith('/') ? open_own_folder(fallback) : -1;
        if (fd >= 0) {
            return fd;
        }
    }
    return -1;
}

// Bytes that are not printable ASCII as \xNN, so that a name that is no text can be shown.
QString shown_bytes(const QByteArray& bytes) {
    QString shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte >= 0x20 && byte < 0x7f
                     ? QString(QLatin1Char(c))
                     : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return shown;
}

} // namespace

// Only a folder that this user alone can reach holds the channel: nobody else can take its name
// first, answer for the running copy, or reach the socket.
QString UserScope::per_user_channel(const QString& key, QString* problem) {
    const ChannelFolder folder;
    if (folder.fd < 0) {
        if (problem) {
            *problem = folder.problem;
        }
        return {};
    }
    remove_foreign_entry(folder.fd, key);
    return folder.path + QLatin1Char('/') + key;
}

// The claim is a lock on the channel's folder, which the system gives back however the process
// ends, so neither a killed copy nor a stray file at the socket's name can let two copies run.
// The folder stays open, and the lock held, for the rest of the process.
UserScope::Claim UserScope::claim_single_instance(const QString&) {
    static int held_fd = -1;
    if (held_fd >= 0) {
        return Claim::claimed;
    }
    const int fd = open_claim_folder();
    if (fd < 0) {
        return Claim::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held_fd = fd;
        return Claim::claimed;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? Claim::held_elsewhere : Claim::unavailable;
}

// A shared lock is refused only while a copy holds the claim; it goes with the descriptor.
bool UserScope::claim_held_elsewhere(const QString&) {
    const int fd = open_claim_folder();
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The toolkit turns a name that is no text in the system's encoding into another name: settings,
// the login entry and the channel would land in a sibling folder, and stored settings would never
// be found.
QString UserScope::unusable_folders_reason() {
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QByteArray value = qgetenv(name);
        if (QFile::encodeName(QFile::decodeName(value)) != value) {
            return QStringLiteral("The folder %1 names (%2) is not valid text in this system's "
                                  "encoding, so Tintara cannot keep its files there. Start it with "
                                  "%1 naming a folder whose name is valid text.")
                .arg(QString::fromLatin1(name), shown_bytes(value));
        }
    }
    return {};
}

QString UserScope::missing_display_reason() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        return {};
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        return QStringLiteral("No X display: DISPLAY is not set. Start Tintara inside an X11 "
                              "desktop session.");
    }
    Display* connection = XOpenDisplay(display.constData());
    if (!connection) {
        return QStringLiteral("Cannot connect to the X display \"%1\". Check that the X server "
                              "is running and that you may use it.")
            .arg(QString::fromLocal8Bit(display));
    }
    XCloseDisplay(connection);
    return {};
}

// In a Wayland session with an X server beside it (GNOME's Xwayland), the program runs as an X
// client: it places its windows next to the tray and reads the pointer, which Wayland does not let
// a client do. The screen colours and Ctrl+Alt+H come from GNOME Shell either way.
void UserScope::choose_display_platform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}
