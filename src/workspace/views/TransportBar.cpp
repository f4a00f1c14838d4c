/*
 * Builds the editor's transport bar: a play button with the playhead time and the source length, a
 * tools menu, a status area, undo and redo, and buttons for hosting and the topic panel, along
 * with the dialogs reached from the menu. TransportTimeText follows the playback clock and
 * UndoRedoButtons reads the undo stack. TransportBar itself recomputes its buttons and status in
 * refresh whenever the controller, document or player reports a change. The tools menu is
 * discarded and rebuilt each time it opens, so every label and enabled state reflects the
 * controller at that moment. Menu items and dialog buttons either call the controller directly or
 * emit signals that ask the window for sheets, hosting or the topic panel.
 */
#include "workspace/views/TransportBar.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "audio/AudioExport.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "document/SessionUndoController.h"
#include "editor/EditorController.h"
#include "platform/FileRecognizer.h"
#include "platform/Icons.h"
#include "platform/SpeechRecognizerError.h"
#include "transcription/TranscriptionService.h"
#include "workspace/EditorVideoActions.h"
#include "workspace/views/SoundPresetPickerSheet.h"
#include "workspace/views/VideoMenu.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

// --- TransportTimeText -----------------------------------------------------------------------------------

TransportTimeText::TransportTimeText(PlaybackClock* clock, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("transportTime"));
    // Shows the clock's current time at once, then follows sourceTimeChanged.
    setText(text(clock->sourceTime().seconds()));
    connect(clock, &PlaybackClock::sourceTimeChanged, this,
            [this](SourceTime t) { setText(text(t.seconds())); });
}

QString TransportTimeText::text(double seconds) {
    // NaN, infinite and negative seconds all display as "00:00.0".
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // Both parts truncate rather than round: 75.38 seconds gives whole 75 and tenths 3, shown as
    // "01:15.3". Minutes are not capped, so 3725 seconds shows as "62:05.0".
    const auto whole = static_cast<long long>(std::trunc(seconds));
    const auto tenths = static_cast<long long>(std::trunc((seconds - double(whole)) * 10.0));
    return QString::asprintf("%02lld:%02lld.%lld", whole / 60, whole % 60, tenths);
}

// --- UndoRedoButtons -------------------------------------------------------------------------------------

UndoRedoButtons::UndoRedoButtons(SessionUndoController* undo, QWidget* parent)
    : QWidget(parent), m_undo_controller(undo), m_undo(new QToolButton(this)), m_redo(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // One table drives both buttons, so each button's tooltip and accessible name share a single
    // label.
    const struct {
        QToolButton* button;
        const char* symbol;
        QString label;
        const char* name;
    } buttons[] = {{m_undo, "arrow.uturn.backward", QStringLiteral("取り消す"), "undoButton"},
                   {m_redo, "arrow.uturn.forward", QStringLiteral("やり直す"), "redoButton"}};
    for (const auto& b : buttons) {
        b.button->setObjectName(QString::fromLatin1(b.name));
        b.button->setToolTip(b.label);
        b.button->setAccessibleName(b.label);
        b.button->setAutoRaise(true);
        b.button->setIconSize(QSize(16, 16));
        row->addWidget(b.button);
    }
    // The icons are redrawn in the ink colour on every look change, because a pixmap does not
    // follow the palette.
    LookFollow::follow(this, [this] {
        m_undo->setIcon(
            QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.uturn.backward"), 16, Brand::ink(), 2)));
        m_redo->setIcon(
            QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.uturn.forward"), 16, Brand::ink(), 2)));
    });
    // Refreshes straight after the call, reading the stack, rather than relying only on the
    // canUndo and canRedo signals.
    connect(m_undo, &QToolButton::clicked, this, [this] {
        if (m_undo_controller) {
            m_undo_controller->undo();
        }
        refresh();
    });
    connect(m_redo, &QToolButton::clicked, this, [this] {
        if (m_undo_controller) {
            m_undo_controller->redo();
        }
        refresh();
    });
    connect(undo, &SessionUndoController::canUndoChanged, this, &UndoRedoButtons::refresh);
    connect(undo, &SessionUndoController::canRedoChanged, this, &UndoRedoButtons::refresh);
    refresh();
}

void UndoRedoButtons::refresh() {
    // Read from the stack itself, so the buttons are right at once after their own press.
    QUndoStack* stack = m_undo_controller ? m_undo_controller->manager() : nullptr;
    m_undo->setEnabled(stack && stack->canUndo());
    m_redo->setEnabled(stack && stack->canRedo());
}

// --- TransportBar ----------------------------------------------------------------------------------------

namespace {

// Only sets the size; restyle gives the line its colour.
QWidget* verticalDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 22);
    return line;
}

// Delegates to the editor's shared time format, so lengths here read the same as elsewhere in the
// editor.
QString plainTimeText(double seconds) {
    return EditorRules::formatTime(seconds);
}

} // namespace

TransportBar::TransportBar(EditorController* controller, EditorVideoActions* video,
                           SessionUndoController* undo, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_video(video) {
    setObjectName(QStringLiteral("transportBar"));
    // The panel background comes from paintEvent, not from a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 7);
    row->setSpacing(12);

    // 1. Play control: the button, the playhead time and the source length.
    auto* play = new QWidget(this);
    auto* playRow = new QHBoxLayout(play);
    playRow->setContentsMargins(0, 0, 0, 0);
    playRow->setSpacing(12);
    SymbolButton::Look look;
    look.fill = [] { return Brand::glassFill(); };
    look.stroke = [] { return Brand::withOpacity(Brand::ink(), 0.18); };
    look.symbol = [] { return Brand::ink(); };
    look.symbolSize = 13;
    // Starts with the play symbol; refresh swaps it for pause while the player plays.
    m_play = new SymbolButton(QStringLiteral("play.fill"), 34, look, play);
    m_play->setObjectName(QStringLiteral("playButton"));
    playRow->addWidget(m_play);
    auto* times = new QWidget(play);
    auto* timesRow = new QHBoxLayout(times);
    timesRow->setContentsMargins(0, 0, 0, 0);
    timesRow->setSpacing(6);
    // Follows the player's own clock, so the time updates on its own and does not wait for
    // refresh.
    m_time = new TransportTimeText(controller->player()->clock(), times);
    QFont timeFont = TextStyle::font(TextStyle::Style::title3, QFont::Bold);
    m_time->setFont(timeFont);
    m_duration = new QLabel(times);
    m_duration->setObjectName(QStringLiteral("sourceDuration"));
    QFont captionFont = TextStyle::font(TextStyle::Style::caption);
    m_duration->setFont(captionFont);
    timesRow->addWidget(m_time, 0, Qt::AlignBaseline);
    timesRow->addWidget(m_duration, 0, Qt::AlignBaseline);
    playRow->addWidget(times);
    row->addWidget(play);
    // Clicks go straight to the controller; the symbol changes only when isPlayingChanged reaches
    // refresh.
    connect(m_play, &QAbstractButton::clicked, controller, &EditorController::togglePlay);

    // 2. Divider, 3. tools menu.
    m_divider = verticalDivider(this);
    row->addWidget(m_divider);
    m_tools = new QToolButton(this);
    m_tools->setObjectName(QStringLiteral("toolsMenu"));
    m_tools->setText(QStringLiteral("ツール"));
    m_tools->setToolTip(QStringLiteral("取り込み・文字起こし・マーカー・ノイズ除去・書き出しなど"));
    m_tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // InstantPopup opens the menu on any click, with no separate arrow.
    m_tools->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(m_tools);
    m_menu->setObjectName(QStringLiteral("toolsMenuPopup"));
    m_menu->setToolTipsVisible(true);
    m_tools->setMenu(m_menu);
    // The menu is rebuilt just before it appears, so its labels and enabled states match the
    // controller at that moment.
    connect(m_menu, &QMenu::aboutToShow, this, &TransportBar::rebuildToolsMenu);
    row->addWidget(m_tools);

    // 4. Flexible space, 5. status.
    row->addStretch(1);
    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("transportStatus"));
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    m_spinner = new BusySpinner(m_status);
    m_progress = new QProgressBar(m_status);
    m_progress->setFixedWidth(70);
    m_progress->setFixedHeight(6);
    m_progress->setTextVisible(false);
    // Uses the same 0 to 1000 scale as refreshStatus, which multiplies the status fraction by
    // 1000.
    m_progress->setRange(0, 1000);
    // This caption labels the status text and shows only while the status is idle.
    m_statusCaption = new QLabel(QStringLiteral("編集後の尺"), m_status);
    m_statusCaption->setFont(TextStyle::font(TextStyle::Style::caption2));
    m_statusText = new QLabel(m_status);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_progress);
    statusRow->addWidget(m_statusCaption);
    statusRow->addWidget(m_statusText);
    row->addWidget(m_status);

    // Undo and redo, 6. hosting, 7. topic planner.
    m_undoRedo = new UndoRedoButtons(undo, this);
    row->addWidget(m_undoRedo);
    m_hosting = new QToolButton(this);
    m_hosting->setObjectName(QStringLiteral("hostingButton"));
    m_hosting->setText(QStringLiteral("ホスティング"));
    m_hosting->setToolTip(QStringLiteral("Zephil Studio ホスティング(番組の公開・管理)"));
    m_hosting->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(m_hosting);
    // This plain button asks for hosting with no hand-over; showExportFinished sends one for an
    // exported file.
    connect(m_hosting, &QToolButton::clicked, this, [this] { emit hostingRequested(std::nullopt); });
    m_planner = new QToolButton(this);
    m_planner->setObjectName(QStringLiteral("plannerToggle"));
    m_planner->setToolTip(QStringLiteral("トピックプランナー"));
    m_planner->setAccessibleName(QStringLiteral("トピックプランナーを開閉"));
    row->addWidget(m_planner);
    connect(m_planner, &QToolButton::clicked, this, &TransportBar::topicPanelToggled);

    LookFollow::follow(this, [this] { restyle(); });
    // Each of these changes can affect the play button, the source length or the status, so all of
    // them lead to refresh.
    connect(controller, &EditorController::busyChanged, this, &TransportBar::refresh);
    connect(controller->document(), &CorvaleDocument::projectChanged, this, &TransportBar::refresh);
    connect(controller->document(), &CorvaleDocument::packagePathChanged, this, &TransportBar::refresh);
    connect(controller->player(), &PlaybackEngine::isPlayingChanged, this, &TransportBar::refresh);
    // Subtitle files are moved quietly: because reportFailure is false, a cancelled or failed move
    // shows nothing.
    connect(controller, &EditorController::subtitleWritten, this,
            [this](const QString& path) { saveFile(path, QStringLiteral("字幕を書き出しました: "), false); });
    connect(controller, &EditorController::audioExported, this,
            [this](const QString& path) { showExportFinished(path); });
    // m_moveFile is read when the signal fires, so assigning it a few lines below is early enough.
    connect(video, &EditorVideoActions::videoExported, this,
            [this](const QString& path) { VideoMenu::offerVideo(m_controller, path, m_moveFile); });

    // These callables are the default file choosers. saveFile and choosePresetFile treat an empty
    // callable the same as no file being chosen.
    m_moveFile = [this](const QString& file) { return EditorControls::moveWithSaveDialog(this, file); };
    m_choosePresetFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("プリセットを登録"), QDir::homePath(),
                                            QStringLiteral("オーディオ (*.wav *.mp3 *.m4a *.aif *.aiff)"));
    };
    m_chooseVideoFile = [this] { return VideoMenu::chooseVideoFile(this); };
    // Built here as well as on every opening, so the menu already has its actions before it is
    // first shown.
    rebuildToolsMenu();
    refresh();
}

// Reapplies colours and icons after a look change. refreshStatus then resets the status text's
// colour, which depends on the current status kind.
void TransportBar::restyle() {
    const QString style = EditorControls::borderedStyle();
    m_tools->setStyleSheet(style);
    m_hosting->setStyleSheet(style);
    m_planner->setStyleSheet(style);
    m_tools->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("slider.horizontal.3"), 14, Brand::ink(), 2)));
    m_hosting->setIcon(
        QIcon(SymbolIcon::pixmap(QStringLiteral("antenna.radiowaves.left.and.right"), 14, Brand::ink(), 2)));
    m_planner->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("sidebar.right"), 14, Brand::ink(), 2)));
    m_divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(Brand::withOpacity(Brand::ink(), 0.15).name(QColor::HexArgb)));
    auto colour = [](const QColor& c) { return QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb)); };
    m_time->setStyleSheet(colour(Brand::ink()));
    m_duration->setStyleSheet(colour(Brand::withOpacity(Brand::ink(), 0.45)));
    m_statusCaption->setStyleSheet(colour(Brand::withOpacity(Brand::ink(), 0.45)));
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(Brand::withOpacity(Brand::ink(), 0.12).name(QColor::HexArgb),
                 Brand::leafBright().name(QColor::HexArgb)));
    refreshStatus();
    update();
}

// Fills the whole bar with the panel colour and draws a one-pixel line along the bottom edge as a
// separator.
void TransportBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Brand::panelFill());
    p.fillRect(QRect(0, height() - 1, width(), 1), Brand::withOpacity(Brand::ink(), 0.09));
}

void TransportBar::refresh() {
    if (!m_controller) {
        return;
    }
    const CorvaleProject& project = m_controller->document()->project();
    const bool playing = m_controller->player()->isPlaying();
    m_play->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_play->setAccessibleName(playing ? QStringLiteral("停止") : QStringLiteral("再生"));
    // Play is enabled only when there is an audio path and at least one block, so a project with
    // no blocks cannot play.
    m_play->setEnabled(m_controller->primaryAudioPath().has_value() && !project.blocks.isEmpty());
    // The source length, prefixed with a slash so it reads as "playhead / length" beside the time
    // label.
    m_duration->setText(QStringLiteral("/ ") + plainTimeText(m_controller->sourceDuration()));
    refreshStatus();
}

void TransportBar::refreshStatus() {
    if (!m_controller) {
        return;
    }
    const EditorRules::Status status = m_controller->status();
    const bool idle = status.kind == EditorRules::Status::Kind::idle;
    // The spinner shows only for the spinner kind, the bar only for the progress kind, and the
    // caption only when idle.
    m_spinner->setVisible(status.kind == EditorRules::Status::Kind::spinner);
    m_progress->setVisible(status.kind == EditorRules::Status::Kind::progress);
    // A fraction such as 0.25 becomes 250 on the 0 to 1000 bar; the value is set even while the
    // bar is hidden.
    m_progress->setValue(int(status.progress * 1000));
    m_statusCaption->setVisible(idle);
    m_statusText->setText(status.text);
    // Idle text is bold and in the bright leaf colour; any other status uses body text in
    // translucent ink.
    if (idle) {
        QFont font = TextStyle::font(TextStyle::Style::caption, QFont::Bold);
        m_statusText->setFont(font);
        m_statusText->setStyleSheet(
            QStringLiteral("color: %1;").arg(Brand::leafBright().name(QColor::HexArgb)));
    } else {
        m_statusText->setFont(TextStyle::font(TextStyle::Style::body));
        m_statusText->setStyleSheet(
            QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.6).name(QColor::HexArgb)));
    }
}

// --- Tools menu ------------------------------------------------------------------------------------------

void TransportBar::rebuildToolsMenu() {
    // clear() leaves the submenus (children of the menu) behind: without this each opening would keep the
    // previous submenus and their actions, and a lookup by name could find a stale entry.
    qDeleteAll(m_menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    m_menu->clear();
    if (!m_controller) {
        return;
    }
    // States read once here decide the labels and enabled flags for the whole menu.
    EditorController* c = m_controller;
    const CorvaleProject& project = c->document()->project();
    const bool hasAudio = c->primaryAudioPath().has_value();
    const bool hasBlocks = !project.blocks.isEmpty();
    const bool transcribing = c->isTranscribing();
    // Adds an action with its icon, object name and enabled state, and connects triggered to slot
    // with this bar as context, so the slot stops running once the bar is gone. Returns the action
    // for any further setup.
    auto add = [this](QMenu* menu, const char* name, const QString& symbol, const QString& text, bool enabled,
                      auto slot) {
        QAction* action = menu->addAction(Icons::icon(symbol), text);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    m_menu->addSection(QStringLiteral("素材を用意"));
    add(m_menu, "importItem", QStringLiteral("square.and.arrow.down"), QStringLiteral("取り込み"), true,
        [this] { emit importRequested(); });
    // Having blocks takes precedence over transcribing, so a project with blocks always reads as
    // transcribed. The item is enabled only with audio, no blocks and no transcription running.
    const QString transcribeLabel = hasBlocks      ? QStringLiteral("文字起こし済み")
                                    : transcribing ? QStringLiteral("文字起こし中…")
                                                   : QStringLiteral("文字起こし");
    add(m_menu, "transcribeItem", QStringLiteral("text.bubble"), transcribeLabel,
        hasAudio && !transcribing && !hasBlocks, [this] { showTranscribeChoice(); });
    add(m_menu, "clapsItem", QStringLiteral("hands.clap"), QStringLiteral("拍手を目印にする(自動検出)"),
        hasAudio && !c->isDetectingClaps(), [c] { c->detectClaps(); });
    add(m_menu, "markerItem", QStringLiteral("bookmark"), QStringLiteral("マーカーを追加"), hasAudio,
        [c] { c->addNumberedMarker(); });
    // Topic extraction is listed only when some topic path is available, and enabled only when the
    // controller says it can run now.
    if (c->topicPath() != EditorController::TopicPath::unavailable) {
        add(m_menu, "topicsItem", QStringLiteral("sparkles"), QStringLiteral("トピック抽出"),
            c->canExtractTopics(), [c] { c->extractTopics(); });
    }

    m_menu->addSection(QStringLiteral("音・映像"));
    const bool applied = c->document()->isDenoiseApplied();
    // A check mark in the title shows that noise reduction is already applied; the whole submenu
    // is disabled without audio or while noise reduction is running.
    QMenu* denoise = m_menu->addMenu(Icons::icon(QStringLiteral("waveform.badge.minus")),
                                     applied ? QStringLiteral("ノイズ除去 ✓") : QStringLiteral("ノイズ除去"));
    denoise->menuAction()->setObjectName(QStringLiteral("denoiseMenu"));
    denoise->setEnabled(hasAudio && !c->isDenoising());
    denoise->setToolTipsVisible(true);
    denoise->menuAction()->setToolTip(QStringLiteral(
        "屋外ノイズ等をスペクトル減算で低減(端末内で処理)。無音区間からノイズを自動推定します。"));
    add(denoise, "denoiseLight", QStringLiteral("waveform"), QStringLiteral("弱"), true,
        [c] { c->runDenoise(EditorController::denoiseLight); });
    add(denoise, "denoiseMedium", QStringLiteral("waveform"), QStringLiteral("中(おすすめ)"), true,
        [c] { c->runDenoise(EditorController::denoiseMedium); });
    add(denoise, "denoiseStrong", QStringLiteral("waveform"), QStringLiteral("強"), true,
        [c] { c->runDenoise(EditorController::denoiseStrong); });
    // Per-channel tuning is offered only when there are two or more channel strips.
    if (c->denoiseChannelStrips().size() >= 2) {
        denoise->addSeparator();
        add(denoise, "denoisePerChannel", QStringLiteral("slider.horizontal.3"),
            QStringLiteral("チャンネルごとに調整…"), true,
            [this] { emit sheetRequested(Sheet::channelDenoise); });
    }
    // Revert is offered only when noise reduction is applied.
    if (applied) {
        denoise->addSeparator();
        add(denoise, "denoiseRevert", QStringLiteral("arrow.uturn.backward"), QStringLiteral("元に戻す"),
            true, [c] { c->revertDenoise(); });
    }

    QMenu* sound =
        m_menu->addMenu(Icons::icon(QStringLiteral("music.note.list")), QStringLiteral("サウンド"));
    sound->menuAction()->setObjectName(QStringLiteral("soundMenu"));
    // Presets are reloaded on every opening, so preset files added or removed since the last
    // opening are listed.
    c->reloadSoundPresets();
    const QList<EditorSoundPreset> presets = c->soundPresets();
    const bool canInsert = hasAudio && !c->isInsertingSound();
    // Without a library the submenu holds one disabled note. With a library but no presets, it
    // holds a disabled note followed by registration.
    if (!c->hasSoundPresetLibrary()) {
        sound->addAction(QStringLiteral("サウンドライブラリはまだありません"))->setEnabled(false);
    } else {
        if (presets.isEmpty()) {
            sound->addAction(QStringLiteral("プリセットがありません"))->setEnabled(false);
        } else {
            add(sound, "soundPicker", QStringLiteral("play.circle"), QStringLiteral("試聴して挿入…"),
                canInsert, [this] { showSoundPicker(); });
            sound->addSection(QStringLiteral("すぐ末尾に挿入(ブロック右クリックで位置指定挿入)"));
            for (const EditorSoundPreset& preset : presets) {
                QAction* a = sound->addAction(preset.name);
                a->setObjectName(QStringLiteral("insertPreset"));
                a->setEnabled(canInsert);
                // Each action captures its preset by value, so later reloads do not change what it
                // inserts.
                connect(a, &QAction::triggered, c, [c, preset] { c->insertSoundAtEnd(preset); });
            }
        }
        sound->addSeparator();
        add(sound, "registerPreset", QStringLiteral("plus"), QStringLiteral("プリセットを登録…"), true,
            [this] { choosePresetFile(); });
        if (!presets.isEmpty()) {
            QMenu* remove = sound->addMenu(QStringLiteral("プリセットを削除"));
            for (const EditorSoundPreset& preset : presets) {
                QAction* a = remove->addAction(preset.name);
                // Removal captures only the preset's id.
                connect(a, &QAction::triggered, c, [c, id = preset.id] { c->removePreset(id); });
            }
        }
    }

    QMenu* video = m_menu->addMenu(Icons::icon(QStringLiteral("video")), QStringLiteral("ビデオ"));
    video->menuAction()->setObjectName(QStringLiteral("videoMenu"));
    video->setToolTipsVisible(true);
    video->menuAction()->setToolTip(
        QStringLiteral("外部カメラの動画をクラップで同期し、ブロック編集をそのまま映像カットにして書き出す"));
    // The video submenu's contents come from VideoMenu, which receives the bar's video actions and
    // file chooser.
    VideoMenu::fill(video, m_video, this, m_chooseVideoFile);

    m_menu->addSection(QStringLiteral("仕上げ"));
    add(m_menu, "editShortcutsItem", QStringLiteral("scissors"), QStringLiteral("フィラー削除・間を詰める"),
        hasBlocks, [this] { emit sheetRequested(Sheet::editShortcuts); });
    add(m_menu, "showNotesItem", QStringLiteral("doc.text"), QStringLiteral("ショーノートを作る"), hasBlocks,
        [this] { emit sheetRequested(Sheet::showNotes); });
    add(m_menu, "shortsItem", QStringLiteral("rectangle.portrait.on.rectangle.portrait"),
        QStringLiteral("ショート動画を切り出す"), hasBlocks, [this] { emit sheetRequested(Sheet::shorts); });
    add(m_menu, "srtItem", QStringLiteral("captions.bubble"), QStringLiteral("字幕ファイル(SRT)を書き出す"),
        hasBlocks, [c] { c->exportSRT(); });
    // The action is checkable, and its toggled signal, connected below, sets the project's
    // loudness flag; the triggered slot passed to add does nothing.
    QAction* loudness = add(m_menu, "loudnessItem", QStringLiteral("waveform.badge.magnifyingglass"),
                            QStringLiteral("音量を標準化(−16 LUFS)"), true, [] {});
    loudness->setCheckable(true);
    // The check is set from the project before toggled is connected, so building the menu does not
    // send a change to the controller.
    loudness->setChecked(project.normalizeLoudness);
    connect(loudness, &QAction::toggled, c, [c](bool on) { c->setNormalizeLoudness(on); });

    m_menu->addSection(QStringLiteral("書き出す"));
    // Export needs audio, at least one block and no export already running.
    add(m_menu, "exportItem", QStringLiteral("square.and.arrow.up"), QStringLiteral("書き出し"),
        hasAudio && hasBlocks && !c->isExporting(), [this] { showExportFormatDialog(); });
}

QAction* TransportBar::menuAction(const QString& objectName) const {
    // The first pass checks every action the menu owns at any depth. The second pass walks the
    // top-level actions and one level of submenu actions, which also finds actions owned elsewhere
    // but added here. When names repeat, as with each preset's insertPreset, the first match wins;
    // null means no match.
    for (QAction* action : m_menu->findChildren<QAction*>()) {
        if (action->objectName() == objectName) {
            return action;
        }
    }
    const QList<QAction*> top = m_menu->actions();
    for (QAction* action : top) {
        if (action->objectName() == objectName) {
            return action;
        }
        if (QMenu* sub = action->menu()) {
            for (QAction* inner : sub->actions()) {
                if (inner->objectName() == objectName) {
                    return inner;
                }
            }
        }
    }
    return nullptr;
}

// --- Dialogs ---------------------------------------------------------------------------------------------

QMessageBox* TransportBar::dialog(const QString& objectName, const QString& title, const QString& text) {
    // Each dialog is parented to the window, is window-modal and deletes itself when closed;
    // callers add buttons and then open it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, window());
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

QMessageBox* TransportBar::showExportFormatDialog() {
    // The message states the length that remains once deleted blocks are skipped.
    const double edited = ExportEngine::editedDuration(m_controller->document()->project().blocks);
    QMessageBox* box = dialog(QStringLiteral("exportFormatDialog"), QStringLiteral("書き出し形式"),
                              QStringLiteral("削除ブロックをスキップして 1 本に書き出します(編集後 ") +
                                  plainTimeText(edited) + ")");
    // Adds one accept button per export format, named "format-" plus the format's raw value; each
    // button starts that format's export on the controller.
    for (ExportFormat format : ExportFormats::allCases()) {
        QPushButton* button = box->addButton(ExportFormats::label(format), QMessageBox::AcceptRole);
        button->setObjectName(QStringLiteral("format-") + ExportFormats::rawValue(format));
        connect(button, &QPushButton::clicked, m_controller, [c = m_controller, format] {
            if (c) {
                c->exportAudio(format);
            }
        });
    }
    box->setDefaultButton(box->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole));
    // open() returns at once, so the buttons' connections do the work; the box is returned so a
    // caller can reach its buttons by object name.
    box->open();
    return box;
}

QMessageBox* TransportBar::showTranscribeChoice() {
    const auto recognizer = TranscriptionService::defaultRecognizer();
    const QString language = m_controller->document()->project().transcriptionLanguage;
    // On-device transcription is offered only when a recognizer exists and accepts the project's
    // language.
    const bool onDevice = recognizer && recognizer->canTranscribe(language);
    // Which language this computer will hear, so that a Japanese show is not taken for English unawares.
    const QString heard = recognizer ? TranscriptionService::heardLanguageNote(*recognizer, language)
                                     : QStringLiteral("この端末には音声認識エンジンがありません。");
    QMessageBox* box = dialog(
        QStringLiteral("transcribeChoice"), QStringLiteral("文字起こしの方法"),
        QStringLiteral(
            "クラウドは高精度ですが、音声は Zephil Studio のサーバー経由で外部のAI(OpenAI)へ送信され、"
            "処理後に削除されます。この端末での文字起こしは端末内だけで処理し外部送信なし・無料ですが、"
            "時間がかかります。\n\n") +
            heard);
    // The live-transcript option shows if either this bar has been told of one or the controller
    // has one.
    if (m_hasLiveTranscript || m_controller->hasLiveTranscript()) {
        connect(box->addButton(QStringLiteral("収録時の文字起こしを使う(即時)"), QMessageBox::AcceptRole),
                &QPushButton::clicked, this, [this] {
                    emit useLiveTranscriptRequested();
                    if (m_controller) {
                        m_controller->useLiveTranscript();
                    }
                });
    }
    QPushButton* cloud =
        box->addButton(QStringLiteral("クラウドで文字起こし(高精度・外部送信)"), QMessageBox::AcceptRole);
    cloud->setObjectName(QStringLiteral("transcribeCloud"));
    connect(cloud, &QPushButton::clicked, m_controller, [c = m_controller] {
        if (c) {
            c->transcribe(true);
        }
    });
    if (onDevice) {
        const QString heardLanguage = recognizer->heardLanguageOf(language);
        QString label = QStringLiteral("この端末で文字起こし(外部送信なし)");
        // When the recognizer would hear a different language, that language's name, or its raw
        // code when no Japanese name is known, is inserted before the label's last character, the
        // closing parenthesis.
        if (heardLanguage != SpeechLanguage::languageOf(language)) {
            const QString name = SpeechLanguage::japaneseName(heardLanguage);
            label.insert(label.size() - 1, QStringLiteral("・") + (name.isEmpty() ? heardLanguage : name) +
                                               QStringLiteral("として認識"));
        }
        QPushButton* local = box->addButton(label, QMessageBox::AcceptRole);
        local->setObjectName(QStringLiteral("transcribeOnDevice"));
        connect(local, &QPushButton::clicked, m_controller, [c = m_controller] {
            if (c) {
                c->transcribe(false);
            }
        });
    }
    QPushButton* servers =
        box->addButton(EditorController::serverSettingsLabel + QStringLiteral("…"), QMessageBox::ActionRole);
    servers->setObjectName(QStringLiteral("transcribeServerSettings"));
    // Emits the controller's request for server settings instead of starting any transcription.
    connect(servers, &QPushButton::clicked, m_controller, [c = m_controller] {
        if (c) {
            emit c->serverSettingsRequested();
        }
    });
    // Cancel is the default button, so pressing Enter starts nothing.
    box->setDefaultButton(box->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole));
    box->open();
    return box;
}

QMessageBox* TransportBar::showExportFinished(const QString& file) {
    // Offers to publish the exported file through hosting or to move it elsewhere; saving is the
    // default button.
    QMessageBox* box = dialog(QStringLiteral("exportFinished"), QStringLiteral("書き出しが完了しました"),
                              QFileInfo(file).fileName());
    QPushButton* publish = box->addButton(QStringLiteral("Zephil Studio で公開"), QMessageBox::AcceptRole);
    publish->setObjectName(QStringLiteral("publishButton"));
    connect(publish, &QPushButton::clicked, this, [this, file] {
        if (m_controller) {
            // The hand-over is built from the file when the button is clicked, not when the dialog
            // is created.
            emit hostingRequested(m_controller->makeHandOver(file));
        }
    });
    QPushButton* save = box->addButton(QStringLiteral("ファイルに保存"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveButton"));
    connect(save, &QPushButton::clicked, this,
            [this, file] { saveFile(file, QStringLiteral("書き出しました: "), true); });
    box->setDefaultButton(save);
    box->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box->open();
    return box;
}

void TransportBar::saveFile(const QString& file, const QString& toastPrefix, bool reportFailure) {
    // An export that was not moved stays in the temporary folder; the user is told where.
    QString moved;
    try {
        // m_moveFile may throw, and an empty result means nothing was moved.
        moved = m_moveFile ? m_moveFile(file) : QString();
    } catch (const std::exception& e) {
        if (reportFailure) {
            // The exported file stays where it is: the user may choose another place for it.
            QPointer<TransportBar> self = this;
            // The retry closure holds a QPointer, so it does nothing once the bar is destroyed;
            // otherwise it calls saveFile again with the same file and prefix.
            emit m_controller->appErrorRaised(
                VideoMenu::saveFailure(file, QString::fromUtf8(e.what()), [self, file, toastPrefix] {
                    if (self) {
                        self->saveFile(file, toastPrefix, true);
                    }
                }));
        }
        return;
    }
    ToastMessage toast;
    // When nothing moved, quiet callers stop here; the others get an info toast that names where
    // the file was kept, shown for the longer action duration.
    if (moved.isEmpty()) {
        if (!reportFailure) {
            return;
        }
        toast.text = AudioExport::keptFileText(file);
        toast.style = ToastMessage::Style::info;
        toast.duration = ToastMessage::actionDuration;
    } else {
        // Success toasts name only the new file, not its folder.
        toast.text = toastPrefix + QFileInfo(moved).fileName();
        toast.style = ToastMessage::Style::success;
    }
    m_controller->toasts()->show(toast);
}

void TransportBar::showSoundPicker() {
    // The sheet gets the presets as they are at opening and deletes itself when closed.
    auto* sheet = new SoundPresetPickerSheet(m_controller->soundPresets(), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &SoundPresetPickerSheet::insertRequested, m_controller,
            [c = m_controller](const EditorSoundPreset& preset) {
                if (c) {
                    c->insertSoundAtEnd(preset);
                }
            });
    sheet->open();
}

void TransportBar::choosePresetFile() {
    const QString file = m_choosePresetFile ? m_choosePresetFile() : QString();
    // An empty path, from a cancelled picker or a missing chooser, ends the flow here.
    if (file.isEmpty()) {
        return;
    }
    // completeBaseName drops only the part after the last dot, so "intro.v2.wav" shows as
    // "intro.v2".
    QMessageBox* box = dialog(QStringLiteral("presetKindDialog"), QStringLiteral("プリセットの種類"),
                              QStringLiteral("「") + QFileInfo(file).completeBaseName() +
                                  QStringLiteral("」を番組プリセットとして登録します。"));
    const struct {
        QString label;
        EditorSoundPreset::Kind kind;
        const char* name;
    } kinds[] = {{QStringLiteral("SE/ジングル"), EditorSoundPreset::Kind::soundEffect, "kindSoundEffect"},
                 {QStringLiteral("BGM"), EditorSoundPreset::Kind::bgm, "kindBGM"}};
    // Each kind button registers the same file with its own kind; Cancel registers nothing.
    for (const auto& k : kinds) {
        QPushButton* button = box->addButton(k.label, QMessageBox::AcceptRole);
        button->setObjectName(QString::fromLatin1(k.name));
        connect(button, &QPushButton::clicked, m_controller, [c = m_controller, file, kind = k.kind] {
            if (c) {
                c->registerPreset(file, kind);
            }
        });
    }
    box->setDefaultButton(box->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole));
    box->open();
}
