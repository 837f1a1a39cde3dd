#include "core/utils/FlushVolume.hpp"

#include "core/utils/Color.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

int FlushVolumeEstimator::estimate(uint8_t from_set, uint8_t from_r, uint8_t from_g, uint8_t from_b,
                                   uint8_t to_set, uint8_t to_r, uint8_t to_g, uint8_t to_b) const
{
    if (!from_set)
        from_r = from_g = from_b = 255;
    if (!to_set)
        to_r = to_g = to_b = 255;
    const float fr = from_r / 255.f, fg = from_g / 255.f, fb = from_b / 255.f;
    const float tr = to_r / 255.f, tg = to_g / 255.f, tb = to_b / 255.f;

    float fh, fs, fv, th, ts, tv;
    rgb_to_hsv_unwrapped(fr, fg, fb, fh, fs, fv);
    rgb_to_hsv_unwrapped(tr, tg, tb, th, ts, tv);

    const float pi = 3.14159265358979f;
    const float fhr = fh / 180.f * pi, thr = th / 180.f * pi;
    const float x = std::cos(fhr) * fs * fv - std::cos(thr) * ts * tv;
    const float y = std::sin(fhr) * fs * fv - std::sin(thr) * ts * tv;
    const float distance = std::sqrt(x * x + y * y);

    const float from_lum = 0.3f * fr + 0.59f * fg + 0.11f * fb;
    const float to_lum   = 0.3f * tr + 0.59f * tg + 0.11f * tb;

    float hs = std::min(distance, 1.2f);
    float lum;
    if (to_lum >= from_lum) {
        lum = std::pow(to_lum - from_lum, 0.7f) * 560.f;
    } else {
        hs  = std::min(hs, float(0.67 * tv + 0.33 * fv));
        lum = (from_lum - to_lum) * 80.f;
    }
    const float a = 230.f * hs;
    const float combined = std::sqrt(a * a + lum * lum - 2.f * a * lum * std::cos(2.0943952f));
    // Capped before the conversion, so that no minimum volume can overflow it;
    // truncation commutes with the cap at an integer.
    const double volume = std::min(double(std::max(60.f, combined)) + double(m_min_volume), double(m_max_volume));
    return int(volume);
}

} // namespace Lamvex
