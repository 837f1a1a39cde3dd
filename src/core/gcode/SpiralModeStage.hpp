#ifndef LAMVEX_CORE_GCODE_SPIRALMODESTAGE_HPP
#define LAMVEX_CORE_GCODE_SPIRALMODESTAGE_HPP

// The layer stage of spiral ("vase") mode: the Z change of each spiral layer
// is spread over its extrusion moves by printed distance, so the nozzle climbs
// steadily; travels and retractions inside the layer go. Optionally the path
// blends from the previous layer's path into its own, and with relative E the
// first layer ramps its flow up and the last is followed by a flat copy whose
// flow ramps down.

#include <optional>
#include <string>
#include <vector>

#include "core/gcode/GCodeReader.hpp"
#include "core/geometry/Eigen.hpp"

namespace Lamvex {

class SpiralModeStage
{
public:
    // `config` must outlive the stage.
    explicit SpiralModeStage(const DynamicPrintConfig &config);

    // XY blending limit (mm) for the coming layers.
    void set_smoothing_limit(float mm) { m_smoothing_limit = mm; }
    // Whether the coming layer is a spiral layer; the first spiral layer after
    // a plain one ramps its flow up.
    void enable(bool spiral)
    {
        m_first_spiral_layer = spiral && !m_spiral_on;
        m_spiral_on = spiral;
    }
    std::string run_layer(const std::string &gcode, bool last_layer);

    struct NearestPoint
    {
        bool found = false;
        Vector2f point = Vector2f::Zero();
        double distance = 0.;
    };
    static NearestPoint nearest_point_on_polyline(const std::vector<Vector2f> &points, const Vector2f &p);

private:
    const DynamicPrintConfig &m_config;
    GCodeReader m_reader;
    float m_smoothing_limit = 0.f;
    bool m_spiral_on = false;
    bool m_first_spiral_layer = false;
    bool m_smooth_xy = false;
    std::optional<std::vector<Vector2f>> m_previous_path;
};

} // namespace Lamvex

#endif
