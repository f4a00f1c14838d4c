/*
 * Builds the hosting panel and its show cards from a HostingStore. The constructor lays out
 * sign-in, published, show-list and optional episode sections in one scrolling column, then wires
 * store signals. From those signals, refresh decides which section is visible, rebuildList
 * recreates the cards, updateButtons enables controls and rebuildError shows the store's last
 * failure. The form flags m_isCreatingShow, m_isImportingShow and m_isJoiningShow, together with
 * m_selectedShow, are the panel's own state. User actions call the store, and their results come
 * back through the store's signals or a guarded continuation that resets those flags.
 */
#include "hosting/screens/views/HostingPanel.h"

#include "app/AppError.h"
#include "app/Brand.h"
#include "app/Consent.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/AppErrorCard.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/StylePainter.h"
#include "app/views/ZSSkeleton.h"
#include "hosting/HostingStore.h"
#include "hosting/screens/HostingSessionLink.h"
#include "hosting/screens/HostingText.h"
#include "hosting/screens/OptInQueue.h"
#include "hosting/screens/ShowCreation.h"
#include "hosting/screens/views/HostingWidgets.h"
#include "hosting/screens/views/ShowDashboardView.h"
#include "hosting/screens/views/WebIdentityTokenProvider.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace HostingWidgets;
using TextStyle::Style;

namespace {

// Every text field of the panel comes from here, so they all share the body font and have no clear
// button.
QLineEdit* field(const QString& placeholder, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(placeholder);
    e->setFont(TextStyle::font(Style::body));
    e->setClearButtonEnabled(false);
    return e;
}

// %1 is the brand green; %2 and %3 are the ink colour at 12 and 40 percent opacity, for a disabled
// button's background and text.
QString prominentStyle() {
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border-radius: 7px; padding: 5px 14px; "
               "font-weight: 600; } QPushButton:disabled { background: %2; color: %3; }")
        .arg(Brand::green().name(), Brand::withOpacity(Brand::ink(), 0.12).name(QColor::HexArgb),
             Brand::withOpacity(Brand::ink(), 0.4).name(QColor::HexArgb));
}

QPushButton* prominentButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    // With neither default nor auto-default set, a dialog's Return key does not press this button.
    b->setDefault(false);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(prominentStyle());
    return b;
}

QPushButton* borderlessButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 5px 8px; }")
                         .arg(Brand::green().name()));
    return b;
}

QLabel* wrapped(QLabel* l) {
    l->setWordWrap(true);
    return l;
}

} // namespace

// ---- ShowCard ---------------------------------------------------------------------------------------------

ShowCard::ShowCard(const RemoteShowSummary& show, HostingStore* store, std::optional<bool> selected,
                   QWidget* parent)
    : QWidget(parent), m_show(show) {
    // The object names set throughout the panel give each widget a fixed name that findChild can
    // look up.
    setObjectName(QStringLiteral("showCard"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("番組ダッシュボード(エピソード・チーム・番組情報)"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    // selected is empty outside publishing, so no marker is drawn; when set, it picks a filled or
    // an empty circle for the chosen target.
    if (selected) {
        row->addWidget(
            symbol(*selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"), 22,
                   Brand::green(), this));
    }
    auto* art = new ArtworkView(64, 14, ArtworkView::Placeholder::list, this);
    art->setAddress(show.artworkURL);
    row->addWidget(art);

    auto* column = new QVBoxLayout();
    column->setSpacing(5);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* title = label(show.title, Style::headline, std::nullopt, Brand::ink(), this);
    title->setObjectName(QStringLiteral("showTitle"));
    titleRow->addWidget(title);
    // A badge marks shows for which isOwn() is false.
    if (!show.isOwn()) {
        auto* badge = new TintedBox(QColor(0, 122, 255, 38), -1, this);
        auto* badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(7, 2, 7, 2);
        badgeRow->addWidget(
            label(QStringLiteral("メンバー"), Style::caption2, QFont::DemiBold, Brand::ink(), badge));
        badge->setObjectName(QStringLiteral("memberBadge"));
        titleRow->addWidget(badge);
    }
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    column->addWidget(label(QString::number(show.episodeCount) + QStringLiteral(" エピソード"),
                            Style::caption, std::nullopt, secondary(), this));
    auto* copy = new QToolButton(this);
    copy->setText(QStringLiteral("RSS をコピー"));
    copy->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 14, Brand::green())));
    copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copy->setAutoRaise(true);
    copy->setFont(TextStyle::font(Style::caption));
    copy->setStyleSheet(
        QStringLiteral("QToolButton { border: none; color: %1; padding: 0; }").arg(Brand::green().name()));
    copy->setCursor(Qt::PointingHandCursor);
    // The feed address is copied into the capture and handed to copyText on each click.
    const QString feed = show.feedURL;
    connect(copy, &QToolButton::clicked, this, [feed] { copyText(feed); });
    m_copy = copy;
    column->addWidget(copy, 0, Qt::AlignLeft);
    // Only own shows get the opt-in switch.
    if (show.isOwn()) {
        auto* optRow = new QHBoxLayout();
        optRow->setSpacing(8);
        auto* toggle = new ToggleSwitch(this, true);
        // The switch starts from the queue's view, so a card rebuilt while a change is still being
        // sent shows that change rather than the store's older value.
        OptInQueue* queue = OptInQueue::of(store);
        toggle->setChecked(queue->displayedValue(show));
        toggle->setAccessibleName(QStringLiteral("提携メディアに掲載"));
        // A click only queues the choice; OptInQueue::changed makes the panel rebuild its list, so
        // the cards are recreated from displayedValue.
        connect(toggle, &ToggleSwitch::clicked, this, [queue, show](bool on) { queue->request(show, on); });
        m_switch = toggle;
        optRow->addWidget(toggle, 0, Qt::AlignTop);
        optRow->addWidget(
            wrapped(label(QStringLiteral("提携メディアに掲載(ラジオ・ヴェルマ / NIMORA WAVE / SELVANE WAVE)"),
                          Style::caption, std::nullopt, Brand::ink(), this)),
            1);
        column->addLayout(optRow);
    }
    row->addLayout(column, 1);
    row->addWidget(symbol(QStringLiteral("chevron.right.circle"), 24, Brand::green(), this));
}

void ShowCard::mouseReleaseEvent(QMouseEvent* event) {
    // Emits only for a left-button release inside the card, so pressing and then dragging out
    // cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped(m_show);
    }
}

void ShowCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SurfaceStyle s = StyleKit::glassCard(22, ThemeManager::shared().theme());
    // The glass card style is painted without its shadow.
    s.shadowColour = Qt::transparent;
    StylePainter::paintSurface(p, QRectF(rect()), s, this);
}

// ---- HostingPanel -----------------------------------------------------------------------------------------

HostingPanel::HostingPanel(std::optional<PendingEpisode> pending, bool embedded, HostingStore* store,
                           QWidget* parent)
    : QWidget(parent), m_pending(std::move(pending)), m_embedded(embedded), m_store(store) {
    setObjectName(QStringLiteral("hostingPanel"));
    // Without a store from the caller, the panel makes its own, parented to itself. It installs
    // Consent::rssListingConsent as that store's listing consent provider.
    if (!m_store) {
        m_store = new HostingStore(this);
        m_store->setListingConsentProvider([] { return Consent::rssListingConsent(); });
    }
    HostingSessionLink::join(m_store);
    // Addresses are opened through m_openURL, which the directory buttons of the published section
    // call.
    m_openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // An embedded panel leaves the header, the divider and the minimum width to its host.
    if (!m_embedded) {
        root->addWidget(buildHeader());
        root->addWidget(divider(0, this));
        setMinimumWidth(460);
    }
    setMinimumHeight(480);

    // All sections sit in one vertically scrolling column, and horizontal scrolling is off, so
    // content is laid out to the panel's width.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The transparent scroll area and viewport let the panel's own background show through.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(18);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    // The sign-in and show sections are created before any refresh, because refresh and
    // updateButtons read their widgets unconditionally.
    m_signIn = buildSignIn();
    m_showSection = buildShowSection();
    m_column->addWidget(m_signIn);
    m_column->addWidget(m_showSection);
    // The episode section exists only when an export is waiting to be published; otherwise
    // m_episodeSection stays null and the methods check it.
    if (m_pending) {
        m_episodeSection = buildEpisodeSection();
        m_column->addWidget(m_episodeSection);
    }
    // The trailing stretch stays last; rebuildError inserts the error card just before it.
    m_column->addStretch(1);

    // Session, feed and list changes redo the whole visibility pass, while busy, status and
    // progress changes touch only the controls.
    connect(m_store, &HostingStore::sessionTokenChanged, this, &HostingPanel::refresh);
    connect(m_store, &HostingStore::publishedFeedURLChanged, this, &HostingPanel::refresh);
    connect(m_store, &HostingStore::showsChanged, this, &HostingPanel::refresh);
    connect(m_store, &HostingStore::isLoadingShowsChanged, this, &HostingPanel::refresh);
    connect(m_store, &HostingStore::isBusyChanged, this, &HostingPanel::updateButtons);
    connect(m_store, &HostingStore::statusTextChanged, this, &HostingPanel::updateButtons);
    connect(m_store, &HostingStore::uploadProgressChanged, this, &HostingPanel::updateButtons);
    connect(m_store, &HostingStore::lastErrorChanged, this, &HostingPanel::rebuildError);
    // A queued or finished opt-in change rebuilds the cards, so their switches follow
    // displayedValue.
    connect(OptInQueue::of(m_store), &OptInQueue::changed, this, &HostingPanel::rebuildList);
    // Builds the initial state once; later updates arrive through the signals above.
    refresh();
    rebuildError();
}

HostingPanel::~HostingPanel() = default;

// The sheet is window-modal to window and deletes itself when closed. The panel inside makes its
// own store and shows its header, because it is not embedded.
QDialog* HostingPanel::presentSheet(QWidget* window, const std::optional<PendingEpisode>& pending) {
    auto* sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(pending ? QStringLiteral("エピソードを公開") : QStringLiteral("ホスティング"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new HostingPanel(pending, false, nullptr, sheet);
    layout->addWidget(panel);
    sheet->resize(560, 680);
    sheet->show();
    return sheet;
}

void HostingPanel::setIdentityTokenProvider(IdentityTokenProvider* provider) {
    m_identity = provider;
}

// Empty when there is no episode section, since m_title is created only with it.
QString HostingPanel::episodeTitle() const {
    return m_title ? m_title->text() : QString();
}

// Cards replaced by rebuildList stay children of the section until their deferred deletion, so
// those marked stale are skipped.
QList<ShowCard*> HostingPanel::showCards() const {
    QList<ShowCard*> cards;
    for (ShowCard* card : m_showSection->findChildren<ShowCard*>()) {
        if (!card->property("stale").toBool()) {
            cards.append(card);
        }
    }
    return cards;
}

// Delegates to HostingText::formatDuration; the episode section's length label uses it.
QString HostingPanel::formatDuration(double seconds) {
    return HostingText::formatDuration(seconds);
}

QWidget* HostingPanel::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(symbol(QStringLiteral("antenna.radiowaves.left.and.right"), 20, Brand::green(), header));
    row->addWidget(label(m_pending ? QStringLiteral("エピソードを公開") : QStringLiteral("番組管理"),
                         Style::headline, std::nullopt, Brand::ink(), header));
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("閉じる"), header);
    close->setAutoDefault(false);
    // The header's close button goes through dismiss, like the finish button of the published
    // section.
    connect(close, &QPushButton::clicked, this, &HostingPanel::dismiss);
    row->addWidget(close);
    return header;
}

QWidget* HostingPanel::buildSignIn() {
    auto* holder = new QWidget(this);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 24, 0, 0);
    auto* card = new GlassCard(28, holder);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(symbol(QStringLiteral("antenna.radiowaves.left.and.right"), 40, Brand::green(), card),
                      0, Qt::AlignHCenter);
    auto* title = label(QStringLiteral("番組を世界に届ける"), Style::title2, QFont::Bold, Brand::ink(), card);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* text =
        wrapped(label(QStringLiteral("Zephil Studio に公開すると、Spotify や Apple Podcasts "
                                     "で聴けるようになります。配信に必要な仕組み(RSS)"
                                     "はこちらで用意するので、面倒な設定は要りません。\n"
                                     "希望すれば提携メディア「ラジオ・ヴェルマ / NIMORA WAVE / SELVANE "
                                     "WAVE」でも紹介されます(任意・番組ごとに切替)。"),
                      Style::callout, std::nullopt, Brand::withOpacity(Brand::ink(), 0.65), card));
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    // The identity button: a neutral key symbol stands in for the vendor's logo.
    m_signInButton = new QPushButton(QStringLiteral("  Apple でサインイン"), card);
    m_signInButton->setObjectName(QStringLiteral("signInButton"));
    m_signInButton->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("person.badge.key"), 18, Qt::white)));
    m_signInButton->setFixedSize(230, 44);
    m_signInButton->setCursor(Qt::PointingHandCursor);
    m_signInButton->setAutoDefault(false);
    m_signInButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #111; color: white; border-radius: 8px; "
                       "font-size: 15px; font-weight: 600; } QPushButton:disabled { background: #777; }"));
    // updateButtons enables and disables this button with the store's busy flag.
    connect(m_signInButton, &QPushButton::clicked, this, &HostingPanel::signIn);
    column->addWidget(m_signInButton, 0, Qt::AlignHCenter);
    auto* note = label(QStringLiteral("録音・編集・書き出しはサインインなしでこれまで通り使えます。"),
                       Style::caption, std::nullopt, tertiary(), card);
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addSpacing(8);
    return holder;
}

// Reparents the form into a card under m_showSection, so m_showSection must already be set when
// this is called.
QWidget* HostingPanel::formCard(QWidget* content) {
    auto* card = new GlassCard(18, m_showSection);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    content->setParent(card);
    layout->addWidget(content);
    return card;
}

QWidget* HostingPanel::buildShowSection() {
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        label(QStringLiteral("番組"), Style::subheadline, QFont::DemiBold, Brand::ink(), section));
    auto* list = new QWidget(section);
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    column->addWidget(list);

    // Set here, before the formCard calls below, because formCard parents each card to
    // m_showSection; the constructor assigns the same widget again from the return value.
    m_showSection = section;
    m_entryButtons = new QWidget(section);
    auto* buttons = new QHBoxLayout(m_entryButtons);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(10);
    auto* create = new PillButton(QStringLiteral("新しい番組"), QStringLiteral("plus"), true, m_entryButtons);
    auto* import = new PillButton(QStringLiteral("既存番組を移行"),
                                  QStringLiteral("square.and.arrow.down.on.square"), false, m_entryButtons);
    auto* join = new PillButton(QStringLiteral("招待コードで参加"), QStringLiteral("person.badge.key"), false,
                                m_entryButtons);
    create->setObjectName(QStringLiteral("newShowButton"));
    import->setObjectName(QStringLiteral("importShowButton"));
    join->setObjectName(QStringLiteral("joinShowButton"));
    // Each entry button only sets its flag; refresh then shows the matching form and hides the
    // entry buttons.
    connect(create, &QAbstractButton::clicked, this, [this] {
        m_isCreatingShow = true;
        refresh();
    });
    connect(import, &QAbstractButton::clicked, this, [this] {
        m_isImportingShow = true;
        refresh();
    });
    connect(join, &QAbstractButton::clicked, this, [this] {
        m_isJoiningShow = true;
        refresh();
    });
    buttons->addWidget(create);
    buttons->addWidget(import);
    buttons->addWidget(join);
    buttons->addStretch(1);
    column->addWidget(m_entryButtons);

    m_createCard = formCard(buildCreateForm());
    m_importCard = formCard(buildImportForm());
    m_joinCard = formCard(buildJoinForm());
    column->addWidget(m_createCard);
    column->addWidget(m_importCard);
    column->addWidget(m_joinCard);
    return section;
}

QWidget* HostingPanel::buildCreateForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The slug field's text is normalised with HostingText::normalizedSlug before it is checked or
    // sent.
    m_newTitle = field(QStringLiteral("番組名"), form);
    m_newSlug = field(QStringLiteral("フィード ID(半角英数とハイフン、例: radio-velmar-talk)"), form);
    m_newTitle->setObjectName(QStringLiteral("newTitle"));
    m_newSlug->setObjectName(QStringLiteral("newSlug"));
    column->addWidget(m_newTitle);
    column->addWidget(m_newSlug);
    m_slugHint = wrapped(label(
        QStringLiteral(
            "フィード ID は半角の英小文字・数字・ハイフンで3文字以上にしてください(先頭と末尾は英数字)。"),
        Style::caption, QFont::Medium, Brand::danger(), form));
    m_slugHint->setObjectName(QStringLiteral("slugHint"));
    column->addWidget(m_slugHint);
    auto* warnRow = new QHBoxLayout();
    warnRow->setSpacing(6);
    warnRow->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 14, Brand::warn(), form), 0,
                       Qt::AlignTop);
    warnRow->addWidget(
        wrapped(label(HostingText::slugWarning(), Style::caption, QFont::Medium, Brand::warn(), form)), 1);
    column->addLayout(warnRow);
    m_newDescription = field(QStringLiteral("番組の説明"), form);
    m_newAuthor = field(QStringLiteral("配信者名"), form);
    m_newDescription->setObjectName(QStringLiteral("newDescription"));
    m_newAuthor->setObjectName(QStringLiteral("newAuthor"));
    column->addWidget(m_newDescription);
    column->addWidget(m_newAuthor);
    auto* row = new QHBoxLayout();
    m_createButton = prominentButton(QStringLiteral("作成"), form);
    m_createButton->setObjectName(QStringLiteral("createButton"));
    auto* cancel = borderlessButton(QStringLiteral("キャンセル"), form);
    cancel->setObjectName(QStringLiteral("createCancel"));
    row->addWidget(m_createButton);
    row->addWidget(cancel);
    row->addStretch(1);
    column->addLayout(row);
    connect(m_createButton, &QPushButton::clicked, this, &HostingPanel::createShow);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_isCreatingShow = false;
        refresh();
    });
    // Title and slug edits re-check whether the create button may be enabled.
    for (QLineEdit* e : {m_newTitle, m_newSlug}) {
        connect(e, &QLineEdit::textChanged, this, &HostingPanel::updateButtons);
    }
    return form;
}

QWidget* HostingPanel::buildImportForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        label(QStringLiteral("既存番組の移行"), Style::callout, QFont::DemiBold, Brand::ink(), form));
    column->addWidget(wrapped(
        label(QStringLiteral(
                  "現在のホスティング(Spotify for Creators など)の RSS URL "
                  "を入力すると、番組情報と過去エピソードを取り込みます。過去回の音源は元の場所を参照するため"
                  "、そのまま聴けます。"
                  "移行後は各プラットフォームのフィード URL を Zephil Studio のものに変更してください。"),
              Style::caption, std::nullopt, secondary(), form)));
    m_importURL = field(QStringLiteral("RSS フィード URL(https://…)"), form);
    m_importSlug = field(QStringLiteral("新しいフィード ID(半角英数とハイフン)"), form);
    m_importURL->setObjectName(QStringLiteral("importURL"));
    m_importSlug->setObjectName(QStringLiteral("importSlug"));
    column->addWidget(m_importURL);
    column->addWidget(m_importSlug);
    // Starts empty; updateButtons fills it with one line per invalid field.
    m_importHint = wrapped(label(QString(), Style::caption, QFont::Medium, Brand::danger(), form));
    m_importHint->setObjectName(QStringLiteral("importHint"));
    column->addWidget(m_importHint);
    auto* row = new QHBoxLayout();
    m_importButton = prominentButton(QStringLiteral("移行する"), form);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    row->addWidget(m_importButton);
    // A spinner with the store's status text, shown next to the import button; updateButtons
    // decides its visibility.
    m_importProgress = new QWidget(form);
    auto* progressRow = new QHBoxLayout(m_importProgress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_importProgress);
    // A 0–0 range makes QProgressBar show a busy indicator instead of a value.
    spinner->setRange(0, 0);
    spinner->setFixedSize(60, 6);
    spinner->setTextVisible(false);
    progressRow->addWidget(spinner);
    m_importStatus = label(QString(), Style::caption, std::nullopt, secondary(), m_importProgress);
    progressRow->addWidget(m_importStatus);
    row->addWidget(m_importProgress);
    auto* cancel = borderlessButton(QStringLiteral("キャンセル"), form);
    cancel->setObjectName(QStringLiteral("importCancel"));
    row->addWidget(cancel);
    row->addStretch(1);
    column->addLayout(row);
    connect(m_importButton, &QPushButton::clicked, this, &HostingPanel::importShow);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_isImportingShow = false;
        refresh();
    });
    for (QLineEdit* e : {m_importURL, m_importSlug}) {
        connect(e, &QLineEdit::textChanged, this, &HostingPanel::updateButtons);
    }
    return form;
}

QWidget* HostingPanel::buildJoinForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        label(QStringLiteral("チームに参加"), Style::callout, QFont::DemiBold, Brand::ink(), form));
    column->addWidget(wrapped(label(
        QStringLiteral("番組のオーナーから受け取った8文字の招待コードを入力すると、その番組のメンバーとして"
                       "エピソードを公開できるようになります。"),
        Style::caption, std::nullopt, secondary(), form)));
    auto* row = new QHBoxLayout();
    // Every edit is checked with HostingText::isInviteCode, which decides whether the join button
    // is enabled.
    m_joinCode = field(QStringLiteral("招待コード(例: ABCD2345)"), form);
    m_joinCode->setObjectName(QStringLiteral("joinCode"));
    m_joinCode->setMaximumWidth(220);
    m_joinButton = prominentButton(QStringLiteral("参加"), form);
    m_joinButton->setObjectName(QStringLiteral("joinButton"));
    auto* cancel = borderlessButton(QStringLiteral("キャンセル"), form);
    cancel->setObjectName(QStringLiteral("joinCancel"));
    row->addWidget(m_joinCode);
    row->addWidget(m_joinButton);
    row->addWidget(cancel);
    row->addStretch(1);
    column->addLayout(row);
    connect(m_joinButton, &QPushButton::clicked, this, &HostingPanel::joinShow);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_isJoiningShow = false;
        refresh();
    });
    connect(m_joinCode, &QLineEdit::textChanged, this, &HostingPanel::updateButtons);
    return form;
}

QWidget* HostingPanel::buildEpisodeSection() {
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(divider(0, section));
    column->addWidget(
        label(QStringLiteral("エピソード"), Style::subheadline, QFont::DemiBold, Brand::ink(), section));
    // m_title exists only with the episode section; showEvent fills it with the suggested title
    // after the list refresh.
    m_title = field(QStringLiteral("エピソードタイトル"), section);
    m_title->setObjectName(QStringLiteral("episodeTitle"));
    connect(m_title, &QLineEdit::textChanged, this, &HostingPanel::updateButtons);
    column->addWidget(m_title);
    auto* summary = new QHBoxLayout();
    summary->setSpacing(12);
    auto* lengthRow = new QHBoxLayout();
    lengthRow->setSpacing(4);
    lengthRow->addWidget(symbol(QStringLiteral("clock"), 12, secondary(), section));
    // Reads m_pending without a check, since this section is built only when the constructor has a
    // pending episode.
    auto* length =
        label(formatDuration(m_pending->durationSec), Style::caption, std::nullopt, secondary(), section);
    length->setObjectName(QStringLiteral("episodeLength"));
    lengthRow->addWidget(length);
    summary->addLayout(lengthRow);
    // The chapter count is shown only when the export has chapters.
    if (!m_pending->chapters.isEmpty()) {
        auto* chapterRow = new QHBoxLayout();
        chapterRow->setSpacing(4);
        chapterRow->addWidget(symbol(QStringLiteral("list.bullet"), 12, secondary(), section));
        auto* chapters = label(QStringLiteral("チャプター %1 件").arg(m_pending->chapters.size()),
                               Style::caption, std::nullopt, secondary(), section);
        chapters->setObjectName(QStringLiteral("episodeChapters"));
        chapterRow->addWidget(chapters);
        summary->addLayout(chapterRow);
    }
    summary->addStretch(1);
    column->addLayout(summary);

    m_uploadBar = new QProgressBar(section);
    m_uploadBar->setObjectName(QStringLiteral("uploadProgress"));
    // The 0–1000 range gives the upload bar tenths of a percent; updateButtons scales the store's
    // fraction to it.
    m_uploadBar->setRange(0, 1000);
    m_uploadBar->setTextVisible(true);
    // The bar's text is the store's status text, set in updateButtons.
    m_uploadBar->setFormat(QString());
    column->addWidget(m_uploadBar);
    m_busyRow = new QWidget(section);
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    auto* spinner = new QProgressBar(m_busyRow);
    spinner->setRange(0, 0);
    spinner->setFixedSize(60, 6);
    spinner->setTextVisible(false);
    busy->addWidget(spinner);
    m_busyText = label(QString(), Style::caption, std::nullopt, secondary(), m_busyRow);
    busy->addWidget(m_busyText, 1);
    column->addWidget(m_busyRow);

    // Shares the green style of the form buttons; updateButtons decides whether it is enabled.
    m_publishButton = new QPushButton(QStringLiteral("公開する"), section);
    m_publishButton->setObjectName(QStringLiteral("publishButton"));
    m_publishButton->setIcon(
        QIcon(SymbolIcon::pixmap(QStringLiteral("antenna.radiowaves.left.and.right"), 16, Qt::white)));
    m_publishButton->setAutoDefault(false);
    m_publishButton->setCursor(Qt::PointingHandCursor);
    m_publishButton->setMinimumHeight(36);
    m_publishButton->setStyleSheet(prominentStyle());
    connect(m_publishButton, &QPushButton::clicked, this, &HostingPanel::publish);
    column->addWidget(m_publishButton);
    m_hint = label(QStringLiteral("公開先の番組を選んでください"), Style::caption2, std::nullopt, tertiary(),
                   section);
    m_hint->setObjectName(QStringLiteral("publishHint"));
    column->addWidget(m_hint);
    return section;
}

// Built for one feed address; refresh rebuilds the section when the address changes.
QWidget* HostingPanel::buildPublished(const QString& feedURL) {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("publishedSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* done = new QHBoxLayout();
    done->setSpacing(8);
    done->addWidget(symbol(QStringLiteral("checkmark.circle.fill"), 22, Brand::green(), section));
    done->addWidget(
        label(QStringLiteral("公開しました!"), Style::title3, QFont::DemiBold, Brand::green(), section));
    done->addStretch(1);
    column->addLayout(done);
    column->addWidget(wrapped(label(
        QStringLiteral(
            "あとは初回だけ、聴かせたいアプリに番組を登録します。2回目からは公開するだけで自動で届きます。"),
        Style::callout, std::nullopt, Brand::withOpacity(Brand::ink(), 0.75), section)));
    for (const auto& site : HostingText::directorySites()) {
        auto* button = new QPushButton(section);
        button->setObjectName(QStringLiteral("directoryButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px; "
                           "padding: 12px 14px; text-align: left; }")
                .arg(Brand::glassFill().name(QColor::HexArgb),
                     Brand::withOpacity(Brand::ink(), 0.12).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(14, 10, 14, 10);
        row->addWidget(symbol(QStringLiteral("arrow.up.forward.app"), 16, Brand::ink(), button));
        row->addWidget(label(site.title, Style::subheadline, QFont::DemiBold, Brand::ink(), button));
        row->addStretch(1);
        row->addWidget(label(QStringLiteral("アドレスをコピーして開く"), Style::caption2, std::nullopt,
                             secondary(), button));
        button->setMinimumHeight(46);
        button->setAccessibleName(site.title);
        const QString url = site.url;
        // Copies the feed address first, then opens the directory site only if its address parses
        // in strict mode; an invalid address leaves just the copy.
        connect(button, &QPushButton::clicked, this, [this, url, feedURL] {
            copyText(feedURL);
            const QUrl target(url, QUrl::StrictMode);
            if (target.isValid()) {
                m_openURL(target);
            }
        });
        column->addWidget(button);
    }
    auto* disclosure = new QToolButton(section);
    disclosure->setObjectName(QStringLiteral("feedDisclosure"));
    disclosure->setText(QStringLiteral("番組のアドレス(RSS)を表示"));
    disclosure->setCheckable(true);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setAutoRaise(true);
    disclosure->setFont(TextStyle::font(Style::caption, QFont::DemiBold));
    column->addWidget(disclosure, 0, Qt::AlignLeft);
    auto* feedRow = new QWidget(section);
    feedRow->setObjectName(QStringLiteral("feedRow"));
    auto* feedLayout = new QHBoxLayout(feedRow);
    feedLayout->setContentsMargins(0, 6, 0, 0);
    auto* feed = label(feedURL, Style::caption, std::nullopt, Brand::ink(), feedRow);
    QFont mono = feed->font();
    mono.setFamily(QStringLiteral("monospace"));
    feed->setFont(mono);
    feed->setTextInteractionFlags(Qt::TextSelectableByMouse);
    feed->setMinimumWidth(1);
    // The ignored horizontal size policy lets a long address be clipped instead of widening the
    // panel.
    feed->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    feedLayout->addWidget(feed, 1);
    auto* copy = new QToolButton(feedRow);
    copy->setObjectName(QStringLiteral("feedCopy"));
    copy->setText(QStringLiteral("コピー"));
    copy->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 14, Brand::green())));
    copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copy->setAutoRaise(true);
    connect(copy, &QToolButton::clicked, this, [feedURL] { copyText(feedURL); });
    feedLayout->addWidget(copy);
    feedRow->setVisible(false);
    column->addWidget(feedRow);
    // The feed row starts hidden; the disclosure toggles it and flips its arrow to match.
    connect(disclosure, &QToolButton::toggled, feedRow, [disclosure, feedRow](bool open) {
        feedRow->setVisible(open);
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    // The finish button dismisses the panel, like the header's close button.
    auto* finish = prominentButton(QStringLiteral("完了"), section);
    finish->setObjectName(QStringLiteral("doneButton"));
    connect(finish, &QPushButton::clicked, this, &HostingPanel::dismiss);
    column->addWidget(finish, 0, Qt::AlignLeft);
    return section;
}

void HostingPanel::refresh() {
    const bool signedIn = m_store->isSignedIn();
    const auto& feed = m_store->publishedFeedURL();
    m_signIn->setVisible(!signedIn);
    // When signed in with a published feed, the published section takes the place of the list and
    // episode sections.
    if (signedIn && feed) {
        // Rebuilt only when it is missing or was made for another address, and inserted just above
        // the show section.
        if (!m_published || m_publishedFor != *feed) {
            delete m_published;
            m_published = buildPublished(*feed);
            m_publishedFor = *feed;
            m_column->insertWidget(m_column->indexOf(m_showSection), m_published);
        }
        m_published->setVisible(true);
    } else if (m_published) {
        // Kept but hidden, so returning to the same feed address reuses it.
        m_published->setVisible(false);
    }
    // The list and episode sections show only when signed in and nothing has been published yet.
    const bool list = signedIn && !feed;
    m_showSection->setVisible(list);
    if (m_episodeSection) {
        m_episodeSection->setVisible(list);
    }
    // At most one form is visible, with create first, then import, then join; the entry buttons
    // show only when none is open.
    m_createCard->setVisible(m_isCreatingShow);
    m_importCard->setVisible(!m_isCreatingShow && m_isImportingShow);
    m_joinCard->setVisible(!m_isCreatingShow && !m_isImportingShow && m_isJoiningShow);
    m_entryButtons->setVisible(!m_isCreatingShow && !m_isImportingShow && !m_isJoiningShow);
    rebuildList();
    updateButtons();
}

void HostingPanel::rebuildList() {
    // Old items are marked stale, hidden and deleted later rather than at once. A card's tap can
    // lead here through showTapped while that card is still handling its mouse event.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->setProperty("stale", true);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& shows = m_store->shows();
    // With no shows but a create or import form open, the loop adds nothing, so neither skeletons
    // nor the empty message sit under the form; joining is not part of this condition.
    if (!shows.isEmpty() || m_isCreatingShow || m_isImportingShow) {
        for (const auto& show : shows) {
            std::optional<bool> selected;
            // Cards carry a selection marker only when publishing; a show counts as selected when
            // it equals m_selectedShow.
            if (m_pending) {
                selected = m_selectedShow && *m_selectedShow == show;
            }
            // Cards are parented to the show section, which is where showCards looks for them.
            auto* card = new ShowCard(show, m_store, selected, m_showSection);
            connect(card, &ShowCard::tapped, this, &HostingPanel::showTapped);
            m_listLayout->addWidget(card);
        }
    } else if (m_store->isLoadingShows()) {
        for (int i = 0; i < 3; ++i) {
            m_listLayout->addWidget(new ZSSkeleton(64, 10, m_showSection));
        }
    } else {
        auto* empty = wrapped(
            label(QStringLiteral("まだ番組がありません。新しく作るか、既存のポッドキャストを移行できます。"),
                  Style::callout, std::nullopt, secondary(), m_showSection));
        empty->setObjectName(QStringLiteral("emptyShows"));
        m_listLayout->addWidget(empty);
    }
}

void HostingPanel::rebuildError() {
    const auto& failure = m_store->lastError();
    // The same failure already on screen is left alone, so repeated lastErrorChanged signals do
    // not recreate the card.
    if (failure && m_errorCard && failure->id == m_errorShown) {
        return;
    }
    // Every other case removes the old card first; with no failure, no card is shown.
    delete m_errorCard;
    if (!failure) {
        return;
    }
    m_errorShown = failure->id;
    HostingStore* store = m_store;
    // The card's dismiss action clears the store's error, which comes back here through
    // lastErrorChanged and removes the card.
    m_errorCard = new AppErrorCard(
        AppError::from(failure->error, failure->title), [store] { store->clearLastError(); }, this);
    m_errorCard->setObjectName(QStringLiteral("hostingErrorCard"));
    // count() - 1 places the card before the trailing stretch.
    m_column->insertWidget(m_column->count() - 1, m_errorCard);
}

void HostingPanel::updateButtons() {
    // Every action button of the panel is disabled while the store is busy.
    const bool busy = m_store->isBusy();
    m_signInButton->setEnabled(!busy);
    // The slug is checked after normalisation, while the hint appears only once something is
    // typed, so an empty field shows no error.
    const QString slug = HostingText::normalizedSlug(m_newSlug->text());
    const bool slugOK = HostingText::isAcceptableSlug(slug);
    m_slugHint->setVisible(!m_newSlug->text().isEmpty() && !slugOK);
    m_createButton->setEnabled(!m_newTitle->text().isEmpty() && slugOK && !busy);

    const bool addressOK = HostingText::isImportAddress(m_importURL->text());
    const bool importSlugOK =
        HostingText::isAcceptableSlug(HostingText::normalizedSlug(m_importSlug->text()));
    // Each invalid non-empty import field adds one line to the hint, so both lines can show at
    // once.
    QStringList problems;
    if (!m_importURL->text().isEmpty() && !addressOK) {
        problems << QStringLiteral(
            "RSS フィード URL は http:// か https:// で始まる、ホスト名のあるアドレスにしてください。");
    }
    if (!m_importSlug->text().isEmpty() && !importSlugOK) {
        problems << QStringLiteral(
            "フィード ID は半角の英小文字・数字・ハイフンで3文字以上にしてください(先頭と末尾は英数字)。");
    }
    m_importHint->setText(problems.join(QLatin1Char('\n')));
    m_importHint->setVisible(!problems.isEmpty());
    // Import needs both fields valid and an idle store.
    m_importButton->setEnabled(addressOK && importSlugOK && !busy);
    // The import spinner follows the store's busy state and status text, whichever action set
    // them.
    m_importProgress->setVisible(busy && !m_store->statusText().isEmpty());
    m_importStatus->setText(m_store->statusText());

    // Joining needs an invite code that passes isInviteCode and an idle store.
    m_joinButton->setEnabled(HostingText::isInviteCode(m_joinCode->text()) && !busy);

    if (m_episodeSection) {
        const bool hasProgress = m_store->hasUploadProgress();
        m_uploadBar->setVisible(hasProgress);
        // Rounds the fraction to the bar's 0–1000 scale: 0.4567 gives 456.7 + 0.5, which truncates
        // to 457.
        m_uploadBar->setValue(int(m_store->uploadFraction() * 1000 + 0.5));
        m_uploadBar->setFormat(m_store->statusText());
        // The indeterminate row stands in for the bar when the store is busy without upload
        // progress.
        m_busyRow->setVisible(!hasProgress && busy);
        m_busyText->setText(m_store->statusText());
        // Publishing needs a selected show, a publishable title and an idle store.
        m_publishButton->setEnabled(m_selectedShow && HostingText::isPublishableTitle(m_title->text()) &&
                                    !busy);
        // The hint to pick a show appears only when there are shows to pick and none is selected.
        m_hint->setVisible(!m_selectedShow && !m_store->shows().isEmpty());
    }
}

void HostingPanel::showTapped(const RemoteShowSummary& show) {
    // When publishing, a tap selects the target and redraws the markers; otherwise it opens the
    // show's dashboard.
    if (m_pending) {
        m_selectedShow = show;
        rebuildList();
        updateButtons();
    } else {
        openDashboard(show);
    }
}

void HostingPanel::openDashboard(const RemoteShowSummary& show) {
    // While m_dashboardSheet is set, further taps do nothing.
    if (m_dashboardSheet) {
        return;
    }
    // The dashboard shares this panel's store.
    m_dashboardSheet = ShowDashboardView::present(this, show, m_store);
}

void HostingPanel::dismiss() {
    // dismissRequested is emitted in every case, so an embedding host can react. A standalone
    // panel also rejects its dialog, which presentSheet set to delete on close.
    emit dismissRequested();
    if (!m_embedded) {
        if (auto* dialog = qobject_cast<QDialog*>(window())) {
            dialog->reject();
        }
    }
}

void HostingPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Further show events while the panel is already visible do not fetch again.
    if (m_visible) {
        return;
    }
    m_visible = true;
    // Each appearance gets a number, and hideEvent bumps it, so an answer from an earlier
    // appearance fails the check below. Example: shown as 1, hidden (2), shown again as 3: the
    // first answer sees 3 and is ignored.
    const quint64 appearance = ++m_appearance;
    QPointer<HostingPanel> self(this);
    m_store->refreshShows().then(this, [self, appearance] {
        // Cancelled when the panel has left the screen since.
        if (!self || self->m_appearance != appearance || !self->m_visible) {
            return;
        }
        // After the list refresh, the title field is set to the export's suggested title, or
        // emptied when there is no export; without an episode section there is no field.
        if (self->m_title) {
            self->m_title->setText(self->m_pending ? self->m_pending->suggestedTitle : QString());
        }
    });
}

void HostingPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a hide after which isVisible() is false ends the appearance.
    if (!isVisible()) {
        m_visible = false;
        ++m_appearance;
    }
}

// ---- Actions ----------------------------------------------------------------------------------------------

void HostingPanel::signIn() {
    // Falls back to a web provider, made on the first sign-in, when none was set through
    // setIdentityTokenProvider.
    if (!m_identity) {
        m_identity = new WebIdentityTokenProvider(this);
    }
    QPointer<HostingStore> store(m_store);
    m_identity->requestIdentityToken().then(this, [store](const std::optional<QString>& token) {
        // No token, or a store that no longer exists, means nothing is sent.
        if (token && store) {
            store->signIn(*token);
        }
    });
}

void HostingPanel::createShow() {
    const QString slug = HostingText::normalizedSlug(m_newSlug->text());
    // Repeats the create button's conditions, so an invalid slug or an empty title never reaches
    // the store.
    if (!HostingText::isAcceptableSlug(slug) || m_newTitle->text().isEmpty()) {
        return;
    }
    const QString title = m_newTitle->text();
    // An empty author name falls back to the show title.
    const QString author = m_newAuthor->text().isEmpty() ? title : m_newAuthor->text();
    QPointer<HostingPanel> self(this);
    // Consent is read at the moment of creation and decides whether ShowCreation checks the opt-in
    // again.
    ShowCreation::create(m_store, slug, title, m_newDescription->text(), author, Consent::rssListingConsent())
        .then(this, [self](const std::optional<RemoteShowSummary>& show) {
            // On nothing, the form stays open and the store's lastError explains why. On success,
            // the new show becomes the publishing target and the form closes.
            if (!self || !show) {
                return;
            }
            self->m_selectedShow = *show;
            self->m_isCreatingShow = false;
            self->refresh();
        });
}

void HostingPanel::importShow() {
    if (!HostingText::isImportAddress(m_importURL->text())) {
        return;
    }
    const QString slug = HostingText::normalizedSlug(m_importSlug->text());
    if (!HostingText::isAcceptableSlug(slug)) {
        return;
    }
    QPointer<HostingPanel> self(this);
    // The feed address is normalised before it is sent; on success the form closes and both fields
    // are cleared.
    m_store->importShow(HostingText::normalizedFeedAddress(m_importURL->text()), slug)
        .then(this, [self](const std::optional<RemoteShowSummary>& show) {
            if (!self || !show) {
                return;
            }
            self->m_isImportingShow = false;
            self->m_importURL->clear();
            self->m_importSlug->clear();
            self->refresh();
        });
}

void HostingPanel::joinShow() {
    if (!HostingText::isInviteCode(m_joinCode->text())) {
        return;
    }
    QPointer<HostingPanel> self(this);
    // The code is normalised before it is sent; a false answer leaves the form and the code as
    // they are.
    m_store->join(HostingText::normalizedInviteCode(m_joinCode->text())).then(this, [self](bool joined) {
        if (!self || !joined) {
            return;
        }
        self->m_isJoiningShow = false;
        self->m_joinCode->clear();
        self->refresh();
    });
}

void HostingPanel::publish() {
    // Requires a pending export, a selected show and a publishable title; progress and failures
    // arrive through the store's signals.
    if (!m_pending || !m_selectedShow || !HostingText::isPublishableTitle(m_title->text())) {
        return;
    }
    m_store->publish(m_pending->audioFilePath, *m_selectedShow, m_title->text(), m_pending->notes,
                     m_pending->durationSec, m_pending->chapters);
}
