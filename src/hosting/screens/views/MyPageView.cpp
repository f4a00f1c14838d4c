/*
 * Shows the account page as a stacked widget: page 0 is a branded background with a scrolling,
 * width-capped column of glass cards, and page 1, when present, is a single pushed screen under a
 * back bar. The card column is thrown away and rebuilt whenever the session token, cloud minutes,
 * theme, server settings or on-device recogniser change, so every card reads its state fresh at
 * build time. The account figures load once, on the first show, and trigger another rebuild that
 * fills the storage card. Navigation cards push screens built by the `MyPageScreens` factories, or
 * a not-built panel when a factory is empty.
 */
#include "hosting/screens/views/MyPageView.h"

#include "app/Brand.h"
#include "app/BrowserLink.h"
#include "app/Consent.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/AppErrorCard.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/InAppBrowser.h"
#include "app/views/NotBuiltPanel.h"
#include "app/views/ThemeSettingsView.h"
#include "app/views/ThemeSwatch.h"
#include "hosting/HostingStore.h"
#include "hosting/screens/AccountFigures.h"
#include "hosting/screens/HostingSessionLink.h"
#include "hosting/screens/HostingText.h"
#include "hosting/screens/views/HostingWidgets.h"
#include "platform/LanguageModel.h"
#include "platform/Preferences.h"
#include "platform/SpeechRecognizerError.h"
#include "platform/SpeechServer.h"
#include "transcription/CloudTranscriber.h"
#include "transcription/CloudUsageStore.h"
#include "transcription/TranscriptionService.h"
#include "transcription/views/ServerSettingsSheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace HostingWidgets;
using TextStyle::Style;

namespace {

// The storage gauge: a track and a bar of at least 8 points.
class StorageBar : public QWidget {
public:
    // The fraction is the used share of the limit; `nearlyFull` switches the bar from the green
    // pair of colours to an orange-to-red pair. The height is fixed at 10 so the capsule ends are
    // half-circles of radius 5.
    StorageBar(double fraction, bool nearlyFull, QWidget* parent)
        : QWidget(parent), m_fraction(fraction), m_nearlyFull(nearlyFull) {
        setFixedHeight(10);
        setObjectName(QStringLiteral("storageBar"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.fillPath(StyleKit::capsule(r), Brand::withOpacity(Brand::green(), 0.12));
        // The bar width is the fraction of the track width with an 8-pixel floor, so a nearly
        // empty store still shows a visible pill. On a 300-pixel track, 0.5 gives 150 and 0.01
        // gives 3, raised to 8.
        const QRectF bar(r.left(), r.top(), std::max(8.0, m_fraction * r.width()), r.height());
        QLinearGradient g(bar.topLeft(), bar.topRight());
        g.setColorAt(0, m_nearlyFull ? QColor(255, 149, 0) : Brand::green());
        g.setColorAt(1, m_nearlyFull ? QColor(255, 59, 48) : Brand::leaf());
        p.fillPath(StyleKit::capsule(bar), g);
    }

private:
    double m_fraction;
    bool m_nearlyFull;
};

// Wraps an existing layout in a glass card of corner radius 22 and names it; the card takes the
// layout over, so callers fill the layout after this returns.
QWidget* glass(QWidget* parent, QLayout* layout, const QString& name) {
    auto* c = new GlassCard(22, parent);
    c->setObjectName(name);
    c->setLayout(layout);
    return c;
}

// One theme as the UI design card shows it: the theme object for the swatch plus a display label
// and a short description.
struct LookRow {
    ThemeID id;
    const AppTheme* theme;
    const char* label;
    const char* description;
};

// Any id without its own case, as well as selvane itself, maps to the selvane row.
LookRow look(ThemeID id) {
    switch (id) {
    case ThemeID::nimora:
        return {id, &AppTheme::nimora(), "NIMORA", "原宿系ポップでかわいい"};
    case ThemeID::velmar:
        return {id, &AppTheme::velmar(), "VELMAR", "硬派でエディトリアルなヴェルマラジオ"};
    case ThemeID::selvane:
    default:
        return {ThemeID::selvane, &AppTheme::selvane(), "SELVANE", "深い森のクールな余白"};
    }
}

} // namespace

// Starts with the default recogniser, so the on-device row reflects this computer until
// `setOnDeviceRecognizer` replaces it.
MyPageView::MyPageView(HostingStore* store, MyPageScreens screens, QWidget* parent)
    : QWidget(parent), m_store(store), m_screens(std::move(screens)),
      m_recognizer(TranscriptionService::defaultRecognizer()) {
    setObjectName(QStringLiteral("myPage"));
    HostingSessionLink::join(m_store); // its sign-out reaches a publish sheet's own store
    setMinimumSize(500, 560);
    // Kept as a member so that `openTerms` and `openPrivacy` share one way of opening a link; by
    // default it hands the address to the in-app browser of the top-level window.
    m_openInBrowser = [this](const QUrl& url) { inAppBrowser(window())->setLink(BrowserLink{url}); };
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    root->addWidget(m_stack);
    auto* background = new BrandBackground(m_stack);
    m_page = background;
    auto* frame = new QVBoxLayout(background);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    // The close button runs `dismiss`, which both emits and closes the dialog when the view sits
    // in one.
    QHBoxLayout* bar = sheetBar(background, QStringLiteral("myPageClose"), [this] { dismiss(); });
    // In the palette's text colour, which is the look's ink and follows it.
    bar->addWidget(label(QStringLiteral("マイページ"), Style::headline, std::nullopt, QColor(), background));
    bar->addStretch(1);
    bar->addSpacing(22);
    frame->addLayout(bar);
    auto* scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the scroll area and its viewport content transparent, so the brand background drawn
    // behind shows through the cards' gaps.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent because `setWidget` below gives ownership to the scroll area.
    auto* content = new QWidget();
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 24);
    auto* columnWidget = new QWidget(content);
    // The column is capped at 560 pixels and given stretch 100 against 1 on each side, so it fills
    // narrow windows and stays centred with even margins in wide ones.
    columnWidget->setMaximumWidth(560);
    m_column = new QVBoxLayout(columnWidget);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(18);
    centre->addStretch(1);
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    scroll->setWidget(content);
    frame->addWidget(scroll, 1);
    m_stack->addWidget(background);

    // Each of these signals rebuilds the whole column rather than patching one card, so a card's
    // content only needs to be right at build time.
    connect(m_store, &HostingStore::sessionTokenChanged, this, &MyPageView::rebuild);
    connect(&CloudUsageStore::shared(), &CloudUsageStore::remainingMinutesChanged, this,
            &MyPageView::rebuild);
    connect(&CloudUsageStore::shared(), &CloudUsageStore::usedMinutesChanged, this, &MyPageView::rebuild);
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, &MyPageView::rebuild);
    // Builds once immediately, before any user info arrives, so the storage card first shows its
    // loading text.
    rebuild();
}

// The dialog deletes itself when closed and is shown without blocking, so the returned pointer is
// only valid until the user closes it.
QDialog* MyPageView::present(QWidget* window, HostingStore* store, MyPageScreens screens) {
    auto* sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("マイページ"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MyPageView(store, std::move(screens), sheet));
    sheet->resize(580, 760);
    sheet->show();
    return sheet;
}

// The signal goes out first so listeners run while the view still exists; the reject only happens
// when the top-level window is a dialog, as `present` creates, and an embedded view only signals.
void MyPageView::dismiss() {
    emit dismissRequested();
    if (auto* dialog = qobject_cast<QDialog*>(window())) {
        dialog->reject();
    }
}

// `m_started` keeps the account load to the first show; later hides and shows reuse the loaded
// figures.
void MyPageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) {
        return;
    }
    m_started = true;
    // The view may be destroyed before the load finishes, so the continuation works through a
    // guarded pointer and does nothing once it is null.
    QPointer<MyPageView> self(this);
    AccountFigures::load(*m_store).then(this, [self](const std::optional<RemoteUserInfo>& info) {
        if (!self) {
            return;
        }
        self->m_userInfo = info;
        self->rebuild();
        // Emitted after the rebuild, so anything listening sees the storage card already showing
        // the loaded figures.
        emit self->userInfoLoaded();
    });
}

// Index 0 is always the main page, so any widget at index 1 is the pushed screen.
QWidget* MyPageView::pushedScreen() const {
    return m_stack->count() > 1 ? m_stack->widget(1) : nullptr;
}

// Pops first, so at most one screen is ever pushed; the new one replaces any earlier one instead
// of stacking on it.
void MyPageView::push(QWidget* screen, const QString& title) {
    pop();
    auto* holder = new QWidget(m_stack);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(10, 8, 10, 8);
    auto* back = new QPushButton(QStringLiteral("‹ マイページ"), holder);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, &MyPageView::pop);
    bar->addWidget(back);
    bar->addStretch(1);
    bar->addWidget(label(title, Style::headline, std::nullopt, QColor(), holder));
    bar->addStretch(1);
    // A gap as wide as the back button balances the bar, so the title sits centred between the two
    // equal stretches.
    bar->addSpacing(back->sizeHint().width());
    column->addLayout(bar);
    // Reparenting ties the screen's lifetime to the holder, so `pop` deleting the holder also
    // deletes the screen.
    screen->setParent(holder);
    column->addWidget(screen, 1);
    m_stack->addWidget(holder);
    m_stack->setCurrentWidget(holder);
}

// Removes every page above the main one, then shows the main page; with nothing pushed it only
// resets the current index.
void MyPageView::pop() {
    while (m_stack->count() > 1) {
        QWidget* w = m_stack->widget(1);
        m_stack->removeWidget(w);
        // Deletion is deferred because `pop` runs from the back button's click, and that button
        // lives inside the holder being removed.
        w->deleteLater();
    }
    m_stack->setCurrentIndex(0);
}

// Empties the column item by item, then appends the cards in a fixed order; signed-in state
// decides whether the live and storage cards appear between capabilities and UI design.
void MyPageView::rebuild() {
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once so the old card vanishes now, while its deletion waits until control
            // returns to the event loop, which matters when a rebuild starts from a signal sent by
            // one of these widgets.
            w->hide();
            w->deleteLater();
        }
        // Spacer items, such as the trailing stretch from the previous build, have no widget and
        // are freed here.
        delete item;
    }
    QWidget* parent = m_column->parentWidget();
    const bool signedIn = m_store->isSignedIn();
    m_column->addWidget(profileHero(parent));
    m_column->addWidget(capabilitiesCard(parent));
    if (signedIn) {
        m_column->addWidget(navigationCard(
            parent, iconBadge(QStringLiteral("dot.radiowaves.left.and.right"), QColor(255, 45, 85)),
            QStringLiteral("生放送(ラジオ・ヴェルマに出演)"),
            QStringLiteral("週 1 回・30 分の枠を予約して生配信"),
            [this] {
                // An empty factory falls back to the not-built panel, so the card always opens
                // something.
                push(m_screens.liveReservations
                         ? m_screens.liveReservations()
                         : new NotBuiltPanel(QStringLiteral("dot.radiowaves.left.and.right"),
                                             QStringLiteral("生放送(準備中)")),
                     QStringLiteral("生放送"));
            },
            QStringLiteral("liveCard")));
        m_column->addWidget(storageCard(parent));
    }
    // The swatch and its subtitle follow the current theme; a theme change rebuilds through the
    // connection in the constructor.
    const LookRow current = look(ThemeManager::shared().themeID());
    auto* swatch = new ThemeSwatch(*current.theme);
    swatch->setFixedSize(ThemeSwatch::swatchWidth, ThemeSwatch::swatchHeight);
    m_column->addWidget(navigationCard(
        parent, swatch, QStringLiteral("UIデザイン"),
        QString::fromUtf8(current.label) + QStringLiteral(" ・ ") + QString::fromUtf8(current.description),
        [this] { push(new ThemeSettingsView, QStringLiteral("UIデザイン")); }, QStringLiteral("themeCard")));
    // The subtitle is computed at build time, which is why saving server settings triggers a
    // rebuild.
    m_column->addWidget(navigationCard(
        parent, iconBadge(QStringLiteral("gearshape"), QColor(142, 142, 147)),
        QStringLiteral("音声認識・言語モデルのサーバー"), serverSummary(), [this] { openServerSettings(); },
        QStringLiteral("serverCard")));
    m_column->addWidget(navigationCard(
        parent, iconBadge(QStringLiteral("bell.badge.fill"), Brand::green()),
        QStringLiteral("編集リマインダー"), QStringLiteral("未編集の収録や配信日の接近を通知でお知らせ"),
        [this] {
            push(m_screens.reminderSettings ? m_screens.reminderSettings()
                                            : new NotBuiltPanel(QStringLiteral("bell.badge.fill"),
                                                                QStringLiteral("編集リマインダー(準備中)")),
                 QStringLiteral("編集リマインダー"));
        },
        QStringLiteral("reminderCard")));
    m_column->addWidget(generalCard(parent));
    // Sits below all the cards, and the stretch added after it keeps the cards pinned to the top
    // when the column is shorter than the view.
    auto* footer = label(QStringLiteral("Zephil Studio ") + HostingText::appVersion(), Style::caption2,
                         std::nullopt, tertiary(), parent);
    footer->setObjectName(QStringLiteral("versionFooter"));
    footer->setAlignment(Qt::AlignHCenter);
    footer->setContentsMargins(0, 4, 0, 0);
    m_column->addWidget(footer);
    m_column->addStretch(1);
}

QWidget* MyPageView::profileHero(QWidget* parent) {
    auto* hero = new HeroBackground(28, Brand::forest(), Brand::green(), parent);
    hero->setObjectName(QStringLiteral("profileHero"));
    auto* column = new QVBoxLayout(hero);
    column->setContentsMargins(0, 28, 0, 28);
    column->setSpacing(14);
    // A negative radius makes a capsule, which on a 78 × 78 box is a circle; the stroke is white
    // at alpha 102 of 255, about 40 %.
    auto* avatar = new TintedBox(Brand::leaf(), -1, hero, QColor(255, 255, 255, 102));
    avatar->setFixedSize(78, 78);
    auto* a = new QHBoxLayout(avatar);
    a->addWidget(symbol(QStringLiteral("person.fill"), 34, Qt::white, avatar), 0, Qt::AlignCenter);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    line->addStretch(1);
    // The seal only appears next to the signed-in text; signed out, the line holds the state label
    // alone.
    if (m_store->isSignedIn()) {
        // A neutral symbol stands in for the identity provider's logo.
        line->addWidget(symbol(QStringLiteral("checkmark.seal"), 18, Qt::white, hero));
    }
    auto* state = label(m_store->isSignedIn() ? QStringLiteral("Apple でサインイン済み")
                                              : QStringLiteral("未サインイン"),
                        Style::headline, std::nullopt, Qt::white, hero);
    state->setObjectName(QStringLiteral("signInState"));
    line->addWidget(state);
    line->addStretch(1);
    column->addLayout(line);
    return hero;
}

// Lists what the app can do now, each row with a check or cross chip; availability comes from the
// recogniser's answer for Japanese and from the sign-in state at build time.
QWidget* MyPageView::capabilitiesCard(QWidget* parent) {
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(0);
    auto* c = glass(parent, column, QStringLiteral("capabilitiesCard"));
    auto* header = label(QStringLiteral("できること"), Style::subheadline, QFont::Bold, Brand::ink(), c);
    header->setContentsMargins(16, 14, 16, 4);
    column->addWidget(header);
    const CloudUsageStore& usage = CloudUsageStore::shared();
    const bool signedIn = m_store->isSignedIn();
    struct Row {
        QString icon, title;
        std::optional<QString> note;
        QString chip;
        bool available = true;
        QString name;
    };
    const QString signInNote = CloudTranscriber::signInPlace + QStringLiteral("でサインインすると使えます。");
    const QString needsSignIn = QStringLiteral("要サインイン");
    // On-device transcription: what the recogniser of this computer hears for a Japanese show.
    Row onDevice{"text.bubble", "オンデバイス文字起こし", std::nullopt, "使えません", false, "onDeviceRow"};
    if (m_recognizer && m_recognizer->canTranscribe(QStringLiteral("ja"))) {
        const QString heard = m_recognizer->heardLanguageOf(QStringLiteral("ja"));
        onDevice.available = true;
        onDevice.note = TranscriptionService::heardLanguageNote(*m_recognizer, QStringLiteral("ja"));
        // When the recogniser hears Japanese as Japanese the chip says it can be used; otherwise
        // it names the language heard plus a suffix meaning "only", falling back to the raw code
        // when the Japanese name is empty, for example "enのみ".
        if (heard == QStringLiteral("ja")) {
            onDevice.chip = QStringLiteral("使える");
        } else {
            const QString name = SpeechLanguage::japaneseName(heard);
            onDevice.chip = (name.isEmpty() ? heard : name) + QStringLiteral("のみ");
        }
    } else {
        onDevice.note = QStringLiteral("音声認識サーバーを設定すると使えます。");
    }
    // Cloud, publishing and live rows depend on sign-in: signed out, each carries the sign-in note
    // and the "sign-in required" chip and is marked unavailable.
    const QList<Row> rows{
        {"waveform", "録音・ブロック編集", std::nullopt, "使える", true, "editingRow"},
        onDevice,
        {"square.and.arrow.up", "書き出し(音声・動画)", std::nullopt, "無制限", true, "exportRow"},
        signedIn ? Row{"cloud", "クラウド文字起こし(高精度・話者分離)",
                       HostingText::cloudNote(usage.usedMinutes(), usage.limitMinutes()),
                       HostingText::cloudChip(usage.remainingMinutes()), true, "cloudRow"}
                 : Row{"cloud", "クラウド文字起こし(高精度・話者分離)", signInNote, needsSignIn, false,
                       "cloudRow"},
        {"antenna.radiowaves.left.and.right", "番組公開(RSS 配信)",
         signedIn ? std::nullopt : std::optional(signInNote),
         signedIn ? QStringLiteral("複数OK") : needsSignIn, signedIn, "publishRow"},
        {"dot.radiowaves.left.and.right", "生放送", signedIn ? std::nullopt : std::optional(signInNote),
         signedIn ? QStringLiteral("使える") : needsSignIn, signedIn, "liveRow"},
    };
    // A divider precedes every row but the first; its inset of 52 equals the 16 left margin, the
    // 24-pixel icon and the 12 spacing, so it starts under the title text.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            column->addWidget(divider(52, c));
        }
        const Row& r = rows[i];
        auto* row = new QWidget(c);
        row->setObjectName(r.name);
        // The availability also travels as a dynamic property on the row, so it can be read or
        // styled without looking at the chip.
        row->setProperty("available", r.available);
        row->setAccessibleName(r.title + QStringLiteral("。") + r.chip);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 10, 16, 10);
        h->setSpacing(12);
        auto* icon = symbol(r.icon, 15, Brand::green(), row);
        icon->setFixedWidth(24);
        h->addWidget(icon);
        auto* t = new QVBoxLayout();
        t->setSpacing(2);
        auto* title = label(r.title, Style::caption, std::nullopt, Brand::ink(), row);
        title->setWordWrap(true);
        t->addWidget(title);
        if (r.note) {
            auto* note = label(*r.note, Style::caption2, std::nullopt, tertiary(), row);
            // The cloud row's note gets its own name so it can be told apart from the other rows'
            // notes.
            note->setObjectName(r.name == QStringLiteral("cloudRow") ? QStringLiteral("cloudNote")
                                                                     : QStringLiteral("capabilityNote"));
            note->setWordWrap(true);
            t->addWidget(note);
        }
        h->addLayout(t, 1);
        // Available now: green with a check; not now: the ink's grey with a cross.
        const QColor chipColour = r.available ? Brand::green() : Brand::withOpacity(Brand::ink(), 0.72);
        auto* chip = new TintedBox(r.available ? Brand::withOpacity(Brand::green(), 0.14)
                                               : Brand::withOpacity(Brand::ink(), 0.08),
                                   -1, row);
        auto* ch = new QHBoxLayout(chip);
        ch->setContentsMargins(9, 4, 9, 4);
        ch->setSpacing(3);
        ch->addWidget(symbol(r.available ? QStringLiteral("checkmark") : QStringLiteral("xmark"), 10,
                             chipColour, chip));
        auto* chipText = label(r.chip, Style::caption2, QFont::Bold, chipColour, chip);
        chipText->setObjectName(QStringLiteral("chipText"));
        ch->addWidget(chipText);
        // A fixed size keeps the chip at its text width instead of sharing the row's spare room
        // with the title.
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        h->addWidget(chip);
        column->addWidget(row);
    }
    return c;
}

// Shows used against limit once user info has loaded and a loading text before; the percent label
// and the bar appear only when `storagePercent` yields a value.
QWidget* MyPageView::storageCard(QWidget* parent) {
    auto* column = new QVBoxLayout();
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* c = glass(parent, column, QStringLiteral("storageCard"));
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    row->addWidget(iconBadge(QStringLiteral("internaldrive.fill"), QColor(48, 176, 199), c));
    auto* t = new QVBoxLayout();
    t->setSpacing(2);
    t->addWidget(label(QStringLiteral("ホスティングのストレージ"), Style::subheadline, QFont::DemiBold,
                       Brand::ink(), c));
    QLabel* figures;
    if (m_userInfo) {
        figures = label(HostingText::byteCount(m_userInfo->storageUsed) + QStringLiteral(" / ") +
                            HostingText::byteCount(m_userInfo->storageLimit),
                        Style::caption, std::nullopt, secondary(), c);
    } else {
        figures = label(QStringLiteral("読み込み中…"), Style::caption, std::nullopt, tertiary(), c);
    }
    figures->setObjectName(QStringLiteral("storageFigures"));
    t->addWidget(figures);
    row->addLayout(t, 1);
    // Without user info this is empty, so both the percent label and the bar below are left out.
    const auto percent = m_userInfo
                             ? HostingText::storagePercent(m_userInfo->storageUsed, m_userInfo->storageLimit)
                             : std::optional<int>();
    if (percent) {
        auto* p = label(QString::number(*percent) + QStringLiteral("%"), Style::title3, QFont::Bold,
                        Brand::green(), c);
        p->setObjectName(QStringLiteral("storagePercent"));
        row->addWidget(p);
    }
    column->addLayout(row);
    if (percent) {
        column->addWidget(new StorageBar(
            HostingText::storageFraction(m_userInfo->storageUsed, m_userInfo->storageLimit),
            HostingText::storageNearlyFull(m_userInfo->storageUsed, m_userInfo->storageLimit), c));
    }
    return c;
}

// The whole card is one flat, borderless button, so a click anywhere on it runs `open`; the
// leading widget is moved into the button.
QWidget* MyPageView::navigationCard(QWidget* parent, QWidget* leading, const QString& title,
                                    const QString& subtitle, std::function<void()> open,
                                    const QString& name) {
    auto* c = new GlassCard(22, parent);
    c->setObjectName(name);
    auto* outer = new QVBoxLayout(c);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(c);
    button->setObjectName(name + QStringLiteral("Link"));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    leading->setParent(button);
    row->addWidget(leading);
    auto* t = new QVBoxLayout();
    t->setSpacing(2);
    t->addWidget(label(title, Style::subheadline, QFont::DemiBold, Brand::ink(), button));
    auto* sub = label(subtitle, Style::caption, std::nullopt, secondary(), button);
    sub->setObjectName(QStringLiteral("subtitle"));
    t->addWidget(sub);
    row->addLayout(t, 1);
    row->addWidget(symbol(QStringLiteral("chevron.right"), 12, tertiary(), button));
    // At least 68 pixels, and tall enough for the leading widget plus the 16-pixel top and bottom
    // margins; a 60-pixel swatch gives 60 + 32 = 92.
    button->setMinimumHeight(
        std::max({68, leading->sizeHint().height() + 32, leading->minimumHeight() + 32}));
    // With this view as the context, the connection is dropped once the view is destroyed, so
    // `open` never runs on a deleted view.
    connect(button, &QPushButton::clicked, this, std::move(open));
    outer->addWidget(button);
    return c;
}

// Terms and privacy always appear; the sign-out row is added only while signed in and is drawn in
// the danger colour.
QWidget* MyPageView::generalCard(QWidget* parent) {
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* c = glass(parent, column, QStringLiteral("generalCard"));
    auto row = [this, c](const QString& icon, const QColor& tint, const QString& title,
                         const QColor& titleColour, std::function<void()> action, const QString& name) {
        auto* button = new QPushButton(c);
        button->setObjectName(name);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        button->setMinimumHeight(68);
        auto* h = new QHBoxLayout(button);
        h->setContentsMargins(16, 16, 16, 16);
        h->setSpacing(14);
        h->addWidget(iconBadge(icon, tint, button));
        h->addWidget(label(title, Style::subheadline, QFont::Medium, titleColour, button), 1);
        h->addWidget(symbol(QStringLiteral("chevron.right"), 12, tertiary(), button));
        connect(button, &QPushButton::clicked, this, std::move(action));
        return button;
    };
    const QColor indigo(88, 86, 214);
    column->addWidget(row(
        QStringLiteral("doc.text.fill"), indigo, QStringLiteral("利用規約"), Brand::forest(),
        [this] { openTerms(); }, QStringLiteral("termsRow")));
    // An inset of 66 is the 16 margin, the 36-pixel badge and the 14 spacing, so the divider
    // starts under the row title.
    column->addWidget(divider(66, c));
    column->addWidget(row(
        QStringLiteral("hand.raised.fill"), indigo, QStringLiteral("プライバシーポリシー"), Brand::forest(),
        [this] { openPrivacy(); }, QStringLiteral("privacyRow")));
    if (m_store->isSignedIn()) {
        column->addWidget(divider(66, c));
        column->addWidget(row(
            QStringLiteral("rectangle.portrait.and.arrow.right"), Brand::danger(),
            QStringLiteral("サインアウト"), Brand::danger(), [this] { signOut(); },
            QStringLiteral("signOutRow")));
    }
    return c;
}

// Reads both server addresses from preferences; a missing or whitespace-only value shows as the
// "not set" text, otherwise the trimmed address is shown.
QString MyPageView::serverSummary() {
    auto state = [](const QString& key) {
        const QString address = Preferences::shared().stringValue(key).value_or(QString()).trimmed();
        return address.isEmpty() ? QStringLiteral("未設定") : address;
    };
    return QStringLiteral("音声認識: ") + state(SpeechBackends::serverURLKey) +
           QStringLiteral(" ・ 言語モデル: ") + state(LanguageModels::serverURLKey);
}

// The sheet is returned so callers can work with it; a save rebuilds the column, which refreshes
// the server summary and, through the recogniser, the on-device row.
ServerSettingsSheet* MyPageView::openServerSettings() {
    ServerSettingsSheet* sheet = ServerSettingsSheet::present(window());
    // What is available follows the new servers.
    connect(sheet, &ServerSettingsSheet::saved, this, [this] { rebuild(); });
    return sheet;
}

// Replaces the recogniser and rebuilds; a null pointer makes the on-device row unavailable,
// because it is checked before use.
void MyPageView::setOnDeviceRecognizer(std::shared_ptr<FileRecognizer> recognizer) {
    m_recognizer = std::move(recognizer);
    rebuild();
}

void MyPageView::openTerms() {
    m_openInBrowser(Consent::termsURL());
}

void MyPageView::openPrivacy() {
    m_openInBrowser(Consent::privacyURL());
}

// Signs out, then closes the page, so the signed-out column built by any rebuild is not left on
// screen.
void MyPageView::signOut() {
    m_store->signOut();
    dismiss();
}
