/*
 * Runs the on-air screen for one reservation. A one-second timer reads the replaceable clock into
 * m_now, and refresh draws the status orb, messages, soundboard and buttons from the streamer's
 * state and from whether m_now falls within the slot's window. goLive asks the store for
 * connection details and starts the streamer. onStreamerState follows the streamer's states and
 * plays the opening jingle the next time the stream turns live, and tick stops a live stream once
 * the slot has ended. Soundboard tiles come from the sound preset library; hiding or destroying
 * the view stops the stream.
 */
#include "live/views/GoLiveView.h"

#include "app/Brand.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "live/LiveScreenRules.h"
#include "live/LiveStore.h"
#include "live/views/LiveStyle.h"
#include "live/views/StatusOrb.h"
#include "mixer/SoundPresetStore.h"
#include "platform/Icons.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace LiveScreenRules;
using State = IcecastStreamer::State;

namespace {

QColor colourOf(OrbColour colour) {
    switch (colour) {
    case OrbColour::green:
        return Brand::green();
    case OrbColour::forest:
        return Brand::forest();
    case OrbColour::red:
        return LiveStyle::red();
    case OrbColour::orange:
        break;
    }
    // Orange is returned after the switch, so it also covers any value the switch does not name.
    return LiveStyle::orange();
}

// The stop symbol of the stop button: a white disc with a square cut out (the theme's stop icon does not
// take a colour).
QPixmap stopSymbol(int size, qreal dpr) {
    // The pixmap is sized in device pixels and tagged with the ratio, so the painter works in
    // logical units: an 18-pixel symbol at ratio 2 is 36 device pixels wide.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    // The disc is inset by half a pixel so its antialiased edge stays inside the pixmap.
    disc.addEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    QPainterPath square;
    // The centred square is 36% of the size: at 18 its side is 6.48 and its corner sits at 5.76 on
    // both axes. Subtracting it leaves the square transparent inside the white disc.
    const qreal side = size * 0.36;
    square.addRoundedRect(QRectF((size - side) / 2, (size - side) / 2, side, side), 1.5, 1.5);
    p.fillPath(disc.subtracted(square), Qt::white);
    return pm;
}

} // namespace

GoLiveView::GoLiveView(const LiveReservation& reservation, LiveStore* store, QWidget* parent)
    : QWidget(parent), m_reservation(reservation), m_store(store) {
    // The default clock is the wall clock in UTC, and setClock replaces it. m_now is read here so
    // that the first refresh already has a time.
    m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    m_now = m_clock();
    // The picker is held as a function so that another one can take its place; pickAndImport calls
    // it.
    m_pickFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("SEを取り込む"), QString(),
                                            QStringLiteral("オーディオ (*.wav *.mp3 *.m4a *.aif *.aiff)"));
    };
    build();
    m_timer.setInterval(1000);
    // A precise timer asks for each tick to land close to one second after the last one, which
    // keeps the countdown and the end-of-slot check regular.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &GoLiveView::tick);
    m_timer.start();
    connect(&m_streamer, &IcecastStreamer::stateChanged, this, &GoLiveView::onStreamerState);
    // A level change only moves the orb's meter, so it skips the full refresh.
    connect(&m_streamer, &IcecastStreamer::levelChanged, this,
            [this] { m_orb->setLevel(m_streamer.level()); });
    connect(&m_streamer, &IcecastStreamer::elapsedChanged, this, &GoLiveView::refresh);
    connect(&m_streamer, &IcecastStreamer::transportWarningChanged, this, &GoLiveView::refresh);
    refresh();
}

GoLiveView::~GoLiveView() {
    m_streamer.stop();
}

void GoLiveView::build() {
    auto* background = new BrandBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto* centring = new QHBoxLayout(background);
    centring->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(background);
    m_content->setMaximumWidth(520);
    centring->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(22);

    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    header->addWidget(
        LiveStyle::label(titleOf(m_reservation), TextStyle::Style::title3, Brand::ink(), QFont::Bold));
    header->addWidget(
        LiveStyle::label(m_reservation.labelJst, TextStyle::Style::subheadline, LiveStyle::secondary()));
    column->addLayout(header);

    m_orb = new StatusOrb(m_content);
    column->addWidget(m_orb, 0, Qt::AlignHCenter);

    m_failure = LiveStyle::label({}, TextStyle::Style::footnote, LiveStyle::red());
    m_failure->setAlignment(Qt::AlignHCenter);
    m_failure->setContentsMargins(12, 0, 12, 0);
    column->addWidget(m_failure);
    m_warning = LiveStyle::label({}, TextStyle::Style::footnote, LiveStyle::orange());
    m_warning->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_warning);

    m_board = new GlassCard(16, m_content);
    auto* board = new QVBoxLayout(m_board);
    board->setContentsMargins(12, 12, 12, 12);
    board->setSpacing(8);
    auto* boardHeader = new QHBoxLayout;
    auto* boardIcon = new QLabel(m_board);
    boardIcon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("pianokeys"), 14, Brand::forest(), devicePixelRatioF()));
    boardHeader->addWidget(boardIcon);
    boardHeader->addWidget(LiveStyle::label(QStringLiteral("ポン出し"), TextStyle::Style::caption,
                                            Brand::forest(), QFont::Bold));
    boardHeader->addStretch();
    auto* importButton = new QPushButton(QIcon(SymbolIcon::pixmap(QStringLiteral("square.and.arrow.down"), 14,
                                                                  Brand::green(), devicePixelRatioF())),
                                         QStringLiteral("SEを取り込む"), m_board);
    importButton->setFont(TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold));
    LiveStyle::stylePlain(importButton, Brand::green());
    connect(importButton, &QPushButton::clicked, this, &GoLiveView::pickAndImport);
    boardHeader->addWidget(importButton);
    board->addLayout(boardHeader);
    m_boardHint = LiveStyle::label(
        QStringLiteral("サウンドステッカーで SE/ジングルを作ると、ここからポン出しできます。"),
        TextStyle::Style::caption2, LiveStyle::secondary());
    board->addWidget(m_boardHint);
    m_tileArea = new QWidget(m_board);
    m_tileGrid = new QGridLayout(m_tileArea);
    m_tileGrid->setContentsMargins(0, 0, 0, 0);
    m_tileGrid->setSpacing(8);
    board->addWidget(m_tileArea);
    column->addWidget(m_board);

    column->addStretch(1);

    m_start = new QPushButton(QIcon(SymbolIcon::pixmap(QStringLiteral("dot.radiowaves.left.and.right"), 18,
                                                       Qt::white, devicePixelRatioF())),
                              QString(), m_content);
    connect(m_start, &QPushButton::clicked, this, [this] { goLive(); });
    column->addWidget(m_start);
    m_stop =
        new QPushButton(QIcon(stopSymbol(18, devicePixelRatioF())), QStringLiteral("放送を終了"), m_content);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_streamer.stop(); });
    column->addWidget(m_stop);
    m_progress = LiveStyle::label({}, TextStyle::Style::headline, LiveStyle::secondary());
    m_progress->setAlignment(Qt::AlignHCenter);
    m_progress->setContentsMargins(0, 14, 0, 14);
    column->addWidget(m_progress);

    auto* caution = LiveStyle::label(cautionNote(m_reservation.durationMin), TextStyle::Style::caption2,
                                     LiveStyle::tertiary());
    caution->setAlignment(Qt::AlignHCenter);
    caution->setContentsMargins(0, 0, 0, 4);
    column->addWidget(caution);
}

QWidget* GoLiveView::soundboard() const {
    return m_board;
}

// The clock is read and the screen redrawn at once, so a new clock takes effect without waiting
// for the next tick.
void GoLiveView::setClock(std::function<QDateTime()> clock) {
    m_clock = std::move(clock);
    m_now = m_clock();
    refresh();
}

void GoLiveView::tick() {
    m_now = m_clock();
    // Only a live stream is cut. m_endedBySlot is set before stop, so later refreshes show the
    // slot-ended line and the start button gets its ended label.
    if (m_streamer.state() == State::live && m_now >= slotEnd(m_reservation, m_now)) {
        m_endedBySlot = true;
        m_streamer.stop();
    }
    refresh();
}

void GoLiveView::refresh() {
    const State state = m_streamer.state();
    // within decides the orb's look and whether starting is allowed. The orb line is chosen in
    // order: live lines first, then slot ended, then inside the window, and otherwise a countdown.
    const bool within = withinWindow(m_reservation, m_now);
    const OrbLook look = orbLook(state, within);
    m_orb->setLook(colourOf(look.colour), look.icon, look.label);
    if (state == State::live) {
        m_orb->setLiveLines(remainingText(m_reservation, m_now), elapsedText(m_streamer.elapsed()));
    } else if (m_endedBySlot) {
        m_orb->setStatusLine(QStringLiteral("枠が終了しました"), LiveStyle::secondary());
    } else if (within) {
        m_orb->setStatusLine(orbStatusLine(m_reservation, m_now, false), Brand::green());
    } else {
        m_orb->setStatusLine(countdownText(m_reservation, m_now), LiveStyle::secondary());
    }
    m_failure->setText(m_streamer.failureMessage());
    m_failure->setVisible(state == State::failed);
    m_warning->setText(m_streamer.transportWarning());
    // A transport warning shows only while connecting, live or stopping; a failure has its own red
    // line, and idle shows none.
    m_warning->setVisible(!m_streamer.transportWarning().isEmpty() && state != State::idle &&
                          state != State::failed);
    m_board->setVisible(state == State::live);

    const bool startable = state == State::idle || state == State::failed;
    m_start->setVisible(startable);
    m_start->setText(startButtonLabel(m_endedBySlot, within, m_hasGoneLive));
    // The button is visible when idle or failed, so a failed attempt can be retried, but it is
    // enabled only inside the window and while no go-live request is pending.
    m_start->setEnabled(within && !m_connecting);
    LiveStyle::stylePrimary(m_start, Brand::green(), 14);
    m_stop->setVisible(state == State::live);
    LiveStyle::stylePrimary(m_stop, LiveStyle::red(), 14);
    m_progress->setVisible(state == State::connecting || state == State::stopping);
    m_progress->setText(state == State::stopping ? QStringLiteral("終了中…") : QStringLiteral("接続中…"));
}

void GoLiveView::onStreamerState() {
    const State state = m_streamer.state();
    // Only the change into live counts, tracked through m_lastState, so repeated live
    // notifications do not replay the jingle. The URL is dropped after one use, so it plays at
    // most once per goLive, and an invalid or scheme-less URL is skipped.
    if (state == State::live && m_lastState != State::live) {
        m_hasGoneLive = true;
        if (m_openingJingleURL) {
            const QUrl url(*m_openingJingleURL);
            if (url.isValid() && !url.scheme().isEmpty()) {
                m_streamer.playRemoteJingle(url);
            }
            m_openingJingleURL.reset();
        }
    }
    m_lastState = state;
    refresh();
}

QFuture<void> GoLiveView::goLive() {
    // A failed streamer is stopped first, so that the idle check below lets a retry through.
    if (m_streamer.state() == State::failed) {
        m_streamer.stop();
    }
    // With no store, or while connecting, live or stopping, nothing starts and a ready future is
    // returned.
    if (!m_store || m_streamer.state() != State::idle) {
        return QtFuture::makeReadyFuture();
    }
    // m_connecting disables the start button during the store request, before the streamer itself
    // reports connecting.
    m_connecting = true;
    refresh();
    return m_store->goLiveInfo(m_reservation).then(this, [this](const std::optional<LiveGoLiveInfo>& info) {
        // With no info or no connection, the streamer stays idle; m_connecting is cleared in every
        // case.
        if (info && info->connection) {
            m_openingJingleURL = info->openingJingleURL;
            m_streamer.start(*info->connection);
        }
        m_connecting = false;
        refresh();
    });
}

void GoLiveView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Default presets are seeded when needed before each load, and every show rebuilds the tiles
    // from the library.
    SoundPresetStore::seedDefaultsIfNeeded();
    reloadJingles();
}

void GoLiveView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the screen ends the broadcast.
    m_streamer.stop();
}

void GoLiveView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rebuildTiles();
}

void GoLiveView::reloadJingles() {
    m_jingles = SoundPresetStore::load();
    // Zeroing the column count forces rebuildTiles past its early return even when the number of
    // presets is unchanged, because the presets themselves may differ.
    m_tileColumns = 0;
    rebuildTiles();
}

void GoLiveView::rebuildTiles() {
    // The usable width is the content width capped at 520, minus the column margins (2 × 20) and
    // the board margins (2 × 12); it is 400 when content does not exist yet.
    const int width = m_content ? std::min(m_content->width(), 520) - 40 - 24 : 400;
    // Each column takes 96 plus 8 spacing, with no spacing after the last: a width of 456 gives
    // (456 + 8) / 104 = 4 columns. A narrow or negative width still gives 1.
    const int columns = std::max(1, (width + 8) / (96 + 8));
    // Resizes that keep the same column count reuse the existing tiles.
    if (columns == m_tileColumns && m_tiles.size() == m_jingles.size()) {
        return;
    }
    m_tileColumns = columns;
    // Tiles are deleted and rebuilt in order, row by row: with 4 columns, the sixth preset (i = 5)
    // goes to row 1, column 1.
    qDeleteAll(m_tiles);
    m_tiles.clear();
    m_boardHint->setVisible(m_jingles.isEmpty());
    m_tileArea->setVisible(!m_jingles.isEmpty());
    for (int i = 0; i < m_jingles.size(); ++i) {
        const SoundPreset& preset = m_jingles[i];
        const QString symbol =
            preset.kind == SoundPresetKind::bgm ? QStringLiteral("music.note") : QStringLiteral("bell");
        auto* tile =
            new QPushButton(QIcon(SymbolIcon::pixmap(symbol, 14, Brand::forest(), devicePixelRatioF())),
                            preset.name, m_tileArea);
        tile->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
        tile->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; "
                           "padding: 9px 8px; text-align: left; }"
                           "QPushButton:hover { background: %3; }")
                .arg(Brand::withOpacity(Brand::leaf(), 0.16).name(QColor::HexArgb), Brand::forest().name(),
                     Brand::withOpacity(Brand::leaf(), 0.28).name(QColor::HexArgb)));
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setMinimumWidth(96);
        tile->setCursor(Qt::PointingHandCursor);
        // The preset is copied into the lambda, so a tile does not depend on m_jingles after a
        // reload. Pressing a tile for a preset with no file path does nothing.
        connect(tile, &QPushButton::clicked, this, [this, preset] {
            if (const std::optional<QString> path = SoundPresetStore::filePath(preset)) {
                m_streamer.triggerJingle(*path);
            }
        });
        m_tileGrid->addWidget(tile, i / columns, i % columns);
        m_tiles << tile;
    }
}

void GoLiveView::pickAndImport() {
    // A cancelled dialog returns an empty path, and nothing is imported.
    const QString path = m_pickFile ? m_pickFile() : QString();
    if (!path.isEmpty()) {
        importSE(path);
    }
}

void GoLiveView::importSE(const QString& filePath) {
    try {
        // The preset is named from the file by presetName and stored as a sound effect.
        SoundPresetStore::add(filePath, presetName(filePath), SoundPresetKind::soundEffect);
    } catch (const std::exception&) {
        // A file that cannot be copied adds nothing; the board shows the library as it stands.
    }
    reloadJingles();
}
