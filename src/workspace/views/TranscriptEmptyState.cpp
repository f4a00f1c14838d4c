/*
 * Builds a two-page stack for the editing screen's empty state and switches between the pages in
 * refresh: an invitation page with a transcribe button, and a transcribing page with status, a
 * progress bar or spinner, elapsed time, a hint and the text recognised so far. Signals from the
 * transcription service, the controller and the document all lead to refresh, which rebuilds the
 * view from current state and ignores the signal's arguments. A one-second timer runs only while
 * the transcribing page shows and updates the elapsed label through refreshElapsed. restyle
 * recolours every label and redraws both icons whenever the look changes.
 */
#include "workspace/views/TranscriptEmptyState.h"

#include "app/Brand.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/views/EditorControls.h"
#include "transcription/TranscriptionService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Uses the #AARRGGBB form so that a colour made translucent with Brand::withOpacity keeps its
// alpha inside a style sheet.
QString colour(const QColor& c) {
    return c.name(QColor::HexArgb);
}

} // namespace

TranscriptEmptyState::TranscriptEmptyState(EditorController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("emptyState"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // The invitation.
    m_invite = new QWidget(m_pages);
    auto* invite = new QVBoxLayout(m_invite);
    invite->setSpacing(14);
    invite->addStretch();
    m_icon = new QLabel(m_invite);
    m_icon->setAlignment(Qt::AlignCenter);
    invite->addWidget(m_icon);
    m_title = new QLabel(QStringLiteral("話した内容を、文字にしましょう"), m_invite);
    m_title->setFont(TextStyle::font(TextStyle::Style::headline));
    m_title->setAlignment(Qt::AlignCenter);
    invite->addWidget(m_title);
    m_message = new QLabel(
        QStringLiteral("文字にすると、ブロックを消す・詰める・直すだけで\nポッドキャストが仕上がります"),
        m_invite);
    m_message->setFont(TextStyle::font(TextStyle::Style::caption));
    m_message->setAlignment(Qt::AlignCenter);
    invite->addWidget(m_message);
    invite->addSpacing(4);
    m_button = new QPushButton(QStringLiteral("文字起こしする"), m_invite);
    m_button->setObjectName(QStringLiteral("transcribeButton"));
    m_button->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Bold));
    m_button->setCursor(Qt::PointingHandCursor);
    invite->addWidget(m_button, 0, Qt::AlignHCenter);
    invite->addStretch();
    // The controller is held through a QPointer, so a click that arrives after it is gone does
    // nothing.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_controller) {
            m_controller->runTranscriptionPipeline(false); // this computer, always
        }
    });
    m_pages->addWidget(m_invite);

    // The transcribing screen.
    m_working = new QWidget(m_pages);
    auto* working = new QVBoxLayout(m_working);
    working->setSpacing(10);
    working->addStretch();
    auto* statusRow = new QHBoxLayout;
    statusRow->addStretch();
    m_statusIcon = new QLabel(m_working);
    statusRow->addWidget(m_statusIcon);
    m_status = new QLabel(m_working);
    m_status->setObjectName(QStringLiteral("transcribingStatus"));
    m_status->setFont(TextStyle::font(TextStyle::Style::headline));
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    working->addLayout(statusRow);
    auto* progressRow = new QHBoxLayout;
    progressRow->addStretch();
    m_progress = new QProgressBar(m_working);
    // A range of 0 to 1000 gives the bar tenth-of-a-percent steps; refresh maps a fraction such as
    // 0.427 to 427.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(320);
    m_progress->setMinimumWidth(240);
    m_progress->setFixedHeight(6);
    progressRow->addWidget(m_progress);
    m_percent = new QLabel(m_working);
    m_percent->setFont(TextStyle::font(TextStyle::Style::caption));
    progressRow->addWidget(m_percent);
    m_spinner = new BusySpinner(m_working);
    progressRow->addWidget(m_spinner);
    progressRow->addStretch();
    working->addLayout(progressRow);
    m_elapsed = new QLabel(m_working);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    m_elapsed->setFont(TextStyle::font(TextStyle::Style::caption));
    m_elapsed->setAlignment(Qt::AlignCenter);
    working->addWidget(m_elapsed);
    m_hint =
        new QLabel(QStringLiteral("長い音声ほど時間がかかります。このまま少しお待ちください。"), m_working);
    m_hint->setFont(TextStyle::font(TextStyle::Style::caption2));
    m_hint->setAlignment(Qt::AlignCenter);
    working->addWidget(m_hint);
    m_streaming = new QPlainTextEdit(m_working);
    m_streaming->setReadOnly(true);
    m_streaming->setMaximumSize(560, 220);
    m_streaming->setFont(TextStyle::font(TextStyle::Style::callout));
    working->addWidget(m_streaming, 0, Qt::AlignHCenter);
    working->addStretch();
    m_pages->addWidget(m_working);

    // The timer is only set up here; refresh starts it while work runs and stops it otherwise.
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &TranscriptEmptyState::refreshElapsed);

    LookFollow::follow(this, [this] { restyle(); });
    TranscriptionService* service = controller->transcription();
    // Each of these service signals only prompts a full refresh; the values are read again from
    // the service and the controller.
    for (auto signal :
         {&TranscriptionService::isWorkingChanged, &TranscriptionService::statusTextChanged,
          &TranscriptionService::progressChanged, &TranscriptionService::streamingTextChanged}) {
        connect(service, signal, this, &TranscriptEmptyState::refresh);
    }
    connect(controller, &EditorController::busyChanged, this, &TranscriptEmptyState::refresh);
    connect(controller, &EditorController::pipelineChanged, this, &TranscriptEmptyState::refresh);
    connect(controller->document(), &CorvaleDocument::packagePathChanged, this,
            &TranscriptEmptyState::refresh);
    connect(controller->document(), &CorvaleDocument::projectChanged, this, &TranscriptEmptyState::refresh);
    // Sets the first page and the button state before the widget is first shown.
    refresh();
}

QString TranscriptEmptyState::elapsedText(qint64 seconds) {
    // Negative input is clamped to zero: 125 seconds gives 2 minutes and a zero-padded 05, so
    // "2:05", and -3 gives "0:00".
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2 ・ 端末内で処理中")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool TranscriptEmptyState::showsTranscribing() const {
    // True while the transcribing page is the stack's current page, as set by the last refresh.
    return m_pages->currentWidget() == m_working;
}

// Rebuilds every colour and both symbol pixmaps from the current brand colours; the pixmaps are
// drawn at this widget's device pixel ratio so they stay sharp on high-density screens.
void TranscriptEmptyState::restyle() {
    const QString ink60 = colour(Brand::withOpacity(Brand::ink(), 0.6));
    m_icon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("text.bubble"), 44, Brand::leaf(), devicePixelRatioF()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(colour(Brand::ink())));
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(ink60));
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: "
                       "8px; padding: 10px 20px; } QPushButton:disabled { background: %2; }")
            .arg(colour(Brand::green()), colour(Brand::withOpacity(Brand::ink(), 0.2))));
    m_statusIcon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("waveform"), 18, Brand::leaf(), devicePixelRatioF()));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(colour(Brand::leafBright())));
    m_percent->setStyleSheet(QStringLiteral("color: %1;").arg(ink60));
    m_elapsed->setStyleSheet(QStringLiteral("color: %1;").arg(ink60));
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(colour(Brand::withOpacity(Brand::ink(), 0.4))));
    m_progress->setStyleSheet(
        QStringLiteral(
            "QProgressBar { background: %1; border: none; border-radius: 3px; } QProgressBar::chunk { "
            "background: %2; border-radius: 3px; }")
            .arg(colour(Brand::withOpacity(Brand::ink(), 0.1)), colour(Brand::leaf())));
    m_streaming->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: %1; background: transparent; border: none; "
                       "padding: 14px; }")
            .arg(colour(Brand::withOpacity(Brand::ink(), 0.7))));
}

void TranscriptEmptyState::refresh() {
    // The controller is a QPointer and may already be destroyed while signals still arrive.
    if (!m_controller) {
        return;
    }
    TranscriptionService* service = m_controller->transcription();
    // The working page also shows while a pipeline runs that is not transcribing at that moment,
    // and in that case the status falls back to the generic label below.
    const bool working = m_controller->isTranscribing() || m_controller->isPipelineRunning();
    m_pages->setCurrentWidget(working ? m_working : m_invite);
    // The button's enabled state is kept current on every refresh, even though the button only
    // shows on the invitation page.
    m_button->setEnabled(m_controller->primaryAudioPath().has_value());
    if (!working) {
        // Stopping here means the elapsed clock never ticks while the invitation is shown.
        m_clock->stop();
        return;
    }
    const EditorRules::Status status = m_controller->status();
    // The controller's status text is used only during transcription itself; otherwise, or when
    // that text is empty, the generic label is shown.
    const QString text = m_controller->isTranscribing() && !status.text.isEmpty() ? status.text : QString();
    m_status->setText(text.isEmpty() ? QStringLiteral("文字起こし中…") : text);
    // Progress counts only while the service itself is working; when there is no fraction, the bar
    // and the percentage give way to the indeterminate spinner.
    const std::optional<double> progress = service->isWorking() ? service->progress() : std::nullopt;
    m_progress->setVisible(progress.has_value());
    m_percent->setVisible(progress.has_value());
    m_spinner->setVisible(!progress.has_value());
    if (progress) {
        m_progress->setValue(int(std::clamp(*progress, 0.0, 1.0) * 1000));
        // The percentage truncates, so 0.427 reads "42%".
        m_percent->setText(QString::number(int(*progress * 100)) + QStringLiteral("%"));
    }
    const QString streaming = service->streamingText();
    m_streaming->setVisible(!streaming.isEmpty());
    // Compared first because setPlainText replaces the whole document, which would reset the
    // cursor and scroll position on every refresh caused by an unrelated signal.
    if (m_streaming->toPlainText() != streaming) {
        m_streaming->setPlainText(streaming);
    }
    // QTimer::start restarts a running timer, so starting it only when inactive keeps the
    // once-a-second rhythm steady across repeated refreshes.
    if (!m_clock->isActive()) {
        m_clock->start();
    }
    // Updates the label at once, rather than leaving it stale for up to a second until the first
    // tick.
    refreshElapsed();
}

void TranscriptEmptyState::refreshElapsed() {
    // With no start time the label is hidden rather than showing zero; whole seconds come from
    // secsTo against the current time.
    const auto started = m_controller ? m_controller->transcribeStartedAt() : std::nullopt;
    m_elapsed->setVisible(started.has_value());
    if (started) {
        m_elapsed->setText(elapsedText(started->secsTo(QDateTime::currentDateTime())));
    }
}
