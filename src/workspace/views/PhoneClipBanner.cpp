/*
 * Shows a capsule centred near the top of its host that reports clip transfers from the phone
 * source. While a transfer runs it shows a bar and a percentage label; otherwise, while clips are
 * pending, it shows a fetch button; else it hides. refresh() reads the source on each
 * transferChanged and picks one of these states. place() then centres the banner again, and a
 * filter on the host's resize does the same. The source is held weakly and checked before every
 * use.
 */
#include "workspace/views/PhoneClipBanner.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/TextStyle.h"
#include "cameras/PhoneClipSource.h"
#include "platform/Icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <cmath>

namespace {
// Gap in pixels between the host's top edge and the banner.
constexpr int topPadding = 8;
} // namespace

PhoneClipBanner::PhoneClipBanner(PhoneClipSource* source, QWidget* host)
    : QWidget(host), m_source(source), m_host(host) {
    setObjectName(QStringLiteral("phoneClipBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    m_progress = new QProgressBar(this);
    // A range of 0 to 1000 gives the bar finer steps than the whole percent in the label.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(120);
    m_progressLabel = new QLabel(this);
    m_progressLabel->setFont(TextStyle::font(TextStyle::Style::caption, QFont::Medium));
    m_fetch = new QToolButton(this);
    m_fetch->setObjectName(QStringLiteral("fetchPendingClips"));
    m_fetch->setAutoRaise(true);
    m_fetch->setCursor(Qt::PointingHandCursor);
    m_fetch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_fetch->setIcon(Icons::icon(QStringLiteral("square.and.arrow.down.on.square")));
    m_fetch->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
    row->addWidget(m_progress);
    row->addWidget(m_progressLabel);
    row->addWidget(m_fetch);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(255 * 0.33)));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);

    connect(m_fetch, &QToolButton::clicked, this, [this] {
        // The source is held weakly; after it is gone, the button does nothing.
        if (m_source) {
            m_source->fetchPendingClips();
        }
    });
    // Without a source at construction, refresh always finds no progress and no pending clips, and
    // the banner stays hidden.
    if (m_source) {
        connect(m_source, &PhoneClipSource::transferChanged, this, &PhoneClipBanner::refresh);
    }
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { update(); });
    host->installEventFilter(this);
    refresh();
}

QString PhoneClipBanner::progressText(double fraction) {
    // The fraction is clamped to 0 to 1 and then floored, so 0.429 shows 42 and 0.999 shows 99;
    // only a full transfer shows 100.
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    return QStringLiteral("iPhone から取り込み中… %1%").arg(percent);
}

QString PhoneClipBanner::pendingText(int count) {
    return QStringLiteral("iPhone に %1 件の未転送クリップ — 取り込む").arg(count);
}

QString PhoneClipBanner::text() const {
    // Visibility is judged relative to the host, so the text is empty when the banner is hidden,
    // even if the host itself is not on screen.
    if (!isVisibleTo(m_host)) {
        return {};
    }
    // The progress label is chosen while a transfer runs; otherwise the text is the fetch
    // button's.
    return m_progressLabel->isVisibleTo(this) ? m_progressLabel->text() : m_fetch->text();
}

void PhoneClipBanner::refresh() {
    const std::optional<double> progress = m_source ? m_source->transferProgress() : std::nullopt;
    const int pending = m_source ? m_source->pendingClipCount() : 0;
    m_progress->setVisible(progress.has_value());
    m_progressLabel->setVisible(progress.has_value());
    // A running transfer hides the fetch button even when clips are pending, so at most one of the
    // two states shows.
    m_fetch->setVisible(!progress && pending >= 1);
    if (progress) {
        // Rounded, not floored, unlike the label: 0.4296 sets the bar to 430 while the label reads
        // 42.
        m_progress->setValue(int(std::lround(std::clamp(*progress, 0.0, 1.0) * 1000)));
        m_progressLabel->setText(progressText(*progress));
    } else if (pending >= 1) {
        m_fetch->setText(pendingText(pending));
    }
    setVisible(progress.has_value() || pending >= 1);
    // Placed again because the text width changes the banner's width, and centring needs the new
    // width.
    place();
}

void PhoneClipBanner::place() {
    adjustSize();
    // Integer division centres it: a 900 px host and a 301 px banner put its left edge at 299.
    move((m_host->width() - width()) / 2, topPadding);
    // Raised above the host's other children, which may have been added after the banner.
    raise();
}

bool PhoneClipBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void PhoneClipBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.12), 1));
    p.setBrush(Brand::panelFill());
    // The corner radius is half the height, which gives round ends.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}
