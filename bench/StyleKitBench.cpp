// What a window pays when it is resized or its look changes: the themed background is painted once per
// size, and the glass material blurs it once (at a quarter size); soft shadows are blurred once per card
// size. These are the costs of those one-off steps at common sizes.

#include "app/AppTheme.h"
#include "app/StyleKit.h"
#include "app/views/StylePainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

static const AppTheme& themeFor(int index) {
    return index == 0 ? AppTheme::selvane() : index == 1 ? AppTheme::nimora() : AppTheme::velmar();
}

static void BM_PaintBackground1280x800(benchmark::State& state) {
    QImage img(1280, 800, QImage::Format_ARGB32_Premultiplied);
    const AppTheme& theme = themeFor(int(state.range(0)));
    for (auto _ : state) {
        QPainter p(&img);
        StylePainter::paintBackground(p, QRectF(0, 0, 1280, 800), theme);
    }
}
BENCHMARK(BM_PaintBackground1280x800)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The material's backdrop: a quarter-size copy of a 1280×800 background blurred with radius 24.
static void BM_MaterialBackdropBlur(benchmark::State& state) {
    QImage img(320, 200, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&img);
        StylePainter::paintBackground(p, QRectF(0, 0, 320, 200), AppTheme::selvane());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(StyleKit::blurred(img, 24.0 / 4.0));
    }
}
BENCHMARK(BM_MaterialBackdropBlur)->Unit(benchmark::kMillisecond);

// A card's soft shadow (560 × 120, radius 18 → sigma 9) blurred at full size.
static void BM_CardShadowBlur(benchmark::State& state) {
    QImage img(560 + 54, 120 + 54, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(StyleKit::continuousRoundedRect(QRectF(27, 27, 560, 120), 18), QColor(0, 0, 0, 60));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(StyleKit::blurred(img, 9));
    }
}
BENCHMARK(BM_CardShadowBlur)->Unit(benchmark::kMillisecond);
