#include "tray/InputDialogForm.h"

#include "tray/FormParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

void InputDialogForm::setupUi(QWidget* window) {
    if (window->objectName().isEmpty()) {
        window->setObjectName(QString::fromLatin1("input_dialog"));
    }
    window->resize(260, 90);
    QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fixed.setHeightForWidth(window->sizePolicy().hasHeightForWidth());
    window->setSizePolicy(fixed);

    input_dialog_widget = new QWidget(window);
    input_dialog_widget->setObjectName(QString::fromLatin1("input_dialog_widget"));
    input_dialog_widget->setGeometry(QRect(0, 0, 261, 79));
    input_dialog_layout = new QVBoxLayout(input_dialog_widget);
    input_dialog_layout->setSpacing(4);
    input_dialog_layout->setObjectName(QString::fromLatin1("input_dialog_layout"));
    input_dialog_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    input_dialog_layout->setContentsMargins(0, 0, 0, 0);

    build_label_row();
    build_input_row();
    build_ok_row();

    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void InputDialogForm::build_label_row() {
    label_layout = new QHBoxLayout();
    label_layout->setSpacing(6);
    label_layout->setObjectName(QString::fromLatin1("label_layout"));
    label_layout->addItem(FormParts::fixed_spacer(12, 20));
    label = new QLabel(input_dialog_widget);
    label->setObjectName(QString::fromLatin1("label"));
    label->setEnabled(true);
    label->setMaximumSize(QSize(16777195, 16777214));
    label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    label_layout->addWidget(label);
    label_layout->addItem(FormParts::expanding_spacer());
    input_dialog_layout->addLayout(label_layout);
}

void InputDialogForm::build_input_row() {
    input_text_layout = new QHBoxLayout();
    input_text_layout->setSpacing(6);
    input_text_layout->setObjectName(QString::fromLatin1("input_text_layout"));
    input_text_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    input_text_layout->setContentsMargins(0, -1, -1, -1);
    input_text_layout->addItem(FormParts::fixed_spacer(10, 10));
    input_text = new QLineEdit(input_dialog_widget);
    input_text->setObjectName(QString::fromLatin1("input_text"));
    input_text_layout->addWidget(input_text);
    input_text_layout->addItem(FormParts::fixed_spacer(10, 10));
    input_dialog_layout->addLayout(input_text_layout);
}

void InputDialogForm::build_ok_row() {
    ok_button_layout = new QHBoxLayout();
    ok_button = FormParts::add_centred_ok_button(input_dialog_widget, ok_button_layout);
    input_dialog_layout->addLayout(ok_button_layout);
}

void InputDialogForm::retranslateUi(QWidget* window) {
    window->setWindowTitle(QCoreApplication::translate("input_dialog", "Form"));
    label->setText(QCoreApplication::translate("input_dialog", "Enter your spell:"));
    ok_button->setText(QCoreApplication::translate("input_dialog", "OK"));
}
