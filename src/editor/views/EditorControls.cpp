/*
 * Implements the editor's shared controls. The namespace functions build a bordered-button style
 * sheet and move an exported file to a place picked in the save dialog. SymbolButton paints a
 * circle and one symbol. It calls its Look's colour functions on every paint and repaints when the
 * theme changes, so it stores no colours. BusySpinner's timer runs only while the spinner is
 * shown, and each tick advances the angle that paintEvent turns into spoke opacities.
 */
#include "editor/views/EditorControls.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/SaveDialog.h"
#include "app/views/TextStyle.h"
#include "audio/AudioExport.h"

#include <QFileInfo>
#include <QPainter>
#include <QTimer>

namespace EditorControls {

// Every colour is the brand ink at a different opacity. The translucent ones use HexArgb so the
// style sheet keeps their alpha.
QString borderedStyle() {
    const QString ink = Brand::ink().name(QColor::HexRgb);
    const QString fill = Brand::withOpacity(Brand::ink(), 0.07).name(QColor::HexArgb);
    const QString hover = Brand::withOpacity(Brand::ink(), 0.12).name(QColor::HexArgb);
    const QString stroke = Brand::withOpacity(Brand::ink(), 0.16).name(QColor::HexArgb);
    const QString disabled = Brand::withOpacity(Brand::ink(), 0.35).name(QColor::HexArgb);
    // Arguments map in order, %1 ink to %5 disabled, so the border takes %4 (stroke) and hover
    // takes %3. The last rule hides the drop-down arrow of tool buttons that carry a menu.
    return QStringLiteral("QPushButton, QToolButton { color: %1; background: %2; border: 1px solid %4;"
                          " border-radius: 7px; padding: 4px 10px; }"
                          "QPushButton:hover, QToolButton:hover { background: %3; }"
                          "QPushButton:disabled, QToolButton:disabled { color: %5; }"
                          "QToolButton::menu-indicator { image: none; width: 0; }")
        .arg(ink, fill, hover, stroke, disabled);
}

QString moveWithSaveDialog(QWidget* parent, const QString& file) {
    const QString target = SaveDialog::ask(parent, QStringLiteral("保存"), QFileInfo(file).fileName());
    // An empty target means the dialog was cancelled, so the file stays where it is.
    if (target.isEmpty()) {
        return {};
    }
    // If the move throws, the exception leaves this function and no path is returned.
    AudioExport::moveFile(file, target);
    return target;
}

} // namespace EditorControls

SymbolButton::SymbolButton(const QString& symbol, int diameter, Look look, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_diameter(diameter), m_look(std::move(look)) {
    setCursor(Qt::PointingHandCursor);
    // The size is fixed from sizeHint(), so it includes the glow margin set by the Look.
    setFixedSize(sizeHint());
    // Colours come from the Look's functions at paint time, so a plain repaint is enough to follow
    // a new theme.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { update(); });
}

void SymbolButton::setSymbol(const QString& symbol) {
    if (m_symbol != symbol) {
        m_symbol = symbol;
        update();
    }
}

QSize SymbolButton::sizeHint() const {
    // A glowing button reserves 4 px on each side for the halo. For example, diameter 36 gives a
    // 44×44 widget with the circle centred in it.
    const int margin = m_look.glow ? 8 : 0;
    return {m_diameter + margin, m_diameter + margin};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(QPointF((width() - m_diameter) / 2.0, (height() - m_diameter) / 2.0),
                        QSizeF(m_diameter, m_diameter));
    // A disabled button draws every colour at 40% of its opacity.
    const double dim = isEnabled() ? 1.0 : 0.4;
    if (m_look.glow && isEnabled()) {
        // Three green ellipses at 12% each are drawn from 3 px to 1 px wider than the circle and
        // shifted 2 px down. Their overlap makes the halo denser near the circle.
        for (int i = 3; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::withOpacity(Brand::green(), 0.12));
            p.drawEllipse(circle.adjusted(-i, -i + 2, i, i + 2));
        }
    }
    if (m_look.fillBottom) {
        QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
        gradient.setColorAt(0, Brand::withOpacity(m_look.fill(), dim));
        gradient.setColorAt(1, Brand::withOpacity(m_look.fillBottom(), dim));
        p.setBrush(gradient);
    } else {
        // Without a fill function the circle's inside is transparent.
        p.setBrush(Brand::withOpacity(m_look.fill ? m_look.fill() : QColor(Qt::transparent), dim));
    }
    if (m_look.stroke) {
        p.setPen(QPen(m_look.stroke(), 1));
    } else {
        p.setPen(Qt::NoPen);
    }
    // The half-pixel inset keeps the 1 px outline inside the circle's rectangle.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    // While pressed, a 12% ink disc darkens the whole circle.
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(Brand::ink(), 0.12));
        p.drawEllipse(circle);
    }
    const double s = m_look.symbolSize;
    const QRectF symbolRect(circle.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
    SymbolIcon::paint(p, symbolRect, m_symbol, Brand::withOpacity(m_look.symbol(), dim));
}

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(16, 16);
    // 30° per 80 ms tick gives one full turn in 12 ticks, about 0.96 s.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

// The timer runs only while the spinner is visible, so a hidden spinner costs nothing.
void BusySpinner::showEvent(QShowEvent*) {
    m_timer->start();
}

void BusySpinner::hideEvent(QHideEvent*) {
    m_timer->stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = rect().center() + QPointF(0.5, 0.5);
    for (int i = 0; i < 12; ++i) {
        // A spoke whose angle equals m_angle gets opacity 0.15, and that value is inverted below
        // to give the darkest stroke. For example, with m_angle 90, spoke 3 is fully dark and
        // spoke 4 has opacity 0.22 (alpha about 0.93). Spoke 2, just behind, has opacity 0.93
        // (alpha about 0.22), so the tail fades behind the lead spoke.
        const double opacity = 0.15 + 0.85 * double((i * 30 + 360 - m_angle) % 360) / 360.0;
        p.save();
        p.translate(c);
        p.rotate(i * 30);
        p.setPen(
            QPen(Brand::withOpacity(Brand::ink(), 1.0 - opacity + 0.15), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Each spoke runs 3.5 to 6.5 px out from the centre and points up before rotation.
        p.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
        p.restore();
    }
}
