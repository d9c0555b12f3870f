#include "system/Uninstaller.h"
#include "platform/ShortcutFiles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <algorithm>

namespace {

// What the uninstaller's exit status means; see tools/uninstall.
constexpr int removed_everything = 0;
constexpr int removed_only_users_entries = 3;

QString uninstaller_path() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') +
           QString::fromStdString(ShortcutFiles::current().uninstaller_name());
}

bool confirmed() {
    QMessageBox question(QMessageBox::Question, Uninstaller::tr("Uninstall Tintara"),
                         Uninstaller::tr("Remove Tintara from this computer?"));
    question.setInformativeText(
        Uninstaller::tr("A running Tintara is ended first and leaves the screen's normal "
                        "colors. Its start at login entry and its launchers are removed too. "
                        "Your settings are kept."));
    QPushButton* uninstall =
        question.addButton(Uninstaller::tr("&Uninstall"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question.addButton(QMessageBox::Cancel);
    // Enter on a question that removes things should not remove them.
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == uninstall;
}

void show_result(QMessageBox::Icon icon, const QString& text, const QString& details = {}) {
    QMessageBox result(icon, Uninstaller::tr("Uninstall Tintara"), text, QMessageBox::Ok);
    if (!details.isEmpty()) {
        result.setInformativeText(details);
    }
    result.exec();
}

} // namespace

// The program's own windows never open in this mode, so its windows' icon is set here too.
static void show_program_icon() {
    Q_INIT_RESOURCE(resources);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/pellix_deuteranopia.png")));
}

bool Uninstaller::requested(int argc, char* argv[]) {
    const std::string option = ShortcutFiles::current().uninstall_option();
    return !option.empty() && std::any_of(argv + std::min(argc, 1), argv + argc,
                                          [&option](const char* word) { return word == option; });
}

int Uninstaller::run() {
    show_program_icon();
    const QString uninstaller = uninstaller_path();
    if (!QFileInfo(uninstaller).isExecutable()) {
        show_result(QMessageBox::Warning, tr("Tintara cannot be uninstalled from here."),
                    tr("Its uninstaller %1 is missing. A program installed with a package "
                       "manager is removed with that package manager.")
                        .arg(QDir::toNativeSeparators(uninstaller)));
        return 1;
    }
    if (!confirmed()) {
        return 1;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(uninstaller, {QStringLiteral("--yes")});
    const bool finished = process.waitForFinished(60000);
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (finished && process.exitStatus() == QProcess::NormalExit) {
        if (process.exitCode() == removed_everything) {
            show_result(QMessageBox::Information, tr("Tintara is uninstalled."));
            return 0;
        }
        if (process.exitCode() == removed_only_users_entries) {
            show_result(QMessageBox::Information,
                        tr("Your start at login entry and launchers are removed."),
                        tr("Tintara itself is installed for all users. To remove it, run "
                           "this in a terminal as an administrator:\n\nsudo %1")
                            .arg(QDir::toNativeSeparators(uninstaller)));
            return 0;
        }
    }
    show_result(QMessageBox::Warning, tr("Tintara could not be uninstalled."),
                output.isEmpty() ? process.errorString() : output);
    return 1;
}
