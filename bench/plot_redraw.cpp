// The plot's redraw with 10 series of 1,000,000 points each: our own painter
// (min/max per pixel column from the series' block summaries) against
// Qt Charts 6 given every point, and Qt Charts given our decimated points.
// Each draws a 1200 x 700 picture into an image (the raster engine, as a
// window's backing store). Rows: the whole range in view, and a zoom to a
// tenth of it. Goal: at most 16 ms per redraw.
//
// Qt Charts rows are built only where Qt Charts is installed
// (qt6-charts-dev); the program itself does not use it.

#include "core/PlotStore.h"
#include "ui/PlotPicture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <string>

#ifdef QUORVEL_QTCHARTS
#include <QChart>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QValueAxis>
#endif

namespace {

using namespace quorvel;

constexpr int kSeries = 10;
constexpr int kPoints = 1'000'000;
const QSize kPicture(1200, 700);

// 10 noisy sines, fed as the text lines a board would send.
const PlotStore& store() {
    static PlotStore* s = [] {
        auto* st = new PlotStore(kPoints);
        std::string text;
        uint32_t noise = 1;
        const int64_t t0 = 1'700'000'000'000;
        for (int i = 0; i < kPoints; ++i) {
            for (int k = 0; k < kSeries; ++k) {
                noise = noise * 1664525u + 1013904223u;
                const double v = std::sin(i * 0.001 * (k + 1)) * (k + 1) + double(noise >> 24) / 256.0;
                char cell[32];
                const int n = std::snprintf(cell, sizeof cell, k ? ",%.3f" : "%.3f", v);
                text.append(cell, size_t(n));
            }
            text += '\n';
            if (text.size() > (1 << 20)) {
                st->feed(text.data(), text.size(), t0 + i / 100);
                text.clear();
            }
        }
        st->feed(text.data(), text.size(), t0 + kPoints / 100);
        return st;
    }();
    return *s;
}

PlotView viewOf(bool zoomed) {
    PlotView v;
    v.x0 = zoomed ? 450'000 : 0;
    v.x1 = zoomed ? 550'000 : kPoints;
    return v;
}

void OwnPainter(benchmark::State& state) {
    const PlotStore& s = store();
    QImage image(kPicture, QImage::Format_RGB32);
    PlotPicture picture;
    PlotLook look;
    PlotPainted painted;
    const PlotView view = viewOf(state.range(0) != 0);
    for (auto _ : state) {
        QPainter p(&image);
        picture.paint(p, image.rect(), s, view, look, painted);
    }
    state.SetLabel(state.range(0) ? "zoomed to a tenth" : "all in view");
}
BENCHMARK(OwnPainter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The decimation alone, for the share of the painter's time that is ours.
void DecimationOnly(benchmark::State& state) {
    const PlotStore& s = store();
    const PlotView view = viewOf(state.range(0) != 0);
    PlotDecimated d;
    for (auto _ : state)
        for (int k = 0; k < kSeries; ++k)
            decimate(s.series(k), PlotX::Sample, view.x0, view.x1, kPicture.width() - 80, d);
    state.SetLabel(state.range(0) ? "zoomed to a tenth" : "all in view");
}
BENCHMARK(DecimationOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

#ifdef QUORVEL_QTCHARTS
// A chart in a scene, rendered as a window would be.
struct ChartScene {
    QGraphicsScene scene;
    QChart* chart = new QChart;
    std::vector<QLineSeries*> series;
    ChartScene() {
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->legend()->hide();
        auto* x = new QValueAxis;
        auto* y = new QValueAxis;
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (int k = 0; k < kSeries; ++k) {
            auto* line = new QLineSeries;
            chart->addSeries(line);
            line->attachAxis(x);
            line->attachAxis(y);
            series.push_back(line);
        }
        chart->setGeometry(QRectF(QPointF(0, 0), kPicture));
        scene.addItem(chart);
    }
    void range(const PlotView& v) {
        chart->axes(Qt::Horizontal).front()->setRange(v.x0, v.x1);
        chart->axes(Qt::Vertical).front()->setRange(-12, 12);
    }
    void render(QImage& image) {
        QPainter p(&image);
        scene.render(&p, QRectF(QPointF(0, 0), kPicture), QRectF(QPointF(0, 0), kPicture));
    }
};

void QtChartsEveryPoint(benchmark::State& state) {
    const PlotStore& s = store();
    ChartScene chart;
    for (int k = 0; k < kSeries; ++k) {
        QList<QPointF> points;
        points.reserve(kPoints);
        const PlotSeries& series = s.series(k);
        for (int64_t i = 0; i < series.size(); ++i)
            points.append(QPointF(double(series.at(i).sample), series.at(i).value));
        chart.series[size_t(k)]->replace(points);
    }
    chart.range(viewOf(state.range(0) != 0));
    QImage image(kPicture, QImage::Format_RGB32);
    for (auto _ : state) {
        chart.render(image);
        chart.chart->update(); // the next render draws again
    }
    state.SetLabel(state.range(0) ? "zoomed to a tenth" : "all in view");
}
BENCHMARK(QtChartsEveryPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Qt Charts drawing our decimation: the points handed over on every redraw,
// as a live plot must.
void QtChartsDecimated(benchmark::State& state) {
    const PlotStore& s = store();
    ChartScene chart;
    const PlotView view = viewOf(state.range(0) != 0);
    chart.range(view);
    const int columns = int(chart.chart->plotArea().width());
    QImage image(kPicture, QImage::Format_RGB32);
    PlotDecimated d;
    for (auto _ : state) {
        for (int k = 0; k < kSeries; ++k) {
            decimate(s.series(k), PlotX::Sample, view.x0, view.x1, columns, d);
            QList<QPointF> points;
            const double w = (view.x1 - view.x0) / columns;
            for (int c = 0; c < columns; ++c) {
                const PlotColumn& col = d.columns[size_t(c)];
                if (col.count == 0)
                    continue;
                const double x = view.x0 + (c + 0.5) * w;
                points.append(
                    {QPointF(x, col.first), QPointF(x, col.min), QPointF(x, col.max), QPointF(x, col.last)});
            }
            chart.series[size_t(k)]->replace(points);
        }
        chart.render(image);
    }
    state.SetLabel(state.range(0) ? "zoomed to a tenth" : "all in view");
}
BENCHMARK(QtChartsDecimated)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
#endif

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    store(); // built before the timing
    std::printf("store: %d series x %lld points, %.1f MB\n", store().seriesCount(),
                static_cast<long long>(store().series(0).size()), double(store().memoryBytes()) / 1e6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
