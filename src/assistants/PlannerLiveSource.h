#pragma once

// What the topic planner reads of a running take: whether the window records, whether live captions are
// on, and the caption lines so far.
//
// WindowLiveSource reads the window's RecordingEngine and LiveTranscriber; ManualLiveSource is set by hand
// (tests, and windows that have no recorder). Both live on the main thread and announce every change.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>

class LiveTranscriber;
class RecordingEngine;

class PlannerLiveSource : public QObject {
    Q_OBJECT

public:
    struct Line {
        QUuid id;
        std::optional<QString> channelName;
        QString text;
    };

    using QObject::QObject;

    virtual bool isRecording() const = 0;
    virtual bool isLiveEnabled() const = 0;
    // Oldest first.
    virtual QList<Line> lines() const = 0;

    // "channel: text", or the text alone without a channel.
    static QString rendered(const Line& line);

signals:
    // Any of the three changed.
    void changed();
    // A take began (recording went from off to on).
    void takeStarted();
};

class WindowLiveSource : public PlannerLiveSource {
    Q_OBJECT

public:
    WindowLiveSource(LiveTranscriber* transcriber, RecordingEngine* recorder, QObject* parent = nullptr);

    bool isRecording() const override;
    bool isLiveEnabled() const override;
    QList<Line> lines() const override;

private:
    QPointer<LiveTranscriber> m_transcriber;
    QPointer<RecordingEngine> m_recorder;
    bool m_wasRecording = false;
};

class ManualLiveSource : public PlannerLiveSource {
    Q_OBJECT

public:
    using PlannerLiveSource::PlannerLiveSource;

    void setRecording(bool recording);
    void setLiveEnabled(bool enabled);
    void setLines(const QList<Line>& lines);
    // Appends a line with a new id.
    void addLine(const QString& text, const std::optional<QString>& channelName = std::nullopt);

    bool isRecording() const override { return m_recording; }
    bool isLiveEnabled() const override { return m_enabled; }
    QList<Line> lines() const override { return m_lines; }

private:
    bool m_recording = false;
    bool m_enabled = true;
    QList<Line> m_lines;
};
