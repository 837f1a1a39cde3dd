#ifndef LAMVEX_CORE_GCODEGEN_PRESSUREADVANCETEST_HPP
#define LAMVEX_CORE_GCODEGEN_PRESSUREADVANCETEST_HPP

// Calibration prints for pressure advance. Both print one test shape per
// value of a sweep (start, end, step), switch the pressure advance before
// each shape and label the values with digits drawn as extrusion strokes:
// - the chevron pattern (PaChevronTest): groups of nested V-shaped walls in a
//   frame, written layer by layer as custom G-code at print heights of a
//   placeholder object;
// - the line test (PaLineTest): one line per value, slow - fast - slow, on
//   the first layer, written straight into the exported G-code.
// All lengths are millimetres on the bed; feed rates given to the writer are
// mm/min, speeds read from the configuration mm/s.

#include <memory>
#include <string>

#include "core/geometry/Eigen.hpp"
#include "core/model/Model.hpp"
#include "core/print/CalibrationRequest.hpp"
#include "core/printconfig/PrintConfig.hpp"

namespace Lamvex {

class GCodeEmitter;
class ModelObject;

// A rectangle of concentric perimeters, optionally filled with 45° strokes.
struct FrameBoxStyle
{
    bool filled = false;
    int perimeters = 1; // lowered by emit_frame_box when fewer fit
    double layer_height = 0.2;
    double line_width = 0.4;
    double feed_rate = 1800.; // mm/min
};

// Neighbouring rounded lines overlap by this share of their height: spacing = width - height·k.
constexpr double pa_rounded_line_factor = 1. - M_PI / 4.;
// Circular beds (outlines of more than four points) use this share of their box.
constexpr double pa_round_bed_share = 0.7071085572242737;
// Hop heights at or below this do not lift (mm).
constexpr double pa_min_hop_mm = 0.0001;

// Most values one calibration print may test.
constexpr int pa_max_sweep_values = 1000;

// ⌈(end - start) / step⌉: the steps of the sweep, one less than the values
// the line test prints. Throws RuntimeError for a step that is not positive,
// an end below the start or more than pa_max_sweep_values values.
int sweep_value_count(const CalibrationRequest &request);

// The fastest whole speed (mm/s) for a calibration line of this width and
// height: the filament's volumetric limit, at most the outer wall speed or
// 100 mm/s, whichever is higher. A width of 0 or less is 1.125 × the nozzle.
// Throws FlowError for a line narrower than it is high.
double max_test_speed(const DynamicPrintConfig &config, double width, double height, int extruder);

// The base of both tests: the configuration snapshot and the drawing
// primitives. Every primitive returns G-code text and writes no file.
class PaTestPrint
{
public:
    virtual ~PaTestPrint() = default;

    // Millimetres of filament per millimetre of a line (non-bridge flow).
    static double extrusion_per_mm(double width, double height, double nozzle_diameter, double filament_diameter,
                                   double flow_ratio);
    // The value as "%g" would write it, locale-independent: `precision`
    // significant digits (0 means 6), one less for values below 1000 so that
    // the decimal point fits into `precision` characters.
    static std::string format_label(double value, unsigned int precision);

    // Retract, travel (lifted to the absolute height hop_z and back to
    // layer_z when hop_z > pa_min_hop_mm and layer_z >= 0), unretract.
    std::string travel_with_lift(const Vector2d &point, GCodeEmitter &writer, const std::string &comment,
                                 double hop_z = 0., double layer_z = -1.);
    // A feed-rate command and one extrusion from `position` to the point.
    std::string extrude_line_to(const Vector2d &point, GCodeEmitter &writer, double width, double height,
                                double feed_rate, const std::string &comment);
    // Perimeters of size_x by size_y from the lower left corner (x, y),
    // clockwise, then the diagonal fill when style.filled.
    std::string emit_frame_box(double x, double y, double size_x, double size_y, GCodeEmitter &writer,
                               FrameBoxStyle &style);
    // One character of a label (digits and "."; other characters draw nothing)
    // hanging below (x, y) (orientation 0) or turned 90° counter-clockwise (1).
    std::string emit_digit(double x, double y, char character, int orientation, double line_width,
                           double extrusion_per_mm, GCodeEmitter &writer);
    std::string emit_label(double x, double y, double value, int orientation, double line_width,
                           double extrusion_per_mm, double feed_rate, GCodeEmitter &writer);

    // Values of the snapshot (first = element 0 of a list option).
    double nozzle_diameter() const;
    double line_width() const;               // resolved; 0 or less is 1.125 × nozzle
    double initial_layer_line_width() const; // the same
    double layer_height() const;
    double initial_layer_height() const;
    double z_offset() const;
    int wall_loops() const;
    double initial_layer_speed() const;     // process variant
    double outer_wall_speed() const;        // process variant
    double outer_wall_acceleration() const; // process variant
    double z_hop() const;
    double filament_flow_ratio() const; // filament variant
    double filament_diameter() const;

    Vector3d position{0., 0., 0.}; // last point moved to; z is always 0
    DynamicPrintConfig config;
    double encroachment = 1. / 3.;
    int label_orientation = 0;
    double digit_size = 2.;
    double digit_gap = 1.;
    unsigned int label_char_limit = 5;
    unsigned int label_precision = 5;

protected:
    double list_value(const char *key, size_t index) const;
    double resolved_width(const char *key) const;
    // Where the item of a flow-variant list option is for tool 0.
    unsigned int process_variant() const;
    unsigned int filament_variant() const;
};

// The chevron pattern: a row of groups of `wall_loops` nested chevrons, one
// group per pressure-advance value, in a frame with a label tab above.
class PaChevronTest : public PaTestPrint
{
public:
    // Sets the defaults and refreshes from the configuration and the object.
    PaChevronTest(const CalibrationRequest &request, const DynamicPrintConfig &full_config, bool dvk_printer,
                  const ModelObject &object, const Vector2d &plate_origin);
    // Copies every field; the copy's writer is set up afresh from the copied
    // snapshot (its position and last values are those of a new writer, which
    // generate_layers refreshes anyway).
    PaChevronTest(const PaChevronTest &other);
    PaChevronTest &operator=(const PaChevronTest &other);
    ~PaChevronTest() override;

    // Rebuilds the snapshot (the object's and its first volume's options over
    // the full configuration), the start point unless one was given, and the writer.
    // @pre the object has an instance and a volume
    void refresh(const DynamicPrintConfig &full_config, bool dvk_printer, const ModelObject &object,
                 const Vector2d &plate_origin);
    void set_start_point(const Vector3d &point);
    const Vector3d &start_point() const { return m_start; }
    bool start_given() const { return m_start_given; }
    // Left of the object's first instance, centred on it in Y; nothing when a start was given.
    void place_start_point(const ModelObject &object);

    // The whole pattern, one custom G-code item per layer at its print height
    // (mode single extruder, kind custom, extruder 0). Refreshes first.
    CustomGCodeInfo generate_layers(const DynamicPrintConfig &full_config, bool dvk_printer, const ModelObject &object,
                                    const Vector2d &plate_origin);

    // Derived sizes.
    double half_angle() const;   // radians
    double line_spacing() const; // s = w - h·k
    double initial_line_spacing() const;
    double wall_step() const; // along X
    double chevron_height() const;
    int pattern_count() const; // RuntimeError for a sweep sweep_value_count refuses
    double frame_inset() const;
    double pattern_width() const;               // W, frame inset included
    double pattern_width_without_inset() const; // W - frame inset
    unsigned int label_char_count() const;
    double label_length() const;
    double pattern_depth() const;
    double pattern_height() const;
    double label_x(int group) const;
    double label_row_y() const;
    double volumetric_flow() const; // mm³/s of an outer wall line
    // What the plater adds to a placeholder instance's position.
    Vector3d centre_offset() const;

    const CalibrationRequest &request() const { return m_request; }
    const GCodeEmitter &writer() const { return *m_writer; }

    double centre_margin = 5.;
    double start_margin = 1.2;
    int layer_count = 4;
    double wall_side = 30.;
    int corner_angle = 90;
    int pattern_gap = 2;
    double frame_pad = 1.;
    double label_pad = 1.;

private:
    void set_up_writer();

    CalibrationRequest m_request;
    std::unique_ptr<GCodeEmitter> m_writer;
    Vector2d m_plate_origin{0., 0.};
    bool m_dvk_printer = false;
    unsigned int m_tool = 0;
    Vector3d m_start{0., 0., 0.};
    bool m_start_given = false;
};

// Joins the patterns of several placeholder objects on one plate: the text
// of item i of `more` is appended to item i of `combined` (an empty
// `combined` takes `more` whole). Items beyond the shorter list are kept as they are.
void append_pattern_layers(CustomGCodeInfo &combined, const CustomGCodeInfo &more);

// The straight-line test: one line per value on the first layer, written
// through the G-code generator's own writer.
class PaLineTest : public PaTestPrint
{
public:
    // Takes a snapshot of the generator's configuration; `writer` is the
    // generator's and must outlive the test.
    PaLineTest(GCodeEmitter &writer, const DynamicPrintConfig &config);

    // Centres `count` lines on the bed (fewer when the bed is too shallow;
    // RuntimeError when not even one fits).
    std::string generate_lines(double first_value, double step, int count);
    std::string emit_line_test(double x0, double y0, double first_value, double step, int count);

    double nozzle = 0.4;
    double slow_speed = 10.;
    double fast_speed = 100.;
    double layer = 0.2;
    double thick_line_width = 0.6;
    double label_width = 0.4;
    double spacing = 3.5;
    double slow_length = 20.;
    double fast_length = 40.;
    bool draw_labels = true;

private:
    GCodeEmitter &m_writer;
};

// What the G-code generator writes for a line-test request: the speeds from
// max_test_speed, one line per value of the sweep (as many as the bed holds).
// Throws RuntimeError for a sweep sweep_value_count refuses or a bed too
// shallow for one line.
std::string pa_line_test_gcode(GCodeEmitter &writer, const DynamicPrintConfig &config,
                               const CalibrationRequest &request);

} // namespace Lamvex

#endif
