/*
 * Schedules, lists and cancels timers by running the systemd user tools through one helper that
 * starts a found executable and waits with a bound. An identifier's UTF-8 bytes are written as
 * lowercase hexadecimal after the unit prefix, and idFromUnit reverses that, so scheduledIds can
 * recover identifiers from listed timer names. removeByPrefix depends on scheduledIds, and
 * schedule stops any earlier timer of the same unit before creating the new one.
 */
#include "platform/UserTimers.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// Bounds both the start and the run of one tool; a run that takes longer is killed and counts as a
// failure.
constexpr int toolTimeoutMs = 5000;

struct ToolResult {
    bool ok = false;
    QByteArray output;
};

// Gives ok false with empty output when the tool is not on the search path, does not start or
// overruns the bound; otherwise ok needs a normal exit with code 0, and the output is kept either
// way.
ToolResult runTool(const QString& tool, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForStarted(toolTimeoutMs)) {
        return {};
    }
    if (!process.waitForFinished(toolTimeoutMs)) {
        // The short wait after the kill lets the process be reaped before the QProcess object
        // goes.
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput()};
}

} // namespace

SystemdUserTimers::SystemdUserTimers(QString unitPrefix) : m_unitPrefix(std::move(unitPrefix)) {}

QString SystemdUserTimers::unitName(const QString& id) const {
    // Example: id "a1" is UTF-8 bytes 0x61 0x31, giving prefix + "6131"; toHex writes lowercase,
    // which idFromUnit requires.
    return m_unitPrefix + QString::fromLatin1(id.toUtf8().toHex());
}

QString SystemdUserTimers::idFromUnit(const QString& unit) const {
    QString name = unit;
    // Only one known suffix is removed: "…6131.timer" becomes "…6131".
    if (name.endsWith(QLatin1String(".timer")) || name.endsWith(QLatin1String(".service"))) {
        name = name.left(name.lastIndexOf(QLatin1Char('.')));
    }
    if (!name.startsWith(m_unitPrefix)) {
        return {};
    }
    const QByteArray hex = name.mid(m_unitPrefix.size()).toLatin1();
    // An empty or odd-length remainder cannot come from unitName, so a bare prefix or a foreign
    // unit yields no identifier.
    if (hex.isEmpty() || hex.size() % 2 != 0) {
        return {};
    }
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return {};
        }
    }
    return QString::fromUtf8(QByteArray::fromHex(hex));
}

bool SystemdUserTimers::available() {
    // Needs both a user manager that answers and systemd-run on the search path.
    return runTool(QStringLiteral("systemctl"),
                   {QStringLiteral("--user"), QStringLiteral("show-environment")})
               .ok &&
           !QStandardPaths::findExecutable(QStringLiteral("systemd-run")).isEmpty();
}

bool SystemdUserTimers::schedule(const QString& id, const QDateTime& fireAt, const QString& program,
                                 const QStringList& arguments) {
    if (id.isEmpty() || !fireAt.isValid() || program.isEmpty()) {
        return false;
    }
    const QString unit = unitName(id);
    // A timer of the same identifier is replaced, never doubled.
    runTool(QStringLiteral("systemctl"),
            {QStringLiteral("--user"), QStringLiteral("stop"), unit + QStringLiteral(".timer")});
    // In UTC: a local reading in the hour the autumn clock change repeats would name two instants.
    const QString when =
        fireAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:00")) + QStringLiteral(" UTC");
    // The seconds are fixed at 00, so the timer fires at the minute. AccuracySec=1s keeps it
    // within a second of that minute, --collect unloads the unit even after a failed run, and "--"
    // keeps arguments beginning with '-' from being read as systemd-run options.
    QStringList args{QStringLiteral("--user"),
                     QStringLiteral("--quiet"),
                     QStringLiteral("--collect"),
                     QStringLiteral("--unit=") + unit,
                     QStringLiteral("--on-calendar=") + when,
                     QStringLiteral("--timer-property=AccuracySec=1s"),
                     QStringLiteral("--"),
                     program};
    args += arguments;
    return runTool(QStringLiteral("systemd-run"), args).ok;
}

QStringList SystemdUserTimers::scheduledIds() {
    // The prefix pattern limits the listing to our units; --plain and --no-legend give one unit
    // per line with its name first.
    const ToolResult listed =
        runTool(QStringLiteral("systemctl"),
                {QStringLiteral("--user"), QStringLiteral("list-units"), QStringLiteral("--all"),
                 QStringLiteral("--plain"), QStringLiteral("--no-legend"), QStringLiteral("--type=timer"),
                 m_unitPrefix + QStringLiteral("*")});
    QStringList ids;
    if (!listed.ok) {
        return ids;
    }
    for (const QByteArray& line : listed.output.split('\n')) {
        // Trimming removes leading spaces so that the first field is the unit name; blank lines
        // are skipped.
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.isEmpty() || fields.constFirst().isEmpty()) {
            continue;
        }
        const QString id = idFromUnit(QString::fromLatin1(fields.constFirst()));
        if (!id.isEmpty()) {
            ids << id;
        }
    }
    return ids;
}

void SystemdUserTimers::removeByPrefix(const QString& prefix) {
    QStringList units;
    // The prefix is matched against decoded identifiers, not unit names.
    for (const QString& id : scheduledIds()) {
        if (id.startsWith(prefix)) {
            units << unitName(id) + QStringLiteral(".timer");
        }
    }
    // All matching timers are stopped by one systemctl call, and nothing runs when none match.
    if (!units.isEmpty()) {
        runTool(QStringLiteral("systemctl"),
                QStringList{QStringLiteral("--user"), QStringLiteral("stop")} + units);
    }
}
