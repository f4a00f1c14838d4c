#pragma once

// Whether the AI noise cut could run live on this machine: the machine's thermal state, then the
// denoiser's speed check.
//
// The thermal state is read from the kernel's thermal zones (/sys/class/thermal/thermal_zone*/temp and
// their trip points): the hottest zone decides. A zone at or above its "critical" or "hot" trip point is
// critical, at or above its "passive" trip point serious, within 10 °C below it fair; a zone without such
// trip points is judged against 95, 85 and 75 °C. Nothing readable gives nominal.
//
// Threads: thermalState and assessment on any thread; assessNoiseDevice on the main thread (the speed
// check runs on the thread pool, the result comes back on the main thread).

#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

enum class ThermalState { nominal, fair, serious, critical };

namespace DeviceCapability {

struct Assessment {
    bool canRealtime = false;
    QString reason;
    friend bool operator==(const Assessment&, const Assessment&) = default;
};

ThermalState thermalState(const QString& thermalRoot = QStringLiteral("/sys/class/thermal"));

// The judgement: a hot machine is not checked; a speed check of at most 0.2 s per second of audio runs live.
Assessment assessment(ThermalState thermal, std::optional<double> secondsPerSecond);

// Reads the thermal state and, unless the machine is hot, runs `speedCheck` (SpectralDenoiser's by
// default) away from the main thread.
QFuture<Assessment> assessNoiseDevice(std::function<double()> speedCheck = {},
                                      const QString& thermalRoot = QStringLiteral("/sys/class/thermal"));

} // namespace DeviceCapability
