/*
 * Adapts a window's recorder and live captions, or values set by hand, to the planner's view of a
 * take. WindowLiveSource forwards the transcriber's line and enablement signals as changed, and it
 * watches the recorder's state so that it raises takeStarted on an off-to-on change.
 * ManualLiveSource raises the same two signals from its setters.
 */
#include "assistants/PlannerLiveSource.h"

#include "audio/RecordingEngine.h"
#include "transcription/LiveTranscriber.h"

QString PlannerLiveSource::rendered(const Line& line) {
    return line.channelName ? *line.channelName + QStringLiteral(": ") + line.text : line.text;
}

WindowLiveSource::WindowLiveSource(LiveTranscriber* transcriber, RecordingEngine* recorder, QObject* parent)
    : PlannerLiveSource(parent), m_transcriber(transcriber), m_recorder(recorder) {
    if (m_transcriber) {
        connect(m_transcriber, &LiveTranscriber::linesChanged, this, &PlannerLiveSource::changed);
        connect(m_transcriber, &LiveTranscriber::isEnabledChanged, this, &PlannerLiveSource::changed);
    }
    if (m_recorder) {
        // This is seeded from the recorder, so a recorder that is already recording at
        // construction is not reported as a new take.
        m_wasRecording = m_recorder->isRecording();
        connect(m_recorder, &RecordingEngine::isRecordingChanged, this, [this] {
            const bool recording = isRecording();
            if (recording && !m_wasRecording) {
                // takeStarted is emitted before changed, and m_wasRecording is updated only after
                // it, so every state change still ends in one changed signal.
                emit takeStarted();
            }
            m_wasRecording = recording;
            emit changed();
        });
    }
}

bool WindowLiveSource::isRecording() const {
    return m_recorder && m_recorder->isRecording();
}

bool WindowLiveSource::isLiveEnabled() const {
    return m_transcriber && m_transcriber->isEnabled();
}

QList<PlannerLiveSource::Line> WindowLiveSource::lines() const {
    QList<Line> result;
    if (!m_transcriber) {
        return result;
    }
    for (const LiveTranscriber::Line& line : m_transcriber->lines()) {
        result.append(Line{line.id, line.channelName, line.text});
    }
    return result;
}

void ManualLiveSource::setRecording(bool recording) {
    // Setting the current state again emits nothing, so takeStarted fires once per off-to-on
    // change.
    if (recording == m_recording) {
        return;
    }
    m_recording = recording;
    if (recording) {
        emit takeStarted();
    }
    emit changed();
}

void ManualLiveSource::setLiveEnabled(bool enabled) {
    // Unlike setRecording, this emits changed even when the value is the same.
    m_enabled = enabled;
    emit changed();
}

void ManualLiveSource::setLines(const QList<Line>& lines) {
    m_lines = lines;
    emit changed();
}

void ManualLiveSource::addLine(const QString& text, const std::optional<QString>& channelName) {
    m_lines.append(Line{QUuid::createUuid(), channelName, text});
    emit changed();
}
