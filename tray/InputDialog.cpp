#include "tray/InputDialog.h"

#include "tray/FormParts.h"
#include "tray/InputDialogForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>

InputDialog::InputDialog(QString title, QString label_text, QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
    , ui(std::make_unique<InputDialogForm>()) {
    ui->setupUi(this);
    // Wide enough for the title beside the title bar's buttons.
    setFixedSize(260, 90);
    FormParts::close_with_escape(this);
    setWindowTitle(title);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    ui->label->setText(label_text);
    show();
    showNormal();
    raise();
    activateWindow();
}

InputDialog::~InputDialog() = default;

void InputDialog::closeEvent(QCloseEvent* event) {
    emit closed();
    event->accept();
}

void InputDialog::on_ok_button_clicked() {
    confirm();
}

void InputDialog::on_input_text_returnPressed() {
    confirm();
}

void InputDialog::confirm() {
    emit finished(ui->input_text->text());
    close();
}
