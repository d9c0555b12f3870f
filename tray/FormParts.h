#pragma once

class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QWidget;

// Pieces that the program's small windows build the same way, so that their rows look alike.
class FormParts {
public:
    static QSpacerItem* expanding_spacer();
    static QSpacerItem* fixed_spacer(int width, int height);
    // Fills `row` (named "ok_button_layout") with an "ok_button" centred between two spacers.
    static QPushButton* add_centred_ok_button(QWidget* parent, QHBoxLayout* row);
    // Escape closes `window` while it is active, as it closes a dialog.
    static void close_with_escape(QWidget* window);
};
