/*
 * Builds the recording setup dialog: a scrolling body with five sections (mode, noise cut,
 * cameras, audio input, live captions) and a done button. Every control writes its choice at once
 * to Preferences or RecordingSettings, the camera object or the live transcriber, and then
 * refresh() reads all of that state back into the controls and rebuilds the camera and microphone
 * rows. Signals from the recorder, the cameras, the phones and the transcriber also call refresh,
 * so the sheet follows device changes while it is open. The first show does one-time work: it
 * rescans cameras, assesses the device when noise cut is on, and pulls voice profiles. Device
 * assessments run asynchronously and are numbered so that only the newest result is kept.
 */
#include "recording/views/RecordingSetupSheet.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "audio/RecordingEngine.h"
#include "audio/VoiceProfileStore.h"
#include "audio/views/VoiceRegistrationView.h"
#include "document/CorvaleDocument.h"
#include "platform/Icons.h"
#include "recording/RecordingCameras.h"
#include "recording/RecordingRules.h"
#include "recording/views/AddCameraSheet.h"
#include "recording/views/RecordingSheets.h"
#include "transcription/LiveTranscriber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Puts the title above an optional caption on the left and the check box on the right, in one row
// with no margins; an empty subtitle leaves the caption out.
QWidget* switchRow(QCheckBox* box, const QString& title, const QString& subtitle) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = new QLabel(title);
    t->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::Medium));
    texts->addWidget(t);
    if (!subtitle.isEmpty()) {
        texts->addWidget(RecordingSheets::caption(subtitle));
    }
    layout->addLayout(texts, 1);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    return row;
}

// Used for the size estimate; falls back to 48000 when there is no recorder or the input format
// reports a rate of zero or below.
double inputRate(RecordingEngine* recorder) {
    const double rate = recorder ? recorder->captureEngine().inputFormat().sampleRate : 0;
    return rate > 0 ? rate : 48000.0;
}

} // namespace

// The voice profiles are loaded here and again by reloadVoices at the end; the controls are filled
// from stored state only by the final reloadVoices and refresh calls, after every widget exists.
RecordingSetupSheet::RecordingSetupSheet(Context context, QWidget* parent)
    : QDialog(parent), m_context(context), m_voiceProfiles(VoiceProfileStore::load()) {
    setWindowTitle(QStringLiteral("収録設定"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(480, 540);
    Preferences& prefs = Preferences::shared();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 16, 20, 8);
    layout->setSpacing(16);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // 1. Mode.
    QVBoxLayout* s = nullptr;
    layout->addWidget(RecordingSheets::section(QStringLiteral("収録モード"), &s));
    m_videoMode = new QComboBox;
    m_videoMode->addItem(QStringLiteral("音声のみ"), false);
    m_videoMode->addItem(QStringLiteral("ビデオ + 音声"), true);
    // Item 1 is video plus audio; activated fires only on a user choice, so refresh setting the
    // current index does not call back here.
    connect(m_videoMode, &QComboBox::activated, this, [this](int i) { setVideoMode(i == 1); });
    s->addWidget(m_videoMode);

    // 2. Noise cut.
    layout->addWidget(RecordingSheets::section(
        QStringLiteral("ノイズ除去"), &s,
        QStringLiteral("収録後に自動でノイズを除去します(元に戻せます)"
                       "。声を痩せさせないよう、話者の声を登録して守れます。端末"
                       "に余裕があれば収録中のモニター音もリアルタイムでクリーンに。")));
    m_noiseCut = new QCheckBox;
    // A flag that was never stored counts as off.
    m_noiseCut->setChecked(prefs.boolValue(aiNoiseCutKey).value_or(false));
    connect(m_noiseCut, &QCheckBox::toggled, this, &RecordingSetupSheet::setAiNoiseCut);
    s->addWidget(switchRow(m_noiseCut, QStringLiteral("AIノイズカット"),
                           QStringLiteral("屋外ノイズ等を自動で低減(端末内処理・録音は非破壊)")));
    // Left empty here; refresh fills it and shows it only while noise cut is on and an assessment
    // has arrived.
    m_assessmentRow = new QWidget;
    {
        auto* row = new QHBoxLayout(m_assessmentRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        m_assessmentIcon = new QLabel;
        m_assessmentText = RecordingSheets::caption(QString());
        row->addWidget(m_assessmentIcon);
        row->addWidget(m_assessmentText, 1);
    }
    s->addWidget(m_assessmentRow);
    m_voiceRow = new QWidget;
    {
        auto* row = new QHBoxLayout(m_voiceRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(QStringLiteral("声を守る")));
        m_voice = new QComboBox;
        // The item data is the profile name, and an empty string for the "none" item added by
        // reloadVoices, so choosing "none" stores an empty name.
        connect(m_voice, &QComboBox::activated, this, [this](int i) {
            Preferences::shared().setString(protectVoiceNameKey, m_voice->itemData(i).toString());
        });
        row->addWidget(m_voice, 1);
        auto* add =
            new QPushButton(Icons::icon(QStringLiteral("person.badge.plus")), QStringLiteral("声を登録…"));
        connect(add, &QPushButton::clicked, this, &RecordingSetupSheet::openRegisterVoice);
        row->addWidget(add);
    }
    s->addWidget(m_voiceRow);

    // 3. Cameras.
    QVBoxLayout* cameras = nullptr;
    // Kept in a member so that refresh can hide the whole camera section.
    m_cameraSection = RecordingSheets::section(QStringLiteral("カメラ(複数選択で同時収録)"), &cameras);
    // Emptied and refilled by rebuildCameras on every refresh.
    m_cameraRows = new QVBoxLayout;
    cameras->addLayout(m_cameraRows);
    auto* addCamera = new QPushButton(Icons::icon(QStringLiteral("plus.circle.fill")),
                                      QStringLiteral("カメラを追加(iPhone / UVC)…"));
    addCamera->setFlat(true);
    addCamera->setStyleSheet(QStringLiteral("color: %1; text-align: left;").arg(Brand::green().name()));
    connect(addCamera, &QPushButton::clicked, this, &RecordingSetupSheet::openAddCamera);
    cameras->addWidget(addCamera, 0, Qt::AlignLeft);
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("向き")));
        m_rotation = new QComboBox;
        // Items follow allCases order with the enum value as data; the handler maps the row back
        // through allCases and refresh selects the row int(rotation), so the row, the allCases
        // position and the enum value must stay equal.
        for (CameraRotation r : CameraRotations::allCases()) {
            m_rotation->addItem(CameraRotations::title(r), int(r));
        }
        connect(m_rotation, &QComboBox::activated, this, [this](int i) {
            if (m_context.camera) {
                m_context.camera->setRotation(CameraRotations::allCases().value(i));
            }
        });
        row->addWidget(m_rotation, 1);
        cameras->addLayout(row);
    }
    layout->addWidget(m_cameraSection);

    // 4. Audio input.
    layout->addWidget(RecordingSheets::section(QStringLiteral("オーディオ入力"), &s));
    auto* form = new QFormLayout;
    m_device = new QLabel;
    m_channels = new QLabel;
    form->addRow(QStringLiteral("デバイス"), m_device);
    form->addRow(QStringLiteral("チャンネル"), m_channels);
    m_mode = new QComboBox;
    m_mode->addItem(QStringLiteral("全チャンネル(最高・大容量)"));
    m_mode->addItem(QStringLiteral("マイクのみ(推奨)"));
    m_mode->addItem(QStringLiteral("ステレオミックス(最小)"));
    // Same rule as the rotation list: the three items must follow RecordingChannelModes::allCases
    // order, since the index is int(channelMode) and the handler maps back through allCases.
    m_mode->setCurrentIndex(int(RecordingSettings::channelMode()));
    connect(m_mode, &QComboBox::activated, this, [this](int i) {
        RecordingSettings::setChannelMode(RecordingChannelModes::allCases().value(i));
        refresh();
    });
    form->addRow(QStringLiteral("記録するチャンネル"), m_mode);
    s->addLayout(form);
    m_micRows = new QVBoxLayout;
    s->addLayout(m_micRows);
    auto* formatForm = new QFormLayout;
    // Kept so refresh can hide the bit depth row and showsBitDepth can report it.
    m_formatForm = formatForm;
    m_format = new QComboBox;
    m_format->addItem(QStringLiteral("圧縮 AAC(小容量・推奨)"), true);
    m_format->addItem(QStringLiteral("非圧縮 WAV(最高音質)"), false);
    // Item 0 is AAC and item 1 is WAV; the handler stores true for item 0.
    m_format->setCurrentIndex(RecordingSettings::useCompressed() ? 0 : 1);
    connect(m_format, &QComboBox::activated, this, [this](int i) {
        Preferences::shared().setBool(RecordingSettings::compressedKey, i == 0);
        refresh();
    });
    formatForm->addRow(QStringLiteral("録音形式"), m_format);
    m_bits = new QComboBox;
    m_bits->addItem(QStringLiteral("24bit(高音質)"), false);
    m_bits->addItem(QStringLiteral("16bit(小さい)"), true);
    // Item 0 is 24-bit and item 1 is 16-bit; the stored flag is true for 16-bit.
    m_bits->setCurrentIndex(RecordingSettings::bitDepth16() ? 1 : 0);
    connect(m_bits, &QComboBox::activated, this, [this](int i) {
        Preferences::shared().setBool(RecordingSettings::bitDepth16Key, i == 1);
        refresh();
    });
    formatForm->addRow(QStringLiteral("ビット深度"), m_bits);
    s->addLayout(formatForm);
    // m_bitsRow and m_bits point at the same combo box.
    m_bitsRow = m_bits;
    m_formatNote = RecordingSheets::caption(QString());
    s->addWidget(m_formatNote);
    m_estimate = RecordingSheets::caption(QString());
    s->addWidget(m_estimate);

    // 5. Live captions.
    layout->addWidget(RecordingSheets::section(QStringLiteral("ライブ文字起こし"), &s));
    m_live = new QCheckBox;
    // With no transcriber the box starts unchecked and toggling it changes nothing.
    m_live->setChecked(m_context.liveTranscriber && m_context.liveTranscriber->isEnabled());
    connect(m_live, &QCheckBox::toggled, this, [this](bool on) {
        if (m_context.liveTranscriber) {
            m_context.liveTranscriber->setEnabled(on);
        }
    });
    s->addWidget(
        switchRow(m_live, QStringLiteral("収録中に文字起こしを表示"),
                  QStringLiteral("約6秒ごとに軽量モデルでプレビュー(確定版は収録後に高精度で作り直します)")));
    // Keeps the sections at the top when the window is taller than their content.
    layout->addStretch(1);

    auto* done = new QHBoxLayout;
    done->setContentsMargins(20, 0, 20, 0);
    done->addStretch(1);
    auto* doneButton = new QPushButton(QStringLiteral("完了"));
    doneButton->setDefault(true);
    // Done only closes the sheet; each setting was already saved when its control changed.
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    done->addWidget(doneButton);
    outer->addLayout(done);

    // Channel count and device name changes update the device line, the mic switches and the
    // estimate while the sheet is open.
    if (m_context.recorder) {
        connect(m_context.recorder, &RecordingEngine::inputChannelCountChanged, this,
                &RecordingSetupSheet::refresh);
        connect(m_context.recorder, &RecordingEngine::inputDeviceNameChanged, this,
                &RecordingSetupSheet::refresh);
    }
    if (m_context.camera) {
        connect(m_context.camera, &LocalCameras::camerasChanged, this, &RecordingSetupSheet::refresh);
        connect(m_context.camera, &LocalCameras::selectionChanged, this, &RecordingSetupSheet::refresh);
        connect(m_context.camera, &LocalCameras::rotationChanged, this, &RecordingSetupSheet::refresh);
    }
    if (m_context.phones) {
        connect(m_context.phones, &PhoneCameras::peersChanged, this, &RecordingSetupSheet::refresh);
    }
    if (m_context.liveTranscriber) {
        // Keeps the box in step when the transcriber is switched elsewhere; the resulting toggled
        // signal calls setEnabled with the value it already has.
        connect(m_context.liveTranscriber, &LiveTranscriber::isEnabledChanged, this,
                [this] { m_live->setChecked(m_context.liveTranscriber->isEnabled()); });
    }
    reloadVoices();
    refresh();
}

// The work below runs only on the first show of each sheet; later shows just pass the event on.
void RecordingSetupSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_appeared) {
        return;
    }
    m_appeared = true;
    if (m_context.camera) {
        // A rescan that changes the list comes back through camerasChanged into refresh.
        m_context.camera->refreshCameras();
    }
    // Covers noise cut that was already on when the sheet opened; turning it on later assesses
    // through setAiNoiseCut.
    if (m_noiseCut->isChecked()) {
        assess();
    }
    // The account's prints, merged into the stored ones; the stored list shows whatever happens.
    QPointer<RecordingSetupSheet> self(this);
    VoiceProfileStore::pullFromServer()
        .then(this,
              [self](const QList<VoiceProfile>&) {
                  if (self) {
                      self->reloadVoices();
                  }
              })
        .onFailed(this, [self] {
            if (self) {
                self->reloadVoices();
            }
        });
}

// Video mode means at least one camera is selected; without a camera object the sheet is always
// audio only.
bool RecordingSetupSheet::isVideoMode() const {
    return m_context.camera && !m_context.camera->selectedCameraIDs().isEmpty();
}

// Video flips the selection of the first listed camera; audio only removes every selected camera.
// With no cameras listed, choosing video changes nothing and refresh sets the combo back to audio
// only.
void RecordingSetupSheet::setVideoMode(bool video) {
    LocalCameras* camera = m_context.camera;
    if (camera) {
        if (video) {
            const QList<CameraDevice> devices = camera->availableCameras();
            if (!devices.isEmpty()) {
                const QString id = devices.first().id;
                if (camera->selectedCameraIDs().contains(id)) {
                    camera->remove(id);
                } else {
                    camera->add(id);
                }
            }
        } else {
            for (const QString& id : camera->selectedCameraIDs()) {
                camera->remove(id);
            }
        }
    }
    refresh();
}

// Recomputes the selectable mics from the project and channel count; when toggledMics returns
// nothing the stored set stays, and refresh rebuilds the boxes from it, undoing the click on
// screen.
void RecordingSetupSheet::setMicOn(int index, bool on) {
    const int n = m_context.recorder ? m_context.recorder->inputChannelCount() : 0;
    const auto selectable = RecordingRules::selectableMics(
        m_context.document ? m_context.document->project() : CorvaleProject{}, n);
    if (const auto result =
            RecordingRules::toggledMics(RecordingSettings::enabledMics(), selectable, index, on)) {
        RecordingSettings::setEnabledMics(*result);
    }
    refresh();
}

// Also called directly, so it syncs the box itself. Turning off drops the assessment and bumps the
// run number, which makes any pending assessment result be ignored.
void RecordingSetupSheet::setAiNoiseCut(bool on) {
    Preferences::shared().setBool(aiNoiseCutKey, on);
    if (m_noiseCut->isChecked() != on) {
        m_noiseCut->setChecked(on);
    }
    if (on) {
        assess();
    } else {
        m_assessment.reset();
        ++m_assessRun;
    }
    refresh();
}

// Each call takes a new run number, and a result is kept only if the sheet still exists and no
// newer run began. Example: run 1 starts, off makes it 2, on starts run 3; run 1's result arrives,
// 1 is not 3, and it is dropped. When set, m_assessor supplies the future instead of
// DeviceCapability.
void RecordingSetupSheet::assess() {
    const quint64 run = ++m_assessRun;
    QFuture<DeviceCapability::Assessment> future =
        m_assessor ? m_assessor() : DeviceCapability::assessNoiseDevice();
    QPointer<RecordingSetupSheet> self(this);
    future.then(this, [self, run](const DeviceCapability::Assessment& result) {
        if (self && run == self->m_assessRun) {
            self->m_assessment = result;
            self->refresh();
        }
    });
}

// Item 0 is "none" with empty data, then one item per profile name; the stored name is selected
// again, falling back to "none" when it is no longer in the list. With duplicate names findData
// picks the first.
void RecordingSetupSheet::reloadVoices() {
    m_voiceProfiles = VoiceProfileStore::load();
    const QString current = Preferences::shared().stringValue(protectVoiceNameKey).value_or(QString());
    m_voice->clear();
    m_voice->addItem(QStringLiteral("なし"), QString());
    for (const VoiceProfile& profile : m_voiceProfiles) {
        m_voice->addItem(profile.name, profile.name);
    }
    const int at = m_voice->findData(current);
    m_voice->setCurrentIndex(at >= 0 ? at : 0);
}

// Takes the last loaded profile as the new one; the second reload is needed because the first ran
// before the stored choice changed.
void RecordingSetupSheet::voiceRegistered() {
    reloadVoices();
    if (!m_voiceProfiles.isEmpty()) {
        Preferences::shared().setString(protectVoiceNameKey, m_voiceProfiles.last().name);
        reloadVoices();
    }
}

// While m_addCamera is set a second click opens nothing; the sheet deletes itself when closed.
void RecordingSetupSheet::openAddCamera() {
    if (m_addCamera) {
        return;
    }
    m_addCamera = new AddCameraSheet(m_context.camera, m_context.phones, this);
    m_addCamera->setAttribute(Qt::WA_DeleteOnClose);
    m_addCamera->open();
}

void RecordingSetupSheet::openRegisterVoice() {
    QPointer<RecordingSetupSheet> self(this);
    // The registration view may call back after this sheet is gone, hence the QPointer check.
    auto* sheet = new VoiceRegistrationView(
        [self] {
            if (self) {
                self->voiceRegistered();
            }
        },
        m_context.recorder, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// Accessors for the shown state: the estimate caption, whether the bit depth row is visible, and
// the format note, which reads as empty while hidden.
QString RecordingSetupSheet::estimateText() const {
    return m_estimate->text();
}

bool RecordingSetupSheet::showsBitDepth() const {
    return m_formatForm->isRowVisible(m_bits);
}

QString RecordingSetupSheet::formatNote() const {
    return m_formatNote->isHidden() ? QString() : m_formatNote->text();
}

// Lists the camera row texts in display order: local camera buttons (with the main suffix) first,
// then phone peer labels.
QStringList RecordingSetupSheet::cameraRows() const {
    QStringList rows;
    for (QWidget* w : m_cameraRowWidgets) {
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            rows << b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            rows << l->text();
        }
    }
    return rows;
}

// Old rows are removed with deleteLater and the list is cleared at once. The first selected id is
// marked main: with cameras A and B and selection [B, A], both are ticked and B carries the
// suffix.
void RecordingSetupSheet::rebuildCameras() {
    for (QWidget* w : m_cameraRowWidgets) {
        w->deleteLater();
    }
    m_cameraRowWidgets.clear();
    LocalCameras* camera = m_context.camera;
    if (camera) {
        const QStringList selected = camera->selectedCameraIDs();
        for (const CameraDevice& device : camera->availableCameras()) {
            const bool on = selected.contains(device.id);
            const bool main = !selected.isEmpty() && selected.first() == device.id;
            auto* b = new QPushButton(
                Icons::icon(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle")),
                device.name + (main ? QStringLiteral("   メイン") : QString()));
            b->setFlat(true);
            b->setStyleSheet(QStringLiteral("text-align: left;"));
            const QString id = device.id;
            // m_context.camera is used unchecked here because these buttons exist only when it was
            // non-null.
            connect(b, &QPushButton::clicked, this, [this, id] {
                if (m_context.camera->selectedCameraIDs().contains(id)) {
                    m_context.camera->remove(id);
                } else {
                    m_context.camera->add(id);
                }
                refresh();
            });
            m_cameraRows->addWidget(b);
            m_cameraRowWidgets << b;
        }
    }
    // Connected phones show as plain labels and cannot be selected here.
    if (m_context.phones) {
        for (const PhonePeer& peer : m_context.phones->connectedPeers()) {
            auto* l = new QLabel(peer.displayName + QStringLiteral("(iPhone・接続済み)"));
            m_cameraRows->addWidget(l);
            m_cameraRowWidgets << l;
        }
    }
}

// Switches appear only in mics-only mode with at least two selectable mics; with one mic or
// another channel mode the rows stay empty.
void RecordingSetupSheet::rebuildMics() {
    for (QCheckBox* box : m_micSwitches) {
        box->deleteLater();
    }
    m_micSwitches.clear();
    const int n = m_context.recorder ? m_context.recorder->inputChannelCount() : 0;
    const auto mics = RecordingRules::selectableMics(
        m_context.document ? m_context.document->project() : CorvaleProject{}, n);
    if (RecordingSettings::channelMode() != RecordingChannelMode::micsOnly || mics.size() < 2) {
        return;
    }
    const QSet<int> enabled = RecordingSettings::enabledMics();
    for (const RecordingRules::MicChoice& mic : mics) {
        auto* box = new QCheckBox(mic.name);
        box->setChecked(RecordingRules::micIsOn(enabled, mic.index));
        const int index = mic.index;
        connect(box, &QCheckBox::clicked, this, [this, index](bool on) { setMicOn(index, on); });
        m_micRows->addWidget(box);
        m_micSwitches << box;
    }
}

// Reads every setting back into the controls; setCurrentIndex does not emit activated, so no
// handler runs again. The camera and mic rows are rebuilt on every call.
void RecordingSetupSheet::refresh() {
    const bool video = isVideoMode();
    m_videoMode->setCurrentIndex(video ? 1 : 0);
    const bool noiseCut = m_noiseCut->isChecked();
    m_assessmentRow->setVisible(noiseCut && m_assessment.has_value());
    if (m_assessment) {
        m_assessmentIcon->setPixmap(SymbolIcon::pixmap(
            m_assessment->canRealtime ? QStringLiteral("bolt.fill") : QStringLiteral("clock.badge.checkmark"),
            14, m_assessment->canRealtime ? Brand::green() : Brand::amber()));
        m_assessmentText->setText(m_assessment->reason);
    }
    m_voiceRow->setVisible(noiseCut);
    // Shown while video is on, or while any camera is available to pick.
    m_cameraSection->setVisible(video ||
                                (m_context.camera && !m_context.camera->availableCameras().isEmpty()));
    if (m_context.camera) {
        m_rotation->setCurrentIndex(int(m_context.camera->rotation()));
    }
    rebuildCameras();

    const int n = m_context.recorder ? m_context.recorder->inputChannelCount() : 0;
    m_device->setText(m_context.recorder ? m_context.recorder->inputDeviceName() : QString());
    m_channels->setText(QString::number(n) + QStringLiteral("ch"));
    m_mode->setCurrentIndex(int(RecordingSettings::channelMode()));
    rebuildMics();
    const bool compressedChosen = RecordingSettings::useCompressed();
    m_format->setCurrentIndex(compressedChosen ? 0 : 1);
    m_bits->setCurrentIndex(RecordingSettings::bitDepth16() ? 1 : 0);
    // No recorder or zero reported channels counts as one channel. When AAC is chosen but
    // writesCompressed refuses that channel count, both the bit depth row and the WAV note show.
    const int shown = std::max(n, 1);
    const bool writesWav = !RecordingRules::writesCompressed(shown);
    // The bit depth matters whenever WAV is written, also when AAC was asked for but cannot be used.
    m_formatForm->setRowVisible(m_bits, writesWav);
    m_formatNote->setText(QStringLiteral("3チャンネル以上は非圧縮 WAV で記録します。"));
    m_formatNote->setVisible(compressedChosen && writesWav);
    // Example: without a recorder the estimate is for one channel at 48000 Hz.
    m_estimate->setText(RecordingRules::estimateLine(
        RecordingRules::estimatedGBPerHour(shown, inputRate(m_context.recorder)), shown));
}
