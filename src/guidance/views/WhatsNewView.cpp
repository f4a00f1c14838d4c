/*
 * Builds the release-notes sheet once, in the constructor. It is a fixed 440×500 column with three
 * parts: a centred header (sparkles icon, title, and a version label from BuildInfo::version and
 * WhatsNew::currentBuild()), a scroll area holding one NoteCard per entry, and a button that calls
 * onClose. Every label is made by textLabel(), which styles it through a style sheet over a
 * transparent background, while the cards paint their own translucent ink fill. Nothing is rebuilt
 * afterwards, so the sheet shows the entries as they were at construction.
 */
#include "guidance/views/WhatsNewView.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "platform/BuildInfo.h"
#include "platform/Icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Style sheets take rgba() with the alpha as a fraction, which alphaF() gives in 0…1; opaque red
// becomes "rgba(255,0,0,1)".
QString colourCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Colour goes through a style sheet, and the transparent background lets the BrandBackground show
// behind the label. Word wrap breaks text longer than the fixed sheet width onto new lines.
QLabel* textLabel(const QString& text, TextStyle::Style style, const QColor& colour,
                  std::optional<QFont::Weight> weight = std::nullopt) {
    auto* label = new QLabel(text);
    label->setFont(TextStyle::font(style, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colourCss(colour)));
    label->setWordWrap(true);
    return label;
}

// One note: a rounded card of ink at 4.5 %.
class NoteCard : public QFrame {
public:
    // The title comes first, then one row per item. Each row has a 22-pixel column with the
    // 14-pixel icon pinned to the top, so it lines up with the first line of wrapped text, and the
    // text at stretch 1 taking the remaining width.
    explicit NoteCard(const WhatsNewEntry& entry) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        column->addWidget(
            textLabel(entry.title, TextStyle::Style::subheadline, Brand::leafBright(), QFont::Bold));
        for (const WhatsNewItem& item : entry.items) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* icon = new QLabel;
            icon->setFixedWidth(22);
            icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            icon->setPixmap(Icons::tinted(item.icon, 14, Brand::leaf(), devicePixelRatioF()));
            icon->setStyleSheet(QStringLiteral("background: transparent;"));
            row->addWidget(icon, 0, Qt::AlignTop);
            row->addWidget(
                textLabel(item.text, TextStyle::Style::subheadline, Brand::withOpacity(Brand::ink(), 0.85)),
                1);
            column->addLayout(row);
        }
    }

protected:
    // Overriding paintEvent replaces QFrame's own frame drawing, so the card is only this filled
    // rounded rectangle with no outline.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(Brand::ink(), 0.045));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

// For example, ("1.2", 345) gives "バージョン 1.2 (345)".
QString WhatsNewView::versionLabel(const QString& shortVersion, qint64 build) {
    return QStringLiteral("バージョン ") + shortVersion + QStringLiteral(" (") + QString::number(build) +
           QStringLiteral(")");
}

WhatsNewView::WhatsNewView(const QList<WhatsNewEntry>& entries, std::function<void()> onClose,
                           QWidget* parent)
    : BrandBackground(parent) {
    // Because the size is fixed, a long list of notes scrolls instead of the sheet growing.
    setFixedSize(440, 500);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 26, 0, 16);
    header->setSpacing(8);
    auto* sparkles = new QLabel;
    sparkles->setAlignment(Qt::AlignCenter);
    sparkles->setPixmap(
        Icons::tinted(QStringLiteral("sparkles"), 30, Brand::leafBright(), devicePixelRatioF()));
    header->addWidget(sparkles);
    QLabel* title = textLabel(QStringLiteral("アップデートのお知らせ"), TextStyle::Style::title3,
                              Brand::ink(), QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    QLabel* version =
        textLabel(versionLabel(QString::fromLatin1(BuildInfo::version), WhatsNew::currentBuild()),
                  TextStyle::Style::caption, Brand::withOpacity(Brand::ink(), 0.5));
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setAlignment(Qt::AlignCenter);
    header->addWidget(version);
    column->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("notesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(20, 0, 20, 8);
    cards->setSpacing(14);
    // Cards keep the order of `entries`. An empty list leaves only the header and the button, with
    // a card count of 0.
    for (const WhatsNewEntry& entry : entries) {
        cards->addWidget(new NoteCard(entry));
        ++m_cardCount;
    }
    // The stretch keeps a short list at the top of the scroll area instead of spreading it out.
    cards->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() made it fill its background; the sheet's own background shows through instead.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    m_close = new QPushButton(QStringLiteral("はじめる"));
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setFont(TextStyle::font(TextStyle::Style::headline));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 10px;"
                       " padding: 12px; }")
            .arg(colourCss(Brand::green())));
    auto* buttonRow = new QVBoxLayout;
    buttonRow->setContentsMargins(20, 14, 20, 14);
    buttonRow->addWidget(m_close);
    column->addLayout(buttonRow);
    // The lambda owns the moved callback; an empty std::function makes the button do nothing.
    connect(m_close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose) {
            onClose();
        }
    });
}
