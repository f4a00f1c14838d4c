#pragma once

// A PulseAudio null sink for one test program's own use. scripts/test makes one per `prefix` when it starts
// the server ("zs_" + prefix in lower case, described as `prefix`), so that tests running at the same time
// never change the device list under each other; without it (a server of one's own) the sink is loaded
// here, named after the process, and unloaded when the object goes.

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class PulseNullSink {
public:
    explicit PulseNullSink(const QString& prefix) {
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            return;
        }
        const QString shared = QStringLiteral("zs_") + prefix.toLower();
        const QStringList sinks =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).split('\n');
        for (const QString& line : sinks) {
            if (line.section('\t', 1, 1) == shared) { // "index, name, module, …"
                description = prefix;
                present = true;
                return;
            }
        }
        const qint64 pid = QCoreApplication::applicationPid();
        description = QStringLiteral("%1%2").arg(prefix).arg(pid);
        module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                        QStringLiteral("sink_name=%1_%2").arg(shared).arg(pid), QStringLiteral("rate=48000"),
                        QStringLiteral("sink_properties=device.description=%1").arg(description)})
                     .trimmed();
        present = !module.isEmpty();
    }
    ~PulseNullSink() {
        if (!module.isEmpty()) {
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
        }
    }
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    bool loaded() const { return present; }
    // The name of the sink's monitor source in the device list.
    QString monitorName() const { return QStringLiteral("Monitor of ") + description; }

    QString description;
    QString module; // the module loaded here, if any

private:
    // What pactl printed, or nothing when it failed.
    static QString pactl(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    bool present = false;
};
