/*
 * Presents a document's mixer to the mixer views: channel count, strips shown as groups, meter
 * levels, strip and master edits, monitoring, input device choice, saved mixer memories and
 * channel flattening. Slider edits go through an UndoGesture, which writes live values without
 * undo entries until finish() makes them one step; one-shot actions such as applying a memory or
 * resetting call mutate directly as one step each. The recorder's and document's change signals
 * are all forwarded as changed(), while levelsChanged is forwarded on its own so meters can redraw
 * without a full rebuild.
 */
#include "mixer/MixerConsole.h"

#include "app/ToastCenter.h"
#include "document/CorvaleDocument.h"
#include "mixer/MixerMemories.h"

#include <QFutureWatcher>
#include <QUndoStack>
#include <cmath>

MixerConsole::MixerConsole(CorvaleDocument* document, RecordingEngine* recorder, QUndoStack* undoStack,
                           ToastCenter* toast, QObject* parent)
    : QObject(parent), m_document(document), m_recorder(recorder), m_undoStack(undoStack), m_toast(toast),
      m_gesture(document, undoStack), m_memories(MixerMemories::load()) {
    connect(document, &CorvaleDocument::projectChanged, this, &MixerConsole::changed);
    connect(recorder, &RecordingEngine::levelsChanged, this, &MixerConsole::levelsChanged);
    for (auto signal : {&RecordingEngine::monitorChanged, &RecordingEngine::monitorVolumeChanged,
                        &RecordingEngine::isMonitoringChanged, &RecordingEngine::isRecordingChanged,
                        &RecordingEngine::inputChannelCountChanged, &RecordingEngine::availableDevicesChanged,
                        &RecordingEngine::selectedDeviceIDChanged}) {
        connect(recorder, signal, this, &MixerConsole::changed);
    }
}

int MixerConsole::channelCount() const {
    const CorvaleProject& p = m_document->project();
    if (!p.tracks.isEmpty()) {
        // With tracks, the first track's recorded channel count wins (negatives become 0), then
        // the stored strips' count, then 2; only a project without tracks follows the live input.
        if (p.tracks.first().channelCount) {
            return std::max(0, *p.tracks.first().channelCount);
        }
        if (p.mixerStrips) {
            return int(p.mixerStrips->size());
        }
        return 2;
    }
    return m_recorder->inputChannelCount();
}

ChannelStrip MixerConsole::currentStrip(int channel) const {
    const CorvaleProject& p = m_document->project();
    if (p.mixerStrips && channel >= 0 && channel < p.mixerStrips->size()) {
        return p.mixerStrips->at(channel);
    }
    // Without a stored strip for this channel, defaults are built large enough to include it; a
    // negative channel gives an empty ChannelStrip.
    const QList<ChannelStrip> defaults = ChannelStrip::defaultStrips(std::max(channel + 1, channelCount()));
    return channel >= 0 && channel < defaults.size() ? defaults.at(channel) : ChannelStrip{};
}

QList<MixerConsole::StripGroup> MixerConsole::stripGroups() const {
    const int n = channelCount();
    // Twelve channels show only the first four groups; any other count shows one group per
    // channel.
    const int shown = n == 12 ? 4 : n;
    QList<StripGroup> groups;
    for (int i = 0; i < shown; ++i) {
        groups.append({currentStrip(i).name, {i}});
    }
    return groups;
}

float MixerConsole::groupLevel(const StripGroup& group) const {
    const QList<float> levels = m_recorder->channelLevels();
    float level = 0;
    for (int c : group.channels) {
        if (c >= 0 && c < levels.size()) {
            // A group's meter is its loudest channel; channels beyond the recorder's level list
            // are ignored.
            level = std::max(level, levels.at(c));
        }
    }
    return level;
}

void MixerConsole::applyGroup(const ChannelStrip& edited, const StripGroup& group, bool isLive) {
    const int count = channelCount();
    if (count < 1) {
        return;
    }
    // Remembered so that a failure below cancels only a gesture this call opened, leaving a drag
    // already in progress untouched.
    const bool wasOpen = m_gesture.isActive();
    bool hasStrips = true;
    m_gesture.live([&](CorvaleProject& p) {
        // Stored strips are created first, so a project that had none can be edited in place.
        CorvaleDocument::ensureStrips(p, count);
        if (!p.mixerStrips || p.mixerStrips->isEmpty()) {
            hasStrips = false;
            return;
        }
        QList<ChannelStrip>& strips = *p.mixerStrips;
        for (int c : group.channels) {
            if (c < 0 || c >= strips.size()) {
                continue;
            }
            ChannelStrip& s = strips[c];
            // Only these eight settings are copied; each target strip keeps its name and any other
            // fields.
            s.trim = edited.trim;
            s.gain = edited.gain;
            s.isMuted = edited.isMuted;
            s.isSolo = edited.isSolo;
            s.eqBass = edited.eqBass;
            s.eqMid = edited.eqMid;
            s.eqTreble = edited.eqTreble;
            s.pan = edited.pan;
        }
    });
    if (!hasStrips) {
        if (!wasOpen) {
            m_gesture.cancel();
        }
        return;
    }
    if (!isLive) {
        // A non-live call closes the gesture, making the whole drag one undo step.
        m_gesture.finish();
    }
}

double MixerConsole::masterGain() const {
    return m_document->project().masterGain;
}

void MixerConsole::setMasterGainLive(double gain) {
    if (!std::isfinite(gain)) {
        return;
    }
    // Non-finite gains are dropped above; the gesture stays open until endMasterGesture.
    m_gesture.live([gain](CorvaleProject& p) { p.masterGain = gain; });
}

void MixerConsole::endMasterGesture() {
    m_gesture.finish();
}

MixerConsole::MonitorStatus MixerConsole::monitorStatus() const {
    // A cue outranks monitoring, and monitoring counts only while not recording.
    if (!m_recorder->monitor().isOff()) {
        return MonitorStatus::cued;
    }
    if (m_recorder->isMonitoring() && !m_recorder->isRecording()) {
        return MonitorStatus::monitoring;
    }
    return MonitorStatus::none;
}

bool MixerConsole::isCued(const StripGroup& group) const {
    // A group counts as cued when the monitor is the single selection of its first channel.
    return !group.channels.isEmpty() &&
           m_recorder->monitor() == MonitorSelection::single(group.channels.first());
}

void MixerConsole::toggleCue(const StripGroup& group) {
    if (group.channels.isEmpty()) {
        return;
    }
    m_recorder->setMonitor(isCued(group) ? MonitorSelection::off()
                                         : MonitorSelection::single(group.channels.first()));
}

void MixerConsole::toggleMainCue() {
    // Switches between the mix and off; from a channel cue it goes to the mix.
    m_recorder->setMonitor(m_recorder->monitor() == MonitorSelection::mix() ? MonitorSelection::off()
                                                                            : MonitorSelection::mix());
}

void MixerConsole::stopMonitor() {
    m_recorder->setMonitor(MonitorSelection::off());
}

void MixerConsole::setMonitorVolume(double volume) {
    if (std::isnan(volume)) {
        return;
    }
    // NaN is ignored; anything else, infinities included, is clamped to 0…maxMonitorVolume.
    m_recorder->setMonitorVolume(std::clamp(volume, 0.0, maxMonitorVolume));
}

void MixerConsole::selectInputDevice(quint32 deviceId) {
    // Switching is refused while recording and for device id 0.
    if (m_recorder->isRecording() || deviceId == 0) {
        return;
    }
    try {
        m_recorder->switchInputDevice(deviceId);
    } catch (const DomainError& e) {
        showToast(QStringLiteral("入力デバイスを切り替えられませんでした: ") + e.localizedDescription(),
                  int(ToastMessage::Style::warning));
        // Emitted after a failed switch so listeners re-read the recorder's current device.
        emit changed();
    }
}

QString MixerConsole::deviceTitle(const AudioInputDevice& device) {
    // e.g. a device named "Mic" with 2 channels reads "Mic(2ch)".
    return device.name + QStringLiteral("(%1ch)").arg(device.channels);
}

void MixerConsole::saveMemory(const QString& typedName) {
    const int count = channelCount();
    if (count < 1) {
        return;
    }
    // Other windows may have saved or deleted memories since this console read the list.
    QList<MixerMemory> list = MixerMemories::load();
    list.append(MixerMemories::capture(m_document->project(), count,
                                       MixerMemories::memoryName(typedName, int(list.size()))));
    if (MixerMemories::save(list)) {
        m_memories = list;
    } else {
        showToast(QStringLiteral("ミキサーメモリーを保存できませんでした"),
                  int(ToastMessage::Style::warning));
        // After a failed save the list is reloaded, so m_memories matches what storage holds
        // rather than the unsaved append.
        m_memories = MixerMemories::load();
    }
    emit memoriesChanged();
}

void MixerConsole::applyMemory(const MixerMemory& memory) {
    const int count = channelCount();
    if (count < 1) {
        return;
    }
    m_document->mutate(m_undoStack, [&](CorvaleProject& p) { MixerMemories::apply(p, memory, count); });
}

void MixerConsole::deleteMemory(const MixerMemory& memory) {
    QList<MixerMemory> list = MixerMemories::load();
    list.removeIf([&](const MixerMemory& m) { return m.id == memory.id; });
    if (MixerMemories::save(list)) {
        m_memories = list;
    } else {
        // A failed deletion reloads the stored list without a toast, so the memory reappears in
        // the views.
        m_memories = MixerMemories::load();
    }
    emit memoriesChanged();
}

void MixerConsole::resetMix() {
    const int count = channelCount();
    if (count < 1) {
        return;
    }
    m_document->mutate(m_undoStack, [count](CorvaleProject& p) { MixerMemories::reset(p, count); });
}

QString MixerConsole::flattenResultText(int changed) {
    if (changed < 1) {
        // Zero or fewer changed channels reads as nothing needed; e.g. 3 reads "3 chの音量を揃えました".
        return QStringLiteral("調整の必要はありませんでした");
    }
    return QStringLiteral("%1 chの音量を揃えました").arg(changed);
}

void MixerConsole::runFlatten() {
    // A flatten already running makes further calls do nothing until it reports back.
    if (m_isFlattening) {
        return;
    }
    m_isFlattening = true;
    emit flatteningChanged(true);
    // Shared by both failure paths: clears the flag, signals the end and shows a warning.
    auto fail = [this](const QString& description) {
        m_isFlattening = false;
        emit flatteningChanged(false);
        showToast(QStringLiteral("フラット化に失敗: ") + description, int(ToastMessage::Style::warning));
    };
    QFuture<int> future;
    try {
        future = m_document->flattenChannels(m_undoStack);
    } catch (const DomainError& e) {
        // A synchronous throw from flattenChannels ends here without any watcher being created.
        fail(e.localizedDescription());
        return;
    }
    auto* watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, fail] {
        watcher->deleteLater();
        int changed = 0;
        try {
            // result() rethrows an exception stored in the future, so failures during the work
            // reach the catches below.
            changed = watcher->future().result();
        } catch (const DomainError& e) {
            fail(e.localizedDescription());
            return;
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
            return;
        }
        m_isFlattening = false;
        emit flatteningChanged(false);
        // Info style when nothing changed, success otherwise.
        showToast(flattenResultText(changed),
                  int(changed < 1 ? ToastMessage::Style::info : ToastMessage::Style::success));
    });
    watcher->setFuture(future);
}

void MixerConsole::showToast(const QString& text, int style) {
    // With no toast centre, messages are dropped.
    if (!m_toast) {
        return;
    }
    ToastMessage message;
    message.text = text;
    message.style = ToastMessage::Style(style);
    message.duration = ToastMessage::plainDuration;
    m_toast->show(message);
}
