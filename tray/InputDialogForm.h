#pragma once

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The one-line input window's widgets, built in code the way a generated form class would build
// them. The window's slots find the edit field and the OK button by object name, so the names are
// part of the contract. Every widget is a Qt child of the window; the form only keeps pointers.
class InputDialogForm {
public:
    QWidget* input_dialog_widget = nullptr;
    QVBoxLayout* input_dialog_layout = nullptr;
    QHBoxLayout* label_layout = nullptr;
    QLabel* label = nullptr;
    QHBoxLayout* input_text_layout = nullptr;
    QLineEdit* input_text = nullptr;
    QHBoxLayout* ok_button_layout = nullptr;
    QPushButton* ok_button = nullptr;

    // Builds the widgets on `window`, applies the texts, then connects the window's
    // on_<object name>_<signal> slots.
    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);

private:
    void build_label_row();
    void build_input_row();
    void build_ok_row();
};
