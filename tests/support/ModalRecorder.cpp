#include "support/ModalRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

void accept_message_box(QMessageBox* box) {
    QAbstractButton* button = box->defaultButton();
    if (button == nullptr) {
        const auto buttons = box->buttons();
        for (QAbstractButton* candidate : buttons) {
            if (box->buttonRole(candidate) == QMessageBox::AcceptRole) {
                button = candidate;
                break;
            }
        }
    }
    if (button != nullptr) {
        button->click();
    } else {
        box->accept();
    }
}

void close_modal(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        accept_message_box(box);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

} // namespace

ModalRecorder::ModalRecorder(int poll_interval_ms) {
    connect(&poll_timer, &QTimer::timeout, this, &ModalRecorder::answer_active_modal);
    poll_timer.start(poll_interval_ms);
}

ModalRecorder::~ModalRecorder() = default;

QStringList ModalRecorder::titles() const {
    QStringList result;
    for (const Record& record : recorded) {
        result << record.title;
    }
    return result;
}

QStringList ModalRecorder::texts() const {
    QStringList result;
    for (const Record& record : recorded) {
        result << record.text;
    }
    return result;
}

bool ModalRecorder::wait_for(int expected, int timeout_ms) const {
    QDeadlineTimer deadline(timeout_ms);
    while (recorded.size() < expected && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    return recorded.size() >= expected;
}

void ModalRecorder::answer_active_modal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        return;
    }
    Record record;
    record.class_name = QString::fromLatin1(modal->metaObject()->className());
    record.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        record.text = box->text();
        record.text_format = box->textFormat();
    }
    recorded.append(record);
    close_modal(modal);
}
