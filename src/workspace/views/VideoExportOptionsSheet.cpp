/*
 * Builds the video export options dialog and keeps its controls in step with the project's
 * videoExport options. Each segment button and the captions switch run write(), which copies the
 * stored options and applies one change. When the result differs, write() stores it through the
 * document's mutate with the undo stack. refresh() reads the options back into the checked
 * segments, the switch and the size estimate. It runs at construction, on every projectChanged and
 * after a press that changes nothing. restyle() sets every colour from the Brand palette and is
 * registered with LookFollow; with no document the sheet shows default options and ignores
 * presses.
 */
#include "workspace/views/VideoExportOptionsSheet.h"

#include "app/Brand.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "document/CorvaleDocument.h"
#include "editor/views/EditorControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Gives "#AARRGGBB", so the alpha of colours made by Brand::withOpacity reaches the style sheets.
QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// Turns an options enum into a segment index. The pickers map button i to enum value i by casting,
// so refresh compares the two directly.
template <class E> int indexOf(E value) {
    return static_cast<int>(value);
}

// A switch: a rounded track, green when on, with its knob, and the label beside it.
class SwitchToggle : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    // Wide enough for the 36-pixel track, the 10-pixel gap, the label and 4 spare pixels. Tall
    // enough for the taller of track and text, plus 4.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(trackWidth + 10 + fm.horizontalAdvance(text()) + 4,
                     std::max(trackHeight, fm.height()) + 4);
    }

protected:
    // Any point inside the widget counts as a press, not only the style's indicator and label
    // areas, which this painting does not use.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? Brand::green() : Brand::withOpacity(Brand::ink(), 0.2));
        p.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
        // The knob is 16 pixels, inset 2 from the track. With the track running from x 1 to 37, it
        // sits at x 19 when on and x 3 when off.
        const double knob = trackHeight - 4;
        const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        p.setPen(Brand::ink());
        p.setFont(font());
        p.drawText(QRectF(track.right() + 10, 0, width() - track.right() - 10, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    // Fixed track size in pixels, shared by sizeHint and paintEvent.
    static constexpr int trackWidth = 36;
    static constexpr int trackHeight = 20;
};

} // namespace

// The document and undo stack are held through QPointer, so they read as null once destroyed.
// estimatedDuration stays fixed for the sheet's life and feeds every size estimate.
VideoExportOptionsSheet::VideoExportOptionsSheet(CorvaleDocument* document, QUndoStack* undo,
                                                 double estimatedDuration, std::function<void()> onExport,
                                                 QWidget* parent)
    : QDialog(parent), m_document(document), m_undo(undo), m_duration(estimatedDuration),
      m_onExport(std::move(onExport)) {
    setObjectName(QStringLiteral("videoExportOptionsSheet"));
    setWindowTitle(QStringLiteral("動画を書き出し"));
    // Window-modal: it blocks input to its parent window only.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(440, 560);
    resize(620, 640);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The form sits in a frameless scroll area with no horizontal bar; setWidgetResizable lets the
    // content take the viewport's width.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    // Header.
    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    m_headerIcon = new QLabel(header);
    m_header = new QLabel(QStringLiteral("動画を書き出し"), header);
    m_header->setFont(TextStyle::font(TextStyle::Style::headline));
    headerRow->addWidget(m_headerIcon);
    headerRow->addWidget(m_header);
    headerRow->addStretch();
    column->addWidget(header);

    // The six pickers.
    column->addWidget(
        labeledPicker(QStringLiteral("アスペクト比"), QStringLiteral("aspect"),
                      {QStringLiteral("横長 16:9(YouTube)"), QStringLiteral("縦型 9:16(Shorts/Reels)"),
                       QStringLiteral("正方形 1:1")},
                      [](VideoExportOptions& o, int i) { o.aspect = VideoExportOptions::Aspect(i); }));
    column->addWidget(labeledPicker(
        QStringLiteral("レイアウト"), QStringLiteral("layout"),
        {QStringLiteral("フル(画面いっぱいに切り抜き)"), QStringLiteral("フィット(全体表示・黒帯)")},
        [](VideoExportOptions& o, int i) { o.layout = VideoExportOptions::Layout(i); }));
    column->addWidget(labeledPicker(
        QStringLiteral("解像度"), QStringLiteral("resolution"),
        {QStringLiteral("720p"), QStringLiteral("1080p"), QStringLiteral("4K")},
        [](VideoExportOptions& o, int i) { o.resolution = VideoExportOptions::Resolution(i); }));
    column->addWidget(
        labeledPicker(QStringLiteral("画質(容量)"), QStringLiteral("quality"),
                      {QStringLiteral("軽量"), QStringLiteral("標準"), QStringLiteral("高画質")},
                      [](VideoExportOptions& o, int i) { o.quality = VideoExportOptions::Quality(i); }));
    column->addWidget(labeledPicker(
        QStringLiteral("音声"), QStringLiteral("audio"), {QStringLiteral("標準"), QStringLiteral("高音質")},
        [](VideoExportOptions& o, int i) { o.audio = VideoExportOptions::AudioQuality(i); }));
    column->addWidget(
        labeledPicker(QStringLiteral("コーデック"), QStringLiteral("codec"),
                      {QStringLiteral("標準 H.264"), QStringLiteral("省容量 HEVC")},
                      [](VideoExportOptions& o, int i) { o.codec = VideoExportOptions::Codec(i); }));

    // Captions.
    m_captions = new SwitchToggle(QStringLiteral("テロップを焼き込む"), content);
    m_captions->setObjectName(QStringLiteral("captionsToggle"));
    m_captions->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Medium));
    // clicked carries the switch's state after the toggle, which write stores as captions.
    connect(m_captions, &QCheckBox::clicked, this,
            [this](bool on) { write([on](VideoExportOptions& o) { o.captions = on; }); });
    column->addWidget(m_captions);

    // The estimate.
    m_estimateBox = new QWidget(content);
    m_estimateBox->setObjectName(QStringLiteral("estimateBox"));
    m_estimateBox->setAttribute(Qt::WA_StyledBackground, true);
    auto* estimateRow = new QHBoxLayout(m_estimateBox);
    estimateRow->setContentsMargins(10, 10, 10, 10);
    estimateRow->setSpacing(8);
    m_driveIcon = new QLabel(m_estimateBox);
    m_estimateCaption = new QLabel(QStringLiteral("推定ファイルサイズ"), m_estimateBox);
    m_estimateCaption->setFont(TextStyle::font(TextStyle::Style::caption));
    m_estimate = new QLabel(m_estimateBox);
    m_estimate->setObjectName(QStringLiteral("estimateText"));
    QFont estimateFont = TextStyle::font(TextStyle::Style::subheadline, QFont::Bold);
    m_estimate->setFont(estimateFont);
    estimateRow->addWidget(m_driveIcon, 0, Qt::AlignVCenter);
    estimateRow->addWidget(m_estimateCaption, 0, Qt::AlignVCenter);
    estimateRow->addStretch();
    estimateRow->addWidget(m_estimate, 0, Qt::AlignVCenter);
    column->addWidget(m_estimateBox);

    // Buttons.
    auto* buttons = new QWidget(content);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), buttons);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* exportButton = new QPushButton(QStringLiteral("書き出す"), buttons);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
    exportButton->setDefault(true);
    // Only runs the callback; the dialog is neither accepted nor closed here.
    connect(exportButton, &QPushButton::clicked, this, [this] {
        if (m_onExport) {
            m_onExport();
        }
    });
    m_cancel = cancel;
    m_export = exportButton;
    buttonRow->addWidget(cancel);
    buttonRow->addStretch();
    buttonRow->addWidget(exportButton);
    column->addWidget(buttons);
    column->addStretch();
    scroll->setWidget(content);

    // Without a document nothing is connected, and the controls stay on default options.
    if (m_document) {
        connect(m_document, &CorvaleDocument::projectChanged, this, &VideoExportOptionsSheet::refresh);
    }
    LookFollow::follow(this, [this] { restyle(); });
    // Sets the checked segments, the switch and the estimate from the stored options before the
    // sheet is shown.
    refresh();
}

// Builds one captioned row of exclusive buttons, one per label, where the button at index i
// applies change(o, i). Each button is recorded in m_segments under the picker key, which
// segment() and refresh() search. The caption goes into m_titles for restyle.
QWidget* VideoExportOptionsSheet::labeledPicker(const QString& title, const QString& picker,
                                                const QStringList& labels,
                                                std::function<void(VideoExportOptions&, int)> change) {
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(title, block);
    caption->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
    m_titles.append(caption);
    column->addWidget(caption);
    auto* row = new QWidget(block);
    row->setAccessibleName(title);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i], row);
        button->setObjectName(QStringLiteral("segment-%1-%2").arg(picker).arg(i));
        button->setCheckable(true);
        // Tags the ends for the rounded corners in restyle's style sheet. With two labels the
        // buttons are first and last; a lone label would be tagged first only.
        button->setProperty("segmentPosition", i == 0                        ? QStringLiteral("first")
                                               : i == int(labels.size()) - 1 ? QStringLiteral("last")
                                                                             : QStringLiteral("middle"));
        group->addButton(button, i);
        rowLayout->addWidget(button, 1);
        m_segments.append(Segment{picker, i, button});
        // change is captured by value, so it outlives the call that built the row.
        connect(button, &QPushButton::clicked, this,
                [this, change, i] { write([change, i](VideoExportOptions& o) { change(o, i); }); });
    }
    column->addWidget(row);
    return block;
}

// Linear search over all segments; returns null for an unknown picker or index.
QAbstractButton* VideoExportOptionsSheet::segment(const QString& picker, int index) const {
    for (const Segment& s : m_segments) {
        if (s.picker == picker && s.index == index) {
            return s.button;
        }
    }
    return nullptr;
}

// Falls back to default-constructed options when the document is gone.
VideoExportOptions VideoExportOptionsSheet::options() const {
    return m_document ? m_document->project().videoExport : VideoExportOptions{};
}

// Applies one change to a copy of the stored options, so the project is only touched when the
// value really differs.
void VideoExportOptionsSheet::write(const std::function<void(VideoExportOptions&)>& change) {
    if (!m_document) {
        return;
    }
    VideoExportOptions next = m_document->project().videoExport;
    change(next);
    // Nothing is mutated on this path, so refresh runs here to put the controls back to the stored
    // values.
    if (next == m_document->project().videoExport) {
        refresh(); // a press on the chosen segment: nothing to store
        return;
    }
    // The whole options value is replaced in one mutate call with the undo stack, one call per
    // effective press.
    m_document->mutate(m_undo, [next](CorvaleProject& p) { p.videoExport = next; });
}

QString VideoExportOptionsSheet::estimateText(const VideoExportOptions& options, double durationSeconds) {
    return sizeText(options.estimatedBytes(durationSeconds));
}

QString VideoExportOptionsSheet::sizeText(qint64 bytes) {
    // Negative sizes clamp to zero, and megabytes are decimal (1,000,000 bytes): 385,000,000 bytes
    // gives "約 385 MB".
    const double megabytes = double(std::max<qint64>(bytes, 0)) / 1'000'000.0;
    // The GB form divides decimal megabytes by 1024: 2,304,000,000 bytes is 2304 MB, shown as "約
    // 2.25 GB". The test comes before rounding, so 1023.6 MB reads "約 1024 MB".
    if (megabytes >= 1024) {
        return QString::asprintf("約 %.2f GB", megabytes / 1024.0);
    }
    return QString::asprintf("約 %.0f MB", megabytes);
}

QString VideoExportOptionsSheet::estimateText() const {
    return estimateText(options(), m_duration);
}

// Pushes the stored options into every control. setChecked does not emit clicked, so this never
// loops back into write.
void VideoExportOptionsSheet::refresh() {
    const VideoExportOptions o = options();
    // Keys match the picker names given to labeledPicker, so each segment finds its picker's
    // chosen index.
    const QHash<QString, int> chosen{{QStringLiteral("aspect"), indexOf(o.aspect)},
                                     {QStringLiteral("layout"), indexOf(o.layout)},
                                     {QStringLiteral("resolution"), indexOf(o.resolution)},
                                     {QStringLiteral("quality"), indexOf(o.quality)},
                                     {QStringLiteral("audio"), indexOf(o.audio)},
                                     {QStringLiteral("codec"), indexOf(o.codec)}};
    for (const Segment& s : m_segments) {
        s.button->setChecked(chosen.value(s.picker) == s.index);
    }
    m_captions->setChecked(o.captions);
    // The estimate is recomputed from the fixed duration each time the options change.
    m_estimate->setText(estimateText());
}

// Colours are read from Brand on each call, so calling it again repaints every part in the current
// look.
void VideoExportOptionsSheet::restyle() {
    const QColor ink = Brand::ink();
    const qreal dpr = devicePixelRatioF();
    m_headerIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("film.stack"), 18, ink, dpr));
    m_header->setStyleSheet(QStringLiteral("color: %1;").arg(css(ink)));
    for (QLabel* title : m_titles) {
        title->setStyleSheet(QStringLiteral("color: %1;").arg(css(Brand::withOpacity(ink, 0.6))));
    }
    // One sheet for all segments: square inner edges, 7-pixel rounding on the buttons tagged first
    // and last, and the checked segment filled green.
    const QString segmentStyle =
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; padding: 5px 8px;"
                       " border-radius: 0px; }"
                       "QPushButton[segmentPosition=\"first\"] { border-top-left-radius: 7px;"
                       " border-bottom-left-radius: 7px; }"
                       "QPushButton[segmentPosition=\"last\"] { border-top-right-radius: 7px;"
                       " border-bottom-right-radius: 7px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:checked { color: white; background: %5; border-color: %5; }")
            .arg(css(ink), css(Brand::withOpacity(ink, 0.06)), css(Brand::withOpacity(ink, 0.16)),
                 css(Brand::withOpacity(ink, 0.12)), css(Brand::green()));
    for (const Segment& s : m_segments) {
        s.button->setStyleSheet(segmentStyle);
        s.button->setFont(TextStyle::font(TextStyle::Style::footnote));
    }
    // The switch paints itself from Brand colours at paint time, so a repaint is all it needs.
    m_captions->update();
    m_estimateBox->setStyleSheet(QStringLiteral("#estimateBox { background: %1; border-radius: 10px; }")
                                     .arg(css(Brand::withOpacity(ink, 0.05))));
    m_driveIcon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("internaldrive"), 14, Brand::withOpacity(ink, 0.6), dpr));
    m_estimateCaption->setStyleSheet(QStringLiteral("color: %1;").arg(css(Brand::withOpacity(ink, 0.6))));
    m_estimate->setStyleSheet(QStringLiteral("color: %1;").arg(css(Brand::leafBright())));
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                                           " padding: 6px 10px; }")
                                .arg(css(ink)));
    // Icon pixmaps are rendered at the device pixel ratio read at the top, so they stay sharp on
    // high-density screens.
    m_export->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("square.and.arrow.up"), 14, Qt::white, dpr)));
    m_export->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 7px;"
                       " padding: 6px 14px; }"
                       "QPushButton:hover { background: %2; }")
            .arg(css(Brand::green()), css(Brand::green().darker(110))));
}
