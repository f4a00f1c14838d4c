/*
 * Paints three small parts of the block list by hand: a topic header, capsule-shaped action chips
 * and the tinted bar that holds the chips. TopicHeaderView keeps a copy of its group and passes
 * left clicks and context-menu requests to callbacks that the owner sets. BlockActionBar turns
 * chip clicks into its four request signals. It shows only the chips that suit the kind of block
 * given to setBlock.
 */
#include "editor/blocks/views/BlockListParts.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/TextStyle.h"
#include "editor/blocks/views/BlockViewStyle.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// --- Topic header ------------------------------------------------------------------------------------------

TopicHeaderView::TopicHeaderView(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void TopicHeaderView::setGroup(const BlockGroup& group) {
    m_group = group;
    setAccessibleName(group.title);
    update();
}

QString TopicHeaderView::countText(const BlockGroup& group) {
    return QStringLiteral("AI 生成 · ") + QString::number(group.blockIDs.size()) +
           QStringLiteral(" ブロック");
}

void TopicHeaderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The top 12 pixels stay empty as a gap above the header, and every part is centred vertically
    // in the remaining height.
    const qreal top = 12;
    const qreal mid = top + (height() - top) / 2.0;
    const QRectF badge(0, mid - 11, 24, 22);
    p.fillPath(StyleKit::continuousRoundedRect(badge, 6), Brand::withOpacity(Brand::leaf(), 0.18));
    BlockViewStyle::paintSymbol(p, badge.adjusted(5, 4, -5, -4), QStringLiteral("sparkles"),
                                Brand::leafBright());
    qreal x = badge.right() + 9;
    const QFont title = BlockViewStyle::font(TextStyle::Style::subheadline, QFont::Bold);
    p.setFont(title);
    p.setPen(Brand::ink());
    const QFontMetricsF tm(title);
    const QString titleText =
        tm.elidedText(m_group.title, Qt::ElideRight, std::max<qreal>(width() * 0.6, 60));
    const qreal tw = tm.horizontalAdvance(titleText);
    p.drawText(QRectF(x, top, tw + 2, height() - top), Qt::AlignVCenter, titleText);
    x += tw + 9;
    const QFont count = BlockViewStyle::font(TextStyle::Style::caption2);
    p.setFont(count);
    p.setPen(Brand::withOpacity(Brand::ink(), 0.5));
    const QString countLine = countText(m_group);
    const qreal cw = QFontMetricsF(count).horizontalAdvance(countLine);
    p.drawText(QRectF(x, top, cw + 2, height() - top), Qt::AlignVCenter, countLine);
    x += cw + 9;
    // The fading rule is drawn only when the title and count leave space to their right.
    if (x < width()) {
        QLinearGradient fade(x, 0, width(), 0);
        fade.setColorAt(0, Brand::withOpacity(Brand::ink(), 0.18));
        fade.setColorAt(1, Brand::withOpacity(Brand::ink(), 0.0));
        p.fillRect(QRectF(x, mid - 0.5, width() - x, 1), fade);
    }
}

void TopicHeaderView::mouseReleaseEvent(QMouseEvent* event) {
    // Fires only when the left button is released inside the header, so pressing and then dragging
    // off cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick) {
        m_onClick();
    }
}

void TopicHeaderView::contextMenuEvent(QContextMenuEvent* event) {
    if (m_onContextMenu) {
        m_onContextMenu(event->globalPos());
    }
}

// --- Action chips ------------------------------------------------------------------------------------------

ActionChip::ActionChip(const QString& title, const QString& symbol, bool destructive, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_destructive(destructive) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(BlockViewStyle::font(TextStyle::Style::caption, QFont::DemiBold));
}

QSize ActionChip::sizeHint() const {
    const QFontMetrics fm(font());
    // The text width gets 40 pixels added: 11 of left padding, the 14-pixel symbol, a 4-pixel gap
    // and 11 of right padding (14 + 4 + 22 = 11 + 14 + 4 + 11). These match the positions used in
    // paintEvent.
    return {fm.horizontalAdvance(text()) + 14 + 4 + 22, fm.height() + 14};
}

void ActionChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    // A pressed chip darkens; otherwise it uses the shared glass fill. A faint outline is then
    // drawn over either fill.
    p.setBrush(isDown() ? Brand::withOpacity(Brand::ink(), 0.12) : Brand::glassFill());
    p.drawPath(StyleKit::capsule(r));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.10), 1));
    p.drawPath(StyleKit::capsule(r));
    const QColor colour = m_destructive ? Brand::danger() : Brand::ink();
    BlockViewStyle::paintSymbol(p, QRectF(11, height() / 2.0 - 7, 14, 14), m_symbol, colour);
    p.setFont(font());
    p.setPen(colour);
    // Text starts at x = 29, after the symbol (11 + 14 + 4), and stops 11 pixels short of the
    // right edge.
    p.drawText(QRectF(29, 0, width() - 29 - 11, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- Action bar --------------------------------------------------------------------------------------------

BlockActionBar::BlockActionBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("blockActionBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    m_edit =
        new ActionChip(QStringLiteral("テキスト編集"), QStringLiteral("character.cursor.ibeam"), false, this);
    m_transcribe = new ActionChip(QStringLiteral("再文字起こし"), QStringLiteral("text.bubble"), false, this);
    m_split = new ActionChip(QStringLiteral("分割"), QStringLiteral("scissors"), false, this);
    m_delete = new ActionChip(QStringLiteral("削除"), QStringLiteral("trash"), true, this);
    // The layout order is fixed. Hidden chips drop out, and the trailing stretch keeps the rest
    // packed to the left.
    for (ActionChip* chip : {m_edit, m_transcribe, m_split, m_delete}) {
        layout->addWidget(chip);
    }
    layout->addStretch(1);
    connect(m_edit, &QAbstractButton::clicked, this, &BlockActionBar::editTextRequested);
    connect(m_transcribe, &QAbstractButton::clicked, this, &BlockActionBar::transcribeRequested);
    connect(m_split, &QAbstractButton::clicked, this, &BlockActionBar::splitRequested);
    connect(m_delete, &QAbstractButton::clicked, this, &BlockActionBar::deleteRequested);
}

void BlockActionBar::setBlock(const TranscriptBlock& block) {
    m_block = block;
    // Edit shows for speech only, re-transcribe for silence only, split for anything but sound,
    // and delete for every kind.
    m_edit->setVisible(block.kind == BlockKind::speech);
    m_transcribe->setVisible(block.kind == BlockKind::silence);
    m_split->setVisible(block.kind != BlockKind::sound);
}

QList<ActionChip*> BlockActionBar::chips() const {
    QList<ActionChip*> shown;
    for (ActionChip* chip : {m_edit, m_transcribe, m_split, m_delete}) {
        // Uses isHidden rather than isVisible, so the answer is right even while the bar itself is
        // off screen.
        if (!chip->isHidden()) {
            shown.append(chip);
        }
    }
    return shown;
}

void BlockActionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(StyleKit::continuousRoundedRect(rect(), 12), Brand::withOpacity(Brand::leaf(), 0.08));
}
