#include "app/PellixForm.h"

#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QFont caption_font() {
    QFont font;
    font.setPointSize(12);
    return font;
}

QSlider* percent_slider(QWidget* parent, const char* name) {
    auto* slider = new QSlider(parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setMaximum(100);
    slider->setValue(100);
    slider->setOrientation(Qt::Horizontal);
    return slider;
}

} // namespace

void PellixForm::setupUi(QWidget* window) {
    if (window->objectName().isEmpty()) {
        window->setObjectName(QString::fromLatin1("Tintara"));
    }
    window->resize(390, 225);

    // Larger than the window on purpose: it paints the whole client area white.
    background = new QLabel(window);
    background->setObjectName(QString::fromLatin1("background"));
    background->setGeometry(QRect(-4, -8, 561, 471));
    background->setStyleSheet(QString::fromLatin1("background:white;\n"));

    verticalLayoutWidget = new QWidget(window);
    verticalLayoutWidget->setObjectName(QString::fromLatin1("verticalLayoutWidget"));
    verticalLayoutWidget->setGeometry(QRect(10, 10, 370, 205));
    verticalLayout = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout->setObjectName(QString::fromLatin1("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    build_picture_row();
    build_instruction_row();
    build_sliders();

    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void PellixForm::build_picture_row() {
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QString::fromLatin1("horizontalLayout_3"));
    pellix_mode = new QLabel(verticalLayoutWidget);
    pellix_mode->setObjectName(QString::fromLatin1("pellix_mode"));
    pellix_mode->setFont(caption_font());
    pellix_mode->setPixmap(QPixmap(QString::fromLatin1(":/images/setup/deuteranopia.png")));
    pellix_mode->setAlignment(Qt::AlignCenter);
    // The paused hint is wider than the window in common desktop fonts; it wraps instead.
    pellix_mode->setWordWrap(true);
    horizontalLayout_3->addWidget(pellix_mode);
    verticalLayout->addLayout(horizontalLayout_3);
}

void PellixForm::build_instruction_row() {
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QString::fromLatin1("horizontalLayout_2"));
    label = new QLabel(verticalLayoutWidget);
    label->setObjectName(QString::fromLatin1("label"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    horizontalLayout_2->addWidget(label);
    menu_button = new QToolButton(verticalLayoutWidget);
    menu_button->setObjectName(QString::fromLatin1("menu_button"));
    menu_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menu_button->setPopupMode(QToolButton::InstantPopup);
    horizontalLayout_2->addWidget(menu_button);
    verticalLayout->addLayout(horizontalLayout_2);
}

void PellixForm::build_sliders() {
    delta_label = new QLabel(verticalLayoutWidget);
    delta_label->setObjectName(QString::fromLatin1("delta_label"));
    delta_label->setMaximumSize(QSize(1000, 30));
    delta_label->setFont(caption_font());
    delta_label->setScaledContents(false);
    delta_label->setAlignment(Qt::AlignCenter);
    delta_label->setMargin(0);
    verticalLayout->addWidget(delta_label);

    delta_slider = percent_slider(verticalLayoutWidget, "delta_slider");
    verticalLayout->addWidget(delta_slider);

    severity_label = new QLabel(verticalLayoutWidget);
    severity_label->setObjectName(QString::fromLatin1("severity_label"));
    severity_label->setMaximumSize(QSize(1000, 30));
    severity_label->setFont(caption_font());
    severity_label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(severity_label);

    severity_slider = percent_slider(verticalLayoutWidget, "severity_slider");
    verticalLayout->addWidget(severity_slider);
}

void PellixForm::retranslateUi(QWidget* window) {
    window->setWindowTitle(QCoreApplication::translate("Tintara", "Form"));
    // Setting an empty text on a label that has none keeps the picture it shows.
    background->setText(QString());
    pellix_mode->setText(QString());
    label->setText(
        QCoreApplication::translate("Tintara", "Move the sliders until all letters are visible"));
    menu_button->setText(QCoreApplication::translate("Tintara", "Menu"));
    delta_label->setText(QCoreApplication::translate("Tintara", "Color adjustment"));
    severity_label->setText(QCoreApplication::translate("Tintara", "Severity"));
}
