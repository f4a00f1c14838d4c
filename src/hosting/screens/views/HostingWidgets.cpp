/*
 * Shared building blocks for the hosting screens: free helpers in HostingWidgets that make styled
 * labels, symbol images, badges, dividers, a sheet close bar, clipboard copy and a
 * destructive-action confirmation, plus small self-painted widgets (pill button, toggle switch,
 * artwork square, hero gradient, tinted box). Each widget keeps its own look state and draws
 * everything in paintEvent from StyleKit shapes and Brand colours. ArtworkView shows either a
 * local file or an image fetched asynchronously by ArtworkLoader, and the local file wins when
 * both exist. confirm first consults a process-wide hook set through setConfirmation and only
 * otherwise shows a message box.
 */
#include "hosting/screens/views/HostingWidgets.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/LookFollow.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"
#include "hosting/screens/ArtworkLoader.h"
#include "platform/BoundedImageRead.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

namespace HostingWidgets {

QLabel* label(const QString& text, TextStyle::Style style, std::optional<QFont::Weight> weight, QColor colour,
              QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(TextStyle::font(style, weight));
    // Plain text so any markup in a show title is shown literally; the palette is only overridden
    // for a valid colour, so a default QColor keeps the inherited text colour.
    l->setTextFormat(Qt::PlainText);
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    return l;
}

QLabel* symbol(const QString& name, int size, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Rendered at the application's device pixel ratio, or 1.0 when no QApplication exists yet.
    l->setPixmap(SymbolIcon::pixmap(name, size, colour, qApp ? qApp->devicePixelRatio() : 1.0));
    l->setFixedSize(size, size);
    l->setAccessibleName(name);
    return l;
}

namespace {

class Badge : public QWidget {
public:
    Badge(QString symbolName, QColor tint, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbolName)), m_tint(tint) {
        // The 18×18 glyph painted at offset 9 leaves 9 px on each side: 9 + 18 + 9 = 36.
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(StyleKit::continuousRoundedRect(QRectF(rect()), 10), Brand::withOpacity(m_tint, 0.12));
        SymbolIcon::paint(p, QRectF(9, 9, 18, 18), m_symbol, m_tint);
    }

private:
    QString m_symbol;
    QColor m_tint;
};

Confirmation& confirmation() {
    // Function-local static, so the hook exists on first use; it starts empty, which sends confirm
    // to the message box.
    static Confirmation c;
    return c;
}

} // namespace

QWidget* iconBadge(const QString& symbolName, const QColor& tint, QWidget* parent) {
    return new Badge(symbolName, tint, parent);
}

QHBoxLayout* sheetBar(QWidget* parent, const QString& closeName, std::function<void()> onClose) {
    // The layout is returned without a parent, so the caller must add it to its own layout; only
    // the close button is parented.
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 10, 16, 6);
    auto* close = new QToolButton(parent);
    close->setObjectName(closeName);
    LookFollow::symbol(close, QStringLiteral("xmark.circle.fill"), 22,
                       [] { return Brand::withOpacity(Brand::ink(), 0.6); });
    close->setIconSize(QSize(22, 22));
    close->setAutoRaise(true);
    // `parent` is the connection's context, so the callback stops firing once the parent is
    // destroyed.
    QObject::connect(close, &QToolButton::clicked, parent, std::move(onClose));
    bar->addWidget(close);
    bar->addStretch(1);
    return bar;
}

QWidget* divider(int leadingInset, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    // The left margin indents the line by `leadingInset` while the holder still spans the full
    // width.
    row->setContentsMargins(leadingInset, 0, 0, 0);
    auto* line = new QFrame(holder);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Brand::withOpacity(Brand::ink(), 0.12));
    line->setPalette(p);
    row->addWidget(line);
    return holder;
}

QColor secondary() {
    return Brand::withOpacity(Brand::ink(), 0.62);
}

QColor tertiary() {
    return Brand::withOpacity(Brand::ink(), 0.42);
}

void copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

bool confirm(QWidget* parent, const QString& question, const QString& action) {
    if (confirmation()) {
        // A set hook fully replaces the dialog, so no message box is shown.
        return confirmation()(parent, question, action);
    }
    QMessageBox box(QMessageBox::Warning, QString(), question, QMessageBox::NoButton, parent);
    QPushButton* destructive = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so Enter, Escape or closing the box all
    // return false; only a click on the destructive button returns true.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == destructive;
}

void setConfirmation(Confirmation c) {
    confirmation() = std::move(c);
}

} // namespace HostingWidgets

// ---- PillButton ----

PillButton::PillButton(const QString& title, const QString& symbolName, bool prominent, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbolName), m_prominent(prominent) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The font is recomputed on every theme change, with this button as context so the connection
    // ends with it.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] {
        setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
        update();
    });
}

// A valid fill takes precedence over both the prominent and the glass look in paintEvent; an
// invalid one returns to them.
void PillButton::setFill(const QColor& fill, const QColor& text) {
    m_fill = fill;
    m_textColour = text;
    update();
}

QSize PillButton::sizeHint() const {
    const QFontMetrics fm(font());
    // With a symbol, the width grows by font height + 6, e.g. 22 px for a 16 px font; with none,
    // only text and padding count.
    const int icon = m_symbol.isEmpty() ? 0 : fm.height() + 6;
    return {fm.horizontalAdvance(text()) + icon + m_padding.left() + m_padding.right(),
            fm.height() + m_padding.top() + m_padding.bottom()};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 px on three sides and 3 px at the bottom, matching the 3 px downward offset of
    // the prominent shadow.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -3);
    const bool enabled = isEnabled();
    QColor textColour;
    if (m_fill.isValid()) {
        p.fillPath(StyleKit::capsule(r), m_fill);
        textColour = m_textColour;
    } else if (m_prominent) {
        StylePainter::paintShadow(p, StyleKit::capsule(r), Brand::withOpacity(Brand::green(), 0.35), 8,
                                  {0, 3});
        p.fillPath(StyleKit::capsule(r), Brand::green());
        textColour = Qt::white;
    } else {
        // When the theme offers no glass surface, no background is painted at all.
        if (const auto glass = StyleKit::pillGlass(true, ThemeManager::shared().theme())) {
            StylePainter::paintSurface(p, r, *glass, this);
        }
        textColour = Brand::ink();
    }
    // Opacity is set after the background is filled, so disabled and pressed states dim only the
    // icon and text; both together give 0.45 × 0.75 ≈ 0.34.
    if (!enabled) {
        p.setOpacity(0.45);
    }
    if (isDown()) {
        p.setOpacity(p.opacity() * 0.75);
    }
    const QFontMetrics fm(font());
    const int iconSide = m_symbol.isEmpty() ? 0 : fm.height() - 2;
    const int gap = m_symbol.isEmpty() ? 0 : 6;
    // Text is elided to the pill width minus 20 px and the icon and gap, e.g. 120 − 20 − 14 − 6 =
    // 80 px.
    const QString shown = fm.elidedText(text(), Qt::ElideRight, int(r.width()) - 20 - iconSide - gap);
    const int contentWidth = iconSide + gap + fm.horizontalAdvance(shown);
    // Icon and text are centred as one block around the pill's centre.
    qreal x = r.center().x() - contentWidth / 2.0;
    if (iconSide > 0) {
        SymbolIcon::paint(p, QRectF(x, r.center().y() - iconSide / 2.0, iconSide, iconSide), m_symbol,
                          textColour);
        x += iconSide + gap;
    }
    p.setPen(textColour);
    p.setFont(font());
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// ---- ToggleSwitch ----

ToggleSwitch::ToggleSwitch(QWidget* parent, bool mini) : QAbstractButton(parent), m_mini(mini) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return m_mini ? QSize(32, 19) : QSize(42, 24);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize s = sizeHint();
    // The track always has the sizeHint size, centred vertically whatever the widget's real
    // height; the 0.5 offset aligns its edge to pixels.
    const QRectF track(0.5, (height() - s.height()) / 2.0 + 0.5, s.width() - 1, s.height() - 1);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    p.fillPath(StyleKit::capsule(track),
               isChecked() ? Brand::green() : Brand::withOpacity(Brand::ink(), 0.18));
    // The knob sits 2 px inside the track, e.g. a 23 px track gives a 19 px knob; the darker
    // ellipse 0.6 px lower acts as its shadow.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// ---- ArtworkView ----

ArtworkView::ArtworkView(int side, qreal cornerRadius, Placeholder placeholder, QWidget* parent)
    : QWidget(parent), m_side(side), m_cornerRadius(cornerRadius), m_placeholder(placeholder) {
    setFixedSize(side, side);
}

void ArtworkView::setAddress(const std::optional<QString>& address) {
    const QString text = address.value_or(QString());
    // The same address returns early, so repeated calls never restart a load.
    if (text == m_address) {
        return;
    }
    m_address = text;
    // The old image is dropped at once, so earlier artwork never shows under a new address,
    // including an empty or invalid one.
    m_image = QImage();
    update();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    // Requested at device pixels, rounded: a 44 px side at ratio 2.0 asks for 88 px.
    const int pixels = int(m_side * devicePixelRatioF() + 0.5);
    QPointer<ArtworkView> self(this);
    const QString requested = text;
    ArtworkLoader::shared().load(text, pixels, this, [self, requested](const QImage& image) {
        // A reply is applied only if the view still exists and its address is still the one
        // requested, so a late reply for an earlier address is discarded.
        if (self && self->m_address == requested) {
            self->m_image = image;
            self->update();
        }
    });
}

void ArtworkView::setLocalFile(const QString& path) {
    // Cleared first, so an empty path or an image larger than 6000 px on either side leaves no
    // local image and the remote one shows again.
    m_local = QImage();
    if (!path.isEmpty()) {
        QImageReader reader(path);
        const QSize size = reader.size();
        if (size.isValid() && size.width() <= 6000 && size.height() <= 6000) {
            // Decoded at twice the side, expanded to cover the square while keeping the aspect
            // ratio.
            reader.setScaledSize(size.scaled(m_side * 2, m_side * 2, Qt::KeepAspectRatioByExpanding));
            m_local = BoundedImageRead::read(reader, 96);
        }
    }
    update();
}

void ArtworkView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    const QPainterPath shape = StyleKit::continuousRoundedRect(r, m_cornerRadius);
    p.setClipPath(shape);
    // A local image takes precedence over the loaded one.
    const QImage& picture = !m_local.isNull() ? m_local : m_image;
    if (!picture.isNull()) {
        // Scaled to fill the square, centred.
        const QSizeF scaled = QSizeF(picture.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height()),
                    picture);
        return;
    }
    // Without any image, a gradient with a waveform glyph is painted; the list placeholder ends in
    // forest with a 36% glyph, the other in leaf with 40%.
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, Brand::green());
    g.setColorAt(1, m_placeholder == Placeholder::list ? Brand::forest() : Brand::leaf());
    p.fillRect(r, g);
    const qreal glyph = m_placeholder == Placeholder::list ? r.width() * 0.36 : r.width() * 0.4;
    SymbolIcon::paint(p, QRectF(r.center().x() - glyph / 2, r.center().y() - glyph / 2, glyph, glyph),
                      QStringLiteral("waveform"), QColor(255, 255, 255, 230));
}

// ---- HeroBackground ----

HeroBackground::HeroBackground(qreal cornerRadius, QColor from, QColor to, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_from(from), m_to(to) {}

void HeroBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // Clipping to the rounded shape keeps the gradient and both glows inside the corners.
    p.setClipPath(StyleKit::continuousRoundedRect(r, m_cornerRadius));
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, m_from);
    g.setColorAt(1, m_to);
    p.fillRect(r, g);
    StylePainter::paintGlow(
        p, StyleKit::Glow{r.center() + QPointF(150, -80), 300, Brand::withOpacity(Brand::leaf(), 0.25), 70});
    StylePainter::paintGlow(
        p, StyleKit::Glow{r.center() + QPointF(-140, 90), 200, QColor(255, 255, 255, 26), 60});
}

// ---- TintedBox ----

TintedBox::TintedBox(QColor fill, qreal cornerRadius, QWidget* parent, QColor stroke, bool dashed)
    : QWidget(parent), m_fill(fill), m_cornerRadius(cornerRadius), m_stroke(stroke), m_dashed(dashed) {}

void TintedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A negative corner radius selects a capsule; the half-pixel inset keeps the 1 px stroke on
    // whole pixels.
    const QPainterPath path =
        m_cornerRadius < 0 ? StyleKit::capsule(r) : StyleKit::continuousRoundedRect(r, m_cornerRadius);
    p.fillPath(path, m_fill);
    // The outline is drawn only for a valid stroke colour, dashed as 5 on, 4 off when asked.
    if (m_stroke.isValid()) {
        QPen pen(m_stroke, 1);
        if (m_dashed) {
            pen.setDashPattern({5, 4});
        }
        p.setPen(pen);
        p.drawPath(path);
    }
}
