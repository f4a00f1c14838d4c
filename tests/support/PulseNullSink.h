#pragma once

// A PulseAudio null sink of one test's own on the server scripts/test starts, so that tests running at the
// same time on the same server do not hear each other. Its description (what the device list shows) and
// sink name carry `prefix` and the process id; the module is unloaded when the object goes.

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

class PulseNullSink {
public:
    explicit PulseNullSink(const QString& prefix) {
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            return;
        }
        const qint64 pid = QCoreApplication::applicationPid();
        description = QStringLiteral("%1%2").arg(prefix).arg(pid);
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=zs_%1_%2").arg(prefix.toLower()).arg(pid),
                     QStringLiteral("rate=48000"),
                     QStringLiteral("sink_properties=device.description=%1").arg(description)});
        if (pactl.waitForFinished(10000) && pactl.exitCode() == 0) {
            module = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
        }
    }
    ~PulseNullSink() {
        if (!module.isEmpty()) {
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
        }
    }
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    bool loaded() const { return !module.isEmpty(); }
    // The name of the sink's monitor source in the device list.
    QString monitorName() const { return QStringLiteral("Monitor of ") + description; }

    QString description;
    QString module;
};
