#pragma once

class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The adjustment window's widgets, built in code the way a generated form class would build them.
// The window's slots reach the sliders by object name (on_delta_slider_valueChanged and
// on_severity_slider_valueChanged), so the object names below are part of the contract.
// Every widget is a Qt child of the window and dies with it; the form only keeps pointers.
class PellixForm {
public:
    QLabel* background = nullptr;
    QWidget* verticalLayoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* pellix_mode = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* label = nullptr;
    // Opens the program's menu, the same as the tray icon's, for desktops without a tray.
    QToolButton* menu_button = nullptr;
    QLabel* delta_label = nullptr;
    QSlider* delta_slider = nullptr;
    QLabel* severity_label = nullptr;
    QSlider* severity_slider = nullptr;

    // Builds the widgets on `window`, applies the texts, then connects the window's
    // on_<object name>_<signal> slots.
    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);

private:
    void build_picture_row();
    void build_instruction_row();
    void build_sliders();
};
