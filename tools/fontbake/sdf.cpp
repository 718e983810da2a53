// Distance fields by the exact squared Euclidean distance transform of Felzenszwalb and
// Huttenlocher (lower envelope of parabolas, one pass per axis).
#include "tools/fontbake/sdf.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kw::fontbake {

namespace {

// Far enough to lose against any real squared distance, small enough to stay exact in a double.
constexpr double FAR = 1e12;

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int ceil_div(int a, int b) { return -floor_div(-a, b); }

struct edt_scratch {
    std::vector<double> f, d, z;
    std::vector<int> v;
    void reserve(int n) {
        f.resize(n);
        d.resize(n);
        z.resize(n + 1);
        v.resize(n);
    }
};

void edt_1d(edt_scratch& s, int n) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    int k = 0;
    s.v[0] = 0;
    s.z[0] = -INF;
    s.z[1] = INF;
    for (int q = 1; q < n; ++q) {
        double sq;
        for (;;) {
            int p = s.v[k];
            sq = ((s.f[q] + double(q) * q) - (s.f[p] + double(p) * p)) / (2.0 * (q - p));
            if (sq > s.z[k]) break;
            --k;  // z[0] is -inf: k never drops below 0
        }
        ++k;
        s.v[k] = q;
        s.z[k] = sq;
        s.z[k + 1] = INF;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (s.z[k + 1] < q) ++k;
        double dq = q - s.v[k];
        s.d[q] = dq * dq + s.f[s.v[k]];
    }
}

// In place: grid of squared distances (0 on the feature cells, FAR elsewhere) to the nearest one.
void edt_2d(std::vector<double>& grid, int w, int h, edt_scratch& s) {
    s.reserve(std::max(w, h));
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) s.f[y] = grid[static_cast<size_t>(y) * w + x];
        edt_1d(s, h);
        for (int y = 0; y < h; ++y) grid[static_cast<size_t>(y) * w + x] = s.d[y];
    }
    for (int y = 0; y < h; ++y) {
        double* row = &grid[static_cast<size_t>(y) * w];
        std::copy(row, row + w, s.f.begin());
        edt_1d(s, w);
        std::copy(s.d.begin(), s.d.begin() + w, row);
    }
}

}  // namespace

sdf_glyph make_sdf(const coverage_bitmap& hi, int scale, int spread) {
    sdf_glyph out;
    if (hi.width <= 0 || hi.rows <= 0 || scale <= 0) return out;
    const int x0 = floor_div(hi.left, scale) - spread;
    const int x1 = ceil_div(hi.left + hi.width, scale) + spread;
    const int ytop = ceil_div(hi.top, scale) + spread;
    const int ybot = floor_div(hi.top - hi.rows, scale) - spread;
    out.width = x1 - x0;
    out.height = ytop - ybot;
    out.left = x0;
    out.top = ytop;

    const int gw = out.width * scale, gh = out.height * scale;
    std::vector<uint8_t> inside(static_cast<size_t>(gw) * gh, 0);
    for (int gy = 0; gy < gh; ++gy) {
        int r = hi.top - ytop * scale + gy;
        if (r < 0 || r >= hi.rows) continue;
        for (int gx = 0; gx < gw; ++gx) {
            int c = x0 * scale + gx - hi.left;
            if (c < 0 || c >= hi.width) continue;
            inside[static_cast<size_t>(gy) * gw + gx] = hi.pixels[static_cast<size_t>(r) * hi.pitch + c] >= 128;
        }
    }
    std::vector<double> to_inside(inside.size()), to_outside(inside.size());
    for (size_t i = 0; i < inside.size(); ++i) {
        to_inside[i] = inside[i] ? 0 : FAR;
        to_outside[i] = inside[i] ? FAR : 0;
    }
    edt_scratch s;
    edt_2d(to_inside, gw, gh, s);
    edt_2d(to_outside, gw, gh, s);

    // signed distance in high-resolution pixels at a grid cell, negative inside; a cell's centre
    // lies half a cell from the edge it touches
    auto signed_at = [&](int gx, int gy) {
        gx = std::clamp(gx, 0, gw - 1);
        gy = std::clamp(gy, 0, gh - 1);
        size_t i = static_cast<size_t>(gy) * gw + gx;
        return inside[i] ? -(std::sqrt(to_outside[i]) - 0.5) : std::sqrt(to_inside[i]) - 0.5;
    };
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int j = 0; j < out.height; ++j)
        for (int i = 0; i < out.width; ++i) {
            // the atlas pixel's centre in grid cells, sampled between the four nearest cells
            double cx = (i + 0.5) * scale - 0.5, cy = (j + 0.5) * scale - 0.5;
            int ix = static_cast<int>(std::floor(cx)), iy = static_cast<int>(std::floor(cy));
            double fx = cx - ix, fy = cy - iy;
            double d = (signed_at(ix, iy) * (1 - fx) + signed_at(ix + 1, iy) * fx) * (1 - fy) +
                       (signed_at(ix, iy + 1) * (1 - fx) + signed_at(ix + 1, iy + 1) * fx) * fy;
            double v = 0.5 - (d / scale) / (2.0 * spread);
            out.pixels[static_cast<size_t>(j) * out.width + i] =
                static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
        }
    return out;
}

}  // namespace kw::fontbake
