// What `cmake --install` puts in place, and the uninstaller that takes it away again: it runs only
// inside an installation, asks first, and leaves nothing of the program behind.
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

const QString window_title = QStringLiteral("Uninstall Tintara");
const QString script_source = QStringLiteral(TINTARA_SOURCE_DIR "/tools/uninstall");

bool write_file(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool copy_executable(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to) &&
           QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner);
}

// Every file and link below `folder`, relative to it; folders themselves are not listed.
QStringList files_below(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(folder).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

struct Run {
    int exit_code = -1;
    QString output;
};

// Runs the script with no terminal, as a launcher or a test harness would.
Run run_script(const QString& script, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("sh"), QStringList{script} + arguments);
    if (!process.waitForFinished(30000)) {
        return {};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

} // namespace

class TestUninstall : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void script_refuses_outside_an_installation_data();
    void script_refuses_outside_an_installation();
    void installation_is_recorded_and_complete();
    void uninstall_window_asks_then_removes_everything_data();
    void uninstall_window_asks_then_removes_everything();
    void script_ends_the_running_copy_and_removes_only_its_own();

private:
    // Installs the build into a fresh prefix, as `cmake --install` would for a user.
    bool install(QString* error);
    QStringList users_entries() const;

    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<QTemporaryDir> prefix;
};

void TestUninstall::init() {
    home = std::make_unique<TemporaryHome>();
    prefix = std::make_unique<QTemporaryDir>();
    QVERIFY(prefix->isValid());
}

void TestUninstall::cleanup() {
    prefix.reset();
    home.reset();
}

bool TestUninstall::install(QString* error) {
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral("cmake"),
                {QStringLiteral("--install"), QStringLiteral(TINTARA_BUILD_DIR),
                 QStringLiteral("--prefix"), prefix->path()});
    const bool installed = cmake.waitForFinished(60000) &&
                           cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
    *error = QString::fromLocal8Bit(cmake.readAll());
    return installed;
}

// What the program makes for its user: the start-at-login entry and the launchers.
QStringList TestUninstall::users_entries() const {
    return {home->path() + "/.config/autostart/Tintara.desktop",
            home->path() + "/.local/share/applications/Pellix/Pellix.desktop",
            home->path() + "/.local/share/applications/Pellix/uninstall.desktop",
            home->path() + "/Desktop/Pellix.desktop"};
}

void TestUninstall::script_refuses_outside_an_installation_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    // A clone keeps the script in tools/, its build beside; the parent of tools/ is the clone.
    QTest::newRow("in a clone") << "src/tintara/tools/uninstall"
                                << "src/tintara/tools/tintara" << QStringList{"--yes"}
                                << "is not an installed Tintara";
    QTest::newRow("installed folder without the program")
        << "lib/tintara/uninstall" << QString() << QStringList{"--yes"}
        << "there is no Tintara program beside";
    QTest::newRow("no terminal to ask on and no --yes")
        << "lib/tintara/uninstall"
        << "lib/tintara/tintara" << QStringList() << "run this in a terminal to confirm";
    QTest::newRow("unknown option")
        << "lib/tintara/uninstall"
        << "lib/tintara/tintara" << QStringList{"--force"} << "usage: uninstall";
}

void TestUninstall::script_refuses_outside_an_installation() {
    QFETCH(QString, script);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString root = prefix->path();
    QVERIFY(copy_executable(script_source, root + '/' + script));
    if (!program.isEmpty()) {
        QVERIFY(copy_executable(QStringLiteral("/bin/true"), root + '/' + program));
    }
    // Files that a mistaken removal would take: the folder's own and the "installation" around it.
    QVERIFY(write_file(QFileInfo(root + '/' + script).path() + "/keep", "keep"));
    QVERIFY(write_file(root + "/share/applications/tintara.desktop", "keep"));
    QVERIFY(write_file(root + "/bin/tintara", "keep"));
    for (const QString& entry : users_entries()) {
        QVERIFY(write_file(entry, "keep"));
    }
    const QStringList before = files_below(root) + files_below(home->path());

    const Run run = run_script(root + '/' + script, arguments);

    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.output.contains(reason), qPrintable(run.output));
    QCOMPARE(files_below(root) + files_below(home->path()), before);
}

void TestUninstall::installation_is_recorded_and_complete() {
    QString error;
    QVERIFY2(install(&error), qPrintable(error));
    const QString root = prefix->path();

    // The link in bin/ is relative, so the installation can move as a whole.
    QCOMPARE(QFileInfo(root + "/bin/tintara").symLinkTarget(),
             QFileInfo(root + "/lib/tintara/tintara").absoluteFilePath());
    char link[256] = {};
    QCOMPARE(readlink(QFile::encodeName(root + "/bin/tintara").constData(), link, sizeof link - 1),
             qsizetype(std::strlen("../lib/tintara/tintara")));
    QCOMPARE(QByteArray(link), QByteArray("../lib/tintara/tintara"));
    QFile manifest(QStringLiteral(TINTARA_BUILD_DIR "/install_manifest.txt"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QStringList recorded;
    for (const QByteArray& line : manifest.readAll().split('\n')) {
        if (!line.isEmpty()) {
            recorded << QDir(root).relativeFilePath(QString::fromLocal8Bit(line));
        }
    }
    recorded.sort();
    QCOMPARE(recorded, files_below(root));
    QVERIFY(recorded.contains("bin/tintara"));

    const QRegularExpression icon_folder(QStringLiteral("^share/icons/hicolor/(\\d+)x(\\d+)/"));
    int icons = 0;
    for (const QString& file : recorded) {
        const QRegularExpressionMatch match = icon_folder.match(file);
        if (match.hasMatch()) {
            ++icons;
            const QSize folder_size(match.captured(1).toInt(), match.captured(2).toInt());
            QCOMPARE(QImage(root + '/' + file).size(), folder_size);
        }
    }
    QCOMPARE(icons, 8);
}

void TestUninstall::uninstall_window_asks_then_removes_everything_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("uninstall") << "alt+u" << true;
    // Enter takes the default button, which must not be the one that removes things.
    QTest::newRow("enter") << "Return" << false;
    QTest::newRow("escape") << "Escape" << false;
}

void TestUninstall::uninstall_window_asks_then_removes_everything() {
    QFETCH(QString, answer);
    QFETCH(bool, removed);
    VirtualDisplay display;
    QString error;
    if (!display.start(&error)) {
        QSKIP(qPrintable(error));
    }
    QVERIFY2(install(&error), qPrintable(error));
    for (const QString& entry : users_entries()) {
        QVERIFY(write_file(entry, "[Desktop Entry]\n"));
    }
    home->write_settings();
    const QStringList installed = files_below(prefix->path());

    ProgramUnderTest uninstaller(display.environment());
    QVERIFY(uninstaller.start(prefix->path() + "/lib/tintara/tintara", {"--uninstall"}));
    const QStringList question = uninstaller.wait_for_windows(window_title);
    QCOMPARE(question.size(), 1);
    QProcess xprop;
    xprop.setProcessEnvironment(display.environment());
    xprop.start(QStringLiteral("xprop"), {"-id", question.first(), "_NET_WM_ICON"});
    QVERIFY(xprop.waitForFinished(10000));
    QVERIFY2(xprop.readAllStandardOutput().startsWith("_NET_WM_ICON(CARDINAL) = "),
             "the box carries the program's icon");
    QVERIFY(uninstaller.xdotool({"windowfocus", "--sync", question.first()}));
    QVERIFY(uninstaller.xdotool({"key", answer}));
    if (removed) {
        QString result;
        QVERIFY(wait_for([&] {
            result = uninstaller.wait_for_windows(window_title, 200).value(0);
            return !result.isEmpty() && result != question.first();
        }));
        QVERIFY(uninstaller.xdotool({"windowfocus", "--sync", result}));
        QVERIFY(uninstaller.xdotool({"key", "Return"}));
    }

    QVERIFY2(uninstaller.wait_for_exit(), qPrintable(uninstaller.output()));
    QCOMPARE(uninstaller.exit_code(), removed ? 0 : 1);
    QCOMPARE(files_below(prefix->path()), removed ? QStringList() : installed);
    for (const QString& entry : users_entries()) {
        QCOMPARE(QFile::exists(entry), !removed);
    }
    QVERIFY2(QFile::exists(home->settings_file()), "settings stay unless asked otherwise");
}

// A running copy would keep correcting the screen after its files are gone; other people's
// extensions and files beside ours are not ours to remove.
void TestUninstall::script_ends_the_running_copy_and_removes_only_its_own() {
    VirtualDisplay display;
    QString error;
    if (!display.start(&error)) {
        QSKIP(qPrintable(error));
    }
    QVERIFY(display.add_ctm_property());
    QVERIFY(display.start_tray());
    QVERIFY2(install(&error), qPrintable(error));
    const QString root = prefix->path();
    const QString data = home->path() + "/.local/share";
    const QString config = home->path() + "/.config";

    QFile list(root + "/lib/tintara/installed-files");
    QVERIFY(list.open(QIODevice::ReadOnly));
    QStringList extension_files;
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (line.startsWith("share/gnome-shell/extensions/tintara@tintara.example/")) {
            extension_files << QFileInfo(QString::fromUtf8(line)).fileName();
        }
    }
    QVERIFY(extension_files.contains("metadata.json"));
    const QString own_extension = data + "/gnome-shell/extensions/tintara@tintara.example";
    for (const QString& name : extension_files) {
        QVERIFY(write_file(own_extension + '/' + name, "ours"));
    }
    const QStringList kept = {
        data + "/gnome-shell/extensions/tintara@myfork.example/extension.js",
        own_extension + "/notes-of-the-user.txt",
        root + "/share/gnome-shell/extensions/tintara@myfork.example/extension.js",
        root + "/lib/tintara/a-file-of-the-user.txt",
    };
    for (const QString& file : kept) {
        QVERIFY(write_file(file, "not Tintara's"));
    }
    const QStringList removed = {
        data + "/TintaraTechnology/Tintara/help/spells.html",
        data + "/QuellonTech/Tintara/help/spells.html",
        config + "/QuellonTech/Tintara.conf.damaged",
    };
    for (const QString& file : removed) {
        QVERIFY(write_file(file, "<html>"));
    }
    home->write_settings({{QStringLiteral("Mode"), QStringLiteral("protanopia")}});

    ProgramUnderTest running(display.environment());
    QVERIFY(running.start(root + "/lib/tintara/tintara"));
    QVERIFY2(wait_for([&] { return display.ctm_items() != VirtualDisplay::identity_ctm(); }),
             qPrintable(running.output()));

    const Run run = run_script(root + "/lib/tintara/uninstall", {"--yes", "--purge"});
    QCOMPARE(run.exit_code, 0);
    QVERIFY2(running.wait_for_exit(), qPrintable(running.output()));
    QCOMPARE(running.exit_code(), 0);
    QCOMPARE(display.ctm_items(), VirtualDisplay::identity_ctm());

    QStringList left = files_below(root);
    QCOMPARE(left,
             (QStringList{"lib/tintara/a-file-of-the-user.txt",
                          "share/gnome-shell/extensions/tintara@myfork.example/extension.js"}));
    for (const QString& file : kept) {
        QVERIFY2(QFile::exists(file), qPrintable(file));
    }
    for (const QString& name : extension_files) {
        QVERIFY2(!QFile::exists(own_extension + '/' + name), qPrintable(name));
    }
    for (const QString& gone :
         {data + "/TintaraTechnology", data + "/QuellonTech", config + "/QuellonTech"}) {
        QVERIFY2(!QFileInfo::exists(gone), qPrintable(gone));
    }
}

QTEST_GUILESS_MAIN(TestUninstall)
#include "tst_Uninstall.moc"
