/*
 * A side panel for a document's topic planner. In recording mode it shows a theme editor with AI
 * buttons, a draggable agenda of planned topics and a new-topic field; otherwise it shows an index
 * of topic groups that jump to their time. The panel owns a TopicPlannerController and forwards
 * every action to it. Across rebuilds it keeps only the agenda choice and a few widgets. Each
 * changed signal from the controller schedules one refresh() on the next event-loop turn;
 * refresh() resets the header, buttons and footer and rebuilds the scroll body. The theme section
 * and new-topic row are built once and reparented into each new body.
 */
#include "assistants/views/TopicPlannerPanel.h"

#include "app/Brand.h"
#include "app/views/SaveDialog.h"
#include "app/views/TextStyle.h"
#include "document/CorvaleDocument.h"
#include "platform/Icons.h"
#include "transcription/views/ServerSettingsSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The planner's accent colour. The rgba(142,68,200,…) values in the style sheets below use the
// same components (0x8e, 0x44, 0xc8) at lower alpha.
const QColor purple(0x8e, 0x44, 0xc8);

// Creates a word-wrapped label in a text style. An invalid colour (the default QColor()) keeps the
// palette's text colour, and an unset weight leaves the choice to TextStyle::font.
QLabel* label(const QString& text, TextStyle::Style style, const QColor& colour = QColor(),
              std::optional<QFont::Weight> weight = std::nullopt) {
    auto* l = new QLabel(text);
    l->setFont(TextStyle::font(style, weight));
    l->setWordWrap(true);
    // Callers can therefore pass QColor() to mean "default", as the topic title does for topics
    // that are not done.
    if (colour.isValid()) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, colour);
        l->setPalette(palette);
    }
    return l;
}

// The faded text colours of the look's ink (read at every use, so they follow a change of look).
QColor secondary() {
    return Brand::withOpacity(Brand::ink(), 0.6);
}
QColor tertiary() {
    return Brand::withOpacity(Brand::ink(), 0.4);
}

// Rendered at the widget's device pixel ratio so symbols stay sharp on high-density screens.
QPixmap symbol(const QWidget* widget, const QString& name, int size, const QColor& colour) {
    return SymbolIcon::pixmap(name, size, colour, widget->devicePixelRatioF());
}

} // namespace

// The controller is created in the initialiser list with the panel as its QObject parent, so it
// exists for every build step below and is deleted with the panel.
TopicPlannerPanel::TopicPlannerPanel(CorvaleDocument* document, PlannerLiveSource* live, bool isRecordingMode,
                                     std::function<void(const QUuid&)> onJumpToBlock, QWidget* parent)
    : QWidget(parent), m_controller(new TopicPlannerController(document, live, isRecordingMode,
                                                               std::move(onJumpToBlock), this)) {
    // Automatic styled background painting is turned off; paintEvent fills the panel itself.
    setAttribute(Qt::WA_StyledBackground, false);
    // moveNote asks for a folder through this stored function; an empty result is treated as a
    // cancel.
    m_chooseFolder = [](QWidget* p) {
        return SaveDialog::askFolder(p, QStringLiteral("エピソードノートの保存先"), QStringLiteral("md"));
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget();
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    m_headerIcon = new QLabel();
    m_headerTitle = label(QString(), TextStyle::Style::headline);
    // The header title stays on one line, unlike the label helper's word-wrap default.
    m_headerTitle->setWordWrap(false);
    m_exportButton = new QToolButton();
    m_exportButton->setAutoRaise(true);
    m_exportButton->setIcon(Icons::icon(QStringLiteral("square.and.arrow.up")));
    m_exportButton->setToolTip(QStringLiteral("エピソードノート(Markdown)を書き出し"));
    // Export goes straight to the controller; whether the button is enabled is decided in
    // refresh().
    connect(m_exportButton, &QToolButton::clicked, m_controller, &TopicPlannerController::exportEpisodeNote);
    m_badge = new QLabel();
    m_badge->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
    headerLayout->addWidget(m_headerIcon);
    headerLayout->addWidget(m_headerTitle);
    headerLayout->addStretch();
    headerLayout->addWidget(m_exportButton);
    headerLayout->addWidget(m_badge);
    layout->addWidget(header);

    auto* divider = new QFrame();
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    layout->addWidget(divider);

    m_scroll = new QScrollArea();
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scrolling and a resizable scroll widget, the body always takes the
    // panel's width, so row text wraps instead of scrolling.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport does not fill its background, so the panel fill from paintEvent shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_footerRow = new QWidget();
    auto* footerLayout = new QVBoxLayout(m_footerRow);
    footerLayout->setContentsMargins(12, 6, 12, 8);
    auto* footerDivider = new QFrame();
    footerDivider->setFrameShape(QFrame::HLine);
    footerDivider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    m_footer = label(QString(), TextStyle::Style::caption2);
    footerLayout->addWidget(footerDivider);
    footerLayout->addWidget(m_footer);
    layout->addWidget(m_footerRow);

    // The theme section must exist before the first refresh(), which reads m_themeEditor and the
    // buttons and places m_themeSection into the body.
    m_themeSection = buildThemeSection();

    connect(m_controller, &TopicPlannerController::changed, this, [this] {
        // Many changes arrive together (a project change and a state change): draw once for them.
        if (!m_rebuildQueued) {
            m_rebuildQueued = true;
            QTimer::singleShot(0, this, [this] {
                // The flag is cleared before refresh() runs, so a change raised during the refresh
                // schedules one more.
                m_rebuildQueued = false;
                refresh();
            });
        }
    });
    // When the controller needs a destination for a note, the panel asks the user for a folder.
    connect(m_controller, &TopicPlannerController::noteMoverRequested, this, &TopicPlannerPanel::moveNote);
    // The first refresh runs directly. m_built is set after it, so changeEvent ignores palette
    // changes until every widget exists.
    refresh();
    m_built = true;
}

void TopicPlannerPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A change of look: the rows and their symbols are drawn again in the new look's colours.
    if (event->type() == QEvent::PaletteChange && m_built) {
        refresh();
    }
}

TopicPlannerPanel::~TopicPlannerPanel() {
    // While the index shows, the theme section and the new-topic row wait outside any parent.
    if (m_themeSection && !m_themeSection->parent()) {
        delete m_themeSection;
    }
    // The field's parentWidget is the row built in rebuildBody, and it is that row's parent that
    // tells whether a body still owns it.
    if (m_newTopicField && !m_newTopicField->parentWidget()->parent()) {
        delete m_newTopicField->parentWidget();
    }
}

void TopicPlannerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole rect is filled on every paint, because styled background painting is off.
    painter.fillRect(rect(), Brand::panelFill());
}

// Called once, from the constructor. It sets the editor and button members that refresh() updates
// on every pass.
QWidget* TopicPlannerPanel::buildThemeSection() {
    auto* section = new QWidget();
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* caption =
        label(QStringLiteral("テーマ・台本"), TextStyle::Style::caption, secondary(), QFont::DemiBold);
    layout->addWidget(caption);

    m_themeEditor = new QPlainTextEdit();
    m_themeEditor->setObjectName(QStringLiteral("themeEditor"));
    m_themeEditor->setFont(TextStyle::font(TextStyle::Style::callout));
    m_themeEditor->setMinimumHeight(90);
    m_themeEditor->setMaximumHeight(150);
    m_themeEditor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(128,128,128,20); border: none; "
                       "border-radius: 6px; padding: 6px; }"));
    // Without a document the editor starts empty.
    if (m_controller->document()) {
        m_themeEditor->setPlainText(m_controller->document()->project().showTheme);
    }
    // Each keystroke sends the whole text to the controller. refresh() writes to the editor under
    // a QSignalBlocker, so that write does not echo back here.
    connect(m_themeEditor, &QPlainTextEdit::textChanged, this,
            [this] { m_controller->setShowTheme(m_themeEditor->toPlainText()); });
    layout->addWidget(m_themeEditor);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_planButton = new QPushButton();
    // %1 is the accent colour's name. The disabled state uses the same colour, faded, so a busy or
    // blocked button still reads as the same button.
    m_planButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                       "padding: 5px 10px; } QPushButton:disabled { background: "
                       "rgba(142,68,200,90); color: rgba(255,255,255,170); }")
            .arg(purple.name()));
    connect(m_planButton, &QPushButton::clicked, m_controller, &TopicPlannerController::generatePlan);
    m_ideasButton = new QPushButton();
    m_ideasButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: "
                       "6px; padding: 4px 10px; background: transparent; } "
                       "QPushButton:disabled { color: rgba(142,68,200,110); "
                       "border-color: rgba(142,68,200,80); }")
            .arg(purple.name()));
    connect(m_ideasButton, &QPushButton::clicked, m_controller, &TopicPlannerController::suggestIdeas);
    buttons->addWidget(m_planButton);
    buttons->addWidget(m_ideasButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    layout->addWidget(
        label(QStringLiteral("「面白い話題を提案」は台本が無くてもOK。番組のテーマ(上)に沿って話のタネを足し"
                             "ます。"),
              TextStyle::Style::caption2, tertiary()));
    m_modelNote =
        label(QStringLiteral("AI生成には言語モデルのサーバー(設定で指定)が必要です。手動追加は使えます。"),
              TextStyle::Style::caption2, tertiary());
    layout->addWidget(m_modelNote);
    // The way to the setting the note names, shown with it.
    m_serverSettingsButton = new QPushButton(QStringLiteral("言語モデルのサーバーを設定…"));
    m_serverSettingsButton->setObjectName(QStringLiteral("serverSettingsButton"));
    m_serverSettingsButton->setFlat(true);
    m_serverSettingsButton->setCursor(Qt::PointingHandCursor);
    m_serverSettingsButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; "
                       "text-decoration: underline; }")
            .arg(purple.name()));
    // The sheet returned by openServerSettings is not needed here.
    connect(m_serverSettingsButton, &QPushButton::clicked, this, [this] { openServerSettings(); });
    layout->addWidget(m_serverSettingsButton, 0, Qt::AlignLeft);
    return section;
}

// A fresh card is built on every rebuild. Topic ids are captured by value, so each action still
// names its topic after a reorder.
QWidget* TopicPlannerPanel::buildTopicRow(const PlannedTopic& topic) {
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("topicRow"));
    // Done topics get the done tint at 0.12 opacity; others get a neutral grey at 0.08.
    const QColor tint = topic.isDone ? Brand::withOpacity(QColor(0x34, 0xc7, 0x59), 0.12)
                                     : Brand::withOpacity(QColor(128, 128, 128), 0.08);
    // A chosen row (for a drag of several) carries an outline in the planner's colour.
    card->setStyleSheet(
        QStringLiteral("QFrame#topicRow { background: rgba(%1,%2,%3,%4); border-radius: 8px; "
                       "border: 2px solid transparent; } "
                       "QFrame#topicRow[chosen=\"true\"] { border: 2px solid rgba(%5,%6,%7,200); }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alpha())
            .arg(purple.red())
            .arg(purple.green())
            .arg(purple.blue()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout();
    top->setAlignment(Qt::AlignTop);
    auto* toggle = new QToolButton();
    toggle->setAutoRaise(true);
    toggle->setIcon(topic.isDone ? QIcon(symbol(this, QStringLiteral("checkmark.circle.fill"), 18,
                                                QColor(0x34, 0xc7, 0x59)))
                                 : QIcon(symbol(this, QStringLiteral("circle"), 18, secondary())));
    const QUuid id = topic.id;
    // The controller is the connection's context, so the action is dropped if the controller is
    // gone.
    connect(toggle, &QToolButton::clicked, m_controller, [this, id] { m_controller->toggle(id); });
    top->addWidget(toggle, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    if (topic.isSuggested) {
        auto* sparkle = new QLabel();
        sparkle->setPixmap(symbol(this, QStringLiteral("sparkles"), 12, purple));
        titleRow->addWidget(sparkle, 0, Qt::AlignTop);
    }
    // Done titles are drawn in the faded colour and struck through.
    QLabel* title = label(topic.title, TextStyle::Style::body, topic.isDone ? secondary() : QColor());
    QFont font = title->font();
    font.setStrikeOut(topic.isDone);
    title->setFont(font);
    titleRow->addWidget(title, 1);
    text->addLayout(titleRow);
    if (!topic.note.isEmpty()) {
        text->addWidget(label(topic.note, TextStyle::Style::caption, secondary()));
    }
    top->addLayout(text, 1);

    auto* bulb = new QToolButton();
    bulb->setAutoRaise(true);
    bulb->setToolTip(QStringLiteral("この話題を広げるキーフレーズを生成"));
    // While any topic's key phrases are loading, every bulb is disabled and only the loading
    // topic's bulb shows an ellipsis. Bulbs are also disabled when no model is usable.
    const auto loading = m_controller->keyPhraseLoadingID();
    if (loading && *loading == id) {
        bulb->setText(QStringLiteral("…"));
    } else {
        bulb->setIcon(QIcon(symbol(
            this, topic.keyPhrases.isEmpty() ? QStringLiteral("lightbulb") : QStringLiteral("lightbulb.fill"),
            16, purple)));
    }
    bulb->setEnabled(!loading && m_controller->isModelUsable());
    connect(bulb, &QToolButton::clicked, m_controller, [this, id] { m_controller->generateKeyPhrases(id); });
    top->addWidget(bulb, 0, Qt::AlignTop);
    layout->addLayout(top);

    if (!topic.keyPhrases.isEmpty()) {
        auto* phrases = new QFrame();
        phrases->setObjectName(QStringLiteral("phrases"));
        phrases->setStyleSheet(
            QStringLiteral("QFrame#phrases { background: rgba(142,68,200,22); border-radius: 6px; }"));
        auto* phraseLayout = new QVBoxLayout(phrases);
        phraseLayout->setContentsMargins(8, 4, 8, 4);
        for (const QString& phrase : topic.keyPhrases) {
            auto* line = new QHBoxLayout();
            auto* icon = new QLabel();
            icon->setPixmap(symbol(this, QStringLiteral("quote.bubble"), 11, purple));
            line->addWidget(icon, 0, Qt::AlignTop);
            line->addWidget(label(phrase, TextStyle::Style::caption), 1);
            phraseLayout->addLayout(line);
        }
        auto* indent = new QHBoxLayout();
        // The phrase box is indented 26 px from the card's left content edge.
        indent->addSpacing(26);
        indent->addWidget(phrases, 1);
        layout->addLayout(indent);
    }

    card->setContextMenuPolicy(Qt::CustomContextMenu);
    // Whether phrases exist is captured when the card is built; that is enough because every
    // controller change rebuilds the cards.
    const bool hasPhrases = !topic.keyPhrases.isEmpty();
    connect(card, &QWidget::customContextMenuRequested, this, [this, card, id, hasPhrases](const QPoint& at) {
        // The menu lives on the stack; exec() blocks until the user picks an action or dismisses
        // it.
        QMenu menu(card);
        if (hasPhrases) {
            menu.addAction(Icons::icon(QStringLiteral("lightbulb.slash")),
                           QStringLiteral("キーフレーズを消す"), this,
                           [this, id] { m_controller->clearKeyPhrases(id); });
            menu.addSeparator();
        }
        menu.addAction(Icons::icon(QStringLiteral("arrow.up")), QStringLiteral("上へ移動"), this,
                       [this, id] { m_controller->move(id, -1); });
        menu.addAction(Icons::icon(QStringLiteral("arrow.down")), QStringLiteral("下へ移動"), this,
                       [this, id] { m_controller->move(id, +1); });
        menu.addSeparator();
        // On one of several chosen rows it deletes them all, in one step.
        QAction* remove =
            menu.addAction(Icons::icon(QStringLiteral("trash")), QStringLiteral("削除"), this, [this, id] {
                // Example: rows 2 and 5 are chosen and the menu is on row 5, so removeRows([2, 5])
                // runs as one step. On a row that is not chosen, or when it is the only chosen
                // row, just that topic is removed.
                const QList<int> rows =
                    m_agenda && m_agenda->isChosen(id) ? m_agenda->chosenRows() : QList<int>();
                if (rows.size() > 1) {
                    m_controller->removeRows(rows);
                } else {
                    m_controller->remove(id);
                }
            });
        // The "destructive" property is there for style selectors to mark the delete action.
        remove->setProperty("destructive", true);
        menu.exec(card->mapToGlobal(at));
    });
    return card;
}

// Builds the non-recording body: a read-only list of index entries, or a placeholder when there
// are none.
QWidget* TopicPlannerPanel::buildIndex() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    const QList<EpisodeNote::IndexEntry> entries = m_controller->indexEntries();
    if (entries.isEmpty()) {
        layout->addStretch();
        auto* icon = new QLabel();
        icon->setPixmap(symbol(this, QStringLiteral("list.bullet.rectangle"), 36, secondary()));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto* line =
            label(QStringLiteral("トピックがまだありません"), TextStyle::Style::headline, secondary());
        line->setAlignment(Qt::AlignCenter);
        layout->addWidget(line);
        auto* hint = label(QStringLiteral("ツールバーの「トピック抽出」で\nAIが話題ごとの目次を作ります"),
                           TextStyle::Style::caption, tertiary());
        hint->setAlignment(Qt::AlignCenter);
        layout->addWidget(hint);
        layout->addStretch();
        return content;
    }
    for (const EpisodeNote::IndexEntry& entry : entries) {
        auto* row = new QPushButton();
        row->setObjectName(QStringLiteral("indexRow"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(
            QStringLiteral("QPushButton#indexRow { background: rgba(128,128,128,20); border-radius: 8px; "
                           "text-align: left; } QPushButton#indexRow:hover { background: "
                           "rgba(142,68,200,30); }"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 6, 10, 6);
        // The monospace hint and the font-family fallback list give the time column a fixed-width
        // font, so times line up across rows.
        QLabel* time = label(EpisodeNote::timeText(entry.time), TextStyle::Style::caption);
        QFont mono = time->font();
        mono.setStyleHint(QFont::Monospace);
        mono.setFamilies(
            {QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("DejaVu Sans Mono"), mono.family()});
        time->setFont(mono);
        time->setWordWrap(false);
        rowLayout->addWidget(time, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout();
        text->setSpacing(1);
        text->addWidget(label(entry.group.title, TextStyle::Style::callout));
        text->addWidget(label(QString::number(entry.group.blockIDs.size()) + QStringLiteral(" ブロック"),
                              TextStyle::Style::caption2, secondary()));
        rowLayout->addLayout(text, 1);
        auto* play = new QLabel();
        play->setPixmap(symbol(this, QStringLiteral("play.circle"), 18, purple));
        rowLayout->addWidget(play, 0, Qt::AlignVCenter);
        // A QPushButton's own size hint ignores its child layout, so the minimum height is taken
        // from the layout to keep the row from clipping its labels.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        // The labels let mouse events pass through, so hover and clicks anywhere on the row reach
        // the button.
        for (QLabel* l : row->findChildren<QLabel*>()) {
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // The entry is captured by value, so the jump still works after the index is rebuilt.
        connect(row, &QPushButton::clicked, this, [this, entry] { m_controller->jumpTo(entry); });
        layout->addWidget(row);
    }
    layout->addStretch();
    return content;
}

// Replaces the scroll body with a freshly built one for the current mode.
void TopicPlannerPanel::rebuildBody() {
    // The theme section and the new-topic field survive the rebuild (typing and focus stay).
    if (QWidget* old = m_scroll->takeWidget()) {
        m_themeSection->setParent(nullptr);
        if (m_newTopicField) {
            m_newTopicField->parentWidget()->setParent(nullptr);
        }
        old->deleteLater();
    }
    // Outside recording mode only the index is shown; the theme section stays detached until a
    // later recording-mode rebuild, or the destructor, takes it.
    if (!m_controller->isRecordingMode()) {
        m_scroll->setWidget(buildIndex());
        return;
    }
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(m_themeSection);
    layout->addSpacing(6);
    layout->addWidget(label(QStringLiteral("トピック(ドラッグで並べ替え)"), TextStyle::Style::caption,
                            secondary(), QFont::DemiBold));
    // A new agenda is built on each rebuild. The stored choice is applied to it, and ids of topics
    // that no longer exist drop out in setChosen.
    auto* agenda = new TopicAgendaList();
    if (m_controller->document()) {
        for (const PlannedTopic& topic : m_controller->document()->project().plannedTopics) {
            agenda->addRow(topic.id, buildTopicRow(topic));
        }
    }
    agenda->setChosen(m_chosenTopics, m_chosenAnchor);
    // The choice is saved after every click or drag-start, so the next rebuild can restore it.
    connect(agenda, &TopicAgendaList::chosenChanged, this, [this, agenda] {
        m_chosenTopics = agenda->chosen();
        m_chosenAnchor = agenda->anchor();
    });
    // The agenda's offsets, which count positions before the move, go straight to the controller.
    connect(agenda, &TopicAgendaList::rowsMoved, m_controller, &TopicPlannerController::moveRows);
    connect(agenda, &TopicAgendaList::rowsDeleted, m_controller, &TopicPlannerController::removeRows);
    layout->addWidget(agenda);
    // The context menu's delete action reads the choice from m_agenda, the current agenda.
    m_agenda = agenda;
    // The new-topic row is built only on the first recording-mode rebuild; later rebuilds only
    // reparent it.
    if (!m_newTopicField) {
        auto* row = new QWidget();
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        m_newTopicField = new QLineEdit();
        m_newTopicField->setPlaceholderText(QStringLiteral("トピックを追加"));
        // textEdited fires only for user edits, so the setText call in refresh() is not sent back
        // to the controller.
        connect(m_newTopicField, &QLineEdit::textEdited, m_controller,
                &TopicPlannerController::setNewTopicText);
        connect(m_newTopicField, &QLineEdit::returnPressed, m_controller, &TopicPlannerController::addTopic);
        m_addButton = new QPushButton();
        m_addButton->setFlat(true);
        m_addButton->setIcon(QIcon(symbol(this, QStringLiteral("plus.circle.fill"), 20, purple)));
        connect(m_addButton, &QPushButton::clicked, m_controller, &TopicPlannerController::addTopic);
        rowLayout->addWidget(m_newTopicField, 1);
        rowLayout->addWidget(m_addButton);
    }
    layout->addWidget(m_newTopicField->parentWidget());
    layout->addStretch();
    m_scroll->setWidget(content);
}

// Brings every widget in line with the controller. The header, theme section and buttons are
// updated first; then the body is rebuilt, and then the new-topic field and footer are updated.
void TopicPlannerPanel::refresh() {
    const bool recording = m_controller->isRecordingMode();
    m_headerIcon->setPixmap(
        symbol(this, recording ? QStringLiteral("list.clipboard") : QStringLiteral("list.bullet.rectangle"),
               18, purple));
    m_headerTitle->setText(recording ? QStringLiteral("トピックプランナー") : QStringLiteral("目次"));
    m_exportButton->setEnabled(m_controller->canExportNote());

    const auto* document = m_controller->document();
    // With no document the topic count is 0, which hides the badge.
    const qsizetype total = document ? document->project().plannedTopics.size() : 0;
    m_badge->setVisible(recording && total > 0);
    if (total > 0) {
        const int done = m_controller->doneCount();
        // Example: 3 of 3 done shows "3/3" on the done fill; 2 of 3 shows "2/3" on grey.
        const QColor fill = done == total ? QColor(0x34, 0xc7, 0x59) : QColor(142, 142, 147);
        m_badge->setText(QString::number(done) + QLatin1Char('/') + QString::number(total));
        m_badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 9px; "
                                              "padding: 1px 8px; }")
                                   .arg(fill.name()));
    }

    // Theme section.
    if (document && m_themeEditor->toPlainText() != document->project().showTheme &&
        !m_themeEditor->hasFocus()) {
        const QSignalBlocker block(m_themeEditor);
        m_themeEditor->setPlainText(document->project().showTheme);
    }
    const bool usable = m_controller->isModelUsable();
    // A theme of only whitespace counts as blank and disables the plan button; the ideas button
    // does not need a theme.
    const bool themeBlank = !document || document->project().showTheme.trimmed().isEmpty();
    m_planButton->setText(m_controller->isGenerating() ? QStringLiteral("生成中…")
                                                       : QStringLiteral("台本からトピック"));
    m_planButton->setIcon(m_controller->isGenerating() ? QIcon() : Icons::icon(QStringLiteral("sparkles")));
    m_planButton->setEnabled(!m_controller->isGenerating() && !themeBlank && usable);
    m_ideasButton->setText(m_controller->isSuggestingIdeas() ? QStringLiteral("提案中…")
                                                             : QStringLiteral("面白い話題を提案"));
    m_ideasButton->setIcon(m_controller->isSuggestingIdeas() ? QIcon()
                                                             : Icons::icon(QStringLiteral("lightbulb")));
    m_ideasButton->setEnabled(!m_controller->isSuggestingIdeas() && usable);
    // The model note and the link to server settings appear only while no model is usable.
    m_modelNote->setVisible(!usable);
    m_serverSettingsButton->setVisible(!usable);

    // The rebuild may create m_newTopicField for the first time, so the field is checked only
    // after it.
    rebuildBody();
    if (m_newTopicField) {
        // setText moves the cursor to the end, so it is called only when the controller's text
        // actually differs.
        if (m_newTopicField->text() != m_controller->newTopicText()) {
            m_newTopicField->setText(m_controller->newTopicText());
        }
        m_addButton->setEnabled(m_controller->canAddTopic());
    }

    m_footerRow->setVisible(recording);
    const TopicPlannerController::Footer footer = m_controller->footer();
    // A footer that shows progress gets an hourglass prefix.
    m_footer->setText(footer.showsProgress ? QStringLiteral("⏳ ") + footer.text : footer.text);
    QPalette palette = m_footer->palette();
    palette.setColor(QPalette::WindowText,
                     footer.tone == TopicPlannerController::FooterTone::secondary ? secondary() : tertiary());
    m_footer->setPalette(palette);
}

ServerSettingsSheet* TopicPlannerPanel::openServerSettings() {
    // The sheet is presented over the panel's top-level window.
    ServerSettingsSheet* sheet = ServerSettingsSheet::present(window());
    // A model set there makes the buttons usable at once.
    connect(sheet, &ServerSettingsSheet::saved, this, [this] { refresh(); });
    return sheet;
}

void TopicPlannerPanel::moveNote(const QString& path) {
    // No chooser and a cancelled dialog both give an empty folder and are reported to the
    // controller the same way.
    const QString folder = m_chooseFolder ? m_chooseFolder(this) : QString();
    if (folder.isEmpty()) {
        m_controller->finishNoteMove(false, QStringLiteral("キャンセルされました"));
        return;
    }
    QString error;
    // moveInto returns an optional; the controller is told whether it has a value, together with
    // any error text it wrote.
    const auto moved = EpisodeNote::moveInto(path, folder, &error);
    m_controller->finishNoteMove(moved.has_value(), error);
}
