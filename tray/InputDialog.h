#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class InputDialogForm;

// A small always-on-top window that asks for one line of text. OK or Return reports the text
// exactly as typed (blanks included, possibly empty) and closes the window.
//
// The window shows itself from the constructor and is never reused once closed. Whoever creates
// it with new sets Qt::WA_DeleteOnClose right after construction, so closing it (by confirming or
// by the window's close button) also destroys it; closed() is emitted before that happens.
class InputDialog : public QWidget {
    Q_OBJECT

public:
    InputDialog(QString title, QString label_text, QWidget* parent);
    ~InputDialog() override;

signals:
    // The content of the edit field at the moment of confirmation.
    void finished(QString text);
    // The window is closing, for whatever reason.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_ok_button_clicked();
    void on_input_text_returnPressed();

private:
    void confirm();

    std::unique_ptr<InputDialogForm> ui;
};
