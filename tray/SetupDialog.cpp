#include "tray/SetupDialog.h"

#include "color/ColorPellix.h"
#include "tray/FormParts.h"
#include "tray/SetupDialogForm.h"

#include <QCloseEvent>

SetupDialog::SetupDialog(QString title, QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
    , ui(std::make_unique<SetupDialogForm>()) {
    ui->setupUi(this);
    setFixedSize(400, 380);
    FormParts::close_with_escape(this);
    setWindowTitle(title);
    setWindowFlags(Qt::Window);
    show();
    showNormal();
    raise();
    activateWindow();
}

SetupDialog::~SetupDialog() = default;

void SetupDialog::closeEvent(QCloseEvent* event) {
    emit closed();
    event->accept();
}

void SetupDialog::on_ok_button_clicked() {
    emit finished(selected_type);
    close();
}

void SetupDialog::on_deuteranopia_radio_button_clicked() {
    choose(ColorPellix::deuteranopia);
}

void SetupDialog::on_protanopia_radio_button_clicked() {
    choose(ColorPellix::protanopia);
}

void SetupDialog::on_tritanopia_radio_button_clicked() {
    choose(ColorPellix::tritanopia);
}

void SetupDialog::choose(const QString& mode) {
    selected_type = mode;
    emit finished(selected_type);
}
