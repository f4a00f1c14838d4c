/*
 * Builds the recording screen and switches it between a ready state and a live take. A TakeSession
 * built from the screen's context does the start, stop-and-import and cue work, while this view
 * only arranges widgets and mirrors state. buildWidgets creates every widget once; relayout hides
 * them all and re-adds the ones that fit the current recording, compact and camera state; refresh
 * calls relayout only when one of those three flags changed since the last layout. Signals from
 * the recorder, document, cameras, phones and session feed refresh or the cheaper refreshExtras.
 * showEvent waits until the window is exposed before it offers the start wizard and the recording
 * tour, and hideEvent stops camera capture and ends any active tour.
 */
#include "recording/views/RecordingModeView.h"

#include "app/Brand.h"
#include "app/IconContrast.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/ToastCenter.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "platform/Icons.h"
#include "recording/RecordingCameras.h"
#include "recording/TakeSession.h"
#include "recording/views/CameraTiles.h"
#include "recording/views/LiveTranscriptView.h"
#include "recording/views/RecordingSetupSheet.h"
#include "recording/views/RecordingStartWizard.h"
#include "recording/views/RecordingTimelineView.h"
#include "transcription/LiveTranscriber.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Width in pixels below which the compact two-row layout is used; isCompact also needs a nonzero
// width, so a view not yet sized counts as wide.
constexpr int kCompactWidth = 640;

// HexArgb keeps the alpha channel, so colours made with Brand::withOpacity keep their transparency
// inside style sheets.
QString colourName(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// Empties a layout without destroying its widgets: they are only hidden, so relayout can add the
// same widgets again into new rows.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* child = item->layout()) {
            // Nested layouts are emptied first, so their widgets are hidden before the nested
            // layout item itself is deleted.
            clearLayout(child);
        }
        if (QWidget* w = item->widget()) {
            w->hide();
        }
        // For a widget this deletes only the wrapping layout item; for a nested layout the item is
        // the layout itself.
        delete item;
    }
}

// The symbol drawn in `colour` (the ink of the look unless given), so it reads in every look.
QIcon symbolIcon(const QString& symbol, const QColor& colour = Brand::ink()) {
    // Rendered at 32 pixels with a fixed device pixel ratio of 2.0, whatever the screen's own
    // ratio.
    return QIcon(SymbolIcon::pixmap(symbol, 32, colour, 2.0));
}

// Text colours of the fixed recording and warning hues that stay legible on a light look.
QColor recTextColour() {
    // On a light look the record dot's hue is used darkened (darker(125) divides its value by
    // 1.25) instead of the dark look's text colour.
    return Brand::isDark() ? Brand::recText() : Brand::recDot().darker(125);
}
// The cue texts sit on the cue button's amber tint: on a light look the amber is darkened until it reads at
// 4.5:1 over that tint on every surface of the look.
QColor amberTextColour() {
    // Dark looks take the ready-made amber text colour; only light looks run the contrast search
    // below.
    if (Brand::isDark()) {
        return Brand::amberText();
    }
    const AppTheme& theme = ThemeManager::shared().theme();
    const QColor amber = Brand::amber();
    // Worst contrast of a candidate text colour over the 15% amber tint composited on each surface
    // of the theme.
    auto lowest = [&](const QColor& text) {
        // 21 is the highest possible contrast ratio, so any real surface lowers it.
        double low = 21;
        for (const QColor& surface : IconContrast::surfaces(theme)) {
            const QColor tint = IconContrast::over(Brand::withOpacity(amber, 0.15), surface);
            low = std::min(low, IconContrast::ratio(text, tint));
        }
        return low;
    };
    QColor c = amber;
    // Each step scales the original amber's channels down by another 2%: step 1 gives 98%, step 10
    // gives 80%. The search stops at the first colour whose worst ratio reaches 4.6, a margin over
    // 4.5, or after 50 steps, which reaches black.
    for (int step = 1; step <= 50 && lowest(c) < 4.6; ++step) {
        const double f = step * 0.02;
        c = QColor::fromRgbF(float(amber.redF() * (1 - f)), float(amber.greenF() * (1 - f)),
                             float(amber.blueF() * (1 - f)));
    }
    return c;
}

// The thin lines between the screen's regions.
QString dividerStyle() {
    return QStringLiteral("background: %1; border: none;")
        .arg(colourName(Brand::withOpacity(Brand::ink(), 0.12)));
}

// An empty symbol leaves the button without an icon; otherwise LookFollow re-renders the icon in
// the current ink on every change of look.
QPushButton* makeButton(const QString& title, const QString& symbol, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    if (!symbol.isEmpty()) {
        LookFollow::follow(b, [b, symbol] { b->setIcon(symbolIcon(symbol)); });
    }
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// The big round record button of the ready state.
class BigRecordButton : public QAbstractButton {
public:
    // The 124-pixel square holds the glow, whose radius is 62.
    explicit BigRecordButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(124, 124);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("収録開始"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // QRect::center rounds down, giving 61 for a 124-pixel rect, so the half-pixel nudge moves
        // the centre to 61.5.
        const QPointF c = rect().center() + QPointF(0.5, 0.5);
        StylePainterShadow(p, c);
        p.setPen(Qt::NoPen);
        // The fill darkens while the button is pressed.
        p.setBrush(isDown() ? Brand::recDot().darker(115) : Brand::recDot());
        p.drawEllipse(c, 46, 46);
        p.setPen(QPen(QColor(255, 255, 255, 230), 5));
        p.setBrush(Qt::NoBrush);
        // The ring is stroked at radius 51.5 with a 5-pixel pen, so it spans 49 to 54 and leaves a
        // 3-pixel gap around the 46-pixel fill.
        p.drawEllipse(c, 54 - 2.5, 54 - 2.5);
        SymbolIcon::paint(p, QRectF(c.x() - 17, c.y() - 17, 34, 34), QStringLiteral("mic.fill"), Qt::white);
    }

private:
    static void StylePainterShadow(QPainter& p, const QPointF& c) {
        // The glow is flat 55% red up to 70% of its 62-pixel radius, about 43 pixels, mostly under
        // the fill, then fades to transparent at the edge.
        QRadialGradient glow(c, 46 + 16);
        glow.setColorAt(0.70, Brand::withOpacity(Brand::recDot(), 0.55));
        glow.setColorAt(1.0, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 46 + 16, 46 + 16);
    }
};

// Copies the shared pieces of the screen context into the TakeSession context; warnings from the
// take become toasts.
RecordingModeView::RecordingModeView(RecordingScreenContext context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)) {
    TakeSession::Context take;
    take.document = m_context.document;
    take.recorder = m_context.recorder;
    take.liveTranscriber = m_context.liveTranscriber;
    take.camera = m_context.camera;
    take.phones = m_context.phones;
    take.undoManager = m_context.undoManager;
    take.onError = m_context.onError;
    // Held as a QPointer and captured by value, so a warning that arrives after the toast centre
    // is destroyed is dropped.
    QPointer<ToastCenter> toasts = m_context.toasts;
    take.onWarning = [toasts](const QString& text) {
        if (toasts) {
            ToastMessage message;
            message.text = text;
            message.style = ToastMessage::Style::warning;
            message.duration = 8;
            toasts->show(message);
        }
    };
    m_session = new TakeSession(take, this);
    // The widgets must exist before the signal connections below, since any of them can call
    // refresh or refreshExtras.
    buildWidgets();

    RecordingEngine* recorder = m_context.recorder;
    if (recorder) {
        // The recording flag is read back from the recorder itself, then handed to
        // onRecordingChanged, which also drives the tour.
        connect(recorder, &RecordingEngine::isRecordingChanged, this,
                [this] { onRecordingChanged(m_context.recorder->isRecording()); });
        connect(recorder, &RecordingEngine::audioWriteHealthyChanged, this, &RecordingModeView::refresh);
        connect(recorder, &RecordingEngine::inputChannelCountChanged, this, &RecordingModeView::refresh);
        connect(recorder, &RecordingEngine::inputDeviceNameChanged, this, &RecordingModeView::refresh);
        connect(recorder, &RecordingEngine::elapsedChanged, this, &RecordingModeView::refreshExtras);
        // Seeds the last-known state, so the first refresh does not take an already running take
        // for a change.
        m_lastRecording = recorder->isRecording();
    }
    if (m_context.document) {
        connect(m_context.document, &CorvaleDocument::projectChanged, this, &RecordingModeView::refresh);
    }
    if (m_context.camera) {
        connect(m_context.camera, &LocalCameras::selectionChanged, this, &RecordingModeView::refresh);
    }
    if (m_context.phones) {
        connect(m_context.phones, &PhoneCameras::peersChanged, this, &RecordingModeView::refresh);
    }
    connect(m_session, &TakeSession::cueFlashTimeChanged, this, &RecordingModeView::refreshExtras);
    // The compact and camera flags are seeded as well; relayout then builds the first arrangement
    // and refresh fills in the texts.
    m_lastCompact = isCompact();
    m_lastCameras = hasCameras();
    relayout();
    refresh();
}

RecordingModeView::~RecordingModeView() = default;

// Creates every widget of the screen once and parents it; none is placed in its final row here,
// which is relayout's job.
void RecordingModeView::buildWidgets() {
    setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_controls = new QWidget(this);
    auto* controlsLayout = new QVBoxLayout(m_controls);
    controlsLayout->setContentsMargins(12, 12, 12, 12);
    outer->addWidget(m_controls);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFixedHeight(1);
    // The style function is evaluated again on each change of look, so the divider's ink follows
    // the theme.
    LookFollow::styleSheet(m_divider, dividerStyle);
    outer->addWidget(m_divider);

    // The banner while the take's audio cannot be written.
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("audioFailureBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    // The banner's red and white are fixed and ignore the look; refresh decides its visibility.
    m_banner->setStyleSheet(
        QStringLiteral("#audioFailureBanner { background: #FF3B30; } QLabel { color: white; }"));
    {
        auto* row = new QHBoxLayout(m_banner);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        // Added without a parent; adding it to the row installed on the banner reparents it.
        auto* icon = new QLabel;
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 22, Qt::white,
                                           devicePixelRatioF()));
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* title = new QLabel(QStringLiteral("音声が保存できていません"));
        title->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Bold));
        auto* text = new QLabel(QStringLiteral("いったん収録を止めて、入力デバイスと録音形式を確認してくださ"
                                               "い。このまま続けても音は残りません。"));
        text->setFont(TextStyle::font(TextStyle::Style::caption));
        text->setWordWrap(true);
        column->addWidget(title);
        column->addWidget(text);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addLayout(column, 1);
    }
    outer->addWidget(m_banner);

    m_main = new QWidget(this);
    // The layout pointer is not kept; relayout reads it back through m_main->layout().
    new QVBoxLayout(m_main);
    m_main->layout()->setContentsMargins(0, 0, 0, 0);
    m_main->layout()->setSpacing(0);
    outer->addWidget(m_main, 1);

    // Controls.
    m_closeButton = makeButton(QString(), QStringLiteral("xmark"), m_controls);
    m_closeButton->setToolTip(QStringLiteral("閉じる"));
    m_closeButton->setAccessibleName(QStringLiteral("収録を閉じる"));
    // The close button is wired even without an onClose handler, but relayout only shows it when
    // one is set.
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        if (m_context.onClose) {
            m_context.onClose();
        }
    });

    // Its icon, white in every look, follows the take (refresh()).
    m_recordButton = makeButton(QStringLiteral("収録開始"), QString(), m_controls);
    // Initial icon only; refresh replaces it with the start or stop symbol whenever the take
    // changes.
    m_recordButton->setIcon(
        QIcon(SymbolIcon::pixmap(QStringLiteral("record.circle.fill"), 20, Qt::white, devicePixelRatioF())));
    m_recordButton->setFont(TextStyle::font(TextStyle::Style::title3, QFont::DemiBold));
    m_recordButton->setStyleSheet(QStringLiteral("QPushButton { background: #FF3B30; color: white; border: "
                                                 "none; border-radius: 7px; padding: 4px 12px; }"
                                                 "QPushButton:pressed { background: #D92F25; }"));
    m_recordButton->setIconSize(QSize(20, 20));
    connect(m_recordButton, &QPushButton::clicked, this, &RecordingModeView::recordAction);
    // As wide as the wider of its two titles, so that nothing beside it moves when a take starts; measured
    // again when a change of look brings another typeface.
    LookFollow::follow(m_recordButton, [button = m_recordButton] {
        // Polishing first applies the style sheet, so sizeHint measures with the real font and
        // padding.
        button->ensurePolished();
        const QString shown = button->text();
        int recordWidth = 0;
        // Each title is set in turn and the widest size hint kept; the text shown before is then
        // put back.
        for (const QString& title : {QStringLiteral("収録停止"), QStringLiteral("収録開始")}) {
            button->setText(title);
            recordWidth = std::max(recordWidth, button->sizeHint().width());
        }
        button->setText(shown);
        button->setFixedWidth(recordWidth);
    });

    // The elapsed time, cue button and cue confirmation, shown in place of the device line while a
    // take runs.
    m_extras = new QWidget(m_controls);
    {
        auto* row = new QHBoxLayout(m_extras);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* dot = new QLabel;
        // The pixmap is allocated at the screen's device pixel ratio so the 20-pixel dot stays
        // sharp on high-density displays.
        QPixmap pm(QSize(20, 20) * devicePixelRatioF());
        pm.setDevicePixelRatio(devicePixelRatioF());
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            QRadialGradient glow(QPointF(10, 10), 10);
            glow.setColorAt(0.4, Brand::withOpacity(Brand::recDot(), 0.9));
            glow.setColorAt(1, Qt::transparent);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(QPointF(10, 10), 10, 10);
            p.setBrush(Brand::recDot());
            p.drawEllipse(QPointF(10, 10), 4.5, 4.5);
        }
        dot->setPixmap(pm);
        m_elapsed = new QLabel;
        QFont heavy = TextStyle::font(TextStyle::Style::title2, QFont::Black);
        m_elapsed->setFont(heavy);
        LookFollow::styleSheet(m_elapsed,
                               [] { return QStringLiteral("color: %1").arg(colourName(recTextColour())); });
        auto* elapsedBox = new QHBoxLayout;
        elapsedBox->setSpacing(0);
        elapsedBox->addWidget(dot);
        elapsedBox->addWidget(m_elapsed);
        row->addLayout(elapsedBox);
        m_cueButton = makeButton(QStringLiteral("ここに目印"), QString(), m_extras);
        // Captures this rather than the button, since m_cueButton is assigned on the line above.
        LookFollow::follow(m_cueButton, [this] {
            m_cueButton->setIcon(symbolIcon(QStringLiteral("bookmark"), amberTextColour()));
        });
        m_cueButton->setFont(TextStyle::font(TextStyle::Style::callout, QFont::DemiBold));
        m_cueButton->setToolTip(
            QStringLiteral("いまの位置に目印を打つ。あとで頭出しや編集の目印に使えます(M キー)"));
        m_cueButton->setAccessibleName(QStringLiteral("ここに目印を打つ"));
        LookFollow::styleSheet(m_cueButton, [] {
            return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px "
                                  "solid %3; border-radius: 6px; padding: 3px 6px; }")
                .arg(colourName(amberTextColour()), colourName(Brand::withOpacity(Brand::amber(), 0.15)),
                     colourName(Brand::withOpacity(Brand::amber(), 0.6)));
        });
        connect(m_cueButton, &QPushButton::clicked, this, &RecordingModeView::insertCue);
        row->addWidget(m_cueButton);
        m_cueFlash = new QLabel;
        QFont flash = TextStyle::font(TextStyle::Style::caption);
        m_cueFlash->setFont(flash);
        LookFollow::styleSheet(m_cueFlash,
                               [] { return QStringLiteral("color: %1").arg(colourName(amberTextColour())); });
        row->addWidget(m_cueFlash);
    }
    // The shortcut is live in every state, so the handler itself ignores M unless a take is
    // running.
    m_cueKey = new QShortcut(QKeySequence(Qt::Key_M), this);
    m_cueKey->setContext(Qt::WindowShortcut);
    connect(m_cueKey, &QShortcut::activated, this, [this] {
        if (isRecording()) {
            insertCue();
        }
    });

    m_deviceInfo = new QWidget(m_controls);
    {
        auto* column = new QVBoxLayout(m_deviceInfo);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        m_deviceName = new QLabel;
        m_deviceName->setFont(TextStyle::font(TextStyle::Style::callout));
        m_deviceChannels = new QLabel;
        m_deviceChannels->setFont(TextStyle::font(TextStyle::Style::caption));
        LookFollow::styleSheet(m_deviceChannels, [] {
            return QStringLiteral("color: %1").arg(colourName(Brand::withOpacity(Brand::ink(), 0.6)));
        });
        column->addWidget(m_deviceName);
        column->addWidget(m_deviceChannels);
    }

    m_strip = new CameraTilesView(CameraTilesView::Arrangement::strip, m_context.camera, m_context.phones,
                                  m_controls);
    connect(m_strip, &CameraTilesView::cameraTapped, this, &RecordingModeView::presentCameraDetail);

    m_settingsButton = makeButton(QStringLiteral("収録設定"), QStringLiteral("gearshape"), m_controls);
    m_settingsButton->setToolTip(
        QStringLiteral("ビデオ/音声・カメラ・マイク・録音・ライブ文字起こしをまとめて設定"));
    connect(m_settingsButton, &QPushButton::clicked, this, &RecordingModeView::openSetupSheet);
    m_topicButton = makeButton(QStringLiteral("トピック"), QStringLiteral("sidebar.right"), m_controls);
    m_topicButton->setToolTip(QStringLiteral("トピックプランナーを表示(台本/テーマからAIでアジェンダ生成)"));
    // Toggles the topic panel; without an isTopicPanelVisible callback the panel counts as hidden,
    // so a click always asks to show it.
    connect(m_topicButton, &QPushButton::clicked, this, [this] {
        if (m_context.setTopicPanelVisible) {
            const bool visible = m_context.isTopicPanelVisible && m_context.isTopicPanelVisible();
            m_context.setTopicPanelVisible(!visible);
        }
    });

    // The ready state.
    m_ready = new QWidget(m_main);
    {
        auto* column = new QVBoxLayout(m_ready);
        column->setSpacing(14);
        column->addStretch(1);
        m_bigRecord = new BigRecordButton(m_ready);
        connect(m_bigRecord, &QAbstractButton::clicked, this, &RecordingModeView::recordAction);
        column->addWidget(m_bigRecord, 0, Qt::AlignHCenter);
        auto* title = new QLabel(QStringLiteral("タップで収録開始"));
        title->setFont(TextStyle::font(TextStyle::Style::headline));
        LookFollow::styleSheet(title,
                               [] { return QStringLiteral("color: %1").arg(colourName(Brand::ink())); });
        column->addWidget(title, 0, Qt::AlignHCenter);
        auto* hint = new QLabel(QStringLiteral(
            "下のミキサーでレベルを確認できます。\n一本で撮り終えると自動的に編集モードに切り替わります。"));
        hint->setFont(TextStyle::font(TextStyle::Style::caption));
        hint->setAlignment(Qt::AlignCenter);
        LookFollow::styleSheet(hint, [] {
            return QStringLiteral("color: %1").arg(colourName(Brand::withOpacity(Brand::ink(), 0.6)));
        });
        column->addWidget(hint, 0, Qt::AlignHCenter);
        column->addStretch(1);
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->setContentsMargins(0, 0, 0, 8);
        row->addStretch(1);
        auto* prepare = makeButton(QStringLiteral("収録の準備"), QStringLiteral("sparkles"), m_ready);
        LookFollow::styleSheet(prepare, [] {
            return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid "
                                  "%3; border-radius: 6px; padding: 4px 10px; }")
                .arg(colourName(Brand::green()), colourName(Brand::withOpacity(Brand::green(), 0.12)),
                     colourName(Brand::withOpacity(Brand::green(), 0.5)));
        });
        connect(prepare, &QPushButton::clicked, this, &RecordingModeView::presentWizard);
        auto* fromFile = makeButton(QStringLiteral("ファイルから始める…"),
                                    QStringLiteral("square.and.arrow.down"), m_ready);
        fromFile->setFlat(true);
        connect(fromFile, &QPushButton::clicked, this, [this] {
            if (m_context.onImportFile) {
                m_context.onImportFile();
            }
        });
        row->addWidget(prepare);
        row->addWidget(fromFile);
        row->addStretch(1);
        column->addLayout(row);
    }

    m_timeline = new RecordingTimelineView(m_context.recorder, {}, {}, 30, m_main);
    m_transcript = new LiveTranscriptView(m_context.liveTranscriber, m_main);
    // Created without a parent; setWidget below reparents it into the scroll area.
    m_column = new CameraTilesView(CameraTilesView::Arrangement::column, m_context.camera, m_context.phones);
    connect(m_column, &CameraTilesView::cameraTapped, this, &RecordingModeView::presentCameraDetail);
    m_columnScroll = new QScrollArea(m_main);
    m_columnScroll->setWidget(m_column);
    m_columnScroll->setWidgetResizable(true);
    m_columnScroll->setFrameShape(QFrame::NoFrame);
    m_columnScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_columnScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_columnScroll->viewport()->setAutoFillBackground(false);
    m_column->setAutoFillBackground(false);
}

// False without a recorder, so the screen then always shows the ready state.
bool RecordingModeView::isRecording() const {
    return m_context.recorder && m_context.recorder->isRecording();
}

// True if any local camera is selected or any phone is connected.
bool RecordingModeView::hasCameras() const {
    return (m_context.camera && !m_context.camera->selectedCameraIDs().isEmpty()) ||
           (m_context.phones && !m_context.phones->connectedPeers().isEmpty());
}

// An override, when set, decides alone; otherwise a width of 600 is compact and 640 or more is
// not.
bool RecordingModeView::isCompact() const {
    return m_compactOverride.value_or(width() > 0 && width() < kCompactWidth);
}

// Setting or clearing the override relayouts at once, even when the compact flag does not change.
void RecordingModeView::setCompactOverride(std::optional<bool> compact) {
    m_compactOverride = compact;
    m_lastCompact = isCompact();
    relayout();
}

// Without a recorder the lane channels are computed for zero inputs.
QList<int> RecordingModeView::timelineChannels() const {
    return RecordingRules::laneChannels(m_context.recorder ? m_context.recorder->inputChannelCount() : 0);
}

QStringList RecordingModeView::timelineLabels() const {
    // Without a document there are no labels, even when a recorder has channels.
    if (!m_context.document) {
        return {};
    }
    return RecordingRules::laneLabels(m_context.document->project(),
                                      m_context.recorder ? m_context.recorder->inputChannelCount() : 0,
                                      timelineChannels());
}

QList<RecordingRules::MicChoice> RecordingModeView::selectableMicsForPairing() const {
    if (!m_context.document) {
        return {};
    }
    return RecordingRules::pairingMics(m_context.document->project(),
                                       m_context.recorder ? m_context.recorder->inputChannelCount() : 0);
}

// Rebuilds both the controls row and the main region from scratch for the current recording,
// compact and camera state, then stores those flags for refresh and resizeEvent to compare
// against.
void RecordingModeView::relayout() {
    const bool recording = isRecording();
    const bool compact = isCompact();
    const bool cameras = hasCameras();

    // Every part is hidden, then shown where the layout places it.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_closeButton, m_recordButton, m_extras, static_cast<QWidget*>(m_deviceInfo),
             static_cast<QWidget*>(m_strip), static_cast<QWidget*>(m_settingsButton),
             static_cast<QWidget*>(m_topicButton), m_ready, static_cast<QWidget*>(m_timeline),
             static_cast<QWidget*>(m_transcript), static_cast<QWidget*>(m_columnScroll)}) {
        w->hide();
    }
    // The controls row.
    QLayout* controls = m_controls->layout();
    clearLayout(controls);
    // Shows a widget and returns it, so it can be shown and added in one call.
    const auto show = [](QWidget* w) {
        w->show();
        return w;
    };
    // The row that holds the record button is as tall in both states, so that nothing in it moves
    // vertically either when the device line gives way to the elapsed time and the cue button.
    int rowHeight = 0;
    // Measured over every control, including those hidden in this state, so the row height is the
    // same before and during a take.
    for (QWidget* w : std::initializer_list<QWidget*>{m_closeButton, m_recordButton, m_extras, m_deviceInfo,
                                                      static_cast<QWidget*>(m_settingsButton),
                                                      static_cast<QWidget*>(m_topicButton)}) {
        rowHeight = std::max(rowHeight, w->sizeHint().height());
    }
    // Wide: a single row, with the camera strip and settings button only while not recording.
    if (!compact) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        row->addStrut(rowHeight);
        if (m_context.onClose) {
            row->addWidget(show(m_closeButton));
        }
        // The record button keeps its place whether a take runs or not: the stop button is where the
        // start button was.
        row->addWidget(show(m_recordButton));
        row->addWidget(show(recording ? m_extras : m_deviceInfo));
        row->addStretch(1);
        if (cameras && !recording) {
            row->addWidget(show(m_strip));
        }
        if (!recording) {
            row->addWidget(show(m_settingsButton));
        }
        row->addWidget(show(m_topicButton));
        static_cast<QVBoxLayout*>(controls)->addLayout(row);
    } else {
        // Compact reuses the controls column itself: the record row first, then, when not
        // recording, a second row with the device line and camera strip.
        auto* column = static_cast<QVBoxLayout*>(controls);
        column->setSpacing(10);
        auto* first = new QHBoxLayout;
        first->setSpacing(12);
        first->addStrut(rowHeight);
        if (m_context.onClose) {
            first->addWidget(show(m_closeButton));
        }
        first->addWidget(show(m_recordButton));
        if (recording) {
            first->addWidget(show(m_extras));
        }
        first->addStretch(1);
        if (!recording) {
            first->addWidget(show(m_settingsButton));
        }
        first->addWidget(show(m_topicButton));
        column->addLayout(first);
        if (!recording) {
            auto* second = new QHBoxLayout;
            second->setSpacing(10);
            second->addWidget(show(m_deviceInfo));
            second->addStretch(1);
            if (cameras) {
                second->addWidget(show(m_strip));
            }
            column->addLayout(second);
        }
    }
    // Narrow buttons show their icon only.
    m_settingsButton->setText(compact ? QString() : QStringLiteral("収録設定"));
    m_topicButton->setText(compact ? QString() : QStringLiteral("トピック"));

    // The main region.
    auto* main = static_cast<QVBoxLayout*>(m_main->layout());
    clearLayout(main);
    if (!recording) {
        main->addWidget(show(m_ready), 1);
    } else {
        // Each call makes a new divider; the loop below removes the dividers of an earlier layout.
        const auto divider = [this] {
            auto* line = new QFrame(m_main);
            line->setFrameShape(QFrame::HLine);
            line->setFixedHeight(1);
            LookFollow::styleSheet(line, dividerStyle);
            line->setAttribute(Qt::WA_DeleteOnClose);
            return line;
        };
        // Dividers of an earlier layout go.
        for (QFrame* old : m_main->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (old != m_columnScroll) {
                old->deleteLater();
            }
        }
        if (!cameras) {
            // Without cameras the timeline is capped at 280 pixels and the transcript takes all
            // remaining height.
            m_timeline->setMaximumHeight(280);
            main->addWidget(show(m_timeline));
            main->addWidget(divider());
            main->addWidget(show(m_transcript), 1);
        } else if (compact) {
            // The wide branch may have fixed the scroll area's width at 300, so the width limits
            // are reset before it becomes a 200-pixel-high band.
            m_columnScroll->setFixedHeight(200);
            m_columnScroll->setMinimumWidth(0);
            m_columnScroll->setMaximumWidth(QWIDGETSIZE_MAX);
            main->addWidget(show(m_columnScroll));
            main->addWidget(divider());
            m_timeline->setMaximumHeight(200);
            main->addWidget(show(m_timeline));
            main->addWidget(divider());
            main->addWidget(show(m_transcript), 1);
        } else {
            auto* row = new QHBoxLayout;
            row->setSpacing(0);
            // Likewise the compact branch's fixed 200-pixel height is undone when the scroll area
            // becomes a 300-pixel column.
            m_columnScroll->setFixedWidth(300);
            m_columnScroll->setMinimumHeight(0);
            m_columnScroll->setMaximumHeight(QWIDGETSIZE_MAX);
            row->addWidget(show(m_columnScroll));
            auto* vline = new QFrame(m_main);
            vline->setFrameShape(QFrame::VLine);
            vline->setFixedWidth(1);
            LookFollow::styleSheet(vline, dividerStyle);
            row->addWidget(vline);
            auto* column = new QVBoxLayout;
            column->setSpacing(0);
            m_timeline->setMaximumHeight(220);
            column->addWidget(show(m_timeline));
            column->addWidget(divider());
            column->addWidget(show(m_transcript), 1);
            row->addLayout(column, 1);
            main->addLayout(row, 1);
        }
    }
    // These flags are what refresh and resizeEvent compare with to decide whether another relayout
    // is needed.
    m_lastCompact = compact;
    m_lastRecording = recording;
    m_lastCameras = cameras;
}

// Relayouts only when recording, compact or camera state changed; texts, icons and lanes are
// updated on every call.
void RecordingModeView::refresh() {
    const bool recording = isRecording();
    if (recording != m_lastRecording || isCompact() != m_lastCompact || hasCameras() != m_lastCameras) {
        relayout();
    }
    // The banner appears only during a take whose audio the recorder reports as not being written.
    m_banner->setVisible(recording && m_context.recorder && !m_context.recorder->audioWriteHealthy());
    if (m_context.recorder) {
        m_deviceName->setText(m_context.recorder->inputDeviceName());
        m_deviceChannels->setText(
            RecordingRules::deviceChannelsLine(m_context.recorder->inputChannelCount()));
    }
    m_recordButton->setText(recording ? QStringLiteral("収録停止") : QStringLiteral("収録開始"));
    // White like its title on the red button, in every look.
    m_recordButton->setIcon(QIcon(SymbolIcon::pixmap(recording ? QStringLiteral("stop.circle.fill")
                                                               : QStringLiteral("record.circle.fill"),
                                                     20, Qt::white, devicePixelRatioF())));
    // Lanes are recomputed every time, since both the channel count and the project's labels can
    // change.
    m_timeline->setLanes(timelineChannels(), timelineLabels());
    m_strip->updateGeometry();
    refreshExtras();
}

// Runs on every elapsed tick and cue flash change, so it only updates texts; without a recorder
// the time shows zero.
void RecordingModeView::refreshExtras() {
    const double elapsed = m_context.recorder ? m_context.recorder->elapsed() : 0;
    const QString time = RecordingRules::formatHMS(elapsed);
    m_elapsed->setText(time);
    m_elapsed->setAccessibleName(QStringLiteral("録音中 経過 ") + time);
    if (m_context.document) {
        m_cueButton->setText(RecordingRules::cueButtonTitle(m_context.document->project()));
    }
    const std::optional<double> flash = m_session->cueFlashTime();
    // The confirmation shows the session's flash time while it has one and is empty otherwise.
    m_cueFlash->setText(flash ? QStringLiteral("✓ ") + RecordingRules::formatHMS(*flash) : QString());
}

// One action for both record buttons: it stops and imports while a take runs, otherwise starts
// one.
void RecordingModeView::recordAction() {
    if (isRecording()) {
        m_session->stopAndImport();
    } else {
        m_session->start();
    }
}

void RecordingModeView::insertCue() {
    m_session->insertCue();
}

// The previous state is read before refresh, because relayout overwrites m_lastRecording. A start
// (false to true) advances a waiting recordStart step, and a stop advances recordStop.
void RecordingModeView::onRecordingChanged(bool recording) {
    const bool was = m_lastRecording;
    refresh();
    if (recording && !was) {
        advanceTourIf(QStringLiteral("recordStart"));
    } else if (!recording && was) {
        advanceTourIf(QStringLiteral("recordStop"));
        // Stopped before the tour reached its stop step: the take is over, and the editing screen's tour
        // follows alone.
        if (m_context.tour && m_context.tour->isActive()) {
            m_context.tour->dismiss();
        }
    }
}

// Advances only when the tour's current step has this id and waits for the user's action; any
// other step is left alone.
void RecordingModeView::advanceTourIf(const QString& stepID) {
    CoachTour* tour = m_context.tour;
    if (!tour || !tour->isActive()) {
        return;
    }
    const std::optional<TourStep> step = tour->current();
    if (step && step->id == stepID && step->waitsForAction) {
        tour->advance();
    }
}

// Offered once per view at most, and only for a project with neither tracks nor blocks, while no
// take runs.
void RecordingModeView::offerWizardIfNeeded() {
    if (m_didOfferWizard || isRecording() || !m_context.document) {
        return;
    }
    const CorvaleProject& p = m_context.document->project();
    if (!p.tracks.isEmpty() || !p.blocks.isEmpty()) {
        return;
    }
    m_didOfferWizard = true;
    presentWizard();
}

// Starts the recording tour only when none is active, no wizard is open, no take runs and the tour
// says it should play. Its completion callback either suppresses it for good or records it as
// completed.
void RecordingModeView::startRecordingTourIfNeeded() {
    CoachTour* tour = m_context.tour;
    if (!tour || tour->isActive() || m_wizard || isRecording() || !tour->shouldPlayRecording()) {
        return;
    }
    tour->start(RecordingTours::recordingSteps(), [tour](bool suppressed) {
        if (suppressed) {
            tour->suppressForever();
        } else {
            tour->recordingTourCompleted();
        }
    });
}

// Only one wizard at a time. It deletes itself on close, and its finished handler clears the
// pointer before the tour gets a chance.
void RecordingModeView::presentWizard() {
    if (m_wizard) {
        return;
    }
    RecordingStartWizard::Context c;
    c.document = m_context.document;
    c.recorder = m_context.recorder;
    c.camera = m_context.camera;
    c.liveTranscriber = m_context.liveTranscriber;
    c.phones = m_context.phones;
    c.undoManager = m_context.undoManager;
    c.topicPlanning = m_context.topicPlanning;
    c.tour = m_context.wizardTour;
    c.onExpandTopics = [this] {
        if (m_context.setTopicPanelVisible) {
            m_context.setTopicPanelVisible(true);
        }
    };
    m_wizard = new RecordingStartWizard(c, this);
    m_wizard->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_wizard, &QDialog::finished, this, [this] {
        m_wizard = nullptr;
        emit wizardPresentedChanged(false);
        // After the wizard's own tour has ended with its sheet: one tour at a time.
        QTimer::singleShot(0, this, &RecordingModeView::startRecordingTourIfNeeded);
    });
    m_wizard->open();
    m_wizard->raise();
    m_wizard->activateWindow();
    emit wizardPresentedChanged(true);
}

void RecordingModeView::openSetupSheet() {
    if (m_setup) {
        return;
    }
    // Returns early while m_setup holds a sheet; the sheet deletes itself when closed.
    m_setup = new RecordingSetupSheet({m_context.document, m_context.recorder, m_context.camera,
                                       m_context.liveTranscriber, m_context.phones},
                                      this);
    m_setup->setAttribute(Qt::WA_DeleteOnClose);
    m_setup->open();
}

void RecordingModeView::presentCameraDetail(const QString& cameraID) {
    // Needs a sheet factory in the context and no detail sheet already open; the factory may also
    // return none.
    if (!m_context.cameraDetailSheet || m_detail) {
        return;
    }
    m_detail = m_context.cameraDetailSheet(cameraID, selectableMicsForPairing(), this);
    if (!m_detail) {
        return;
    }
    // The strip marks the camera as expanded until the sheet finishes, then clears the mark with
    // an empty id.
    m_strip->setExpandedCamera(cameraID);
    m_detail->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_detail, &QDialog::finished, this, [this] {
        m_detail = nullptr;
        m_strip->setExpandedCamera(QString());
    });
    m_detail->open();
}

// Maps a tour anchor id to its widget and returns the widget's rect in this view's coordinates. An
// unknown id or a widget not currently visible, such as the cue button outside a take, gives an
// empty rect.
QRect RecordingModeView::anchorRect(const QString& id) const {
    QWidget* target = id == QLatin1String("mic")           ? m_deviceInfo
                      : id == QLatin1String("recordStart") ? static_cast<QWidget*>(m_bigRecord)
                      : id == QLatin1String("recordStop")  ? m_recordButton
                      : id == QLatin1String("cue")         ? m_cueButton
                                                           : nullptr;
    if (!target || !target->isVisibleTo(this)) {
        return {};
    }
    return QRect(target->mapTo(this, QPoint(0, 0)), target->size());
}

// Only the first show after a hide does work: it resumes camera capture, then runs appeared now or
// once the window is exposed.
void RecordingModeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_appeared) {
        return;
    }
    m_appeared = true;
    if (m_context.camera) {
        m_context.camera->resumeCapture();
    }
    // The wizard and the tour wait until the window is on screen: a sheet shown before its window is
    // mapped ends up behind it.
    QWindow* handle = window()->windowHandle();
    if (handle && handle->isExposed()) {
        appeared();
    } else if (handle) {
        m_awaitedWindow = handle;
        // The filter is placed on the QWindow, whose Expose event eventFilter waits for.
        handle->installEventFilter(this);
    }
}

// The wizard has priority; the tour starts here only if no wizard opened, otherwise the wizard's
// finished handler starts it.
void RecordingModeView::appeared() {
    offerWizardIfNeeded();
    if (!m_wizard) {
        startRecordingTourIfNeeded();
    }
}

// A one-shot wait: the filter is removed on the first exposure, and appeared runs only if the view
// is still shown.
bool RecordingModeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_awaitedWindow && event->type() == QEvent::Expose && m_awaitedWindow->isExposed()) {
        m_awaitedWindow->removeEventFilter(this);
        m_awaitedWindow = nullptr;
        if (m_appeared && isVisible()) {
            appeared();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Spontaneous hides, such as a minimised window, are ignored; only an explicit hide stops capture
// and resets m_appeared, so the next show resumes capture and runs appeared again.
void RecordingModeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) {
        return;
    }
    if (m_context.camera && m_appeared) {
        m_context.camera->stopCapture();
    }
    m_appeared = false;
    if (m_awaitedWindow) {
        m_awaitedWindow->removeEventFilter(this);
        m_awaitedWindow = nullptr;
    }
    // A tour pointing at this screen ends with it, so that the next screen's tour is the only one.
    if (m_context.tour && m_context.tour->isActive()) {
        m_context.tour->dismiss();
    }
}

// Relayouts only when a resize crosses the compact width, not on every pixel of change.
void RecordingModeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isCompact() != m_lastCompact) {
        relayout();
    }
}

// Paints nothing, which together with setAutoFillBackground(false) gives the view no background of
// its own.
void RecordingModeView::paintEvent(QPaintEvent*) {}

// Same warning toast as the session's onWarning, but no duration is set, so the toast uses its
// default.
void RecordingModeView::warn(const QString& text) {
    if (m_context.toasts) {
        ToastMessage message;
        message.text = text;
        message.style = ToastMessage::Style::warning;
        m_context.toasts->show(message);
    }
}
