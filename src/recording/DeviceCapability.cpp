/*
 * Reads each thermal zone under a sysfs-style root, turns its temperature and trip points into a
 * ThermalState, and keeps the hottest one. assessment maps that state and a measured speed ratio
 * to a yes/no with a reason text. assessNoiseDevice does the zone scan and the speed check
 * together on the global thread pool, feeding a shared QPromise. It runs the speed check only when
 * the machine is below serious. The returned future is continued on the application object, so the
 * result arrives on that object's thread. The file helpers read at most 64 bytes per file and
 * treat anything unreadable or non-numeric as absent.
 */
#include "recording/DeviceCapability.h"

#include "audio/SpectralDenoiser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QThreadPool>
#include <cmath>
#include <memory>

namespace DeviceCapability {

namespace {

// Sysfs values are millidegrees, so "47500" gives 47.5. An unopenable file, non-numeric text, or
// an infinite or NaN value gives nullopt, so callers can skip that reading.
std::optional<double> readMilliCelsius(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = QString::fromLatin1(file.read(64)).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value / 1000.0;
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.read(64)).trimmed();
}

// A zone without a readable temp is nominal, so it never raises the maximum taken in thermalState.
ThermalState zoneState(const QDir& zone) {
    const std::optional<double> temp = readMilliCelsius(zone.filePath(QStringLiteral("temp")));
    if (!temp) {
        return ThermalState::nominal;
    }
    std::optional<double> critical;
    std::optional<double> passive;
    for (const QString& entry :
         zone.entryList({QStringLiteral("trip_point_*_type")}, QDir::Files | QDir::System | QDir::Readable)) {
        const QString type = readText(zone.filePath(entry));
        // Pairs each trip_point_N_type file with its trip_point_N_temp file by swapping the
        // suffix, e.g. trip_point_2_type → trip_point_2_temp.
        const QString tempFile = QString(entry).replace(QStringLiteral("_type"), QStringLiteral("_temp"));
        const std::optional<double> trip = readMilliCelsius(zone.filePath(tempFile));
        // Missing, zero or negative trip temperatures are ignored, so they never pull a threshold
        // down to 0.
        if (!trip || *trip <= 0) {
            continue;
        }
        if (type == QLatin1String("critical") || type == QLatin1String("hot")) {
            // With several critical or hot trips, the lowest one wins, so the earliest threshold
            // decides.
            critical = critical ? std::min(*critical, *trip) : *trip;
        } else if (type == QLatin1String("passive")) {
            passive = passive ? std::min(*passive, *trip) : *trip;
        }
    }
    const double criticalAt = critical.value_or(95.0);
    // Without a passive trip, serious starts 10 °C below critical, e.g. a lone critical trip at
    // 100 gives serious from 90 and fair from 80. With no trips at all the thresholds are 95, 85
    // and 75. A zone at 82 with a passive trip at 85 is fair.
    const double seriousAt = passive.value_or(critical ? criticalAt - 10.0 : 85.0);
    if (*temp >= criticalAt) {
        return ThermalState::critical;
    }
    if (*temp >= seriousAt) {
        return ThermalState::serious;
    }
    if (*temp >= seriousAt - 10.0) {
        return ThermalState::fair;
    }
    return ThermalState::nominal;
}

} // namespace

ThermalState thermalState(const QString& thermalRoot) {
    ThermalState hottest = ThermalState::nominal;
    const QDir root(thermalRoot);
    // std::max works because the enum lists the states in rising severity. A root with no zones
    // gives nominal.
    for (const QString& name : root.entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::System)) {
        hottest = std::max(hottest, zoneState(QDir(root.filePath(name))));
    }
    return hottest;
}

Assessment assessment(ThermalState thermal, std::optional<double> secondsPerSecond) {
    if (thermal == ThermalState::serious || thermal == ThermalState::critical) {
        return {false, QStringLiteral("本体が高温のため、収録後にまとめて処理します")};
    }
    // secondsPerSecond is processing time per second of audio, so 0.2 means a fifth of real time
    // or less. A missing or NaN value falls through to the "not enough headroom" answer.
    if (secondsPerSecond && std::isfinite(*secondsPerSecond) && *secondsPerSecond <= 0.2) {
        return {true, QStringLiteral("リアルタイム処理に対応しています(収録中もクリーンにモニター)")};
    }
    return {false, QStringLiteral("処理に十分な余裕がないため、収録後に処理します")};
}

QFuture<Assessment> assessNoiseDevice(std::function<double()> speedCheck, const QString& thermalRoot) {
    // Shared ownership lets the pool task keep the promise alive after this function returns,
    // until finish(). Calling start() first puts the returned future in the running state.
    auto promise = std::make_shared<QPromise<Assessment>>();
    QFuture<Assessment> future = promise->future();
    promise->start();
    if (!speedCheck) {
        speedCheck = [] { return SpectralDenoiser::benchmarkRealtimeFactor(); };
    }
    QThreadPool::globalInstance()->start([promise, speedCheck, thermalRoot] {
        const ThermalState thermal = thermalState(thermalRoot);
        std::optional<double> speed;
        // The benchmark is skipped when hot, since assessment ignores the speed in that case
        // anyway.
        if (thermal != ThermalState::serious && thermal != ThermalState::critical) {
            speed = speedCheck();
        }
        promise->addResult(assessment(thermal, speed));
        promise->finish();
    });
    // The continuation's context is the QCoreApplication instance, so the identity lambda relays
    // the result on that object's thread rather than the pool thread.
    return future.then(QCoreApplication::instance(), [](const Assessment& result) { return result; });
}

} // namespace DeviceCapability
