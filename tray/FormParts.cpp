#include "tray/FormParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSpacerItem>

QSpacerItem* FormParts::expanding_spacer() {
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QSpacerItem* FormParts::fixed_spacer(int width, int height) {
    return new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

QPushButton* FormParts::add_centred_ok_button(QWidget* parent, QHBoxLayout* row) {
    row->setSpacing(6);
    row->setObjectName(QString::fromLatin1("ok_button_layout"));
    row->setSizeConstraint(QLayout::SetDefaultConstraint);
    row->setContentsMargins(-1, 0, -1, -1);
    row->addItem(expanding_spacer());
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1("ok_button"));
    button->setEnabled(true);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFlat(false);
    row->addWidget(button);
    row->addItem(expanding_spacer());
    return button;
}

void FormParts::close_with_escape(QWidget* window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}
