/*
 * Shows one hosted show's dashboard inside a window-modal sheet: a hero with artwork, feed line,
 * stat tiles and an RSS copy button; a settings card with the partner-media opt-in and, outside
 * member mode, a hidden info editor; a team card for the user's own shows or a leave card for
 * other shows; and the episode list. The constructor builds the fixed frame, and the first
 * showEvent starts the data loads: episodes, then members outside member mode. Each store call
 * answers through a `then` continuation that checks a QPointer before touching the view. The
 * rebuild methods clear their layout and refill it from m_episodes, m_members and m_inviteCode, so
 * every change to those lists is followed by the matching rebuilds.
 */
#include "hosting/screens/views/ShowDashboardView.h"

#include "app/Brand.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/ZSSkeleton.h"
#include "hosting/HostingStore.h"
#include "hosting/screens/HostingText.h"
#include "hosting/screens/OptInQueue.h"
#include "hosting/screens/TemporaryArtworkCopy.h"
#include "hosting/screens/views/HostingWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace HostingWidgets;
using TextStyle::Style;

namespace {

// Wraps a layout in a GlassCard with the same margin on all four sides. setLayout hands ownership
// of the layout and its items to the card, so callers build the layout first without a parent
// widget.
QWidget* card(QWidget* parent, QLayout* content, int inset) {
    auto* c = new GlassCard(22, parent);
    content->setContentsMargins(inset, inset, inset, inset);
    c->setLayout(content);
    return c;
}

// A bold section title with its symbol to the left, on a margin-free row so it lines up with the
// card's own inset.
QWidget* sectionHeader(const QString& title, const QString& icon, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbol(icon, 16, Brand::ink(), w));
    row->addWidget(label(title, Style::subheadline, QFont::Bold, Brand::ink(), w));
    return w;
}

// Empties a layout from the front until takeAt returns null. Nested layouts are cleared
// recursively before their item is deleted, and deleting that item deletes the nested layout
// itself.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hiding takes the widget off screen at once. deleteLater waits for the event loop, so
            // any code still on the stack that uses the widget can finish first.
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            clearLayout(l);
        }
        delete item;
    }
}

// A borderless text button in the given colour. Turning off auto-default keeps Enter in the
// sheet's dialog from pressing it.
QPushButton* plainButton(const QString& text, const QColor& colour, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; padding: 4px 8px; }").arg(colour.name()));
    return b;
}

} // namespace

// The constructor puts all cards in a single column, in this order: hero, settings, team (own
// shows only), episodes, leave (other shows only). Exactly one of m_teamCard and m_leaveCard is
// set.
ShowDashboardView::ShowDashboardView(const RemoteShowSummary& show, HostingStore* store, QWidget* parent)
    : QWidget(parent), m_show(show), m_store(store) {
    setObjectName(QStringLiteral("showDashboard"));
    setMinimumSize(600, 620);
    // The artwork picker is kept as a replaceable function. chooseArtwork treats both an empty
    // function and an empty path as a cancelled choice.
    m_chooseArtwork = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("アートワークを選択"), QString(),
                                            QStringLiteral("画像 (*.jpg *.jpeg *.png)"));
    };
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* background = new BrandBackground(this);
    root->addWidget(background);
    auto* frame = new QVBoxLayout(background);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    // The close button in the sheet bar goes through dismiss, so dismissRequested fires before the
    // dialog is rejected.
    QHBoxLayout* bar = sheetBar(background, QStringLiteral("dashboardClose"), [this] { dismiss(); });
    bar->addWidget(label(show.title, Style::headline, std::nullopt, Brand::ink(), background));
    bar->addStretch(1);
    bar->addSpacing(22);
    frame->addLayout(bar);

    auto* scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The content widget starts without a parent; setWidget reparents it into the scroll area's
    // viewport.
    auto* content = new QWidget();
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 24);
    auto* columnWidget = new QWidget(content);
    // The column is capped at 700 px and centred between two stretches. Its stretch factor of 100
    // against 1 on each side lets it take almost all the width up to that cap, and the sides take
    // the rest.
    columnWidget->setMaximumWidth(700);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    centre->addStretch(1);
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    scroll->setWidget(content);
    frame->addWidget(scroll, 1);

    column->addWidget(buildHero());
    column->addWidget(buildSettings());
    if (show.isOwn()) {
        m_teamCard = buildTeam();
        column->addWidget(m_teamCard);
    }
    column->addWidget(buildEpisodes());
    if (!show.isOwn()) {
        m_leaveCard = buildLeave();
        column->addWidget(m_leaveCard);
    }
    column->addStretch(1);
    // Two different sources can change the displayed opt-in value: the store's show list and the
    // opt-in queue. Both resync the switch. m_optIn only exists outside member mode, hence the
    // null checks.
    connect(m_store, &HostingStore::showsChanged, this, [this] {
        if (m_optIn) {
            m_optIn->setChecked(OptInQueue::of(m_store)->displayedValue(m_show));
        }
    });
    connect(OptInQueue::of(m_store), &OptInQueue::changed, this, [this] {
        if (m_optIn) {
            m_optIn->setChecked(OptInQueue::of(m_store)->displayedValue(m_show));
        }
    });
    // These first rebuilds run on empty lists: the tiles read 0 episodes and one member (0 + 1),
    // and the episode list reflects whatever m_isLoading holds at that point.
    rebuildStats();
    rebuildEpisodes();
    rebuildTeam();
}

ShowDashboardView::~ShowDashboardView() = default;

// The dialog deletes itself on close, and the view is its child, so both go together. It is
// window-modal, so only the parent window is blocked. The caller gets the dialog back and does not
// own it.
QDialog* ShowDashboardView::present(QWidget* window, const RemoteShowSummary& show, HostingStore* store) {
    auto* sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(show.title);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ShowDashboardView(show, store, sheet));
    sheet->resize(680, 760);
    sheet->show();
    return sheet;
}

QString ShowDashboardView::pendingArtworkPath() const {
    return m_pendingArtwork ? m_pendingArtwork->path() : QString();
}

// dismiss always emits the signal. It only rejects the window when the top-level window really is
// a QDialog, such as the one made by present.
void ShowDashboardView::dismiss() {
    emit dismissRequested();
    if (auto* dialog = qobject_cast<QDialog*>(window())) {
        dialog->reject();
    }
}

// The loads run on the first show only; later shows return early. The title is seeded from the
// summary so the editor has a value before the full detail arrives. fillEditor does nothing when
// no editor was built.
void ShowDashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) {
        return;
    }
    m_started = true;
    m_draft.fields.title = m_show.title;
    fillEditor();
    // The continuations may run after the sheet has closed and deleted the view, so each one
    // checks self before using it.
    QPointer<ShowDashboardView> self(this);
    m_store->episodes(m_show.slug).then(this, [self](const QList<RemoteEpisode>& list) {
        if (!self) {
            return;
        }
        self->m_episodes = list;
        // In member mode the member list is not fetched, so loading ends as soon as the episodes
        // arrive, and loaded fires then.
        if (self->isMemberMode()) {
            self->m_isLoading = false;
            self->rebuildStats();
            self->rebuildEpisodes();
            emit self->loaded();
            return;
        }
        // Outside member mode, m_isLoading is left as it was here. The count and stats update now,
        // but the list keeps its loading state until the members arrive, and only then does loaded
        // fire.
        self->rebuildStats();
        self->rebuildEpisodes();
        // Chained inside the first continuation, so members are requested only after the episodes
        // have come back.
        self->m_store->members(self->m_show.slug).then(self.data(), [self](const QStringList& members) {
            if (!self) {
                return;
            }
            self->m_members = members;
            self->m_isLoading = false;
            self->rebuildStats();
            self->rebuildEpisodes();
            self->rebuildTeam();
            emit self->loaded();
        });
    });
}

// ---- Hero ------------------------------------------------------------------------------------------------

QWidget* ShowDashboardView::buildHero() {
    // The hero shows the summary's artwork and title. In member mode it adds a "team member" badge
    // above the title. The feed line is set in a monospace font.
    auto* hero = new HeroBackground(28, Brand::forest(), Brand::green(), this);
    hero->setObjectName(QStringLiteral("heroCard"));
    auto* column = new QVBoxLayout(hero);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    auto* top = new QHBoxLayout();
    top->setSpacing(18);
    auto* art = new ArtworkView(108, 24, ArtworkView::Placeholder::dashboard, hero);
    art->setAddress(m_show.artworkURL);
    top->addWidget(art);
    auto* text = new QVBoxLayout();
    text->setSpacing(8);
    if (isMemberMode()) {
        auto* badge = new TintedBox(QColor(255, 255, 255, 41), -1, hero);
        auto* row = new QHBoxLayout(badge);
        row->setContentsMargins(9, 4, 9, 4);
        row->addWidget(symbol(QStringLiteral("person.2.fill"), 11, Qt::white, badge));
        row->addWidget(
            label(QStringLiteral("チームメンバー"), Style::caption2, QFont::DemiBold, Qt::white, badge));
        badge->setObjectName(QStringLiteral("memberBadge"));
        text->addWidget(badge, 0, Qt::AlignLeft);
    }
    auto* title = label(m_show.title, Style::title, QFont::Bold, Qt::white, hero);
    title->setWordWrap(true);
    text->addWidget(title);
    auto* feed = label(HostingText::feedLine(m_show.slug), Style::caption, std::nullopt,
                       QColor(255, 255, 255, 184), hero);
    QFont mono = feed->font();
    mono.setFamily(QStringLiteral("monospace"));
    feed->setFont(mono);
    feed->setObjectName(QStringLiteral("feedLine"));
    text->addWidget(feed);
    top->addLayout(text, 1);
    column->addLayout(top);
    // m_stats is an empty row here; rebuildStats fills it with tiles and refills it after every
    // change to the episode or member lists.
    m_stats = new QWidget(hero);
    m_statsRow = nullptr;
    // Constructing the layout with m_stats as its parent installs it as m_stats' layout, which is
    // how the code below and rebuildStats reach it.
    new QHBoxLayout(m_stats);
    m_stats->layout()->setContentsMargins(0, 0, 0, 0);
    m_stats->layout()->setSpacing(10);
    column->addWidget(m_stats);
    // The copy button carries its own row layout, so the label and the copy symbol sit inside the
    // rounded button. m_copyLabel is what copyFeed changes.
    auto* copy = new QPushButton(hero);
    copy->setObjectName(QStringLiteral("feedCopyButton"));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setAutoDefault(false);
    copy->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255,255,255,36); border: 1px solid rgba(255,255,255,51); "
        "border-radius: 20px; }"));
    copy->setMinimumHeight(42);
    auto* copyRow = new QHBoxLayout(copy);
    copyRow->setContentsMargins(16, 10, 16, 10);
    m_copyLabel =
        label(QStringLiteral("RSS フィードをコピー"), Style::subheadline, QFont::DemiBold, Qt::white, copy);
    copyRow->addWidget(m_copyLabel);
    copyRow->addStretch(1);
    copyRow->addWidget(symbol(QStringLiteral("doc.on.doc"), 13, QColor(255, 255, 255, 178), copy));
    connect(copy, &QPushButton::clicked, this, &ShowDashboardView::copyFeed);
    column->addWidget(copy);
    return hero;
}

// Sums durationSec over all episodes. For example, 600 and 1200.5 give 1800.5, which is passed to
// heroDuration. The member tile shows the listed members plus one, so two listed members read "3".
// Member mode never loads members and leaves that tile out.
void ShowDashboardView::rebuildStats() {
    clearLayout(m_stats->layout());
    double total = 0;
    for (const auto& e : m_episodes) {
        total += e.durationSec;
    }
    struct Tile {
        QString value, label, icon;
    };
    QList<Tile> tiles{
        {QString::number(m_episodes.size()), QStringLiteral("エピソード"), QStringLiteral("waveform")},
        {HostingText::heroDuration(total), QStringLiteral("総再生時間"), QStringLiteral("clock.fill")}};
    if (!isMemberMode()) {
        tiles.append({QString::number(m_members.size() + 1), QStringLiteral("メンバー"),
                      QStringLiteral("person.2.fill")});
    }
    for (const auto& t : tiles) {
        auto* tile = new TintedBox(QColor(255, 255, 255, 31), 16, m_stats, QColor(255, 255, 255, 38));
        tile->setObjectName(QStringLiteral("statTile"));
        auto* c = new QVBoxLayout(tile);
        c->setContentsMargins(14, 14, 14, 14);
        c->setSpacing(4);
        c->addWidget(symbol(t.icon, 13, Brand::withOpacity(Brand::leaf(), 0.9), tile));
        auto* value = label(t.value, Style::title2, QFont::Bold, Qt::white, tile);
        value->setObjectName(QStringLiteral("statValue"));
        c->addWidget(value);
        c->addWidget(label(t.label, Style::caption2, std::nullopt, QColor(255, 255, 255, 153), tile));
        // The cast holds because buildHero installed a QHBoxLayout on m_stats. Each tile gets
        // stretch 1, so the two or three tiles share the row equally.
        static_cast<QHBoxLayout*>(m_stats->layout())->addWidget(tile, 1);
    }
}

// Copies the feed URL, then shows a confirmation in the leaf colour for 1600 ms before restoring
// the text and white colour. If the button is clicked twice within that time, two timers run and
// the first to fire restores the label.
void ShowDashboardView::copyFeed() {
    copyText(m_show.feedURL);
    m_copyLabel->setText(QStringLiteral("コピーしました"));
    QPalette p = m_copyLabel->palette();
    p.setColor(QPalette::WindowText, Brand::leaf());
    m_copyLabel->setPalette(p);
    // The QPointer lets the timer callback skip the label if it has been destroyed in the
    // meantime.
    QPointer<QLabel> copyLabel(m_copyLabel);
    QTimer::singleShot(1600, this, [copyLabel] {
        if (!copyLabel) {
            return;
        }
        copyLabel->setText(QStringLiteral("RSS フィードをコピー"));
        QPalette q = copyLabel->palette();
        q.setColor(QPalette::WindowText, Qt::white);
        copyLabel->setPalette(q);
    });
}

// ---- Settings and editor ---------------------------------------------------------------------------------

QWidget* ShowDashboardView::buildSettings() {
    // The card has no inset of its own, so each row sets its own margins and the divider can run
    // edge to edge. The opt-in state comes from OptInQueue::displayedValue.
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    auto* c = card(this, column, 0);
    c->setObjectName(QStringLiteral("settingsCard"));
    auto* opt = new QHBoxLayout();
    opt->setContentsMargins(16, 16, 16, 16);
    opt->setSpacing(14);
    opt->addWidget(iconBadge(QStringLiteral("megaphone.fill"), QColor(255, 149, 0), c));
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(
        label(QStringLiteral("提携メディアに掲載"), Style::subheadline, QFont::DemiBold, Brand::ink(), c));
    text->addWidget(label(QStringLiteral("ラジオ・ヴェルマ / NIMORA WAVE / SELVANE WAVE で番組を紹介"),
                          Style::caption, std::nullopt, secondary(), c));
    opt->addLayout(text, 1);
    const bool on = OptInQueue::of(m_store)->displayedValue(m_show);
    // Member mode shows the state as read-only "on"/"off" text. Otherwise a switch is shown, and
    // its clicks go to setOptIn.
    if (isMemberMode()) {
        m_optInText = label(on ? QStringLiteral("オン") : QStringLiteral("オフ"), Style::caption,
                            std::nullopt, secondary(), c);
        m_optInText->setObjectName(QStringLiteral("optInText"));
        opt->addWidget(m_optInText);
    } else {
        m_optIn = new ToggleSwitch(c);
        m_optIn->setObjectName(QStringLiteral("optInSwitch"));
        m_optIn->setChecked(on);
        connect(m_optIn, &ToggleSwitch::clicked, this, &ShowDashboardView::setOptIn);
        opt->addWidget(m_optIn);
    }
    column->addLayout(opt);
    // The edit row and the editor exist only outside member mode. Every editor pointer stays null
    // in member mode, and fillEditor, readEditor, updateSave and toggleEditor check for that.
    if (!isMemberMode()) {
        column->addWidget(divider(16, c));
        auto* edit = new QPushButton(c);
        edit->setObjectName(QStringLiteral("editInfoRow"));
        edit->setFlat(true);
        edit->setAutoDefault(false);
        edit->setCursor(Qt::PointingHandCursor);
        edit->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        edit->setMinimumHeight(68);
        auto* row = new QHBoxLayout(edit);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(14);
        row->addWidget(iconBadge(QStringLiteral("square.and.pencil"), Brand::green(), edit));
        auto* t = new QVBoxLayout();
        t->setSpacing(2);
        t->addWidget(
            label(QStringLiteral("番組情報を編集"), Style::subheadline, QFont::DemiBold, Brand::ink(), edit));
        auto* sub =
            label(QStringLiteral("番組名・説明・配信者・カテゴリ・アートワークなど RSS 登録に必要な項目"),
                  Style::caption, std::nullopt, secondary(), edit);
        sub->setWordWrap(true);
        t->addWidget(sub);
        row->addLayout(t, 1);
        m_chevron = symbol(QStringLiteral("chevron.right"), 12, tertiary(), edit);
        row->addWidget(m_chevron);
        connect(edit, &QPushButton::clicked, this, &ShowDashboardView::toggleEditor);
        column->addWidget(edit);
        // The editor is built without a parent, then reparented to the card, and stays hidden
        // until toggleEditor opens it.
        m_editor = buildEditor();
        m_editor->setParent(c);
        m_editor->setVisible(false);
        column->addWidget(m_editor);
    }
    return c;
}

// The editor keeps the artwork preview and picker, four text fields, the category and language
// choices, the explicit flag, and the save row. Every control writes back through readEditor.
QWidget* ShowDashboardView::buildEditor() {
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("infoEditor"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(12);
    auto* artRow = new QHBoxLayout();
    artRow->setSpacing(14);
    m_editorArtwork = new ArtworkView(72, 16, ArtworkView::Placeholder::dashboard, editor);
    artRow->addWidget(m_editorArtwork);
    auto* artText = new QVBoxLayout();
    artText->setSpacing(4);
    artText->addWidget(
        label(QStringLiteral("アートワーク"), Style::caption, QFont::DemiBold, Brand::ink(), editor));
    artText->addWidget(
        label(QStringLiteral("正方形 1400〜3000px の JPEG/PNG(Spotify・Apple Podcasts の必須要件)"),
              Style::caption2, std::nullopt, secondary(), editor));
    auto* choose = new QPushButton(QStringLiteral("画像を選択…"), editor);
    choose->setObjectName(QStringLiteral("chooseArtwork"));
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &ShowDashboardView::chooseArtwork);
    artText->addWidget(choose, 0, Qt::AlignLeft);
    artRow->addLayout(artText, 1);
    column->addLayout(artRow);
    auto field = [editor](const QString& placeholder) {
        auto* e = new QLineEdit(editor);
        e->setPlaceholderText(placeholder);
        return e;
    };
    m_editTitle = field(QStringLiteral("番組名(必須)"));
    m_editDescription = field(QStringLiteral("番組の説明"));
    m_editAuthor = field(QStringLiteral("配信者名(itunes:author)"));
    m_editEmail = field(QStringLiteral("連絡先メール(Spotify 等の所有確認に必要)"));
    // textEdited fires only for typing, never for setText, so filling the fields from the draft
    // does not feed back into it.
    for (QLineEdit* e : {m_editTitle, m_editDescription, m_editAuthor, m_editEmail}) {
        column->addWidget(e);
        connect(e, &QLineEdit::textEdited, this, [this] { readEditor(); });
    }
    auto* choices = new QHBoxLayout();
    choices->setSpacing(14);
    choices->addWidget(label(QStringLiteral("カテゴリ"), Style::caption, std::nullopt, Brand::ink(), editor));
    m_category = new QComboBox(editor);
    // Each entry shows its label and keeps the value to be saved as item data. fillEditor and
    // readEditor match on that data.
    for (const auto& c : HostingText::categories()) {
        m_category->addItem(c.label, c.value);
    }
    choices->addWidget(m_category);
    choices->addWidget(label(QStringLiteral("言語"), Style::caption, std::nullopt, Brand::ink(), editor));
    m_language = new QComboBox(editor);
    for (const auto& l : HostingText::languages()) {
        m_language->addItem(l.label, l.value);
    }
    choices->addWidget(m_language);
    m_explicit = new QCheckBox(QStringLiteral("露骨な表現を含む"), editor);
    choices->addWidget(m_explicit);
    choices->addStretch(1);
    column->addLayout(choices);
    // activated and clicked, like textEdited, fire only on user action, so programmatic selection
    // in fillEditor does not call readEditor.
    connect(m_category, &QComboBox::activated, this, [this] { readEditor(); });
    connect(m_language, &QComboBox::activated, this, [this] { readEditor(); });
    connect(m_explicit, &QCheckBox::clicked, this, [this] { readEditor(); });
    auto* saveRow = new QHBoxLayout();
    m_saveButton = new QPushButton(QStringLiteral("保存"), editor);
    m_saveButton->setObjectName(QStringLiteral("saveInfoButton"));
    m_saveButton->setAutoDefault(false);
    m_saveButton->setCursor(Qt::PointingHandCursor);
    // The disabled style uses green at 40 % opacity. Naming it with HexArgb keeps the alpha in the
    // style sheet.
    m_saveButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 15px; padding: 8px 20px; "
                       "font-weight: 600; } QPushButton:disabled { background: %2; }")
            .arg(Brand::green().name(), Brand::withOpacity(Brand::green(), 0.4).name(QColor::HexArgb)));
    connect(m_saveButton, &QPushButton::clicked, this, &ShowDashboardView::saveInfo);
    saveRow->addWidget(m_saveButton);
    // The saved mark is shown only while m_isSaved is set. The load hint is shown while the editor
    // is open and the draft reports it has not loaded; updateSave keeps both in step.
    m_savedLabel =
        label(QStringLiteral("✓ 保存しました"), Style::caption, std::nullopt, Brand::green(), editor);
    m_savedLabel->setVisible(false);
    saveRow->addWidget(m_savedLabel);
    m_loadHint = label(QStringLiteral("番組情報を読み込んでいます…"), Style::caption, std::nullopt,
                       secondary(), editor);
    m_loadHint->setObjectName(QStringLiteral("loadHint"));
    saveRow->addWidget(m_loadHint);
    saveRow->addStretch(1);
    column->addLayout(saveRow);
    return editor;
}

// Copies the draft into the widgets and then the button state. m_filling blocks readEditor for the
// whole fill, so a half-filled form is never read back into the draft.
void ShowDashboardView::fillEditor() {
    if (!m_editTitle) {
        return;
    }
    m_filling = true;
    const ShowInfoFields& f = m_draft.fields;
    m_editTitle->setText(f.title);
    m_editDescription->setText(f.description);
    m_editAuthor->setText(f.author);
    m_editEmail->setText(f.ownerEmail);
    // findData returns -1 for a value not in the list, which leaves the combo with no selection.
    m_category->setCurrentIndex(m_category->findData(f.category));
    m_language->setCurrentIndex(m_language->findData(f.language)); // an unknown code selects no row
    m_explicit->setChecked(f.explicitContent);
    // The remote artwork address and the local pending copy are both passed on. With no pending
    // image, pendingArtworkPath gives an empty path.
    m_editorArtwork->setAddress(m_draft.artworkURL);
    m_editorArtwork->setLocalFile(pendingArtworkPath());
    m_filling = false;
    updateSave();
}

// Reads every widget back into the draft fields and then refreshes the save button. It does
// nothing while the editor is being filled or when no editor exists.
void ShowDashboardView::readEditor() {
    if (m_filling || !m_editTitle) {
        return;
    }
    ShowInfoFields& f = m_draft.fields;
    f.title = m_editTitle->text();
    f.description = m_editDescription->text();
    f.author = m_editAuthor->text();
    f.ownerEmail = m_editEmail->text();
    // A combo with no selection (index -1) keeps the draft's current value. An unrecognised
    // category or language loaded from the server therefore survives edits to the other fields.
    if (m_category->currentIndex() >= 0) {
        f.category = m_category->currentData().toString();
    }
    if (m_language->currentIndex() >= 0) {
        f.language = m_language->currentData().toString();
    }
    f.explicitContent = m_explicit->isChecked();
    updateSave();
}

// setText does not emit textEdited, so these setters call readEditor themselves to keep the draft
// in step.
void ShowDashboardView::setEditTitle(const QString& text) {
    m_editTitle->setText(text);
    readEditor();
}
void ShowDashboardView::setEditAuthor(const QString& text) {
    m_editAuthor->setText(text);
    readEditor();
}
void ShowDashboardView::setEditDescription(const QString& text) {
    m_editDescription->setText(text);
    readEditor();
}

// Save is enabled only when no save is running and the draft says it can be saved, given whether a
// new image is pending. The button reads "saving…" during the upload and update.
void ShowDashboardView::updateSave() {
    if (!m_saveButton) {
        return;
    }
    m_saveButton->setEnabled(!m_isSaving && m_draft.canSave(m_pendingArtwork != nullptr));
    m_saveButton->setText(m_isSaving ? QStringLiteral("保存中…") : QStringLiteral("保存"));
    m_savedLabel->setVisible(m_isSaved);
    m_loadHint->setVisible(m_isEditingInfo && !m_draft.hasLoaded());
}

// Flips the editor open or shut and swaps the chevron. Closing returns before any fetch. Each
// opening asks for the show detail again and refills the widgets from the draft once it has
// loaded.
void ShowDashboardView::toggleEditor() {
    if (!m_editor) {
        return;
    }
    const bool wasOpen = m_isEditingInfo;
    m_isEditingInfo = !wasOpen;
    m_editor->setVisible(m_isEditingInfo);
    m_chevron->setPixmap(SymbolIcon::pixmap(
        m_isEditingInfo ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 12, tertiary()));
    updateSave();
    if (wasOpen) {
        return;
    }
    QPointer<ShowDashboardView> self(this);
    m_store->showDetail(m_show.slug).then(this, [self](const std::optional<RemoteShowDetail>& detail) {
        // An empty detail leaves the draft untouched, so the hint keeps showing for as long as the
        // draft reports it has not loaded.
        if (!self || !detail) {
            return;
        }
        self->m_draft.load(*detail);
        self->fillEditor();
    });
}

// A chosen file is copied first; the preview and the later upload use that copy's path. If the
// copy cannot be made, the previous pending image and the preview stay as they were.
void ShowDashboardView::chooseArtwork() {
    const QString chosen = m_chooseArtwork ? m_chooseArtwork() : QString();
    if (chosen.isEmpty()) {
        return;
    }
    if (auto copy = TemporaryArtworkCopy::make(chosen)) {
        m_pendingArtwork = std::move(copy); // an earlier copy is removed here
        m_editorArtwork->setLocalFile(m_pendingArtwork->path());
        updateSave();
    }
}

// Returns at once while a save is running or when the draft cannot be saved. `sent` snapshots the
// fields at the moment of the click, so m_draft.saved records exactly what went out, even if the
// user types while the request runs.
void ShowDashboardView::saveInfo() {
    if (m_isSaving || !m_draft.canSave(m_pendingArtwork != nullptr)) {
        return;
    }
    m_isSaving = true;
    m_isSaved = false;
    updateSave();
    const ShowInfoFields sent = m_draft.fields;
    const QJsonObject patch = m_draft.patch();
    const auto artwork = m_pendingArtwork; // kept until the upload has ended
    QPointer<ShowDashboardView> self(this);
    QPointer<HostingStore> store(m_store);
    const QString slug = m_show.slug;
    // Finishes the save with a given patch. It reports failure without sending anything when the
    // store is gone or the patch is empty. Otherwise it sends the update and, on success, marks
    // the draft saved and shows the saved mark for 1500 ms.
    auto update = [self, store, slug, sent](QJsonObject patch, bool uploaded) {
        if (!store || patch.isEmpty()) {
            // Only an image was to be saved and its upload failed: nothing else to send.
            if (self) {
                self->m_isSaving = false;
                self->updateSave();
                emit self->saveFinished(false);
            }
            return;
        }
        // The reply continuation is tied to the store, not to the view, so it can still run after
        // the view is gone; self is checked before any use.
        store->updateShow(slug, patch).then(store.data(), [self, sent, uploaded](bool ok) {
            if (!self) {
                return;
            }
            self->m_isSaving = false;
            if (ok) {
                self->m_draft.saved(sent);
                self->m_isSaved = true;
                QPointer<ShowDashboardView> again(self);
                QTimer::singleShot(1500, self, [again] {
                    if (again) {
                        again->m_isSaved = false;
                        again->updateSave();
                    }
                });
            }
            Q_UNUSED(uploaded);
            self->updateSave();
            emit self->saveFinished(ok);
        });
    };
    // With no new image, only the field patch is sent.
    if (!artwork) {
        update(patch, false);
        return;
    }
    m_store->uploadArtwork(artwork->path(), HostingText::artworkMimeType(artwork->path()))
        .then(this, [self, artwork, patch, update](const std::optional<QString>& url) mutable {
            QJsonObject full = patch;
            if (url && self) {
                full.insert(QStringLiteral("artworkURL"), *url);
                self->m_draft.artworkURL = *url;
                // The pending image is cleared only if it is still the copy that was uploaded. If
                // another image was chosen during the upload, that newer one stays pending for the
                // next save.
                if (self->m_pendingArtwork == artwork) {
                    self->m_pendingArtwork.reset(); // uploaded: the copy goes with the last holder
                }
                self->m_editorArtwork->setLocalFile(QString());
                self->m_editorArtwork->setAddress(*url);
            }
            // A failed upload still sends the field patch, and the image stays pending, so the
            // next save tries it again.
            update(full, url.has_value());
        });
}

// The request goes to the shared opt-in queue. The switch is then redrawn from the queue's
// displayed value through the two connections set up in the constructor.
void ShowDashboardView::setOptIn(bool on) {
    OptInQueue::of(m_store)->request(m_show, on);
}

// ---- Team ------------------------------------------------------------------------------------------------

QWidget* ShowDashboardView::buildTeam() {
    // Built only for the user's own shows. The invite code box stays hidden until a code exists,
    // and the code text can be selected with the mouse.
    auto* column = new QVBoxLayout();
    column->setSpacing(14);
    auto* c = card(this, column, 18);
    c->setObjectName(QStringLiteral("teamCard"));
    auto* header = new QHBoxLayout();
    header->addWidget(sectionHeader(QStringLiteral("チーム"), QStringLiteral("person.2.fill"), c));
    header->addStretch(1);
    auto* invite =
        new PillButton(QStringLiteral("招待コードを発行"), QStringLiteral("person.badge.key.fill"), true, c);
    invite->setObjectName(QStringLiteral("inviteButton"));
    invite->setFont(TextStyle::font(Style::caption, QFont::DemiBold));
    connect(invite, &QAbstractButton::clicked, this, &ShowDashboardView::issueInvite);
    header->addWidget(invite);
    column->addLayout(header);
    m_codeBox = new TintedBox(Brand::withOpacity(Brand::green(), 0.10), 14, c,
                              Brand::withOpacity(Brand::green(), 0.25), true);
    m_codeBox->setObjectName(QStringLiteral("inviteCodeBox"));
    auto* codeRow = new QHBoxLayout(m_codeBox);
    codeRow->setContentsMargins(14, 14, 14, 14);
    codeRow->setSpacing(12);
    m_code = label(QString(), Style::title3, QFont::Bold, Brand::ink(), m_codeBox);
    QFont mono = m_code->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_code->setFont(mono);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeRow->addWidget(m_code);
    auto* copy = new QToolButton(m_codeBox);
    copy->setObjectName(QStringLiteral("inviteCopy"));
    copy->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 16, Brand::green())));
    copy->setAutoRaise(true);
    // The copy button does nothing while there is no invite code.
    connect(copy, &QToolButton::clicked, this, [this] {
        if (m_inviteCode) {
            copyText(*m_inviteCode);
        }
    });
    codeRow->addWidget(copy);
    codeRow->addStretch(1);
    codeRow->addWidget(
        label(QStringLiteral("一回限り有効"), Style::caption2, std::nullopt, secondary(), m_codeBox));
    column->addWidget(m_codeBox);
    auto* list = new QWidget(c);
    m_teamList = new QVBoxLayout(list);
    m_teamList->setContentsMargins(0, 0, 0, 0);
    m_teamList->setSpacing(14);
    column->addWidget(list);
    return c;
}

// Does nothing without the team card. The code box follows m_inviteCode, and the member rows are
// rebuilt from m_members, numbered from 1 in list order. An empty list shows a single explanatory
// line instead.
void ShowDashboardView::rebuildTeam() {
    if (!m_teamList) {
        return;
    }
    m_codeBox->setVisible(m_inviteCode.has_value());
    m_code->setText(m_inviteCode.value_or(QString()));
    clearLayout(m_teamList);
    QWidget* parent = m_teamList->parentWidget();
    if (m_members.isEmpty()) {
        auto* empty = label(
            QStringLiteral(
                "メンバーはまだいません。招待コードを渡すと、他の人もこの番組にエピソードを公開できます。"),
            Style::caption, std::nullopt, secondary(), parent);
        empty->setWordWrap(true);
        m_teamList->addWidget(empty);
        return;
    }
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        // The member's id is copied into each row's remove handler, so a click removes the right
        // member even after the list has changed.
        const QString sub = m_members[i];
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("memberRow"));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(12);
        auto* circle = new TintedBox(QColor(0, 122, 255), -1, row);
        circle->setFixedSize(34, 34);
        auto* n = new QHBoxLayout(circle);
        n->setContentsMargins(0, 0, 0, 0);
        auto* num = label(QString::number(i + 1), Style::callout, QFont::Bold, Qt::white, circle);
        num->setAlignment(Qt::AlignCenter);
        n->addWidget(num);
        r->addWidget(circle);
        auto* t = new QVBoxLayout();
        t->setSpacing(1);
        t->addWidget(label(QStringLiteral("メンバー %1").arg(i + 1), Style::subheadline, QFont::Medium,
                           Brand::ink(), row));
        t->addWidget(label(HostingText::memberLabel(sub), Style::caption2, std::nullopt, tertiary(), row));
        r->addLayout(t, 1);
        auto* remove = plainButton(QStringLiteral("除外"), Brand::danger(), row);
        remove->setObjectName(QStringLiteral("removeMember"));
        connect(remove, &QPushButton::clicked, this, [this, sub] { removeMember(sub); });
        r->addWidget(remove);
        m_teamList->addWidget(row);
    }
}

// Each request replaces the shown code. An empty result clears the code and hides the box.
void ShowDashboardView::issueInvite() {
    QPointer<ShowDashboardView> self(this);
    m_store->createInvite(m_show.slug).then(this, [self](const std::optional<QString>& code) {
        if (self) {
            self->m_inviteCode = code;
            self->rebuildTeam();
        }
    });
}

// Asks for confirmation first. Once the store confirms removal, every matching entry is dropped,
// and the team and the member tile are rebuilt; 3 members become 2 rows and a tile reading "3".
void ShowDashboardView::removeMember(const QString& sub) {
    if (!confirm(this, QStringLiteral("このメンバーを番組のチームから除外しますか?"),
                 QStringLiteral("除外する"))) {
        return;
    }
    QPointer<ShowDashboardView> self(this);
    m_store->removeMember(m_show.slug, sub).then(this, [self, sub](bool removed) {
        if (self && removed) {
            self->m_members.removeAll(sub);
            self->rebuildTeam();
            self->rebuildStats();
        }
    });
}

// Built only for shows the user does not own. Its one button goes to leave.
QWidget* ShowDashboardView::buildLeave() {
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    auto* c = card(this, row, 16);
    c->setObjectName(QStringLiteral("leaveCard"));
    row->addWidget(iconBadge(QStringLiteral("rectangle.portrait.and.arrow.right"), Brand::danger(), c));
    auto* t = new QVBoxLayout();
    t->setSpacing(2);
    t->addWidget(
        label(QStringLiteral("チームから離脱"), Style::subheadline, QFont::DemiBold, Brand::danger(), c));
    t->addWidget(label(QStringLiteral("この番組へのエピソード公開ができなくなります"), Style::caption,
                       std::nullopt, secondary(), c));
    row->addLayout(t, 1);
    auto* leaveButton = new QPushButton(QStringLiteral("離脱"), c);
    leaveButton->setObjectName(QStringLiteral("leaveButton"));
    leaveButton->setAutoDefault(false);
    leaveButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-weight: 600; padding: 4px 12px; }")
            .arg(Brand::danger().name()));
    connect(leaveButton, &QPushButton::clicked, this, &ShowDashboardView::leave);
    row->addWidget(leaveButton);
    return c;
}

// After confirmation, removes the current user as "me". On success it refreshes the store's show
// list and dismisses the sheet only after that refresh. If the removal fails or the store is gone,
// the sheet stays open.
void ShowDashboardView::leave() {
    if (!confirm(this, QStringLiteral("この番組のチームから離脱しますか?"), QStringLiteral("離脱する"))) {
        return;
    }
    QPointer<ShowDashboardView> self(this);
    QPointer<HostingStore> store(m_store);
    m_store->removeMember(m_show.slug, QStringLiteral("me")).then(this, [self, store](bool left) {
        if (!left || !store) {
            return;
        }
        store->refreshShows().then(store.data(), [self] {
            if (self) {
                self->dismiss();
            }
        });
    });
}

// ---- Episodes --------------------------------------------------------------------------------------------

QWidget* ShowDashboardView::buildEpisodes() {
    // The count badge starts at "0" and is updated by every rebuildEpisodes.
    auto* column = new QVBoxLayout();
    column->setSpacing(12);
    auto* c = card(this, column, 18);
    c->setObjectName(QStringLiteral("episodesCard"));
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(sectionHeader(QStringLiteral("エピソード"), QStringLiteral("waveform"), c));
    auto* countBox = new TintedBox(Brand::withOpacity(Brand::green(), 0.15), -1, c);
    auto* countRow = new QHBoxLayout(countBox);
    countRow->setContentsMargins(8, 2, 8, 2);
    m_episodeCount = label(QStringLiteral("0"), Style::caption, QFont::Bold, Brand::ink(), countBox);
    m_episodeCount->setObjectName(QStringLiteral("episodeCount"));
    countRow->addWidget(m_episodeCount);
    header->addWidget(countBox);
    header->addStretch(1);
    column->addLayout(header);
    auto* list = new QWidget(c);
    m_episodeList = new QVBoxLayout(list);
    m_episodeList->setContentsMargins(0, 0, 0, 0);
    m_episodeList->setSpacing(12);
    column->addWidget(list);
    return c;
}

// The count always follows m_episodes, even while loading. While loading, the list shows three
// skeleton rows; with no episodes it shows the empty state; otherwise it shows one row per
// episode.
void ShowDashboardView::rebuildEpisodes() {
    m_episodeCount->setText(QString::number(m_episodes.size()));
    clearLayout(m_episodeList);
    QWidget* parent = m_episodeList->parentWidget();
    if (m_isLoading) {
        for (int i = 0; i < 3; ++i) {
            m_episodeList->addWidget(new ZSSkeleton(52, 10, parent));
        }
        return;
    }
    if (m_episodes.isEmpty()) {
        auto* empty = new QWidget(parent);
        empty->setObjectName(QStringLiteral("episodesEmpty"));
        auto* e = new QVBoxLayout(empty);
        e->setContentsMargins(0, 24, 0, 24);
        e->setSpacing(8);
        e->addWidget(
            symbol(QStringLiteral("waveform.badge.plus"), 28, Brand::withOpacity(Brand::green(), 0.5), empty),
            0, Qt::AlignHCenter);
        auto* a = label(QStringLiteral("エピソードはまだありません"), Style::callout, QFont::Medium,
                        secondary(), empty);
        auto* b = label(QStringLiteral("編集画面の「書き出し」→「Zephil Studio で公開」から追加できます"),
                        Style::caption, std::nullopt, tertiary(), empty);
        a->setAlignment(Qt::AlignHCenter);
        b->setAlignment(Qt::AlignHCenter);
        b->setWordWrap(true);
        e->addWidget(a);
        e->addWidget(b);
        m_episodeList->addWidget(empty);
        return;
    }
    // Rows follow HostingText::displayOrder. The badge numbers count down, so with 3 episodes the
    // rows read 3, 2, 1.
    const QList<RemoteEpisode> ordered = HostingText::displayOrder(m_episodes);
    const qsizetype n = ordered.size();
    for (qsizetype p = 0; p < n; ++p) {
        const RemoteEpisode& episode = ordered[p];
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("episodeRow"));
        // Each row carries its episode id as a property, so the row can be found by id.
        row->setProperty("episodeID", episode.id);
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 6, 0, 6);
        r->setSpacing(12);
        auto* badge = new TintedBox(Brand::withOpacity(Brand::green(), 0.12), -1, row);
        badge->setFixedSize(34, 34);
        auto* b = new QHBoxLayout(badge);
        b->setContentsMargins(0, 0, 0, 0);
        auto* number = label(QString::number(n - p), Style::callout, QFont::Bold, Brand::green(), badge);
        number->setObjectName(QStringLiteral("episodeNumber"));
        number->setAlignment(Qt::AlignCenter);
        b->addWidget(number);
        r->addWidget(badge);
        auto* t = new QVBoxLayout();
        t->setSpacing(3);
        auto* title = label(episode.title, Style::subheadline, QFont::Medium, Brand::ink(), row);
        // The Ignored horizontal policy and a minimum width of 1 stop a long title from widening
        // the row or the card.
        title->setMinimumWidth(1);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        t->addWidget(title);
        auto* details = new QHBoxLayout();
        details->setSpacing(8);
        details->addWidget(label(HostingText::episodeDate(episode.pubDate), Style::caption2, std::nullopt,
                                 secondary(), row));
        // The clock and duration appear only for a positive duration; 0 or a negative value hides
        // them.
        if (episode.durationSec > 0) {
            details->addWidget(symbol(QStringLiteral("clock"), 10, secondary(), row));
            details->addWidget(label(HostingText::shortDuration(episode.durationSec), Style::caption2,
                                     std::nullopt, secondary(), row));
        }
        // The external-source mark appears only when `external` is set and true; a missing value
        // counts as false.
        if (episode.external.value_or(false)) {
            auto* mark = new TintedBox(QColor(255, 149, 0, 38), -1, row);
            auto* m = new QHBoxLayout(mark);
            m->setContentsMargins(6, 1, 6, 1);
            m->addWidget(
                label(QStringLiteral("外部音源"), Style::caption2, std::nullopt, QColor(200, 110, 0), mark));
            mark->setObjectName(QStringLiteral("externalMark"));
            details->addWidget(mark);
        }
        details->addStretch(1);
        t->addLayout(details);
        r->addLayout(t, 1);
        auto* trash = new QToolButton(row);
        trash->setObjectName(QStringLiteral("deleteEpisode"));
        trash->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("trash"), 14, secondary())));
        trash->setAutoRaise(true);
        trash->setToolTip(QStringLiteral("エピソードを削除"));
        const QString id = episode.id;
        connect(trash, &QToolButton::clicked, this, [this, id] { deleteEpisode(id); });
        r->addWidget(trash);
        m_episodeList->addWidget(row);
        // Dividers go only between rows, so 3 episodes get 2 dividers.
        if (p + 1 < n) {
            m_episodeList->addWidget(divider(46, parent));
        }
    }
}

// Asks for confirmation first. Once the store confirms the deletion, every episode with that id is
// dropped, and the list, the count, the episode tile and the total duration are rebuilt.
void ShowDashboardView::deleteEpisode(const QString& id) {
    if (!confirm(this,
                 QStringLiteral("このエピソードを削除しますか?配信中のフィードからも消え、元に戻せません。"),
                 QStringLiteral("削除する"))) {
        return;
    }
    QPointer<ShowDashboardView> self(this);
    m_store->deleteEpisode(m_show.slug, id).then(this, [self, id](bool deleted) {
        if (!self || !deleted) {
            return;
        }
        self->m_episodes.removeIf([&](const RemoteEpisode& e) { return e.id == id; });
        self->rebuildEpisodes();
        self->rebuildStats();
    });
}
