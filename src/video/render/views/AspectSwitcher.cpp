/*
 * Builds a row of three painted segments, one per aspect, each of which passes its own aspect to
 * the callback when clicked. The selection shown changes only through setSelected(), which marks
 * the segment whose index equals the aspect's value.
 */
#include "video/render/views/AspectSwitcher.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

class Segment : public QAbstractButton {
public:
    Segment(QString symbol, QString ratio, QWidget* parent)
        : QAbstractButton(parent), m_symbol(std::move(symbol)), m_ratio(std::move(ratio)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(m_ratio);
    }
    void setSelected(bool selected) {
        m_selected = selected;
        // The state is also stored as the dynamic property "selected", so it can be read through
        // property().
        setProperty("selected", selected);
        update();
    }
    // 7 padding, 15 icon, 3 gap, 12 label and 7 padding make 44 points of height.
    QSize sizeHint() const override { return QSize(60, 7 + 15 + 3 + 12 + 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(r, 9, 9);
        QColor content;
        if (m_selected) {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, Brand::leafBright());
            g.setColorAt(1, Brand::leaf());
            p.fillPath(outline, g);
            content = Brand::canvasBottom();
        } else {
            p.fillPath(outline, Brand::withOpacity(Brand::ink(), 0.06));
            p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.12), 1));
            p.drawPath(outline);
            content = Brand::withOpacity(Brand::ink(), 0.7);
        }
        // Centres the 30-point block of icon, gap and label. At the hinted height of 44, the icon
        // starts at 7 and the label at 25.
        const double top = (height() - (15 + 3 + 12)) / 2.0;
        SymbolIcon::paint(p, QRectF(width() / 2.0 - 7.5, top, 15, 15), m_symbol, content);
        QFont f = TextStyle::font(TextStyle::Style::caption2, QFont::Bold);
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(content);
        p.drawText(QRectF(0, top + 18, width(), 12), Qt::AlignCenter, m_ratio);
    }

private:
    QString m_symbol;
    QString m_ratio;
    bool m_selected = false;
};

} // namespace

AspectSwitcher::AspectSwitcher(Aspect selected, std::function<void(Aspect)> onSelect, QWidget* parent)
    : QWidget(parent), m_selected(selected), m_onSelect(std::move(onSelect)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The order must follow the enum values, because setSelected() selects a segment by its index.
    const QList<std::tuple<Aspect, QString, QString>> entries{
        {Aspect::landscape, QStringLiteral("rectangle"), QStringLiteral("16:9")},
        {Aspect::portrait, QStringLiteral("rectangle.portrait"), QStringLiteral("9:16")},
        {Aspect::square, QStringLiteral("square"), QStringLiteral("1:1")}};
    for (const auto& [aspect, symbol, ratio] : entries) {
        auto* segment = new Segment(symbol, ratio, this);
        // The aspect is copied into the lambda, because the structured binding does not outlive
        // the loop.
        connect(segment, &QAbstractButton::clicked, this, [this, a = aspect] {
            if (m_onSelect) {
                m_onSelect(a);
            }
        });
        row->addWidget(segment, 1);
        m_segments.append(segment);
    }
    setSelected(selected);
}

void AspectSwitcher::setSelected(Aspect aspect) {
    m_selected = aspect;
    for (int i = 0; i < m_segments.size(); ++i) {
        // Segment i is drawn selected when int(aspect) equals i, so one segment is selected for
        // each aspect value from 0 to 2.
        static_cast<Segment*>(m_segments[i])->setSelected(i == int(aspect));
    }
}
