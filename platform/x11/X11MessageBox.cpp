#include "platform/x11/X11MessageBox.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>

MessageBoxApi& MessageBoxApi::platform_default() {
    static X11MessageBox message_box;
    return message_box;
}

// The colour layer has tried every way it knows by the time this is asked; what is left to tell
// the user is whether the desktop or the display driver is what lacks a colour matrix.
std::string X11MessageBox::color_effects_unavailable_reason() const {
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                         qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    const QString reason =
        wayland ? QCoreApplication::translate(
                      "X11MessageBox", "This Wayland desktop offers programs no color matrix.")
                : QCoreApplication::translate("X11MessageBox",
                                              "This display driver has no color matrix.");
    return reason.toStdString();
}

void X11MessageBox::show_warning(const std::string& text, const std::string& caption) {
    const QString qt_text = QString::fromStdString(text);
    const QString qt_caption = QString::fromStdString(caption);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning().noquote() << qt_caption + QStringLiteral(": ") + qt_text;
        return;
    }
    QMessageBox::warning(nullptr, qt_caption, qt_text, QMessageBox::Ok);
}
