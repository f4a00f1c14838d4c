/*
 * Builds the small widgets that the recording sheets share, each created without a parent so the
 * caller places it. The section and card helpers return their outer frame, and hand back through
 * the out-parameter the vertical layout the caller must fill. Colours come from the brand ink at a
 * given opacity.
 */
#include "recording/views/RecordingSheets.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace RecordingSheets {

QLabel* caption(const QString& text, double opacity, bool small) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Plain text makes markup-like characters in the caption show literally instead of being read
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(TextStyle::font(small ? TextStyle::Style::caption2 : TextStyle::Style::caption));
    // HexArgb keeps the alpha channel, so an opacity of 0.55 gives a paler ink in the stylesheet.
    label->setStyleSheet(
        QStringLiteral("color: %1").arg(Brand::withOpacity(Brand::ink(), opacity).name(QColor::HexArgb)));
    return label;
}

QFrame* section(const QString& header, QVBoxLayout** content, const QString& footer) {
    auto* frame = new QFrame;
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    // An empty header or footer adds no label, so only the group is shown.
    if (!header.isEmpty()) {
        auto* title = new QLabel(header);
        title->setFont(TextStyle::font(TextStyle::Style::footnote, QFont::DemiBold));
        title->setStyleSheet(
            QStringLiteral("color: %1").arg(Brand::withOpacity(Brand::ink(), 0.6).name(QColor::HexArgb)));
        outer->addWidget(title);
    }
    auto* group = new QFrame;
    // The object-name selector limits the rounded fill to this group, so its child widgets do not
    // take on the background and radius.
    group->setObjectName(QStringLiteral("sheetGroup"));
    group->setStyleSheet(QStringLiteral("#sheetGroup { background: %1; border-radius: 10px; }")
                             .arg(Brand::panelFill().name(QColor::HexArgb)));
    auto* inner = new QVBoxLayout(group);
    inner->setContentsMargins(12, 10, 12, 10);
    inner->setSpacing(8);
    outer->addWidget(group);
    if (!footer.isEmpty()) {
        outer->addWidget(caption(footer, 0.55));
    }
    *content = inner;
    return frame;
}

QFrame* card(const QString& symbol, const QString& title, QVBoxLayout** content) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("wizardCard"));
    frame->setStyleSheet(
        QStringLiteral("#wizardCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(Brand::panelFill().name(QColor::HexArgb),
                 Brand::withOpacity(Brand::ink(), 0.08).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcon::pixmap(symbol, 16, Brand::leafBright()));
    auto* text = new QLabel(title);
    text->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Bold));
    text->setStyleSheet(QStringLiteral("color: %1").arg(Brand::ink().name(QColor::HexArgb)));
    header->addWidget(icon);
    header->addWidget(text, 1);
    column->addLayout(header);
    *content = column;
    return frame;
}

QPushButton* addDoneRow(QVBoxLayout* layout, const QString& title, QWidget* dialog) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* done = new QPushButton(title);
    done->setDefault(true);
    // The dialog is the connection context, so the connection ends when the dialog does. If the
    // widget is not a QDialog, the button does nothing.
    QObject::connect(done, &QPushButton::clicked, dialog, [dialog] {
        if (auto* d = qobject_cast<QDialog*>(dialog)) {
            d->accept();
        }
    });
    row->addWidget(done);
    layout->addLayout(row);
    return done;
}

} // namespace RecordingSheets
