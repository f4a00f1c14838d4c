/*
 * Shows the project's music clips as BGMClipBar children across the lane's timeline area and keeps
 * them in step with the BGMLane model. refresh runs on model, theme, adding-state and size
 * changes. It creates a bar for each new clip id, updates every bar's clip and placement, drops
 * bars whose clips are gone and restacks the children. Bars send edits straight to BGMLane::update
 * and delete requests to BGMLane::remove. The add menu and the file picker call the lane's add
 * methods. paintEvent draws only the background; a transparent overlay draws the badge and
 * playhead above the bars.
 */
#include "mixer/views/BGMLaneView.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/TextStyle.h"
#include "audio/ExportEngine.h"
#include "audio/PlaybackClock.h"
#include "mixer/views/BGMClipBar.h"
#include "platform/Icons.h"

#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// The badge's texts, fonts and size.
struct BadgeMetrics {
    QFont label = TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold);
    QFont small = [] {
        QFont f = TextStyle::font(TextStyle::Style::caption2, QFont::Bold);
        f.setPixelSize(9);
        return f;
    }();
    QString bgm = QStringLiteral("BGM");
    QString edited = QStringLiteral("編集後");
    double icon = 10;

    // The pill is the small text's width plus 5 points on each side.
    double pillWidth() const { return QFontMetricsF(small).horizontalAdvance(edited) + 10; }
    double pillHeight() const { return QFontMetricsF(small).height() + 2; }
    // The row is the 10-point icon, a 3-point gap, the "BGM" label, a 5-point gap and the pill.
    // The badge adds 7 points on each side and 2 above and below, and it sits 4 points in from the
    // area's top-left.
    QRectF rect(const QRectF& area) const {
        const QFontMetricsF lm(label);
        const double rowW = icon + 3 + lm.horizontalAdvance(bgm) + 5 + pillWidth();
        const double rowH = std::max(lm.height(), pillHeight());
        return QRectF(area.left() + 4, area.top() + 4, rowW + 14, rowH + 4);
    }
};

// The badge and the playhead, over the bars; takes no pointer input.
class LaneOverlay : public QWidget {
public:
    LaneOverlay(BGMLaneView* lane) : QWidget(lane), m_lane(lane) {
        // Pointer events pass through to the bars beneath, although the overlay covers the whole
        // lane.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QStringLiteral("BGM レーン(編集後の時間軸)"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = m_lane->timelineArea();
        // Badge.
        const BadgeMetrics m;
        const QFont& label = m.label;
        const QFont& small = m.small;
        const QFontMetricsF lm(label);
        const QString& bgm = m.bgm;
        const QString& edited = m.edited;
        const double icon = m.icon;
        const double pillW = m.pillWidth();
        const double pillH = m.pillHeight();
        const QRectF badge = m.rect(area);
        p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.12), 1));
        p.setBrush(Brand::glassFill());
        p.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), badge.height() / 2, badge.height() / 2);
        // Drawing uses the same widths and gaps that rect() adds up, so the pill ends 7 points
        // before the badge's right edge.
        double x = badge.left() + 7;
        const double cy = badge.center().y();
        SymbolIcon::paint(p, QRectF(x, cy - icon / 2, icon, icon), QStringLiteral("music.quarternote.3"),
                          Brand::withOpacity(Brand::ink(), 0.7));
        x += icon + 3;
        p.setFont(label);
        p.setPen(Brand::withOpacity(Brand::ink(), 0.7));
        p.drawText(QRectF(x, badge.top(), lm.horizontalAdvance(bgm) + 1, badge.height()), Qt::AlignVCenter,
                   bgm);
        x += lm.horizontalAdvance(bgm) + 5;
        const QRectF pill(x, cy - pillH / 2, pillW, pillH);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(Brand::leaf(), 0.16));
        p.drawRoundedRect(pill, pillH / 2, pillH / 2);
        p.setFont(small);
        p.setPen(Brand::leaf());
        p.drawText(pill, Qt::AlignCenter, edited);
        // Playhead.
        if (const auto px = m_lane->playheadX()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::recDot());
            // playheadX is measured from the area's left edge, and the 1.5-point bar is centred on
            // it.
            p.drawRect(QRectF(area.left() + *px - 0.75, area.top(), 1.5, area.height()));
        }
    }

private:
    BGMLaneView* m_lane;
};

} // namespace

BGMLaneView::BGMLaneView(CorvaleDocument* document, PlaybackEngine* player, QUndoStack* undoStack,
                         ToastCenter* toasts, QWidget* parent)
    : QWidget(parent), m_lane(new BGMLane(document, player, undoStack, toasts, this)) {
    setFixedHeight(44);
    setMinimumWidth(120);
    m_overlay = new LaneOverlay(this);
    m_add = new QToolButton(this);
    m_add->setIcon(Icons::icon(QStringLiteral("plus.circle.fill")));
    m_add->setIconSize(QSize(20, 20));
    m_add->setAutoRaise(true);
    m_add->setToolTip(QStringLiteral("BGM を追加"));
    m_add->setPopupMode(QToolButton::InstantPopup);
    // The style sheet hides the menu arrow so the button shows only its icon.
    m_add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_menu = new QMenu(m_add);
    m_add->setMenu(m_menu);
    // Rebuilding on aboutToShow brings the preset list up to date each time the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, &BGMLaneView::rebuildMenu);
    rebuildMenu();
    connect(m_lane, &BGMLane::changed, this, &BGMLaneView::refresh);
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, &BGMLaneView::refresh);
    connect(m_lane, &BGMLane::addingChanged, this, &BGMLaneView::refresh);
    if (player) {
        // Playback time repaints only the overlay, which holds the playhead, so the bars are not
        // rebuilt on every tick.
        connect(player->clock(), &PlaybackClock::outputTimeChanged, m_overlay, qOverload<>(&QWidget::update));
    }
    refresh();
}

QRectF BGMLaneView::timelineArea() const {
    return QRectF(0, 4, width(), height() - 8);
}

QRectF BGMLaneView::badgeRect() const {
    // A fresh BadgeMetrics gives the same size the overlay paints, so refresh knows where the
    // badge ends.
    return BadgeMetrics().rect(timelineArea());
}

QList<BGMClipBar*> BGMLaneView::bars() const {
    QList<BGMClipBar*> list;
    for (const QUuid& id : m_order) {
        list.append(m_bars.value(id));
    }
    return list;
}

std::optional<double> BGMLaneView::playheadX() const {
    PlaybackEngine* player = m_lane->player();
    const double total = m_lane->timelineDuration();
    // The !(total > 0) test also rejects a NaN duration.
    if (!player || !player->isPlaying() || !(total > 0)) {
        return std::nullopt;
    }
    // The ratio is capped at 1 so the playhead stops at the right edge. At 30 s into a 60 s
    // timeline on an 800-wide lane, x is 400.
    return width() * std::min(player->clock()->outputTime().seconds() / total, 1.0);
}

void BGMLaneView::rebuildMenu() {
    m_menu->clear();
    connect(m_menu->addAction(Icons::icon(QStringLiteral("folder")), QStringLiteral("ファイルから追加")),
            &QAction::triggered, this, &BGMLaneView::openFilePicker);
    // The preset section appears only when there are presets. Each action captures its preset by
    // value.
    const QList<SoundPreset> music = BGMLane::musicPresets();
    if (!music.isEmpty()) {
        m_menu->addSeparator();
        m_menu->addSection(QStringLiteral("作った BGM から"));
        for (const SoundPreset& preset : music) {
            connect(m_menu->addAction(Icons::icon(QStringLiteral("music.note")), preset.name),
                    &QAction::triggered, this, [this, preset] { m_lane->addPreset(preset); });
        }
    }
}

void BGMLaneView::openFilePicker() {
    if (!m_lane->canAdd()) {
        return;
    }
    // The dialog is created once and reused. open() returns at once, and the selection arrives
    // through filesSelected.
    if (!m_picker) {
        m_picker = new QFileDialog(this, QStringLiteral("BGM を追加"));
        m_picker->setFileMode(QFileDialog::ExistingFile);
        m_picker->setNameFilter(
            QStringLiteral("音声ファイル (*.wav *.mp3 *.m4a *.aac *.mp4 *.aif *.aiff *.aifc)"));
        m_picker->setWindowModality(Qt::WindowModal);
        connect(m_picker, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
            if (!files.isEmpty()) {
                // Only the first selected file is added.
                m_lane->addFile(files.first());
            }
        });
    }
    m_picker->open();
}

void BGMLaneView::resizeEvent(QResizeEvent*) {
    refresh();
}

void BGMLaneView::refresh() {
    const CorvaleProject& project = m_lane->document()->project();
    const double total = m_lane->timelineDuration();
    const QRectF area = timelineArea();
    // How far the lane's badge reaches: the bars' names start past it.
    const double badgeRight = badgeRect().right();
    const double spp = BGMLane::secondsPerPoint(total, area.width());
    QList<QUuid> order;
    for (const BGMClip& clip : project.bgm) {
        order.append(clip.id);
        BGMClipBar* bar = m_bars.value(clip.id);
        if (!bar) {
            bar = new BGMClipBar(this);
            const QUuid id = clip.id;
            // Live and committed edits both go straight to the lane model, whose changed signal
            // brings refresh back to reposition the bar.
            connect(bar, &BGMClipBar::clipUpdated, m_lane, &BGMLane::update);
            // The clip is read from the bar when the deletion is asked for, so the bar's latest
            // clip is removed.
            connect(bar, &BGMClipBar::deleteRequested, this, [this, bar] { m_lane->remove(bar->clip()); });
            m_bars.insert(id, bar);
            bar->show();
        }
        bar->setClip(clip, area.width(), total, spp, area.topLeft());
        // With the badge's right edge at 90 and a bar at x 40, the name skips the bar's first 50
        // points. A bar starting past the badge gets a negative width, which setCoveredWidth
        // clamps to 0.
        bar->setCoveredWidth(badgeRight - bar->x());
    }
    for (auto it = m_bars.begin(); it != m_bars.end();) {
        if (!order.contains(it.key())) {
            // Destruction is deferred to the event loop, and hiding makes the bar vanish at once.
            it.value()->deleteLater();
            it.value()->hide();
            it = m_bars.erase(it);
        } else {
            ++it;
        }
    }
    // A later clip is drawn over an earlier one.
    for (const QUuid& id : order) {
        m_bars.value(id)->raise();
    }
    m_order = order;
    // The overlay covers the whole lane above the bars. The add button is raised above the overlay
    // so it still receives clicks.
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    m_add->adjustSize();
    // The button sits 6 points from the right edge and is centred vertically.
    m_add->move(width() - 6 - m_add->width(), (height() - m_add->height()) / 2);
    m_add->raise();
    // Adding is disabled while the lane refuses new clips or an add is still in progress.
    m_add->setEnabled(m_lane->canAdd() && !m_lane->isAdding());
    update();
}

void BGMLaneView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = timelineArea();
    QPainterPath clip;
    clip.addRoundedRect(area, 7, 7);
    p.setClipPath(clip);
    p.fillRect(area, Brand::inset());
    const CorvaleProject& project = m_lane->document()->project();
    const double total = m_lane->timelineDuration();
    const double edited = ExportEngine::editedDuration(project.blocks);
    // Everything after the end of the edited programme is shaded. With a 60 s timeline, 45 s
    // edited and an 800-wide area, the shade starts at x 600 and is 200 wide.
    if (edited < total) {
        const double x = area.width() * edited / total;
        p.fillRect(QRectF(area.left() + x, area.top(), std::max(0.0, area.width() - x), area.height()),
                   Brand::withOpacity(Brand::canvasBottom(), 0.35));
    }
    // With no clips, a centred hint fills the area.
    if (project.bgm.isEmpty()) {
        p.setFont(TextStyle::font(TextStyle::Style::caption2));
        p.setPen(Brand::withOpacity(Brand::ink(), 0.4));
        p.drawText(area, Qt::AlignCenter,
                   QStringLiteral("+ から BGM を追加(会話の下に敷いて音量・フェードを調整できます)"));
    }
}
