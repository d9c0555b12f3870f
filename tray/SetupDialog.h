#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class SetupDialogForm;

// The colour-vision test: one strip of letters per deficiency, the user picks the row that is
// hardest to read. Every click on a row reports its mode name at once through finished(), so the
// choice can be applied while the window stays open; OK reports the last choice again and closes.
//
// The window shows itself from the constructor and is never reused once closed. Whoever creates
// it with new sets Qt::WA_DeleteOnClose right after construction, so closing it (by OK or by the
// window's close button) also destroys it; closed() is emitted before that happens.
class SetupDialog : public QWidget {
    Q_OBJECT

public:
    SetupDialog(QString title, QWidget* parent);
    ~SetupDialog() override;

signals:
    // "deuteranopia", "protanopia" or "tritanopia"; empty when OK is pressed before any choice.
    void finished(QString text);
    // The window is closing, for whatever reason.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_ok_button_clicked();
    void on_deuteranopia_radio_button_clicked();
    void on_protanopia_radio_button_clicked();
    void on_tritanopia_radio_button_clicked();

private:
    void choose(const QString& mode);
    void answer_from_keyboard();
    // Chooses the row after (1) or before (-1) the chosen one, or the first or last when none is.
    void step_row(int direction);

    std::unique_ptr<SetupDialogForm> ui;
    QString selected_type;
};
