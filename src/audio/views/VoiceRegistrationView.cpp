/*
 * Runs a modal dialog that records a short spoken sample, builds its voice print on a worker
 * thread and stores it under the entered name. The record button starts and stops the
 * RecordingEngine, which is the one passed in or one the dialog owns. A 100 ms timer derives the
 * elapsed time from the frames written and stops the take at the upper limit; stopping throws away
 * a take below the lower limit. Save sends the sample to VoiceProfileBuilder::build, gets the
 * result back on the application's thread and adds the print to VoiceProfileStore. Cancel, close
 * and destruction all run cleanup, which stops any recording and deletes the sample files. The
 * m_closed flag keeps a late result from storing anything. refresh rebuilds the widgets from the
 * state flags and emits stateChanged.
 */
#include "audio/views/VoiceRegistrationView.h"

#include "app/Brand.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/TextStyle.h"
#include "audio/RecordingEngine.h"
#include "audio/VoiceProfileStore.h"
#include "platform/AppPaths.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Bounds of a take in seconds: stopRecording discards anything under kShortest, and tick stops a
// take once it reaches kLongest.
constexpr double kShortest = 2.0;
constexpr double kLongest = 6.0;

const QString kSentence = QStringLiteral(
    "こんにちは。今日はいい天気ですね。この番組を、はじめていきましょう。どうぞ、よろしくお願いします。");

QColor textColour() {
    return QColor(255, 255, 255);
}

QColor mutedColour() {
    return QColor(255, 255, 255, 160);
}

// Sets the text colour through the palette's WindowText role; labels are centred and wrapped
// unless the caller changes that.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

} // namespace

// The round record button: a microphone on the bright leaf colour, a stop square on the recording red.
class RecordButton : public QAbstractButton {
public:
    // The accessible name is kept in step with the symbol, switching to the stop name while
    // recording.
    explicit RecordButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(88, 88);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("録音"));
    }
    void setRecording(bool recording) {
        m_recording = recording;
        setAccessibleName(recording ? QStringLiteral("停止") : QStringLiteral("録音"));
        update();
    }

protected:
    // A pressed button is drawn darker (darker(115)), and the symbol is a 36-pixel square centred
    // in the 88-pixel circle.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_recording ? Brand::recDot() : Brand::leafBright();
        if (isDown()) {
            fill = fill.darker(115);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QRectF symbol(rect().center().x() - 18, rect().center().y() - 18, 36, 36);
        SymbolIcon::paint(painter, symbol,
                          m_recording ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill"),
                          m_recording ? QColor(Qt::white) : Brand::forest());
    }

private:
    bool m_recording = false;
};

VoiceRegistrationView::VoiceRegistrationView(std::function<void()> onSaved, RecordingEngine* engine,
                                             QWidget* parent)
    : QDialog(parent), m_onSaved(std::move(onSaved)), m_engine(engine),
      m_sampleFolder(AppPaths::temporaryFolder()) {
    // Without an engine the dialog creates one and owns it through m_ownEngine; a passed-in engine
    // is only borrowed.
    if (!m_engine) {
        m_ownEngine = std::make_unique<RecordingEngine>();
        m_engine = m_ownEngine.get();
    }
    // Taken once here, so stopping a take turns monitoring off only if the engine was not
    // monitoring when the dialog opened.
    m_engineWasMonitoring = m_engine->isMonitoring();
    setWindowTitle(QStringLiteral("声を守る"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(420, 600);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new BrandBackground(this);
    outer->addWidget(background);

    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(28, 16, 28, 28);
    column->setSpacing(0);

    // The toolbar: cancel, the title, save.
    auto* toolbar = new QHBoxLayout;
    auto* cancelButton = new QPushButton(QStringLiteral("キャンセル"), background);
    cancelButton->setFlat(true);
    m_saveButton = new QPushButton(QStringLiteral("保存"), background);
    m_saveButton->setFlat(true);
    m_saveButton->setFont(TextStyle::font(TextStyle::Style::body, QFont::DemiBold));
    // The disabled colour is how the save button shows that saving is not yet possible.
    for (QPushButton* b : {cancelButton, m_saveButton}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }"
                                        "QPushButton:disabled { color: rgba(255,255,255,70); }")
                             .arg(Brand::leafBright().name()));
    }
    auto* title =
        makeLabel(windowTitle(), TextStyle::font(TextStyle::Style::headline), textColour(), background);
    toolbar->addWidget(cancelButton);
    toolbar->addStretch();
    toolbar->addWidget(title);
    toolbar->addStretch();
    toolbar->addWidget(m_saveButton);
    column->addLayout(toolbar);
    column->addStretch();

    auto* stack = new QVBoxLayout;
    stack->setSpacing(22);
    stack->setAlignment(Qt::AlignHCenter);
    column->addLayout(stack);
    column->addStretch();

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(makeLabel(QStringLiteral("声を登録"),
                                 TextStyle::font(TextStyle::Style::title2, QFont::Bold), textColour(),
                                 background));
    heading->addWidget(makeLabel(
        QStringLiteral("録音ボタンを押して、下の文をいつもの声で読んでください。\n(静かな場所・5秒ほど)"),
        TextStyle::font(TextStyle::Style::footnote), mutedColour(), background));
    stack->addLayout(heading);

    auto* card = new GlassCard(14, background);
    card->setFixedWidth(320);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 14, 16, 14);
    cardColumn->setSpacing(8);
    auto* cardLabel =
        makeLabel(QStringLiteral("読む文章"), TextStyle::font(TextStyle::Style::caption, QFont::DemiBold),
                  mutedColour(), card);
    cardLabel->setAlignment(Qt::AlignLeft);
    auto* sentence = makeLabel(kSentence, TextStyle::font(TextStyle::Style::body), textColour(), card);
    sentence->setAlignment(Qt::AlignLeft);
    // A wrapped label is given the height of its width only when the width is known up front.
    sentence->setFixedWidth(320 - 32);
    sentence->setMinimumHeight(sentence->heightForWidth(320 - 32));
    cardColumn->addWidget(cardLabel);
    cardColumn->addWidget(sentence);
    stack->addWidget(card, 0, Qt::AlignHCenter);

    m_nameField = new QLineEdit(background);
    m_nameField->setPlaceholderText(QStringLiteral("名前(例: 森野)"));
    m_nameField->setMaximumWidth(280);
    m_nameField->setMinimumWidth(240);
    m_nameField->setFont(TextStyle::font(TextStyle::Style::body));
    m_nameField->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgba(255,255,255,28);"
                                              " border: 1px solid rgba(255,255,255,60); border-radius: 8px;"
                                              " padding: 6px 10px; }"));
    stack->addWidget(m_nameField, 0, Qt::AlignHCenter);

    m_recordButton = new RecordButton(background);
    stack->addWidget(m_recordButton, 0, Qt::AlignHCenter);

    m_statusLine =
        makeLabel(QString(), TextStyle::font(TextStyle::Style::subheadline), textColour(), background);
    stack->addWidget(m_statusLine);
    m_message =
        makeLabel(QString(), TextStyle::font(TextStyle::Style::caption), Brand::amberText(), background);
    stack->addWidget(m_message);

    connect(cancelButton, &QPushButton::clicked, this, &VoiceRegistrationView::cancel);
    connect(m_saveButton, &QPushButton::clicked, this, &VoiceRegistrationView::save);
    connect(m_recordButton, &QAbstractButton::clicked, this, &VoiceRegistrationView::toggleRecording);
    // Keeps the save button's state in step with the name as it is typed.
    connect(m_nameField, &QLineEdit::textChanged, this, &VoiceRegistrationView::refresh);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &VoiceRegistrationView::tick);
    // Sets the initial labels and disables save, since no sample exists yet.
    refresh();
}

VoiceRegistrationView::~VoiceRegistrationView() {
    // Marks the dialog closed before cleanup, as cancel and close do.
    m_closed = true;
    cleanup();
}

QString VoiceRegistrationView::statusLine() const {
    if (m_isRecording) {
        // The elapsed time is shown rounded to whole seconds, so 5.96 s reads as 6.
        return QStringLiteral("録音中… %1秒").arg(QString::number(m_elapsed, 'f', 0));
    }
    if (m_recordedPath) {
        return QStringLiteral("録音できました(録り直しも可)");
    }
    return QStringLiteral("タップして録音");
}

bool VoiceRegistrationView::canSave() const {
    // Needs a finished take, no work under way, and a name that is not blank once trimmed.
    return m_recordedPath && !m_isRecording && !m_isSaving &&
           !VoiceProfile::trimmedName(m_nameField->text()).isEmpty();
}

void VoiceRegistrationView::toggleRecording() {
    if (m_isRecording) {
        stopRecording();
    } else {
        startRecording();
    }
}

void VoiceRegistrationView::startRecording() {
    // Recording is refused while a print is computed, because the worker reads the current sample.
    if (m_isSaving) {
        return;
    }
    const QString fileName =
        QStringLiteral("voice-%1.m4a").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    try {
        m_engine->start(m_sampleFolder, fileName);
    } catch (const DomainError& e) {
        setStatus(QStringLiteral("録音を開始できませんでした: ") + e.localizedDescription());
        return;
    } catch (const std::exception& e) {
        setStatus(QStringLiteral("録音を開始できませんでした: ") + QString::fromUtf8(e.what()));
        return;
    }
    // A new take replaces the previous sample.
    removeSample();
    // The paths come from the engine only after a successful start, so they name the new take's
    // files.
    m_recordedPath = m_engine->currentFilePath();
    m_backupPath = m_engine->backupFilePath();
    m_isRecording = true;
    m_elapsed = 0;
    m_status.reset();
    m_timer.start();
    refresh();
}

void VoiceRegistrationView::tick() {
    if (!m_isRecording) {
        return;
    }
    const AudioStream* stream = m_engine->captureEngine().stream();
    const double rate = stream ? stream->format().sampleRate : 0.0;
    // Elapsed time comes from frames written divided by the stream's sample rate, not from the
    // clock. It is 0 when there is no stream or no rate, and such a take never reaches the upper
    // limit.
    m_elapsed = rate > 0 ? double(m_engine->writtenFrames()) / rate : 0.0;
    if (m_elapsed >= kLongest) {
        stopRecording();
        return;
    }
    refresh();
}

void VoiceRegistrationView::stopRecording() {
    // The timer is stopped even when no take is running, so a stray tick cannot follow.
    m_timer.stop();
    if (!m_isRecording) {
        return;
    }
    m_engine->stop();
    if (!m_engineWasMonitoring) {
        m_engine->stopMonitoring();
    }
    m_isRecording = false;
    // Everything captured is written now: the sample's length as it ended.
    const AudioStream* stream = m_engine->captureEngine().stream();
    const double rate = stream ? stream->format().sampleRate : 0.0;
    // Without a rate, the value from the last tick stands.
    if (rate > 0) {
        m_elapsed = double(m_engine->writtenFrames()) / rate;
    }
    // Example: a 1.8 s take is below kShortest, so it is deleted with a message and saving stays
    // disabled.
    if (m_elapsed < kShortest) {
        setStatus(QStringLiteral("もう少し長く話してください(2秒以上)。"));
        removeSample();
    }
    refresh();
}

void VoiceRegistrationView::save() {
    if (!canSave()) {
        return;
    }
    // m_isSaving disables both the record and the save buttons until finishSave runs.
    m_isSaving = true;
    setStatus(QStringLiteral("解析中…"));
    const QString name = VoiceProfile::trimmedName(m_nameField->text());
    // Name and path are copied so the worker never touches the dialog itself.
    const QString sample = *m_recordedPath;
    QPointer<VoiceRegistrationView> self(this);
    // Taken before the job starts: a worker must not read it while the application ends.
    QObject* const app = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([self, app, sample, name] {
        const std::optional<QList<float>> weights = VoiceProfileBuilder::build(sample);
        QMetaObject::invokeMethod(
            app,
            [self, weights, name] {
                // The QPointer is checked on the application's thread, so a dialog destroyed
                // during the analysis is skipped.
                if (self) {
                    self->finishSave(weights, name);
                }
            },
            Qt::QueuedConnection);
    });
    refresh();
}

void VoiceRegistrationView::finishSave(const std::optional<QList<float>>& weights, const QString& name) {
    // Cleared first so every outcome below, including an early return, reopens the controls.
    m_isSaving = false;
    if (m_closed) {
        return; // cancelled while the print was computed: nothing is stored
    }
    // A failed analysis keeps the sample, so the user may try saving again or record a new take.
    if (!weights) {
        setStatus(QStringLiteral("声をうまく解析できませんでした。録り直してください。"));
        refresh();
        return;
    }
    VoiceProfileStore::add(
        VoiceProfile{QUuid::createUuid(), name, *weights, QDateTime::currentDateTimeUtc()});
    // The sample is deleted once its weights are stored; the print keeps only the weights.
    cleanup();
    m_closed = true;
    // The callback runs before accept, while the dialog is still open.
    if (m_onSaved) {
        m_onSaved();
    }
    accept();
}

void VoiceRegistrationView::cancel() {
    reject();
}

// Escape also reaches this override through QDialog, so it cleans up like the cancel button.
void VoiceRegistrationView::reject() {
    m_closed = true;
    cleanup();
    QDialog::reject();
}

void VoiceRegistrationView::closeEvent(QCloseEvent* event) {
    m_closed = true;
    // cleanup may already have run. A repeat finds no take and no paths, so it does nothing more.
    cleanup();
    QDialog::closeEvent(event);
}

// Stops a running take the same way stopRecording does, but keeps no sample: each exit path
// deletes the files.
void VoiceRegistrationView::cleanup() {
    m_timer.stop();
    if (m_isRecording) {
        m_engine->stop();
        if (!m_engineWasMonitoring) {
            m_engine->stopMonitoring();
        }
        m_isRecording = false;
    }
    removeSample();
}

// Deletes both the take and the engine's backup copy, ignoring removal failures, and forgets the
// paths either way.
void VoiceRegistrationView::removeSample() {
    if (m_recordedPath) {
        QFile::remove(*m_recordedPath);
    }
    if (!m_backupPath.isEmpty()) {
        QFile::remove(m_backupPath);
    }
    m_recordedPath.reset();
    m_backupPath.clear();
}

// Every status change goes through refresh, so the message label and its visibility stay in step.
void VoiceRegistrationView::setStatus(std::optional<QString> status) {
    m_status = std::move(status);
    refresh();
}

void VoiceRegistrationView::refresh() {
    // Does nothing until the save button exists; refresh is reached through connected signals as
    // well as direct calls.
    if (!m_saveButton) {
        return;
    }
    m_recordButton->setRecording(m_isRecording);
    m_recordButton->setEnabled(!m_isSaving);
    m_statusLine->setText(statusLine());
    m_message->setText(status());
    // The message is hidden when there is no status at all, rather than shown empty.
    m_message->setVisible(m_status.has_value());
    m_saveButton->setEnabled(canSave());
    emit stateChanged();
}
