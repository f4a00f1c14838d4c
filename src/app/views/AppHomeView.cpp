/*
 * Builds the home window at its default size, with a large bold centred title over a subtitle.
 */
#include "app/views/AppHomeView.h"

#include <QLabel>
#include <QVBoxLayout>

AppHomeView::AppHomeView(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Zephil Studio"));
    setObjectName(QStringLiteral("home"));
    resize(defaultWidth, defaultHeight);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Zephil Studio"), this);
    QFont font = title->font();
    // Doubles the label's inherited point size, so a 9 pt font becomes 18 pt.
    font.setPointSizeF(font.pointSizeF() * 2.0);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    // Equal stretches above and below hold both labels in the vertical middle at any window
    // height.
    layout->addStretch();
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("収録・編集・書き出しをひとつに"), this);
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);
    layout->addStretch();
}
