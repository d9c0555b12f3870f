#include "platform/x11/X11MessageBox.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>

MessageBoxApi& MessageBoxApi::platform_default() {
    static X11MessageBox message_box;
    return message_box;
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
