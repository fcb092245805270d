#include "ui/PlotPicture.h"

#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

// About `wanted` steps across [lo, hi], each 1, 2 or 5 times a power of ten.
double tickStep(double lo, double hi, int wanted) {
    const double raw = (hi - lo) / std::max(wanted, 1);
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10 * power;
}

QString tickText(double v, double step) {
    if (std::abs(v) < step * 1e-6)
        v = 0;
    // As many decimals as the step needs, none for whole steps.
    const int decimals = step >= 1 ? 0 : std::min(9, int(std::ceil(-std::log10(step))));
    if (std::abs(v) >= 1e7 || (v != 0 && std::abs(v) < 1e-4))
        return QString::number(v, 'g', 6);
    return QString::number(v, 'f', decimals);
}

} // namespace

QColor PlotLook::paletteColour(int series) {
    static const QRgb palette[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd,
                                   0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf};
    return QColor(palette[size_t(series) % std::size(palette)]);
}

QRect PlotPicture::dataArea(const QRect& rect, const QFontMetrics& m) {
    const int left = m.horizontalAdvance(QStringLiteral("-0.000000")) + 8;
    const int bottom = m.height() + 8;
    return rect.adjusted(left, m.height() / 2 + 4, -m.horizontalAdvance(QStringLiteral("00000")) / 2 - 6,
                         -bottom);
}

void PlotPicture::paint(QPainter& p, const QRect& rect, const PlotStore& store, const PlotView& view,
                        const PlotLook& look, PlotPainted& out) {
    const QFontMetrics metrics = p.fontMetrics();
    const QRect area = dataArea(rect, metrics);
    out.area = area;
    p.fillRect(rect, Qt::white);
    if (area.width() < 2 || area.height() < 2 || !(view.x1 > view.x0))
        return;

    const int n = store.seriesCount();
    decimated_.resize(size_t(n));
    out.visible.assign(size_t(n), PlotSummary{});
    PlotSummary all;
    for (int s = 0; s < n; ++s) {
        decimate(store.series(s), view.x, view.x0, view.x1, area.width(), decimated_[size_t(s)]);
        out.visible[size_t(s)] = decimated_[size_t(s)].shown;
        if (look.shown(s))
            all.add(decimated_[size_t(s)].shown);
    }
    double y0 = view.y0, y1 = view.y1;
    if (view.autoY) {
        if (all.count == 0) {
            y0 = 0;
            y1 = 1;
        } else {
            const double pad = (all.max - all.min) * 0.05;
            y0 = all.min - pad;
            y1 = all.max + pad;
        }
        if (!(y1 > y0)) {
            y0 -= 1;
            y1 += 1;
        }
    }
    out.y0 = y0;
    out.y1 = y1;

    const double xScale = area.width() / (view.x1 - view.x0);
    const double yScale = area.height() / (y1 - y0);
    auto px = [&](double x) { return area.left() + (x - view.x0) * xScale; };
    auto py = [&](double y) { return area.bottom() + 1 - (y - y0) * yScale; };

    // Grid and tick labels. On a time axis the labels are seconds since the
    // first sample.
    const double origin = view.x == PlotX::Time ? store.originMs() : 0;
    const double unit = view.x == PlotX::Time ? 1000 : 1;
    p.setPen(QColor(0xE4, 0xE4, 0xE4));
    const double xs =
        tickStep((view.x0 - origin) / unit, (view.x1 - origin) / unit,
                 std::max(2, area.width() / (metrics.horizontalAdvance(QStringLiteral("000000.00")) + 16)));
    const double ys = tickStep(y0, y1, std::max(2, area.height() / (metrics.height() * 3)));
    std::vector<std::pair<double, QString>> xTicks, yTicks;
    for (double t = std::ceil((view.x0 - origin) / unit / xs) * xs; t * unit + origin <= view.x1; t += xs) {
        if (view.x == PlotX::Sample && xs < 1)
            break;
        const double x = px(t * unit + origin);
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        xTicks.emplace_back(x, tickText(t, xs));
    }
    for (double v = std::ceil(y0 / ys) * ys; v <= y1; v += ys) {
        const double y = py(v);
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        yTicks.emplace_back(y, tickText(v, ys));
    }
    p.setPen(Qt::black);
    p.drawRect(area.adjusted(0, 0, -1, -1));
    for (const auto& [x, text] : xTicks)
        p.drawText(QRectF(x - 60, area.bottom() + 4, 120, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                   text);
    for (const auto& [y, text] : yTicks)
        p.drawText(
            QRectF(rect.left(), y - metrics.height(), area.left() - rect.left() - 6, 2 * metrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, text);

    // Curves. Where neighbouring columns both hold points, each column is one
    // vertical run of pixels from its least to its greatest value, stretched
    // halfway to its neighbours' ends, so the runs join into the line as a
    // drawn line's pixels would; written straight into the image, as a dense
    // series is thousands of such runs. Points further apart (zoomed in) are
    // joined by lines.
    p.save();
    p.setClipRect(area);
    QImage* image = dynamic_cast<QImage*>(p.device());
    if (image && (image->depth() != 32 || image->devicePixelRatio() != 1 ||
                  p.transform().type() != QTransform::TxNone))
        image = nullptr; // anything else gets lines only
    const int top = area.top(), bottom = area.bottom();
    auto row = [&](double y) { return int(std::floor(y)); };
    for (int s = 0; s < n; ++s) {
        if (!look.shown(s))
            continue;
        const PlotDecimated& d = decimated_[size_t(s)];
        const QColor colour = look.colour(s);
        const QRgb rgb = colour.rgba();
        p.setPen(QPen(colour, 1));
        line_.clear(); // the joins drawn with the painter, as pairs
        std::optional<QPointF> last;
        if (d.before)
            last = QPointF(px(d.before->first), py(d.before->second));
        int lastColumn = -2;
        for (int c = 0; c < area.width(); ++c) {
            const PlotColumn& col = d.columns[size_t(c)];
            if (col.count == 0)
                continue;
            const double x = area.left() + c + 0.5;
            double lo = py(col.max), hi = py(col.min); // pixel rows: lo above hi
            // A join to a neighbouring column is split at its middle, half in
            // each column, as a drawn line would be.
            const bool nextAdjacent = c + 1 < area.width() && d.columns[size_t(c) + 1].count > 0;
            if (nextAdjacent && image) {
                const double mid = (py(col.last) + py(d.columns[size_t(c) + 1].first)) / 2;
                lo = std::min(lo, mid);
                hi = std::max(hi, mid);
            }
            if (last && lastColumn == c - 1 && image) {
                const double mid = (last->y() + py(col.first)) / 2;
                lo = std::min(lo, mid);
                hi = std::max(hi, mid);
            } else if (last) {
                line_.push_back(*last);
                line_.emplace_back(x, py(col.first));
            }
            if (image) {
                const int y0 = std::max(top, row(lo)), y1 = std::min(bottom, row(hi));
                auto* bits = image->bits();
                const qsizetype stride = image->bytesPerLine();
                const int xi = area.left() + c;
                for (int y = y0; y <= y1; ++y)
                    reinterpret_cast<QRgb*>(bits + y * stride)[xi] = rgb;
            } else {
                line_.emplace_back(x, lo);
                line_.emplace_back(x, hi);
            }
            last = QPointF(x, py(col.last));
            lastColumn = c;
        }
        if (d.after && last) {
            line_.push_back(*last);
            line_.emplace_back(px(d.after->first), py(d.after->second));
        }
        // A neighbour far outside is brought to just outside the edge, on the
        // same line, so the painter never meets huge coordinates.
        for (size_t i = 0; i + 1 < line_.size(); i += 2) {
            QPointF& a = line_[i];
            QPointF& b = line_[i + 1];
            auto pull = [](QPointF& far, const QPointF& near, double edge) {
                far = QPointF(edge, far.y() + (near.y() - far.y()) * (edge - far.x()) / (near.x() - far.x()));
            };
            if (a.x() < area.left() - 2 && b.x() > a.x())
                pull(a, b, area.left() - 2);
            if (b.x() > area.right() + 2 && b.x() > a.x())
                pull(b, a, area.right() + 2);
        }
        if (!line_.empty())
            p.drawLines(line_.data(), int(line_.size() / 2));
        if (d.before == std::nullopt && d.after == std::nullopt && lastColumn >= 0 && line_.empty() && !image)
            p.drawPoint(QPointF(area.left() + lastColumn + 0.5, py(d.columns[size_t(lastColumn)].last)));
    }
    p.restore();
}

} // namespace quorvel
