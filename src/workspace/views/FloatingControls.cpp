#include "workspace/views/FloatingControls.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/TextStyle.h"
#include "audio/PlaybackEngine.h"
#include "editor/EditorController.h"
#include "editor/views/EditorControls.h"
#include "platform/Preferences.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

// --- JogWheel --------------------------------------------------------------------------------------------

JogWheel::JogWheel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("jogWheel"));
    setFixedSize(150, 56);
    setCursor(Qt::SizeHorCursor);
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { update(); });
}

void JogWheel::mousePressEvent(QMouseEvent* event) {
    m_pressX = event->position().x();
    m_dragging = true;
}

void JogWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    const double seconds = m_wheel.dragChanged(event->position().x() - m_pressX);
    update();
    if (seconds != 0) {
        emit scrubbed(seconds);
    }
}

void JogWheel::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
    m_wheel.dragEnded();
}

void JogWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = StyleKit::capsule(r);
    p.fillPath(shape, Brand::inset());
    p.save();
    p.setClipPath(shape);
    const double h = height();
    for (double x = std::fmod(m_wheel.scroll(), 10.0) - 10; x < width() + 10; x += 10) {
        p.fillRect(QRectF(x, 0.28 * h, 1.5, 0.44 * h), Brand::withOpacity(Brand::ink(), 0.28));
    }
    const double cx = width() / 2.0;
    p.fillRect(QRectF(cx - 3, 0, 6, h), Brand::withOpacity(Brand::leaf(), 0.25));
    p.fillRect(QRectF(cx - 1, 0, 2, h), Brand::leaf());
    p.restore();
    p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
    p.drawPath(shape);
    SymbolIcon::paint(p, QRectF(cx - 5, h / 2 + 16 - 5, 10, 10), QStringLiteral("arrow.left.and.right"),
                      Brand::withOpacity(Brand::ink(), 0.35));
}

// --- FloatingControls ------------------------------------------------------------------------------------

namespace {

SymbolButton* fabIcon(const QString& symbol, const QString& label, QWidget* parent) {
    SymbolButton::Look look;
    look.fill = [] { return Brand::withOpacity(Brand::ink(), 0.06); };
    look.stroke = [] { return Brand::withOpacity(Brand::ink(), 0.1); };
    look.symbol = [] { return Brand::leafBright(); };
    look.symbolSize = 18;
    auto* button = new SymbolButton(symbol, 44, look, parent);
    button->setToolTip(label);
    button->setAccessibleName(label);
    return button;
}

// The capsule behind the button column.
class FabColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = StyleKit::continuousRoundedRect(r, r.width() / 2);
        p.fillPath(shape, Brand::glassFill());
        p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
        p.drawPath(shape);
    }
};

// The drag handle: a capsule with the four-way arrow.
class FabHandle : public QWidget {
public:
    explicit FabHandle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("fabHandle"));
        setFixedSize(52, 26);
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("ドラッグで移動 / ダブルタップで元の位置へ"));
        setAccessibleName(QStringLiteral("再生コントロールの位置を移動"));
        setAccessibleDescription(QStringLiteral("ダブルタップで元の位置へ戻します"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = StyleKit::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.fillPath(shape, Brand::glassFill());
        p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
        p.drawPath(shape);
        SymbolIcon::paint(p, QRectF(width() / 2.0 - 6, height() / 2.0 - 6, 12, 12),
                          QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"),
                          Brand::withOpacity(Brand::ink(), 0.55));
    }
};

} // namespace

FloatingControls::FloatingControls(EditorController* controller, QWidget* host)
    : QWidget(host), m_controller(controller), m_host(host) {
    setObjectName(QStringLiteral("floatingControls"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(8);
    m_handle = new FabHandle(left);
    leftColumn->addWidget(m_handle, 0, Qt::AlignHCenter);
    m_column = new FabColumn(left);
    auto* buttons = new QVBoxLayout(m_column);
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->setSpacing(6);
    m_split = fabIcon(QStringLiteral("scissors"), QStringLiteral("再生位置で分割"), m_column);
    m_split->setObjectName(QStringLiteral("fabSplit"));
    m_marker = fabIcon(QStringLiteral("bookmark"), QStringLiteral("マーカー"), m_column);
    m_marker->setObjectName(QStringLiteral("fabMarker"));
    SymbolButton::Look playLook;
    playLook.fill = [] { return Brand::leafBright(); };
    playLook.fillBottom = [] { return Brand::leaf(); };
    playLook.symbol = [] { return Brand::canvasBottom(); };
    playLook.symbolSize = 22;
    playLook.glow = true;
    m_play = new SymbolButton(QStringLiteral("play.fill"), 56, playLook, m_column);
    m_play->setObjectName(QStringLiteral("fabPlay"));
    buttons->addWidget(m_split, 0, Qt::AlignHCenter);
    buttons->addWidget(m_marker, 0, Qt::AlignHCenter);
    buttons->addWidget(m_play, 0, Qt::AlignHCenter);
    leftColumn->addWidget(m_column, 0, Qt::AlignHCenter);
    row->addWidget(left, 0, Qt::AlignBottom);
    m_jog = new JogWheel(this);
    row->addWidget(m_jog, 0, Qt::AlignBottom);

    connect(m_split, &QAbstractButton::clicked, controller, &EditorController::splitAtPlayhead);
    connect(m_marker, &QAbstractButton::clicked, controller, &EditorController::addMarkerAtPlayhead);
    connect(m_play, &QAbstractButton::clicked, controller, &EditorController::togglePlayAtPlayhead);
    connect(m_jog, &JogWheel::scrubbed, controller, &EditorController::jog);
    auto refreshPlay = [this](bool playing) {
        m_play->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
        m_play->setAccessibleName(playing ? QStringLiteral("停止") : QStringLiteral("再生"));
    };
    connect(controller->player(), &PlaybackEngine::isPlayingChanged, this, refreshPlay);
    refreshPlay(controller->player()->isPlaying());

    m_offset = QPointF(Preferences::shared().doubleValue(fabXKey).value_or(0.0),
                       Preferences::shared().doubleValue(fabYKey).value_or(0.0));
    m_handle->installEventFilter(this);
    host->installEventFilter(this);
    adjustSize();
    place();
}

void FloatingControls::setShowEditActions(bool show) {
    m_split->setVisible(show);
    m_marker->setVisible(show);
    adjustSize();
    place();
}

void FloatingControls::place() {
    adjustSize();
    const QPointF at(leadingInset + m_offset.x() + m_drag.x(),
                     m_host->height() - bottomInset - height() + m_offset.y() + m_drag.y());
    move(at.toPoint());
    raise();
}

void FloatingControls::store() {
    Preferences::shared().setDouble(fabXKey, m_offset.x());
    Preferences::shared().setDouble(fabYKey, m_offset.y());
}

void FloatingControls::clampToHost() {
    m_offset = EditorRules::clampFabOffset(m_offset, QSizeF(m_host->size()));
}

void FloatingControls::dragHandleBy(QPointF translation) {
    m_drag = QPointF();
    m_offset += translation;
    clampToHost();
    store();
    place();
}

void FloatingControls::returnHome() {
    m_drag = QPointF();
    m_offset = QPointF();
    store();
    place();
}

void FloatingControls::paintEvent(QPaintEvent*) {}

bool FloatingControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        clampToHost();
        store();
        place();
    } else if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_pressAt = static_cast<QMouseEvent*>(event)->globalPosition();
            m_dragging = false;
            return true;
        case QEvent::MouseMove: {
            const QPointF d = static_cast<QMouseEvent*>(event)->globalPosition() - m_pressAt;
            if (m_dragging || std::hypot(d.x(), d.y()) >= 10) {
                m_dragging = true;
                m_drag = d;
                place();
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                dragHandleBy(static_cast<QMouseEvent*>(event)->globalPosition() - m_pressAt);
            }
            m_dragging = false;
            return true;
        case QEvent::MouseButtonDblClick:
            returnHome();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
