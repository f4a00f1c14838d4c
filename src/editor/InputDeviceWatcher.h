#pragma once

// Notices when an audio input is plugged in or taken away: the sound server tells no one here, so the
// watcher asks the device layer for its list every few seconds and compares the inputs (id, name, channel
// count) with the last look. A change is announced once, on the main thread.
//
// Threads: main thread (the listing is cheap on PulseAudio and the virtual backend).

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class InputDeviceWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultIntervalMilliseconds = 3000;

    // One input as the watcher compares it.
    struct Input {
        quint32 id = 0;
        QString name;
        int channels = 0;
        friend bool operator==(const Input&, const Input&) = default;
    };
    // The inputs now; by default the device layer's list (tests give their own).
    using Lister = std::function<QList<Input>()>;

    explicit InputDeviceWatcher(QObject* parent = nullptr, Lister lister = {});

    void start(int intervalMilliseconds = defaultIntervalMilliseconds);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    // Looks now; true (and inputsChanged) when the inputs differ from the last look.
    bool check();
    const QList<Input>& inputs() const { return m_inputs; }

    static QList<Input> currentInputs();

signals:
    void inputsChanged();

private:
    Lister m_list;
    QList<Input> m_inputs;
    QTimer m_timer;
};
