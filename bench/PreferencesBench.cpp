// Writing a preference rewrites the whole file; this shows what one change costs with a realistic store.

#include "platform/Preferences.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_PreferencesSetWithFiftyKeys(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    Preferences prefs(dir.filePath("preferences.json"));
    for (int i = 0; i < 50; ++i) {
        prefs.setString(QStringLiteral("key%1").arg(i), QStringLiteral("value %1").arg(i));
    }
    qint64 n = 0;
    for (auto _ : state) {
        prefs.setInteger(QStringLiteral("counter"), ++n);
    }
}
BENCHMARK(BM_PreferencesSetWithFiftyKeys);
