/*
 * Builds the onboarding screen: a top bar with a skip button, a stack of pages (the slides, a
 * design page and a consent page), a page indicator and one main button. OnboardingFlow holds all
 * the state. The buttons and check rows only forward to it. Its stateChanged signal, like a theme
 * change, calls refresh, which copies the page, skip visibility, button title and enabled state
 * onto the widgets. Colours are given as functions to LookFollow, so they are read again when the
 * look changes.
 */
#include "guidance/views/OnboardingView.h"

#include "app/Brand.h"
#include "app/BrowserLink.h"
#include "app/Consent.h"
#include "app/ThemeManager.h"
#include "app/views/AppErrorCard.h"
#include "app/views/InAppBrowser.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "app/views/ThemePickerView.h"
#include "guidance/OnboardingFlow.h"
#include "platform/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Style sheets take alpha as a fraction, hence alphaF: 40% opacity gives rgba(r,g,b,0.4).
QString colourCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The look's ink at `opacity`, read again at every change of look.
std::function<QColor()> inkAt(double opacity = 1.0) {
    // The opacity is captured, not a colour, so each call of the returned function yields the ink
    // of the look current at that moment.
    return [opacity] { return Brand::withOpacity(Brand::ink(), opacity); };
}

// The colour function is moved into the sheet producer given to LookFollow, so the text colour is
// rebuilt from it rather than fixed here. Alignment defaults to left; the slides pass centre.
QLabel* textLabel(const QString& text, TextStyle::Style style, std::function<QColor()> colour,
                  std::optional<QFont::Weight> weight = std::nullopt,
                  Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(text);
    label->setFont(TextStyle::font(style, weight));
    LookFollow::styleSheet(label, [colour = std::move(colour)] {
        return QStringLiteral("color: %1; background: transparent; border: none;").arg(colourCss(colour()));
    });
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

// Used for the design and consent pages so their content scrolls when taller than the page.
// widgetResizable makes the content take the viewport width, and with horizontal scrolling off,
// long text wraps instead of widening the page.
QScrollArea* transparentScroll(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() made it fill its background; the sheet's own background shows through instead.
    content->setAutoFillBackground(false);
    return scroll;
}

// The round emblem of a slide.
class Emblem : public QWidget {
public:
    explicit Emblem(QString icon) : m_icon(std::move(icon)) { setFixedSize(168, 168); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs corner to corner, from leaf at 40% to green at 25%, and the circle is
        // inset by 2 on each side.
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, Brand::withOpacity(Brand::leaf(), 0.4));
        fill.setColorAt(1, Brand::withOpacity(Brand::green(), 0.25));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        // The symbol is centred by its device-independent size, so on a 2x screen a 68-unit icon
        // still lands at (168 - 68) / 2 = 50 instead of being offset by its pixel size.
        const QPixmap symbol = Icons::tinted(m_icon, 68, Brand::leafBright(), devicePixelRatioF());
        const QSizeF size = symbol.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
    }

private:
    QString m_icon;
};

// Six capsules; the current page's is wide and green.
class PageIndicator : public QWidget {
public:
    // The flow is read at every paint, so refresh only has to call update. The height is 28 while
    // the capsules are 8 tall and drawn at the top.
    explicit PageIndicator(const OnboardingFlow& flow) : m_flow(flow) { setFixedHeight(28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const int count = OnboardingFlow::pageCount();
        // One current capsule is 22 wide, the others are 8, and neighbours are 8 apart. With 6
        // pages that is 22 + 40 + 40 = 102, so drawing starts at (width - 102) / 2 to centre the
        // row.
        const qreal total = 22 + (count - 1) * 8 + (count - 1) * 8;
        qreal x = (width() - total) / 2;
        for (int i = 0; i < count; ++i) {
            const bool current = i == m_flow.page();
            const qreal w = current ? 22 : 8;
            p.setBrush(current ? Brand::leaf() : Brand::withOpacity(Brand::ink(), 0.25));
            p.drawRoundedRect(QRectF(x, 0, w, 8), 4, 4);
            x += w + 8;
        }
    }

private:
    const OnboardingFlow& m_flow;
};

} // namespace

OnboardingView::OnboardingView(std::function<void()> onFinish, bool startAtConsent, QWidget* parent)
    : OnboardingView(ThemeManager::shared(), std::move(onFinish), startAtConsent, parent) {}

// The flow is created first because the consent page connects its check rows to it and the
// indicator keeps a reference to it.
OnboardingView::OnboardingView(ThemeManager& themeManager, std::function<void()> onFinish,
                               bool startAtConsent, QWidget* parent)
    : BrandBackground(parent) {
    m_flow = new OnboardingFlow(themeManager, startAtConsent, this);
    m_browser = new InAppBrowserPresenter(this);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* columnWidget = new QWidget;
    columnWidget->setMaximumWidth(560);
    outer->addWidget(columnWidget);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* topBar = new QHBoxLayout;
    topBar->setContentsMargins(0, 16, 24, 0);
    topBar->addStretch(1);
    m_skip = new QPushButton(QStringLiteral("スキップ"));
    m_skip->setObjectName(QStringLiteral("skipButton"));
    m_skip->setFlat(true);
    m_skip->setCursor(Qt::PointingHandCursor);
    m_skip->setFont(TextStyle::font(TextStyle::Style::subheadline));
    LookFollow::styleSheet(m_skip, [] {
        return QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }")
            .arg(colourCss(Brand::withOpacity(Brand::ink(), 0.6)));
    });
    topBar->addWidget(m_skip);
    // The top bar has a fixed height of 40, so hiding the skip button does not move the pages
    // below it.
    auto* topBarWidget = new QWidget;
    topBarWidget->setFixedHeight(40);
    topBarWidget->setLayout(topBar);
    column->addWidget(topBarWidget);

    // The stack order must match the flow's page numbers, because refresh sets the index straight
    // from page(). The slides take 0 to slideCount() - 1, then come the design page and then the
    // consent page.
    m_pages = new QStackedWidget;
    for (int i = 0; i < OnboardingFlow::slideCount(); ++i) {
        m_pages->addWidget(makeSlide(i));
    }
    m_pages->addWidget(makeDesignPage(themeManager));
    m_pages->addWidget(makeConsentPage());
    column->addWidget(m_pages, 1);

    m_indicator = new PageIndicator(*m_flow);
    m_indicator->setObjectName(QStringLiteral("pageIndicator"));
    column->addWidget(m_indicator);

    m_main = new QPushButton;
    m_main->setObjectName(QStringLiteral("mainButton"));
    m_main->setCursor(Qt::PointingHandCursor);
    m_main->setFont(TextStyle::font(TextStyle::Style::headline));
    auto* buttonRow = new QVBoxLayout;
    buttonRow->setContentsMargins(32, 0, 32, 36);
    buttonRow->addWidget(m_main);
    column->addLayout(buttonRow);

    // The flow decides what a press or a skip does; the view learns the outcome only through
    // stateChanged.
    connect(m_main, &QPushButton::clicked, m_flow, &OnboardingFlow::pressMainButton);
    connect(m_skip, &QPushButton::clicked, m_flow, &OnboardingFlow::skip);
    connect(m_flow, &OnboardingFlow::stateChanged, this, &OnboardingView::refresh);
    connect(&themeManager, &ThemeManager::themeIDChanged, this, &OnboardingView::refresh);
    // The callback is moved into the lambda; a null callback is tolerated, and finishing then does
    // nothing here.
    connect(m_flow, &OnboardingFlow::finished, this, [onFinish = std::move(onFinish)] {
        if (onFinish) {
            onFinish();
        }
    });
    // Puts the widgets into the flow's initial state before any signal arrives.
    refresh();
}

OnboardingView::~OnboardingView() = default;

QWidget* OnboardingView::makeSlide(int index) {
    // The index comes from the constructor's loop, which is bounded by slideCount().
    const OnboardingSlide& slide = OnboardingFlow::slides().at(index);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(28);
    // Stretches above and below centre the emblem and the texts vertically.
    column->addStretch(1);
    column->addWidget(new Emblem(slide.icon), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(36, 0, 36, 0);
    texts->setSpacing(14);
    texts->addWidget(textLabel(slide.title, TextStyle::Style::title, inkAt(), QFont::Bold, Qt::AlignCenter));
    texts->addWidget(
        textLabel(slide.body, TextStyle::Style::callout, inkAt(0.7), std::nullopt, Qt::AlignCenter));
    column->addLayout(texts);
    column->addStretch(1);
    return page;
}

QWidget* OnboardingView::makeDesignPage(ThemeManager& themeManager) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 8);
    column->setSpacing(18);
    column->addWidget(textLabel(QStringLiteral("お好みのデザイン(任意)"), TextStyle::Style::title, inkAt(),
                                QFont::Bold, Qt::AlignCenter));
    QLabel* note = textLabel(QStringLiteral("このままでも大丈夫。好みの雰囲気があれば選べます。"
                                            "あとから設定でいつでも変更できます。"),
                             TextStyle::Style::callout, inkAt(0.7), std::nullopt, Qt::AlignCenter);
    note->setContentsMargins(24, 0, 24, 0);
    column->addWidget(note);
    // The picker is given the same ThemeManager whose themeIDChanged signal calls refresh.
    auto* picker = new ThemePickerView(&themeManager);
    picker->setContentsMargins(20, 0, 20, 0);
    column->addWidget(picker);
    column->addStretch(1);
    return transparentScroll(content);
}

// A checkable flat button that carries its own layout: a symbol label and a wrapped text label.
// Both labels are transparent for the mouse, so a click anywhere on the row reaches the button and
// toggles it.
QPushButton* OnboardingView::makeCheckRow(const QString& text) {
    auto* row = new QPushButton;
    row->setCheckable(true);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; text-align: left; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* box = new QLabel;
    box->setObjectName(QStringLiteral("checkSymbol"));
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(box, 0, Qt::AlignTop);
    QLabel* label = textLabel(text, TextStyle::Style::subheadline, inkAt());
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    // Draws the symbol from the row's checked state: a green filled checkmark when on, an empty
    // square in faded ink when off. It runs on each toggle and, through LookFollow, on look
    // changes.
    const auto paintBox = [box, row] {
        const bool on = row->isChecked();
        box->setPixmap(Icons::tinted(on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                     22, on ? Brand::green() : Brand::withOpacity(Brand::ink(), 0.4),
                                     row->devicePixelRatioF()));
    };
    LookFollow::follow(box, paintBox);
    connect(row, &QPushButton::toggled, row, paintBox);
    // The row's height follows its wrapped text.
    row->setMinimumHeight(label->sizeHint().height());
    // With the Minimum vertical policy the row may grow above the measured height but never shrink
    // below it. The height is measured once, here.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return row;
}

QWidget* OnboardingView::makeConsentPage() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 4, 28, 10);
    column->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        textLabel(QStringLiteral("ご利用の前に"), TextStyle::Style::title, inkAt(), QFont::Bold));
    header->addWidget(
        textLabel(QStringLiteral("Zephil Studio をはじめる前に、利用規約への同意をお願いします。"),
                  TextStyle::Style::callout, inkAt(0.75)));
    column->addLayout(header);

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("listingCard"));
    // A plain QWidget paints its style-sheet background and border only with WA_StyledBackground
    // set.
    card->setAttribute(Qt::WA_StyledBackground);
    LookFollow::styleSheet(card, [] {
        return QStringLiteral("#listingCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(colourCss(Brand::glassFill()), colourCss(Brand::glassStroke()));
    });
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 14, 14, 14);
    cardColumn->setSpacing(8);
    auto* cardTitleRow = new QHBoxLayout;
    auto* antenna = new QLabel;
    LookFollow::symbol(antenna, QStringLiteral("antenna.radiowaves.left.and.right"), 15,
                       [] { return Brand::leafBright(); });
    antenna->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    cardTitleRow->addWidget(antenna);
    QLabel* cardTitle = textLabel(
        QStringLiteral("番組の掲載について"), TextStyle::Style::subheadline,
        [] { return Brand::leafBright(); }, QFont::Bold);
    cardTitleRow->addWidget(cardTitle, 1);
    cardColumn->addLayout(cardTitleRow);
    QLabel* cardText = textLabel(
        QStringLiteral(
            "ホスティングで公開した番組は、RSS を通じて当社の提携メディア「ラジオ・ヴェルマ / NIMORA WAVE / "
            "SELVANE WAVE」で紹介・掲載・放送されることがあります。掲載は番組ごとにいつでも停止できます。"),
        TextStyle::Style::caption, inkAt(0.72));
    cardColumn->addWidget(cardText);
    column->addWidget(card);

    auto* checks = new QVBoxLayout;
    checks->setSpacing(14);
    m_termsCheck = makeCheckRow(QStringLiteral("利用規約とプライバシーポリシーに同意します(必須)"));
    m_termsCheck->setObjectName(QStringLiteral("termsCheck"));
    m_listingCheck = makeCheckRow(QStringLiteral(
        "(任意)公開した番組を提携メディア(ラジオ・ヴェルマ・NIMORA WAVE・SELVANE WAVE)に掲載してもよい "
        "※オフのままでも全機能そのまま使えます。番組ごとにいつでも変更できます"));
    m_listingCheck->setObjectName(QStringLiteral("listingCheck"));
    checks->addWidget(m_termsCheck);
    checks->addWidget(m_listingCheck);
    column->addLayout(checks);
    // The terms row feeds setAgreedTerms and the listing row feeds setRssConsent. Whether the main
    // button is enabled is read back from the flow in refresh.
    connect(m_termsCheck, &QPushButton::toggled, m_flow, &OnboardingFlow::setAgreedTerms);
    connect(m_listingCheck, &QPushButton::toggled, m_flow, &OnboardingFlow::setRssConsent);

    auto* links = new QHBoxLayout;
    links->setSpacing(18);
    const auto linkButton = [](const QString& text) {
        auto* b = new QPushButton(text);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
        LookFollow::styleSheet(b, [] {
            return QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }")
                .arg(colourCss(Brand::leaf()));
        });
        return b;
    };
    m_termsLink = linkButton(QStringLiteral("利用規約を読む"));
    m_privacyLink = linkButton(QStringLiteral("プライバシーポリシー"));
    links->addWidget(m_termsLink);
    links->addWidget(m_privacyLink);
    links->addStretch(1);
    column->addLayout(links);
    // Each link hands its URL to the in-app browser presenter rather than opening it here.
    connect(m_termsLink, &QPushButton::clicked, this,
            [this] { m_browser->setLink(BrowserLink{Consent::termsURL()}); });
    connect(m_privacyLink, &QPushButton::clicked, this,
            [this] { m_browser->setLink(BrowserLink{Consent::privacyURL()}); });

    column->addWidget(
        textLabel(QStringLiteral("「同意してはじめる」を押すと、利用規約に同意したものとみなされます。"),
                  TextStyle::Style::caption2, inkAt(0.5)));
    column->addStretch(1);
    return transparentScroll(content);
}

void OnboardingView::refresh() {
    m_pages->setCurrentIndex(m_flow->page());
    m_skip->setVisible(m_flow->skipVisible());
    m_main->setText(m_flow->buttonTitle());
    // The disabled capsule uses a 1 border plus padding 14, where the enabled one has no border
    // and padding 15. Both are 15 from edge to text, so the button keeps its size when its state
    // flips.
    const bool enabled = m_flow->buttonEnabled();
    m_main->setEnabled(enabled);
    m_main->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A gradient at half strength still reads as a live button on the light looks: until the required box
    // is ticked the button is a quiet neutral capsule instead, its text faded.
    m_main->setStyleSheet(
        enabled
            ? QStringLiteral("QPushButton { color: %1; border: none; border-radius: 24px; padding: 15px;"
                             " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %2, stop:1 %3); }")
                  .arg(colourCss(Qt::white), colourCss(Brand::green()), colourCss(Brand::forest()))
            : QStringLiteral(
                  "QPushButton { color: %1; border: 1px solid %2; border-radius: 24px; padding: 14px;"
                  " background: %3; }")
                  .arg(colourCss(Brand::withOpacity(Brand::ink(), 0.4)),
                       colourCss(Brand::withOpacity(Brand::ink(), 0.12)),
                       colourCss(Brand::withOpacity(Brand::ink(), 0.05))));
    // Repaints the capsules, which read the new page from the flow.
    m_indicator->update();
}
