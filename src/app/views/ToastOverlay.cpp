/*
 * Shows the ToastCenter's current message as a card near the bottom of its host widget.
 * onCurrentChanged reacts to the centre's signal, records the message, and drives m_presence to 1
 * with a spring or back to 0 with a 200 ms ease. Each animation step calls relayout, which slides
 * the overlay between its resting place and below the host's edge and scales the shadow with it. A
 * replaced message is kept in m_replaced and faded on its own, and paintEvent draws both messages
 * over one card. An event filter on the host keeps the position current through resizes and layout
 * requests.
 */
#include "app/views/ToastOverlay.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/SpringAnimation.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Layout metrics in pixels: the inner padding, the icon spacing and size, the least gap before the
// action label, the widest toast, the margin to the host's sides, and the card's corner radius.
constexpr int padH = 16;
constexpr int padV = 13;
constexpr int spacing = 12;
constexpr int iconSize = 20;
constexpr int minGap = 8;
constexpr int maxWidth = 520;
constexpr int sideMargin = 16;
constexpr qreal cornerRadius = 16;

QFont textFont() {
    return TextStyle::font(TextStyle::Style::subheadline, QFont::Medium);
}
QFont actionFont() {
    return TextStyle::font(TextStyle::Style::subheadline, QFont::Bold);
}

} // namespace

ToastOverlay::ToastOverlay(ToastCenter* center, int bottomInset, QWidget* host)
    : QWidget(host), m_center(center), m_bottomInset(bottomInset),
      m_shadow(new QGraphicsDropShadowEffect(this)) {
    setMouseTracking(true);
    // A translucent background leaves only the painted card visible within the overlay's
    // rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    m_shadow->setBlurRadius(24);
    m_shadow->setOffset(0, 4);
    m_shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.22f));
    setGraphicsEffect(m_shadow);
    // Watching the host lets the toast follow the host's resizes and layout changes.
    host->installEventFilter(this);
    connect(center, &ToastCenter::currentChanged, this, &ToastOverlay::onCurrentChanged);
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] {
        relayout();
        update();
    });
    // The overlay starts hidden, then syncs with whatever message the centre already holds.
    hide();
    onCurrentChanged();
}

QSize ToastOverlay::toastSize() const {
    if (!m_shown || !parentWidget()) {
        return {};
    }
    // The width is the host's width less both side margins, capped at 520. The text gets what
    // remains after padding, icon, spacing, gap and any action label, at least 40. For an 800 wide
    // host, the toast is 520 wide and plain text gets 520 − 32 − 20 − 12 − 8 = 448.
    const int width = std::min(maxWidth, parentWidget()->width() - 2 * sideMargin);
    int textWidth = width - 2 * padH - iconSize - spacing - minGap;
    if (m_shown->hasAction()) {
        textWidth -= QFontMetrics(actionFont()).horizontalAdvance(*m_shown->actionLabel);
    }
    const QRect textRect =
        QFontMetrics(textFont())
            .boundingRect(QRect(0, 0, std::max(textWidth, 40), 10000), Qt::TextWordWrap, m_shown->text);
    // The height is the taller of the wrapped text and the icon, plus the vertical padding on both
    // sides.
    const int height = std::max(textRect.height(), iconSize) + 2 * padV;
    // A host narrower than the two margins gives width 0. That makes the size empty, so relayout
    // hides the overlay.
    return {std::max(width, 0), height};
}

QRect ToastOverlay::restingGeometry() const {
    const QSize size = toastSize();
    if (size.isEmpty() || !parentWidget()) {
        return {};
    }
    const QWidget* host = parentWidget();
    // The toast is centred horizontally and placed bottomInset above the host's bottom edge.
    return QRect((host->width() - size.width()) / 2, host->height() - m_bottomInset - size.height(),
                 size.width(), size.height());
}

void ToastOverlay::relayout() {
    QRect g = restingGeometry();
    if (g.isEmpty()) {
        hide();
        return;
    }
    // Away from rest, the toast is moved down to below the host's bottom edge.
    const int travel = parentWidget()->height() - g.top();
    // At presence 0 the offset equals travel, which puts the top exactly at the host's bottom
    // edge. At presence 0.5 the toast sits halfway, and a presence above 1 lifts it above rest.
    g.translate(0, qRound((1.0 - m_presence) * travel));
    setGeometry(g);
    // The shadow's alpha follows the clamped presence, so the shadow fades with the toast.
    m_shadow->setColor(QColor::fromRgbF(0, 0, 0, float(0.22 * std::clamp(m_presence, 0.0, 1.0))));
    if (!isVisible()) {
        show();
    }
    // The overlay is raised on every layout so it stays above sibling widgets.
    raise();
}

void ToastOverlay::animateTo(double target, bool spring) {
    // The previous animation is stopped and queued for deletion. The new one starts from the
    // current presence, so a reversal continues from where the toast is.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    if (spring) {
        m_animation = new SpringAnimation(StyleKit::toastSpring, this);
    } else {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(200);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    m_animation->setStartValue(m_presence);
    m_animation->setEndValue(target);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_presence = v.toDouble();
        relayout();
        update();
    });
    QVariantAnimation* animation = m_animation;
    // A finished hide clears the message only while it is still the latest animation. After a
    // newer animateTo has replaced m_animation, an older finish changes nothing.
    connect(animation, &QVariantAnimation::finished, this, [this, animation, target] {
        if (target <= 0 && m_animation == animation) {
            m_shown.reset();
            hide();
        }
    });
    animation->start();
}

void ToastOverlay::onCurrentChanged() {
    if (!m_center) {
        return;
    }
    const auto& current = m_center->current();
    if (current) {
        // A replacement is a message with a different id arriving while one is shown; a message
        // with the same id only refreshes the text and keeps its presence.
        const bool replacing = m_shown && m_shown->id != current->id;
        if (replacing) {
            fadeOutReplaced(*m_shown);
        }
        m_shown = current;
        if (replacing || !isVisible()) {
            // A replacement restarts from at most 0.35 so the new toast visibly rises, while a
            // first toast starts fully hidden below the edge.
            m_presence = replacing ? std::min(m_presence, 0.35) : 0.0;
        }
        setAccessibleName(current->text);
        setAccessibleDescription(current->hasAction() ? QStringLiteral("直前の操作を取り消します")
                                                      : QString());
        relayout();
        update();
        animateTo(1.0, true);
    } else if (m_shown) {
        // When the centre clears, m_shown is kept for painting until the 200 ms exit finishes.
        animateTo(0.0, false);
    }
}

void ToastOverlay::fadeOutReplaced(const ToastMessage& replaced) {
    // A second replacement stops the earlier fade, then fades the newer outgoing message from the
    // opacity the toast had at that moment down to 0.
    if (m_replacedFade) {
        m_replacedFade->stop();
        m_replacedFade->deleteLater();
    }
    m_replaced = replaced;
    m_replacedOpacity = std::clamp(m_presence, 0.0, 1.0);
    auto* fade = new QVariantAnimation(this);
    m_replacedFade = fade;
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(m_replacedOpacity);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_replacedOpacity = v.toDouble();
        update();
    });
    connect(fade, &QVariantAnimation::finished, this, [this, fade] {
        // Only the latest fade clears m_replaced, so a fade that a newer one superseded leaves the
        // state alone.
        if (m_replacedFade == fade) {
            m_replaced.reset();
            m_replacedFade = nullptr;
            fade->deleteLater();
            update();
        }
    });
    fade->start();
}

QRectF ToastOverlay::actionRectFor(const ToastMessage& message) const {
    if (!message.hasAction()) {
        return {};
    }
    const int w = QFontMetrics(actionFont()).horizontalAdvance(*message.actionLabel);
    // The action label is right-aligned inside the padding, as wide as its text advance and as
    // tall as the overlay. This strip is both where the label is drawn and the area that takes
    // clicks.
    return QRectF(width() - padH - w, 0, w, height());
}

QRectF ToastOverlay::actionRect() const {
    return m_shown ? actionRectFor(*m_shown) : QRectF();
}

void ToastOverlay::paintEvent(QPaintEvent*) {
    if (!m_shown) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card's wash is drawn once, as strong as the stronger of the two toasts; the contents cross-fade.
    const double presence = std::clamp(m_presence, 0.0, 1.0);
    const double replaced = m_replaced ? m_replacedOpacity : 0.0;
    p.setOpacity(std::max(presence, replaced));
    SurfaceStyle card = StyleKit::glassCard(cornerRadius, ThemeManager::shared().theme());
    card.shadowColour = Qt::transparent; // the overlay's own shadow is drawn around it
    if (card.material) {
        // Over arbitrary content the material's backdrop is not known: a deeper wash of the look keeps the
        // text readable.
        card.fill = Brand::withOpacity(ThemeManager::shared().theme().bgBottom, 0.92);
    }
    StylePainter::paintSurface(p, QRectF(rect()), card, this);
    if (m_replaced) {
        // The replaced toast is painted first, so the incoming one draws over it.
        paintToast(p, *m_replaced, replaced);
    }
    paintToast(p, *m_shown, presence);
}

void ToastOverlay::paintToast(QPainter& p, const ToastMessage& message, double opacity) {
    // Each toast sets its own opacity, overriding the card's opacity set in paintEvent.
    p.setOpacity(opacity);
    const QColor colour = ToastMessage::colour(message.style);
    const QRectF iconRect(padH, (height() - iconSize) / 2.0, iconSize, iconSize);
    SymbolIcon::paint(p, iconRect, ToastMessage::iconName(message.style), colour);

    const QRectF action = actionRectFor(message);
    const qreal textLeft = iconRect.right() + spacing;
    // The text ends minGap before the action label, or minGap before the right padding when there
    // is no action.
    const qreal textRight = (action.isEmpty() ? width() - padH : action.left()) - minGap;
    p.setFont(textFont());
    p.setPen(Brand::ink());
    p.drawText(QRectF(textLeft, padV, textRight - textLeft, height() - 2 * padV),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, message.text);
    if (!action.isEmpty()) {
        p.setFont(actionFont());
        p.setPen(colour);
        p.drawText(action, Qt::AlignCenter, *message.actionLabel);
    }
}

void ToastOverlay::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking makes this run without a button held, so the hand cursor appears whenever the
    // pointer is over the action strip.
    setCursor(actionRect().contains(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ToastOverlay::mouseReleaseEvent(QMouseEvent* event) {
    // The action fires on a left-button release inside its strip; other clicks on the toast do
    // nothing.
    if (event->button() == Qt::LeftButton && m_center && actionRect().contains(event->position())) {
        m_center->triggerAction();
    }
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // Host resizes and layout requests while no toast is shown are ignored; the event still
        // goes on to the default handling.
        if (m_shown) {
            relayout();
        }
    }
    return QWidget::eventFilter(watched, event);
}

ToastOverlay* toastLayer(QWidget* host, ToastCenter* center, int bottomInset) {
    // The overlay is parented to host, so host owns it and deletes it.
    return new ToastOverlay(center, bottomInset, host);
}
