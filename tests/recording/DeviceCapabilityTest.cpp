// The thermal state read from a tree of thermal zones laid out as the kernel does, and the judgement of
// the noise cut's speed check.

#include "recording/DeviceCapability.h"

#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A failing ASSERT_TRUE here only returns from this helper, because gtest's fatal assertions need
// a void function. The calling test then goes on and fails later on its own expectations.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text + "\n");
}

// A zone at `celsius` with trip points of (type, °C).
void addZone(const QString& root, int n, std::optional<double> celsius,
             QList<QPair<QByteArray, double>> trips) {
    // Zones are numbered thermal_zone0, thermal_zone1 and so on under root. Temperatures are
    // written in thousandths of a degree: 82 °C becomes "82000". The qint64 cast truncates, so
    // 90.0009 would also be written as 90000.
    const QString zone = root + QStringLiteral("/thermal_zone%1").arg(n);
    QDir().mkpath(zone);
    // With no temperature the zone folder exists but holds no temp file, which is how the
    // "unreadable" case is built.
    if (celsius) {
        writeFile(zone + "/temp", QByteArray::number(qint64(*celsius * 1000)));
    }
    // Trip i becomes a pair of files, trip_point_i_type and trip_point_i_temp. The laptop list
    // gives "passive" with 90000 at index 0 and "critical" with 105000 at index 1.
    for (int i = 0; i < trips.size(); ++i) {
        writeFile(zone + QStringLiteral("/trip_point_%1_type").arg(i), trips[i].first);
        writeFile(zone + QStringLiteral("/trip_point_%1_temp").arg(i),
                  QByteArray::number(qint64(trips[i].second * 1000)));
    }
}

} // namespace

TEST(DeviceCapabilityTest, theHottestZoneDecidesAgainstItsTripPoints) {
    struct Case {
        const char* label;
        QList<std::optional<double>> temps;
        QList<QPair<QByteArray, double>> trips;
        ThermalState state;
    };
    const QList<QPair<QByteArray, double>> laptop = {{"passive", 90}, {"critical", 105}};
    // The hottest zone is the one judged. In "near passive", 82 is still below the 90 passive trip
    // yet already counts as fair; 91 reaches serious and 106 passes critical. With no trips, 88
    // alone is serious and 97 alone is critical. An unreadable zone and an empty tree both give
    // nominal.
    const Case cases[] = {
        {"cool", {45, 50}, laptop, ThermalState::nominal},
        {"near passive", {45, 82}, laptop, ThermalState::fair},
        {"at passive", {91, 40}, laptop, ThermalState::serious},
        {"past critical", {106}, laptop, ThermalState::critical},
        {"no trips, hot", {88}, {}, ThermalState::serious},
        {"no trips, very hot", {97}, {}, ThermalState::critical},
        {"unreadable", {std::nullopt}, laptop, ThermalState::nominal},
        {"no zones", {}, {}, ThermalState::nominal},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, so zones from one case never add to the next.
        const QString root = TestSupport::makeTemporaryFolder(QStringLiteral("thermal"));
        for (int i = 0; i < c.temps.size(); ++i) {
            addZone(root, i, c.temps[i], c.trips);
        }
        EXPECT_EQ(DeviceCapability::thermalState(root), c.state) << c.label;
    }
    // A root that does not exist also reads as nominal rather than as an error.
    EXPECT_EQ(DeviceCapability::thermalState(QStringLiteral("/nonexistent/thermal")), ThermalState::nominal);
}

TEST(DeviceCapabilityTest, aHotMachineIsNotCheckedAndTwoTenthsCountsAsLive) {
    using DeviceCapability::assessment;
    // Serious and critical heat refuse realtime even with a tiny check time of 0.01. On a cool
    // machine, 0.2 still passes while 0.2001 fails, so the limit is inclusive. A NaN result never
    // passes.
    EXPECT_EQ(assessment(ThermalState::serious, 0.01).reason,
              QStringLiteral("本体が高温のため、収録後にまとめて処理します"));
    EXPECT_FALSE(assessment(ThermalState::critical, 0.01).canRealtime);
    EXPECT_TRUE(assessment(ThermalState::fair, 0.2).canRealtime);
    EXPECT_EQ(assessment(ThermalState::nominal, 0.2).reason,
              QStringLiteral("リアルタイム処理に対応しています(収録中もクリーンにモニター)"));
    EXPECT_EQ(assessment(ThermalState::nominal, 0.2001).reason,
              QStringLiteral("処理に十分な余裕がないため、収録後に処理します"));
    EXPECT_FALSE(assessment(ThermalState::nominal, std::nan("")).canRealtime);

    const QString hot = TestSupport::makeTemporaryFolder(QStringLiteral("hot"));
    addZone(hot, 0, 120, {});
    bool ran = false;
    // assessNoiseDevice takes the speed check as a callable plus a thermal root. On a 120 °C zone
    // it answers without calling the check, which `ran` proves. A root with no zones reads
    // nominal, so a 0.05 check allows realtime.
    const auto result = TestSupport::await(DeviceCapability::assessNoiseDevice(
        [&ran] {
            ran = true;
            return 0.01;
        },
        hot));
    EXPECT_FALSE(ran) << "the speed check does not run on a hot machine";
    EXPECT_FALSE(result.canRealtime);
    const auto cool =
        TestSupport::await(DeviceCapability::assessNoiseDevice([] { return 0.05; }, hot + "/none"));
    EXPECT_TRUE(cool.canRealtime);
}
