/*
 * Builds the start sheet and keeps it in step with the shared document, recorder, cameras, phone
 * peers and live transcriber. Controls write straight to those objects. Each change signal from
 * them, and each local action, ends in refresh(), which redraws every label, icon and visibility
 * from their current state. The theme flows both ways: typing writes it into the project, and a
 * project change from elsewhere rewrites the editor. The m_writingTheme flag and a signal blocker
 * stop the two paths from feeding each other. A topic plan is requested asynchronously, and its
 * result is applied through guarded pointers, so it can arrive after the sheet has closed.
 */
#include "recording/views/RecordingStartWizard.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "platform/Icons.h"
#include "recording/RecordingCameras.h"
#include "recording/views/AddCameraSheet.h"
#include "recording/views/RecordingSetupSheet.h"
#include "recording/views/RecordingSheets.h"
#include "transcription/LiveTranscriber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {
QString colourName(const QColor& c) {
    // HexArgb keeps the alpha, so translucent brand colours survive in stylesheets.
    return c.name(QColor::HexArgb);
}
} // namespace

RecordingStartWizard::RecordingStartWizard(Context context, QWidget* parent)
    : QDialog(parent), m_context(std::move(context)) {
    setWindowTitle(QStringLiteral("収録の準備"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 620);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The toolbar: "スキップ" and "これではじめる" both only close the sheet.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 10, 16, 10);
    m_skip = new QPushButton(QStringLiteral("スキップ"));
    m_skip->setFlat(true);
    // Neither button applies anything, because every control has already acted on the shared
    // objects.
    connect(m_skip, &QPushButton::clicked, this, &QDialog::reject);
    auto* title = new QLabel(QStringLiteral("収録の準備"));
    title->setFont(TextStyle::font(TextStyle::Style::headline));
    m_start = new QPushButton(QStringLiteral("これではじめる"));
    m_start->setFont(TextStyle::font(TextStyle::Style::body, QFont::Bold));
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(m_skip);
    bar->addStretch(1);
    bar->addWidget(title);
    bar->addStretch(1);
    bar->addWidget(m_start);
    outer->addLayout(bar);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Intro.
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* icon = new QLabel;
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("mic.badge.plus"), 30, Brand::leafBright()));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* headline = new QLabel(QStringLiteral("収録をはじめましょう"));
        headline->setFont(TextStyle::font(TextStyle::Style::title3, QFont::Bold));
        headline->setStyleSheet(QStringLiteral("color: %1").arg(colourName(Brand::ink())));
        texts->addWidget(headline);
        texts->addWidget(RecordingSheets::caption(
            QStringLiteral("いくつか確認して、準備を整えます。あとから変えられます。"), 0.55));
        row->addWidget(icon);
        row->addLayout(texts, 1);
        layout->addLayout(row);
    }

    // Theme card.
    QVBoxLayout* content = nullptr;
    m_themeCard = RecordingSheets::card(QStringLiteral("text.bubble"),
                                        QStringLiteral("今日はどんなことを話しますか?"), &content);
    m_theme = new QPlainTextEdit;
    m_theme->setFont(TextStyle::font(TextStyle::Style::callout));
    m_theme->setMinimumHeight(76);
    m_theme->setMaximumHeight(130);
    m_theme->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 8px; padding: 8px; }")
            .arg(colourName(Brand::withOpacity(Brand::ink(), 0.05))));
    // Without a document the editor starts empty, and themeEdited writes nothing.
    m_theme->setPlainText(m_context.document ? m_context.document->project().showTheme : QString());
    m_placeholder =
        new QLabel(QStringLiteral("例)最近ハマっているもの / ゲスト紹介 / ニュースに一言 …"), m_theme);
    m_placeholder->setFont(TextStyle::font(TextStyle::Style::callout));
    m_placeholder->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(colourName(Brand::withOpacity(Brand::ink(), 0.3))));
    // The hint label sits on top of the editor. Letting mouse events pass through means clicks
    // still reach the editor underneath.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->move(13, 12);
    connect(m_theme, &QPlainTextEdit::textChanged, this, &RecordingStartWizard::themeEdited);
    content->addWidget(m_theme);
    m_aiRow = new QWidget;
    {
        auto* column = new QVBoxLayout(m_aiRow);
        column->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        m_aiButton =
            new QPushButton(Icons::icon(QStringLiteral("sparkles")), QStringLiteral("AIで話のタネを用意"));
        m_aiButton->setStyleSheet(
            QStringLiteral("QPushButton { color: #8E44AD; border: 1px solid #B58BD0; border-radius: 6px; "
                           "padding: 4px 10px; }"
                           "QPushButton:disabled { color: gray; border-color: lightgray; }"));
        connect(m_aiButton, &QPushButton::clicked, this, &RecordingStartWizard::generateTopics);
        m_status = RecordingSheets::caption(QString(), 0.6, true);
        row->addWidget(m_aiButton);
        row->addWidget(m_status, 1);
        column->addLayout(row);
        column->addWidget(RecordingSheets::caption(
            QStringLiteral(
                "トピックプランナー(右側)に反映され、収録中の話題チェックやキーフレーズに使えます。"),
            0.35, true));
    }
    content->addWidget(m_aiRow);
    layout->addWidget(m_themeCard);

    // Video card.
    m_videoCard =
        RecordingSheets::card(QStringLiteral("video"), QStringLiteral("動画も撮りますか?"), &content);
    m_videoPicker = new QComboBox;
    m_videoPicker->addItem(QStringLiteral("音声のみ"));
    m_videoPicker->addItem(QStringLiteral("ビデオも撮る"));
    // Only activated is connected, because it fires for user choices but not for the
    // setCurrentIndex call in refresh(). This keeps refresh from driving setVideoMode again.
    connect(m_videoPicker, &QComboBox::activated, this, [this](int i) { setVideoMode(i == 1); });
    content->addWidget(m_videoPicker);
    m_videoOn = new QWidget;
    {
        auto* column = new QVBoxLayout(m_videoOn);
        column->setContentsMargins(0, 0, 0, 0);
        m_cameraLine = new QLabel;
        m_cameraLine->setFont(TextStyle::font(TextStyle::Style::caption));
        m_cameraLine->setStyleSheet(QStringLiteral("color: %1").arg(colourName(Brand::green())));
        auto* choose = new QPushButton(Icons::icon(QStringLiteral("plus.circle")),
                                       QStringLiteral("カメラを選ぶ / iPhone を追加…"));
        choose->setFlat(true);
        connect(choose, &QPushButton::clicked, this, [this] {
            // The QPointer clears when the sheet closes and deletes itself. While a sheet is open,
            // further clicks open no second one; after it closes, a new one can be made.
            if (!m_addCamera) {
                m_addCamera = new AddCameraSheet(m_context.camera, m_context.phones, this);
                m_addCamera->setAttribute(Qt::WA_DeleteOnClose);
                m_addCamera->open();
            }
        });
        column->addWidget(m_cameraLine);
        column->addWidget(choose, 0, Qt::AlignLeft);
    }
    content->addWidget(m_videoOn);
    m_audioOnly = RecordingSheets::caption(
        QStringLiteral("音声だけで収録します。あとからビデオ収録に切り替えることもできます。"), 0.35, true);
    content->addWidget(m_audioOnly);
    layout->addWidget(m_videoCard);

    // Audio card.
    m_audioCard =
        RecordingSheets::card(QStringLiteral("mic"), QStringLiteral("マイク・オーディオ機器"), &content);
    {
        auto* device = new QFrame;
        device->setObjectName(QStringLiteral("deviceRow"));
        device->setStyleSheet(QStringLiteral("#deviceRow { background: %1; border-radius: 8px; }")
                                  .arg(colourName(Brand::withOpacity(Brand::ink(), 0.05))));
        auto* row = new QHBoxLayout(device);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        m_audioIcon = new QLabel;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        m_audioName = new QLabel;
        m_audioName->setTextFormat(Qt::PlainText);
        m_audioName->setFont(TextStyle::font(TextStyle::Style::callout, QFont::Medium));
        m_audioDetail = RecordingSheets::caption(QString(), 0.6, true);
        texts->addWidget(m_audioName);
        texts->addWidget(m_audioDetail);
        row->addWidget(m_audioIcon);
        row->addLayout(texts, 1);
        content->addWidget(device);
    }
    content->addWidget(
        RecordingSheets::caption(QStringLiteral("USBオーディオI/"
                                                "F(P4など)"
                                                "やマイクを先に接続してください。接続すると自動で認識します。"
                                                "チャンネルや録音形式は「詳しい設定」で選べます。"),
                                 0.35, true));
    layout->addWidget(m_audioCard);

    // Live card.
    {
        auto* live = new QFrame;
        live->setObjectName(QStringLiteral("liveCard"));
        live->setStyleSheet(QStringLiteral("#liveCard { background: %1; border-radius: 12px; }")
                                .arg(colourName(Brand::withOpacity(Brand::ink(), 0.04))));
        auto* row = new QHBoxLayout(live);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        auto* icon = new QLabel;
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("captions.bubble"), 18, Brand::leaf()));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* t = new QLabel(QStringLiteral("収録中に文字起こしを表示"));
        t->setFont(TextStyle::font(TextStyle::Style::callout, QFont::Medium));
        texts->addWidget(t);
        texts->addWidget(RecordingSheets::caption(
            QStringLiteral("話題の自動チェックやキーフレーズにも使われます"), 0.6, true));
        m_live = new QCheckBox;
        // With no transcriber the box starts unchecked, and toggling it changes nothing.
        m_live->setChecked(m_context.liveTranscriber && m_context.liveTranscriber->isEnabled());
        // Together with the isEnabledChanged connection below, this keeps the box and the
        // transcriber in step both ways. setChecked with an unchanged value emits no toggled, so
        // the two do not loop.
        connect(m_live, &QCheckBox::toggled, this, [this](bool on) {
            if (m_context.liveTranscriber) {
                m_context.liveTranscriber->setEnabled(on);
            }
        });
        row->addWidget(icon);
        row->addLayout(texts, 1);
        row->addWidget(m_live);
        layout->addWidget(live);
    }

    auto* detail = new QPushButton(Icons::icon(QStringLiteral("slider.horizontal.3")),
                                   QStringLiteral("詳しい設定を開く"));
    detail->setFlat(true);
    connect(detail, &QPushButton::clicked, this, [this] {
        // Same single-instance rule as the camera sheet: the QPointer is null again once the setup
        // sheet closes and deletes itself.
        if (!m_setup) {
            m_setup = new RecordingSetupSheet({m_context.document, m_context.recorder, m_context.camera,
                                               m_context.liveTranscriber, m_context.phones},
                                              this);
            m_setup->setAttribute(Qt::WA_DeleteOnClose);
            m_setup->open();
        }
    });
    layout->addWidget(detail, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    if (m_context.recorder) {
        connect(m_context.recorder, &RecordingEngine::inputChannelCountChanged, this,
                &RecordingStartWizard::refresh);
        connect(m_context.recorder, &RecordingEngine::inputDeviceNameChanged, this,
                &RecordingStartWizard::refresh);
    }
    if (m_context.camera) {
        connect(m_context.camera, &LocalCameras::selectionChanged, this, &RecordingStartWizard::refresh);
        connect(m_context.camera, &LocalCameras::camerasChanged, this, &RecordingStartWizard::refresh);
    }
    if (m_context.phones) {
        connect(m_context.phones, &PhoneCameras::peersChanged, this, &RecordingStartWizard::refresh);
    }
    if (m_context.liveTranscriber) {
        connect(m_context.liveTranscriber, &LiveTranscriber::isEnabledChanged, this,
                [this] { m_live->setChecked(m_context.liveTranscriber->isEnabled()); });
    }
    if (m_context.document) {
        connect(m_context.document, &CorvaleDocument::projectChanged, this, [this] {
            // m_writingTheme skips the edit this sheet itself is making. The text check skips
            // projects whose theme already matches. Blocking signals keeps setPlainText from
            // reaching themeEdited and writing the text back.
            if (!m_writingTheme && m_theme->toPlainText() != m_context.document->project().showTheme) {
                const QSignalBlocker block(m_theme);
                m_theme->setPlainText(m_context.document->project().showTheme);
            }
            // Runs for every project change, so the placeholder and AI button follow the stored
            // theme even when the editor was not rewritten.
            refresh();
        });
    }
    // Fills every label once before the first show, as none of the signals above may fire before
    // then.
    refresh();
}

void RecordingStartWizard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show rescans cameras and may start the tour. Later shows, such as after
    // hiding, do neither.
    if (m_appeared) {
        return;
    }
    m_appeared = true;
    if (m_context.camera) {
        m_context.camera->refreshCameras();
    }
    startWizardTourIfNeeded();
}

void RecordingStartWizard::themeEdited() {
    if (!m_context.document) {
        return;
    }
    const QString text = m_theme->toPlainText();
    // Held true while mutate runs, so the projectChanged handler does not rewrite the editor the
    // user is typing in.
    m_writingTheme = true;
    // Typing makes no undo step, but the document is changed (and saved) all the same.
    m_context.document->mutate(nullptr, [&text](CorvaleProject& p) { p.showTheme = text; });
    m_writingTheme = false;
    // refresh reads the theme back from the document, so the placeholder hides as soon as the
    // first character is stored.
    refresh();
}

bool RecordingStartWizard::isVideoMode() const {
    // Only local camera selection counts. Connected phones alone leave the sheet in audio-only
    // mode.
    return m_context.camera && !m_context.camera->selectedCameraIDs().isEmpty();
}

void RecordingStartWizard::setVideoMode(bool video) {
    LocalCameras* camera = m_context.camera;
    if (camera) {
        // Video on acts on the first entry of availableCameras. With no cameras available, nothing
        // changes, and refresh shows audio only again.
        if (video) {
            const QList<CameraDevice> devices = camera->availableCameras();
            if (!devices.isEmpty()) {
                const QString id = devices.first().id;
                camera->selectedCameraIDs().contains(id) ? camera->remove(id) : camera->add(id);
            }
        } else {
            // Video off goes through the selected IDs. refresh then sets the picker from whatever
            // selection the camera object now holds.
            for (const QString& id : camera->selectedCameraIDs()) {
                camera->selectedCameraIDs().contains(id) ? camera->remove(id) : camera->add(id);
            }
        }
    }
    refresh();
}

int RecordingStartWizard::cameraCount() const {
    // Selected local cameras plus connected phone peers. For example, 1 selected camera and 2
    // phones give 3, shown as "カメラ 3 台を使用".
    return int((m_context.camera ? m_context.camera->selectedCameraIDs().size() : 0) +
               (m_context.phones ? m_context.phones->connectedPeers().size() : 0));
}

bool RecordingStartWizard::showsAIRow() const {
    // False without a planner, so the AI row is hidden when no planner was supplied.
    return m_context.topicPlanning && m_context.topicPlanning->isAvailable();
}

void RecordingStartWizard::generateTopics() {
    // m_generating blocks a second request while one is pending. Without a planner or a document,
    // nothing is asked.
    if (!m_context.topicPlanning || !m_context.document || m_generating) {
        return;
    }
    // The plan is drafted from the stored theme, not from the editor, though the two match after
    // each edit.
    const QString theme = m_context.document->project().showTheme;
    m_generating = true;
    m_topicStatus.clear();
    refresh();
    // Guarded pointers and copies are captured instead of this. The reply may come after the
    // wizard, document or undo stack is gone, and each part then skips only what it can no longer
    // reach.
    QPointer<RecordingStartWizard> self(this);
    QPointer<CorvaleDocument> document(m_context.document);
    QPointer<QUndoStack> undo(m_context.undoManager);
    const std::function<void()> expand = m_context.onExpandTopics;
    // The document is the continuation context, so the reply is handled in the document's thread.
    QObject* context = m_context.document;
    m_context.topicPlanning->generatePlan(theme)
        .then(
            context,
            [self, document, undo, expand](const QList<PlannedTopic>& topics) {
                // When the undo stack is gone, undo.data() is null, so the agenda is replaced
                // without an undo step, as with typing.
                if (document) {
                    // Replacing the agenda is one undo step.
                    document->mutate(undo.data(), [&topics](CorvaleProject& p) { p.plannedTopics = topics; });
                }
                if (self) {
                    self->m_generating = false;
                    // For example, 5 topics give "5 件用意しました". An empty plan still clears the
                    // agenda and reports 0.
                    self->m_topicStatus = QString::number(topics.size()) + QStringLiteral(" 件用意しました");
                    self->refresh();
                }
                // The expand callback is a copy, so it runs even if the wizard has closed, but
                // only when at least one topic arrived.
                if (!topics.isEmpty() && expand) {
                    expand();
                }
            })
        .onFailed(context, [self] {
            if (self) {
                self->m_generating = false;
                self->m_topicStatus = QStringLiteral("生成に失敗しました");
                self->refresh();
            }
        });
}

void RecordingStartWizard::startWizardTourIfNeeded() {
    CoachTour* tour = m_context.tour;
    // No tour starts while another is running, or when the tour object says the recording tour
    // should not play.
    if (!tour || tour->isActive() || !tour->shouldPlayRecording()) {
        return;
    }
    tour->start(RecordingTours::wizardSteps(), [tour](bool suppressed) {
        // Dismissing with suppression asks the tour never to come back.
        if (suppressed) {
            tour->suppressForever();
        }
    });
}

QRect RecordingStartWizard::anchorRect(const QString& id) const {
    // Unknown ids give no target, and so an empty rect.
    QWidget* target = id == QLatin1String("wizardTheme")   ? m_themeCard
                      : id == QLatin1String("wizardVideo") ? m_videoCard
                      : id == QLatin1String("wizardAudio") ? m_audioCard
                                                           : nullptr;
    // A card hidden within the wizard gives an empty rect, so the tour has nothing to point at.
    if (!target || !target->isVisibleTo(this)) {
        return {};
    }
    // Maps the card's top-left into wizard coordinates. The rect is relative to this dialog, not
    // to the screen.
    return QRect(target->mapTo(this, QPoint(0, 0)), target->size());
}

void RecordingStartWizard::refresh() {
    const QString theme = m_context.document ? m_context.document->project().showTheme : QString();
    // The placeholder follows the stored theme. Without a document the theme is empty, so the hint
    // stays shown.
    m_placeholder->setVisible(theme.isEmpty());
    m_aiRow->setVisible(showsAIRow());
    // A theme of only spaces trims to empty, so the button stays disabled until real text is
    // stored.
    m_aiButton->setEnabled(!m_generating && !theme.trimmed().isEmpty());
    m_aiButton->setText(m_generating ? QStringLiteral("用意中…") : QStringLiteral("AIで話のタネを用意"));
    m_status->setText(m_topicStatus);
    m_status->setVisible(!m_topicStatus.isEmpty());

    const bool video = isVideoMode();
    // Setting the index programmatically does not emit activated, so it does not call
    // setVideoMode.
    m_videoPicker->setCurrentIndex(video ? 1 : 0);
    m_videoOn->setVisible(video);
    m_audioOnly->setVisible(!video);
    // The count includes phone peers, but the line is only visible in video mode.
    m_cameraLine->setText(QStringLiteral("✓ カメラ ") + QString::asprintf("%lld", qlonglong(cameraCount())) +
                          QStringLiteral(" 台を使用"));

    // No recorder counts as zero channels, which shows the missing-input state.
    const int n = m_context.recorder ? m_context.recorder->inputChannelCount() : 0;
    m_audioIcon->setPixmap(SymbolIcon::pixmap(n > 0 ? QStringLiteral("checkmark.circle.fill")
                                                    : QStringLiteral("cable.connector"),
                                              18, n >= 1 ? Brand::green() : Brand::amber()));
    m_audioName->setText(m_context.recorder ? m_context.recorder->inputDeviceName() : QString());
    // For example, n = 2 gives a green check and "2ch で認識中". n = 0 gives the amber cable icon and
    // "入力が見つかりません".
    m_audioDetail->setText(n < 1 ? QStringLiteral("入力が見つかりません")
                                 : QString::asprintf("%lld", qlonglong(n)) + QStringLiteral("ch で認識中"));
}
