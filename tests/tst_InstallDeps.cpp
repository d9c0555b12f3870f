// tools/install-deps as a user meets it: it waits for a package manager that holds the lock
// instead of failing at once, and says what to do where it cannot become root.
#include "support/FileText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString script = QStringLiteral(TINTARA_SOURCE_DIR "/tools/install-deps");

// A command of the fake system: a shell script with `body`.
bool add_command(const QDir& bin, const QString& name, const QByteArray& body) {
    const QString path = bin.filePath(name);
    return file_text::write_file(path, "#!/bin/sh\n" + body + '\n') &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct Run {
    int exit_code = -1;
    QString output;
    QStringList apt_calls;
};

// Runs the script on a system where no package is installed, as the user `uid`, with the
// package manager and sudo replaced by recorders (sudo only when `has_sudo`).
Run run_install_deps(const QString& uid, bool has_sudo) {
    QTemporaryDir root;
    const QDir bin(root.filePath("bin"));
    QDir().mkpath(bin.path());
    const QString log = root.filePath("apt.log");
    add_command(bin, "id", "echo " + uid.toUtf8());
    add_command(bin, "dpkg-query", "exit 1");
    add_command(bin, "grep", "exec /bin/grep \"$@\"");
    add_command(bin, "apt-get", "echo \"$*\" >>'" + log.toUtf8() + "'");
    if (has_sudo) {
        add_command(bin, "sudo", "exec \"$@\"");
    }
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), bin.path());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/sh"), {script});
    if (!process.waitForFinished(30000)) {
        return {};
    }
    const QString calls = QString::fromUtf8(file_text::contents(log));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll()),
            calls.split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}

} // namespace

class TestInstallDeps : public QObject {
    Q_OBJECT

private slots:
    void waits_for_the_package_managers_lock_data();
    void waits_for_the_package_managers_lock();
    void without_root_or_sudo_it_says_what_to_do();
};

void TestInstallDeps::waits_for_the_package_managers_lock_data() {
    QTest::addColumn<QString>("uid");
    QTest::newRow("root") << "0";
    QTest::newRow("a user with sudo") << "1000";
}

void TestInstallDeps::waits_for_the_package_managers_lock() {
    QFETCH(QString, uid);
    const Run run = run_install_deps(uid, true);
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.apt_calls.size(), 2);
    for (const QString& call : run.apt_calls) {
        QVERIFY2(call.startsWith(QLatin1String("-o DPkg::Lock::Timeout=")), qPrintable(call));
    }
    QVERIFY(run.apt_calls.last().contains(QLatin1String(" install ")));
}

void TestInstallDeps::without_root_or_sudo_it_says_what_to_do() {
    const Run run = run_install_deps(QStringLiteral("1000"), false);
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.output.contains(QLatin1String("Run this as root")), qPrintable(run.output));
    QVERIFY(run.apt_calls.isEmpty());
}

QTEST_GUILESS_MAIN(TestInstallDeps)
#include "tst_InstallDeps.moc"
