#pragma once

class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QString;
class QVBoxLayout;
class QWidget;

// The setup window's widgets, built in code the way a generated form class would build them.
// The window's slots find the radio buttons and the OK button by object name, so the names are
// part of the contract. Every widget is a Qt child of the window; the form only keeps pointers.
class SetupDialogForm {
public:
    QLabel* background = nullptr;
    QWidget* setup_dialog_widget = nullptr;
    QVBoxLayout* setup_dialog_layout = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QRadioButton* deuteranopia_radio_button = nullptr;
    QLabel* label = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QRadioButton* protanopia_radio_button = nullptr;
    QLabel* label_2 = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QRadioButton* tritanopia_radio_button = nullptr;
    QLabel* label_3 = nullptr;
    QHBoxLayout* ok_button_layout = nullptr;
    QPushButton* ok_button = nullptr;
    QLabel* label_4 = nullptr;

    // Builds the widgets on `window`, applies the texts, then connects the window's
    // on_<object name>_<signal> slots.
    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);

private:
    // One row of the test: a centred radio button above its strip of letters.
    struct StripRow {
        QVBoxLayout* column;
        QHBoxLayout* button_row;
        QRadioButton* button;
        QLabel* strip;
    };
    StripRow build_strip_row(const char* column_name, const char* button_row_name,
                             const char* button_name, const char* strip_name, const QString& mode);
    void build_ok_row();
};
