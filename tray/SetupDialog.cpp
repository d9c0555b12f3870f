#include "tray/SetupDialog.h"

#include "color/ColorPellix.h"
#include "tray/FormParts.h"
#include "tray/SetupDialogForm.h"

#include <QCloseEvent>
#include <QRadioButton>
#include <QShortcut>

#include <algorithm>
#include <array>

SetupDialog::SetupDialog(QString title, QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
    , ui(std::make_unique<SetupDialogForm>()) {
    ui->setupUi(this);
    setFixedSize(400, 380);
    FormParts::close_with_escape(this);
    answer_from_keyboard();
    setWindowTitle(title);
    setWindowFlags(Qt::Window);
    show();
    showNormal();
    raise();
    activateWindow();
}

SetupDialog::~SetupDialog() = default;

// Return confirms as OK does; the arrow keys step through the rows and choose the row they reach,
// so the test can be answered without a mouse.
void SetupDialog::answer_from_keyboard() {
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* confirm = new QShortcut(QKeySequence(key), this);
        connect(confirm, &QShortcut::activated, this, &SetupDialog::on_ok_button_clicked);
    }
    const auto step = [this](int key, int direction) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this, direction] { step_row(direction); });
    };
    step(Qt::Key_Down, 1);
    step(Qt::Key_Right, 1);
    step(Qt::Key_Up, -1);
    step(Qt::Key_Left, -1);
}

void SetupDialog::step_row(int direction) {
    const std::array<QRadioButton*, 3> rows = {
        ui->deuteranopia_radio_button, ui->protanopia_radio_button, ui->tritanopia_radio_button};
    const auto chosen = std::find_if(rows.begin(), rows.end(),
                                     [](const QRadioButton* row) { return row->isChecked(); });
    const int count = static_cast<int>(rows.size());
    const int next = chosen == rows.end()
                         ? (direction > 0 ? 0 : count - 1)
                         : (static_cast<int>(chosen - rows.begin()) + direction + count) % count;
    QRadioButton* row = rows[static_cast<std::size_t>(next)];
    row->setFocus();
    row->click();
}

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
