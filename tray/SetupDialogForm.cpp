#include "tray/SetupDialogForm.h"

#include "color/ColorMode.h"
#include "color/ColorPellix.h"
#include "tray/FormParts.h"

#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

void SetupDialogForm::setupUi(QWidget* window) {
    if (window->objectName().isEmpty()) {
        window->setObjectName(QString::fromLatin1("setup_dialog"));
    }
    window->resize(505, 564);
    QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fixed.setHeightForWidth(window->sizePolicy().hasHeightForWidth());
    window->setSizePolicy(fixed);

    // Created first so that it lies beneath everything else and whitens the whole window.
    background = new QLabel(window);
    background->setObjectName(QString::fromLatin1("background"));
    background->setGeometry(QRect(0, 0, 511, 561));
    background->setStyleSheet(QString::fromLatin1("background-color:white;"));

    setup_dialog_widget = new QWidget(window);
    setup_dialog_widget->setObjectName(QString::fromLatin1("setup_dialog_widget"));
    setup_dialog_widget->setGeometry(QRect(0, 50, 400, 300));
    setup_dialog_layout = new QVBoxLayout(setup_dialog_widget);
    setup_dialog_layout->setSpacing(4);
    setup_dialog_layout->setObjectName(QString::fromLatin1("setup_dialog_layout"));
    setup_dialog_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    setup_dialog_layout->setContentsMargins(0, 0, 0, 0);

    const StripRow deuteranopia =
        build_strip_row("verticalLayout_2", "horizontalLayout", "deuteranopia_radio_button",
                        "label", ColorPellix::deuteranopia);
    verticalLayout_2 = deuteranopia.column;
    horizontalLayout = deuteranopia.button_row;
    deuteranopia_radio_button = deuteranopia.button;
    label = deuteranopia.strip;

    const StripRow protanopia =
        build_strip_row("verticalLayout", "horizontalLayout_3", "protanopia_radio_button",
                        "label_2", ColorPellix::protanopia);
    verticalLayout = protanopia.column;
    horizontalLayout_3 = protanopia.button_row;
    protanopia_radio_button = protanopia.button;
    label_2 = protanopia.strip;

    const StripRow tritanopia =
        build_strip_row("verticalLayout_3", "horizontalLayout_4", "tritanopia_radio_button",
                        "label_3", ColorPellix::tritanopia);
    verticalLayout_3 = tritanopia.column;
    horizontalLayout_4 = tritanopia.button_row;
    tritanopia_radio_button = tritanopia.button;
    label_3 = tritanopia.strip;

    build_ok_row();

    // Created last: the heading band above the rows.
    label_4 = new QLabel(window);
    label_4->setObjectName(QString::fromLatin1("label_4"));
    label_4->setGeometry(QRect(0, 0, 400, 50));
    QFont heading_font;
    heading_font.setPointSize(10);
    label_4->setFont(heading_font);
    label_4->setAlignment(Qt::AlignCenter);

    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

SetupDialogForm::StripRow SetupDialogForm::build_strip_row(const char* column_name,
                                                           const char* button_row_name,
                                                           const char* button_name,
                                                           const char* strip_name,
                                                           const QString& mode) {
    StripRow row{};
    row.column = new QVBoxLayout();
    row.column->setObjectName(QString::fromLatin1(column_name));
    row.button_row = new QHBoxLayout();
    row.button_row->setObjectName(QString::fromLatin1(button_row_name));
    row.button_row->addItem(FormParts::expanding_spacer());
    // All three buttons share one parent, which makes them mutually exclusive.
    row.button = new QRadioButton(setup_dialog_widget);
    row.button->setObjectName(QString::fromLatin1(button_name));
    row.button_row->addWidget(row.button);
    row.button_row->addItem(FormParts::expanding_spacer());
    row.column->addLayout(row.button_row);

    row.strip = new QLabel(setup_dialog_widget);
    row.strip->setObjectName(QString::fromLatin1(strip_name));
    row.strip->setPixmap(QPixmap(ColorMode::for_name(mode).setup_image));
    row.strip->setAlignment(Qt::AlignCenter);
    row.column->addWidget(row.strip);

    setup_dialog_layout->addLayout(row.column);
    return row;
}

void SetupDialogForm::build_ok_row() {
    ok_button_layout = new QHBoxLayout();
    ok_button = FormParts::add_centred_ok_button(setup_dialog_widget, ok_button_layout);
    setup_dialog_layout->addLayout(ok_button_layout);
}

void SetupDialogForm::retranslateUi(QWidget* window) {
    window->setWindowTitle(QCoreApplication::translate("setup_dialog", "Form"));
    background->setText(QString());
    deuteranopia_radio_button->setText(QCoreApplication::translate("setup_dialog", "Deuteranopia"));
    // Setting an empty text on a label that has none keeps the picture it shows.
    label->setText(QString());
    protanopia_radio_button->setText(QCoreApplication::translate("setup_dialog", "Protanopia"));
    label_2->setText(QString());
    tritanopia_radio_button->setText(QCoreApplication::translate("setup_dialog", "Tritanopia"));
    label_3->setText(QString());
    ok_button->setText(QCoreApplication::translate("setup_dialog", "OK"));
    label_4->setText(QCoreApplication::translate("setup_dialog",
                                                 "Choose the row with the least visible letters"));
}
