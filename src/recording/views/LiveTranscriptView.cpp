/*
 * Shows the live transcriber's lines as a scrolling list under a header. LiveTranscriptModel keeps
 * only a row count, m_rows, and reads each line's text, time and channel from the transcriber when
 * asked; on linesChanged it either appends the new rows or resets. LineDelegate computes one
 * Geometry per row and uses it both to size and to paint that row, so measured heights match what
 * is drawn. LiveTranscriptView owns the model and the list, refreshes its header (status, off
 * label, placeholder) on the transcriber's signals, and scrolls to the newest line when the line
 * count changes.
 */
#include "recording/views/LiveTranscriptView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/TextStyle.h"
#include "recording/RecordingRules.h"
#include "transcription/LiveTranscriber.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// Spacing added under every row, counted in the row's height.
constexpr int kRowSpacing = 6;

class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    struct Geometry {
        QRectF time;
        QRectF chip;
        QRectF text;
        qreal height = 0;
    };

    // Places the time at x = 12, the channel chip 8 pixels after it when the line has a channel
    // name, and the wrapped text 8 pixels after that with a 12-pixel right margin. Example: in a
    // 300-wide row with a 30-wide time and no chip, the text starts at 50 and is 238 wide.
    static Geometry layout(const QModelIndex& index, int width) {
        Geometry g;
        const QFontMetricsF timeMetrics(timeFont());
        const QString time = LiveTranscriptView::format(index.data(LiveTranscriptModel::timeRole).toDouble());
        g.time = QRectF(12, 0, timeMetrics.horizontalAdvance(time), timeMetrics.height());
        qreal x = g.time.right() + 8;
        const QVariant name = index.data(LiveTranscriptModel::channelNameRole);
        if (name.isValid()) {
            const QFontMetricsF chipMetrics(chipFont());
            g.chip =
                QRectF(x, 0, chipMetrics.horizontalAdvance(name.toString()) + 12, chipMetrics.height() + 4);
            x = g.chip.right() + 8;
        }
        // The text column keeps at least 40 pixels, so a very narrow row still wraps to a
        // measurable height.
        const qreal textWidth = std::max<qreal>(40, width - x - 12);
        const QFontMetricsF textMetrics(textFont());
        // The 1e6-high box leaves only the width to constrain wrapping, so the bound's height is
        // the wrapped text's height.
        const QRectF bound =
            textMetrics.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap | Qt::AlignLeft,
                                     index.data(Qt::DisplayRole).toString());
        g.text = QRectF(x, 0, textWidth, bound.height());
        // Without a chip its rectangle stays empty and adds no height; the row is as tall as its
        // tallest part plus the spacing.
        g.height = std::max({g.time.height(), g.chip.height(), g.text.height()}) + kRowSpacing;
        return g;
    }
    static QFont timeFont() {
        QFont f = TextStyle::font(TextStyle::Style::caption2);
        return f;
    }
    static QFont chipFont() { return TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold); }
    static QFont textFont() { return TextStyle::font(TextStyle::Style::callout); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(option.rect.width(), int(std::ceil(layout(index, option.rect.width()).height)));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Geometry g = layout(index, option.rect.width());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Geometry is relative to the row, so painting starts from the row's top-left corner.
        p->translate(option.rect.topLeft());
        p->setFont(timeFont());
        p->setPen(Brand::withOpacity(Brand::ink(), 0.35));
        p->drawText(g.time, Qt::AlignLeft | Qt::AlignTop,
                    LiveTranscriptView::format(index.data(LiveTranscriptModel::timeRole).toDouble()));
        const QVariant name = index.data(LiveTranscriptModel::channelNameRole);
        if (name.isValid()) {
            const QVariant channel = index.data(LiveTranscriptModel::channelIndexRole);
            // A line without a channel index takes the first palette colour, as channelColor
            // treats it as index 0.
            const QColor colour = LiveTranscriptView::channelColor(
                channel.isValid() ? std::optional<int>(channel.toInt()) : std::nullopt);
            p->setPen(Qt::NoPen);
            p->setBrush(Brand::withOpacity(colour, 0.2));
            p->drawPath(StyleKit::capsule(g.chip));
            p->setFont(chipFont());
            p->setPen(Brand::ink());
            p->drawText(g.chip, Qt::AlignCenter, name.toString());
        }
        p->setFont(textFont());
        p->setPen(Brand::ink());
        p->drawText(g.text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

} // namespace

LiveTranscriptModel::LiveTranscriptModel(LiveTranscriber* live, QObject* parent)
    : QAbstractListModel(parent), m_live(live) {
    if (live) {
        // Starts from the transcriber's current count; without a transcriber the model always has
        // zero rows.
        m_rows = live->lineCount();
        connect(live, &LiveTranscriber::linesChanged, this, &LiveTranscriptModel::reload);
    }
}

void LiveTranscriptModel::reload() {
    const int rows = m_live ? m_live->lineCount() : 0;
    // Appends only when the count grew from a non-empty list; growing from zero, shrinking or an
    // unchanged count resets the model. Example: 3 to 5 lines inserts rows 3 and 4, while 0 to 2
    // resets.
    if (rows > m_rows && m_rows > 0 && m_live && m_live->lines().size() >= m_rows) {
        // Lines were appended: only the new rows are laid out.
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int LiveTranscriptModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant LiveTranscriptModel::data(const QModelIndex& index, int role) const {
    // Checks the row against the transcriber's count as it is now, so a row index the model has
    // not caught up with yet returns an empty value.
    if (!m_live || index.row() < 0 || index.row() >= m_live->lineCount()) {
        return {};
    }
    const LiveTranscriber::Line& line = m_live->lines()[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return line.text;
    case timeRole:
        return line.time;
    case channelIndexRole:
        // An absent channel gives an invalid QVariant, which the delegate reads as no chip.
        return line.channelIndex ? QVariant(*line.channelIndex) : QVariant();
    case channelNameRole:
        return line.channelName ? QVariant(*line.channelName) : QVariant();
    default:
        return {};
    }
}

LiveTranscriptView::LiveTranscriptView(LiveTranscriber* live, QWidget* parent)
    : QWidget(parent), m_live(live), m_model(new LiveTranscriptModel(live, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("text.bubble"), 14, Brand::ink(), devicePixelRatioF()));
    auto* title = new QLabel(QStringLiteral("ライブ文字起こし"));
    title->setFont(TextStyle::font(TextStyle::Style::caption, QFont::Medium));
    m_status = new QLabel;
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(TextStyle::font(TextStyle::Style::caption2));
    m_status->setStyleSheet(
        QStringLiteral("color: %1").arg(Brand::withOpacity(Brand::ink(), 0.6).name(QColor::HexArgb)));
    m_off = new QLabel(QStringLiteral("オフ"));
    m_off->setFont(TextStyle::font(TextStyle::Style::caption2));
    m_off->setStyleSheet(
        QStringLiteral("color: %1").arg(Brand::withOpacity(Brand::ink(), 0.35).name(QColor::HexArgb)));
    header->addWidget(icon);
    header->addWidget(title);
    header->addWidget(m_status);
    header->addWidget(m_off);
    header->addStretch(1);
    layout->addLayout(header);

    m_placeholder = new QLabel(QStringLiteral("約6秒ごとに文字起こしが流れます…(プレビューは軽量モデル)"));
    m_placeholder->setFont(TextStyle::font(TextStyle::Style::caption));
    m_placeholder->setStyleSheet(QStringLiteral("color: %1; padding: 0 12px;")
                                     .arg(Brand::withOpacity(Brand::ink(), 0.35).name(QColor::HexArgb)));
    layout->addWidget(m_placeholder);

    m_list = new QListView;
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LineDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // Rows wrap to different heights, so each row is measured, and Adjust lays the rows out again
    // when the width changes.
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_list, 1);

    if (live) {
        // Starting from the current count keeps followNewest from scrolling until the count
        // actually changes.
        m_lastCount = live->lineCount();
        connect(live, &LiveTranscriber::statusTextChanged, this, &LiveTranscriptView::refreshHeader);
        connect(live, &LiveTranscriber::isEnabledChanged, this, &LiveTranscriptView::refreshHeader);
        // The model connected to linesChanged when it was built in the initializer list, before
        // this connection, and Qt calls slots in connection order, so the rows exist before the
        // list scrolls to the bottom.
        connect(live, &LiveTranscriber::linesChanged, this, [this] {
            refreshHeader();
            followNewest();
        });
    }
    refreshHeader();
}

QString LiveTranscriptView::format(double seconds) {
    return RecordingRules::formatMS(seconds);
}

QColor LiveTranscriptView::channelColor(std::optional<int> channelIndex) {
    // Taken once, at the first use, for the life of the process.
    static const QList<QColor> colours = Brand::speakerPalette();
    if (colours.isEmpty()) {
        return Brand::leaf();
    }
    // The index wraps around the palette, negatives included: with 5 colours, index 7 takes colour
    // 2 and -1 takes colour 4; an empty palette gives Brand::leaf().
    const int i = channelIndex.value_or(0);
    const int n = int(colours.size());
    return colours[((i % n) + n) % n];
}

QString LiveTranscriptView::statusText() const {
    return m_status->isHidden() ? QString() : m_status->text();
}

bool LiveTranscriptView::showsOff() const {
    return !m_off->isHidden();
}

bool LiveTranscriptView::showsPlaceholder() const {
    return !m_placeholder->isHidden();
}

void LiveTranscriptView::refreshHeader() {
    const QString status = m_live ? m_live->statusText() : QString();
    m_status->setText(status);
    m_status->setHidden(status.isEmpty());
    // enabled is false without a transcriber, so lineCount() below is read only when one exists;
    // the placeholder shows only while enabled with no lines yet.
    const bool enabled = m_live && m_live->isEnabled();
    m_off->setHidden(enabled);
    m_placeholder->setHidden(!(enabled && m_live->lineCount() == 0));
}

void LiveTranscriptView::followNewest() {
    const int count = m_live ? m_live->lineCount() : 0;
    // Scrolls on every change of the count, also when it shrank to a non-zero count; a count of
    // zero leaves the list as it is.
    if (count == m_lastCount) {
        return;
    }
    m_lastCount = count;
    if (count > 0) {
        m_list->scrollToBottom();
    }
}
