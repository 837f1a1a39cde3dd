#include "core/gcodegen/PressureAdvanceTest.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/gcode/GCodeWriter.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/slicing/Flow.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// A line or first-layer width of 0 or less is this many nozzle diameters.
constexpr double default_width_factor = 1.125;
// The slowest speed of the line test (mm/s) and the least gap to the fast one.
constexpr double line_test_min_slow_speed = 10.;
constexpr double line_test_min_speed_gap = 5.;
// The ceiling of max_test_speed never falls below this (mm/s).
constexpr double test_speed_floor = 100.;
// Space the line test leaves beside its lines (mm), and the bed width below
// which its fast segment gets shorter.
constexpr double line_test_side_room = 20.;
constexpr double line_test_full_bed_width = 120.;
constexpr double line_test_bed_margin = 10.;
// Anchor lines carry this much more material, so that they stick.
constexpr double anchor_over_extrusion = 1.2;
// Feed rate of the line test's digits (mm/min).
constexpr double line_test_label_feed_rate = 3600.;
// Width of the line test's label box in characters.
constexpr double line_test_label_box_characters = 8.;
constexpr const char *layer_start_comment = "; start pressure advance pattern for layer\n";
constexpr const char *layer_end_comment = "; end pressure advance pattern for layer\n";

double distance(const Vector3d &from, const Vector2d &to) { return std::hypot(to.x() - from.x(), to.y() - from.y()); }

double per_minute(double speed_mm_s) { return std::trunc(speed_mm_s) * 60.; }

// Named points of a character, (u, v) with v downwards, g the digit size and w the line width.
enum class GlyphPoint { TL, TM, TR, ML, MR, BL, BM, BR, LC, MJ, DT };

Vector2d glyph_uv(GlyphPoint point, double g, double w)
{
    switch (point) {
    case GlyphPoint::TL: return {0., 0.};
    case GlyphPoint::TM: return {g / 2., 0.};
    case GlyphPoint::TR: return {g, 0.};
    case GlyphPoint::ML: return {0., g};
    case GlyphPoint::MR: return {g, g};
    case GlyphPoint::BL: return {0., 2. * g};
    case GlyphPoint::BM: return {g / 2., 2. * g};
    case GlyphPoint::BR: return {g, 2. * g};
    case GlyphPoint::LC: return {0., w / 2.};
    case GlyphPoint::MJ: return {g - w / 2., g};
    case GlyphPoint::DT: return {g / 2., 1.5 * g};
    }
    return {0., 0.};
}

// One stroke of a character: a travel, or an extrusion of `segments` digit sizes of material.
struct GlyphStroke
{
    bool travel;
    GlyphPoint to;
    int segments;
};

std::vector<GlyphStroke> glyph_strokes(char character)
{
    using P = GlyphPoint;
    auto t = [](P p) { return GlyphStroke{true, p, 0}; };
    auto e = [](P p, int k) { return GlyphStroke{false, p, k}; };
    switch (character) {
    case '0': return {t(P::TL), e(P::TR, 1), e(P::BR, 2), e(P::BL, 1), e(P::LC, 2)};
    case '1': return {t(P::TM), e(P::BM, 2)};
    case '2': return {t(P::TL), e(P::TR, 1), e(P::MR, 1), e(P::ML, 1), e(P::BL, 1), e(P::BR, 1)};
    case '3': return {t(P::TL), e(P::TR, 1), e(P::BR, 2), e(P::BL, 1), t(P::MJ), e(P::ML, 1)};
    case '4': return {t(P::TL), e(P::ML, 1), e(P::MR, 1), t(P::TR), e(P::BR, 2)};
    case '5': return {t(P::TR), e(P::TL, 1), e(P::ML, 1), e(P::MR, 1), e(P::BR, 1), e(P::BL, 1)};
    case '6': return {t(P::TR), e(P::TL, 1), e(P::BL, 2), e(P::BR, 1), e(P::MR, 1), e(P::ML, 1)};
    case '7': return {t(P::TL), e(P::TR, 1), e(P::BR, 2)};
    case '8': return {t(P::MR), e(P::ML, 1), e(P::BL, 1), e(P::BR, 1), e(P::TR, 2), e(P::TL, 1), e(P::ML, 1)};
    case '9': return {t(P::BR), e(P::TR, 2), e(P::TL, 1), e(P::ML, 1), e(P::MR, 1)};
    case '.': return {t(P::BM), e(P::DT, 1)};
    default: return {};
    }
}

} // namespace

int sweep_value_count(const CalibrationRequest &request)
{
    const double steps = std::ceil((request.end - request.start) / request.step);
    // Written so that NaN fails too.
    if (!(request.step > 0.) || !(steps >= 0.) || !(steps < double(pa_max_sweep_values)))
        throw RuntimeError("Pressure advance calibration failed: the sweep from " + std::to_string(request.start) +
                           " to " + std::to_string(request.end) + " in steps of " + std::to_string(request.step) +
                           " is empty, reversed or longer than " + std::to_string(pa_max_sweep_values) + " values");
    return int(steps);
}

// ---- configuration values ----

double PaTestPrint::list_value(const char *key, size_t index) const
{
    if (const auto *list = config.option<ConfigOptionFloats>(key)) {
        if (list->values.empty())
            throw ConfigurationError(std::string("Pressure advance test: the option is an empty list (") + key + ")");
        return index < list->values.size() ? list->values[index] : list->values.front();
    }
    return config.compute_float_value(key);
}

unsigned int PaTestPrint::process_variant() const { return config.get_flow_variant_index(fviProcess, 0); }
unsigned int PaTestPrint::filament_variant() const { return config.get_flow_variant_index(fviFilament, 0); }

double PaTestPrint::resolved_width(const char *key) const
{
    const double d = this->nozzle_diameter();
    const double width = config.get_abs_value(key, d);
    return width > 0. ? width : default_width_factor * d;
}

double PaTestPrint::nozzle_diameter() const { return list_value("nozzle_diameter", 0); }
double PaTestPrint::line_width() const { return resolved_width("line_width"); }
double PaTestPrint::initial_layer_line_width() const { return resolved_width("initial_layer_line_width"); }
double PaTestPrint::layer_height() const { return config.compute_float_value("layer_height"); }
double PaTestPrint::initial_layer_height() const { return config.compute_float_value("initial_layer_print_height"); }
double PaTestPrint::z_offset() const { return config.compute_float_value("z_offset"); }
int PaTestPrint::wall_loops() const { return int(config.compute_float_value("wall_loops")); }
double PaTestPrint::initial_layer_speed() const { return list_value("initial_layer_speed", process_variant()); }
double PaTestPrint::outer_wall_speed() const { return list_value("outer_wall_speed", process_variant()); }
double PaTestPrint::outer_wall_acceleration() const { return list_value("outer_wall_acceleration", process_variant()); }
double PaTestPrint::z_hop() const { return list_value("z_hop", 0); }
double PaTestPrint::filament_flow_ratio() const { return list_value("filament_flow_ratio", filament_variant()); }
double PaTestPrint::filament_diameter() const { return list_value("filament_diameter", 0); }

double max_test_speed(const DynamicPrintConfig &config, double width, double height, int extruder)
{
    const unsigned int tool = unsigned(std::max(0, extruder));
    auto value = [&config](const char *key, unsigned int index) {
        const auto *list = config.option<ConfigOptionFloats>(key);
        if (list == nullptr || list->values.empty())
            throw ConfigurationError(std::string("Pressure advance test: a list option is missing (") + key + ")");
        return index < list->values.size() ? list->values[index] : list->values.front();
    };
    const double volumetric = value("filament_max_volumetric_speed", config.get_flow_variant_index(fviFilament, tool));
    const double d = value("nozzle_diameter", 0);
    const double outer = value("outer_wall_speed", config.get_flow_variant_index(fviProcess, tool));
    if (width <= 0.)
        width = default_width_factor * d;
    const double area = Flow(float(width), float(height), float(d)).mm3_per_mm();
    return std::floor(std::min(volumetric / area, std::max(outer, test_speed_floor)));
}

// ---- drawing primitives ----

double PaTestPrint::extrusion_per_mm(double width, double height, double nozzle_diameter, double filament_diameter,
                                     double flow_ratio)
{
    const Flow flow = Flow(float(width), float(height), float(nozzle_diameter));
    const double radius = filament_diameter * 0.5;
    return flow.mm3_per_mm() * flow_ratio / (M_PI * radius * radius);
}

std::string PaTestPrint::format_label(double value, unsigned int precision)
{
    constexpr int default_precision = 6;
    constexpr double wide_value = 1000.;
    int digits = default_precision;
    if (precision != 0)
        digits = value < wide_value ? int(precision) - 1 : int(precision);
    digits = std::max(digits, 1);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

std::string PaTestPrint::travel_with_lift(const Vector2d &point, GCodeEmitter &writer, const std::string &comment,
                                          double hop_z, double layer_z)
{
    std::string out = writer.retract_move(false);
    if (hop_z > pa_min_hop_mm && layer_z >= 0.) {
        out += writer.travel_z(hop_z, "z-hop");
        out += writer.travel_xy(point.x(), point.y(), comment);
        out += writer.travel_z(layer_z, "undo z-hop");
    } else {
        out += writer.travel_xy(point.x(), point.y(), comment);
    }
    out += writer.unretract_move();
    position = Vector3d(point.x(), point.y(), 0.);
    return out;
}

std::string PaTestPrint::extrude_line_to(const Vector2d &point, GCodeEmitter &writer, double width, double height,
                                         double feed_rate, const std::string &comment)
{
    const double e = extrusion_per_mm(width, height, this->nozzle_diameter(), this->filament_diameter(),
                                      this->filament_flow_ratio());
    std::string out = writer.feedrate_command(feed_rate);
    out += writer.extrude_xy(point.x(), point.y(), distance(position, point) * e, comment);
    position = Vector3d(point.x(), point.y(), 0.);
    return out;
}

std::string PaTestPrint::emit_frame_box(double x, double y, double size_x, double size_y, GCodeEmitter &writer,
                                        FrameBoxStyle &style)
{
    const double sin45 = std::sin(M_PI / 4.);
    const double s = style.line_width - style.layer_height * pa_rounded_line_factor;
    const double D = s / sin45;
    const int fit = int(std::trunc(std::min(std::floor(size_y * sin45), std::floor(size_x * sin45)) / D));
    style.perimeters = std::min(style.perimeters, fit);
    const int p = style.perimeters;

    const double x0 = x;
    const double y0 = y;
    std::string out = this->travel_with_lift({x, y}, writer, "Move to box start");
    auto line_to = [&](double px, double py, const char *comment) {
        out += this->extrude_line_to({px, py}, writer, style.line_width, style.layer_height, style.feed_rate, comment);
    };
    for (int i = 0; i < p; ++i) {
        if (i > 0) {
            x += s;
            y += s;
            out += this->travel_with_lift({x, y}, writer, "Step inwards to print next perimeter");
        }
        const double a = 2. * i * s;
        line_to(x, y + size_y - a, "Draw perimeter (up)");
        line_to(x + size_x - a, y + size_y - a, "Draw perimeter (right)");
        line_to(x + size_x - a, y, "Draw perimeter (down)");
        line_to(x, y, "Draw perimeter (left)");
    }
    if (!style.filled)
        return out;

    // Diagonal strokes from the lower left to the upper right corner, one D
    // apart along the edges, alternately up-left and down-right.
    const double m0 = (1. - encroachment) * style.line_width + (p - 1) * s;
    const double t = x0 + m0;
    const double u = y0 + m0;
    const double R = x0 + size_x - m0;
    const double T = y0 + size_y - m0;
    const double M = R - t;
    const double O = T - u;
    const int nx = int(std::trunc(std::floor(M / D)));
    const int ny = int(std::trunc(std::floor(O / D)));
    double B = std::fmod(M, D);
    double C = std::fmod(O, D);
    const int n = std::min(nx, ny);
    const int most = std::max(nx, ny);
    out += this->travel_with_lift({t, u}, writer, "Move to fill start");
    double X = t;
    double Y = u;
    auto step_to = [&](double px, double py, const char *comment) {
        out += this->travel_with_lift({px, py}, writer, comment);
    };
    for (int i = 0; i < nx + ny + (B + C >= D ? 1 : 0); ++i) {
        if (i % 2 == 0) {
            if (i < n) {
                X += D;
                step_to(X, u, "Fill: Step right");
                Y = u + (X - t);
                X = t;
                line_to(t, Y, "Fill: Print up/left");
            } else if (i < most && nx > ny) {
                X += D;
                step_to(X, u, "Fill: Step right");
                X -= O;
                Y = T;
                line_to(X, T, "Fill: Print up/left");
            } else if (i < most) {
                double step = D;
                if (i == nx) {
                    step = D - B;
                    B = 0.;
                }
                Y += step;
                step_to(R, Y, "Fill: Step up");
                X = t;
                Y += M;
                line_to(t, Y, "Fill: Print up/left");
            } else {
                const double y1 = Y + (i == nx ? D - B : D);
                step_to(R, y1, "Fill: Step up");
                X = R - (T - y1);
                Y = T;
                line_to(X, T, "Fill: Print up/left");
            }
        } else {
            if (i < n) {
                Y += D;
                step_to(t, Y, "Fill: Step up");
                X = t + (Y - u);
                Y = u;
                line_to(X, u, "Fill: Print down/right");
            } else if (i < most && nx > ny) {
                double step = D;
                if (i == ny) {
                    step = D - C;
                    C = 0.;
                }
                X += step;
                step_to(X, T, "Fill: Step right");
                X += O;
                Y = u;
                line_to(X, u, "Fill: Print down/right");
            } else if (i < most) {
                Y += D;
                step_to(t, Y, "Fill: Step up");
                X = R;
                Y -= M;
                line_to(R, Y, "Fill: Print down/right");
            } else {
                const double x1 = X + (i == ny ? D - C : D);
                step_to(x1, T, "Fill: Step right");
                Y = T - (R - x1);
                X = R;
                line_to(R, Y, "Fill: Print down/right");
            }
        }
    }
    return out;
}

std::string PaTestPrint::emit_digit(double x, double y, char character, int orientation, double line_width,
                                    double extrusion_per_mm, GCodeEmitter &writer)
{
    const double g = digit_size;
    auto place = [&](GlyphPoint point) -> Vector2d {
        const Vector2d uv = glyph_uv(point, g, line_width);
        return orientation == 0 ? Vector2d(x + uv.x(), y - uv.y()) : Vector2d(x + uv.y(), y + uv.x());
    };
    std::string out;
    bool first_travel = true;
    for (const GlyphStroke &stroke : glyph_strokes(character)) {
        const Vector2d to = place(stroke.to);
        if (stroke.travel) {
            out += this->travel_with_lift(to, writer, first_travel ? std::string("Glyph: ") + character : "");
            first_travel = false;
        } else {
            out += writer.extrude_xy(to.x(), to.y(), stroke.segments * g * extrusion_per_mm);
        }
    }
    return out;
}

std::string PaTestPrint::emit_label(double x, double y, double value, int orientation, double line_width,
                                    double extrusion_per_mm, double feed_rate, GCodeEmitter &writer)
{
    const std::string text = format_label(value, label_precision);
    std::string out = writer.feedrate_command(feed_rate);
    const double advance = digit_size + digit_gap;
    const size_t drawn = std::min<size_t>(text.size(), label_precision);
    for (size_t i = 0; i < drawn; ++i) {
        const double offset = advance * double(i);
        out += orientation == 0
                   ? this->emit_digit(x + offset, y, text[i], orientation, line_width, extrusion_per_mm, writer)
                   : this->emit_digit(x, y + offset, text[i], orientation, line_width, extrusion_per_mm, writer);
    }
    return out;
}

// ---- chevron pattern ----

PaChevronTest::PaChevronTest(const CalibrationRequest &request, const DynamicPrintConfig &full_config, bool dvk_printer,
                             const ModelObject &object, const Vector2d &plate_origin)
    : m_request(request), m_writer(std::make_unique<GCodeEmitter>())
{
    label_orientation = 1;
    this->refresh(full_config, dvk_printer, object, plate_origin);
}

PaChevronTest::PaChevronTest(const PaChevronTest &other)
    : PaTestPrint(other), centre_margin(other.centre_margin), start_margin(other.start_margin),
      layer_count(other.layer_count), wall_side(other.wall_side), corner_angle(other.corner_angle),
      pattern_gap(other.pattern_gap), frame_pad(other.frame_pad), label_pad(other.label_pad),
      m_request(other.m_request), m_writer(std::make_unique<GCodeEmitter>()), m_plate_origin(other.m_plate_origin),
      m_dvk_printer(other.m_dvk_printer), m_tool(other.m_tool), m_start(other.m_start),
      m_start_given(other.m_start_given)
{
    this->set_up_writer();
}

PaChevronTest &PaChevronTest::operator=(const PaChevronTest &other)
{
    if (this != &other) {
        PaChevronTest copy(other);
        PaTestPrint::operator=(copy);
        centre_margin = copy.centre_margin;
        start_margin = copy.start_margin;
        layer_count = copy.layer_count;
        wall_side = copy.wall_side;
        corner_angle = copy.corner_angle;
        pattern_gap = copy.pattern_gap;
        frame_pad = copy.frame_pad;
        label_pad = copy.label_pad;
        m_request = copy.m_request;
        m_writer = std::move(copy.m_writer);
        m_plate_origin = copy.m_plate_origin;
        m_dvk_printer = copy.m_dvk_printer;
        m_tool = copy.m_tool;
        m_start = copy.m_start;
        m_start_given = copy.m_start_given;
    }
    return *this;
}

PaChevronTest::~PaChevronTest() = default;

void PaChevronTest::set_up_writer()
{
    m_writer = std::make_unique<GCodeEmitter>();
    // Keys a print configuration cannot hold are skipped.
    PrintConfig print_config;
    print_config.apply(config, true);
    m_writer->load_print_config(print_config);
    m_writer->set_xy_offset(m_plate_origin.x(), m_plate_origin.y());
    m_writer->set_dvk_printer(m_dvk_printer);
    const auto *comments = config.option<ConfigOptionBool>("gcode_comments");
    m_writer->set_comments_enabled(comments != nullptr && comments->value);
    m_writer->assign_extruders({m_tool});
    // Only the writer's state matters; the tool-change text is not printed.
    (void)m_writer->tool_select(m_tool);
}

void PaChevronTest::refresh(const DynamicPrintConfig &full_config, bool dvk_printer, const ModelObject &object,
                            const Vector2d &plate_origin)
{
    if (object.instances.empty() || object.volumes.empty())
        throw InvalidArgument("Pressure advance pattern: the placeholder object has no instance or no volume (" +
                              object.name + ")");
    config = full_config;
    config.apply(object.config.get(), true);
    config.apply(object.volumes.front()->config.get(), true);
    this->place_start_point(object);
    m_plate_origin = plate_origin;
    m_dvk_printer = dvk_printer;
    // Volumes count extruders from 1, 0 being the object's default.
    m_tool = unsigned(std::max(0, object.volumes.front()->extruder_id() - 1));
    this->set_up_writer();
}

void PaChevronTest::set_start_point(const Vector3d &point)
{
    m_start = point;
    m_start_given = true;
}

void PaChevronTest::place_start_point(const ModelObject &object)
{
    if (m_start_given)
        return;
    const BoundingBox3d box = object.instance_bounding_box(0);
    m_start =
        Vector3d(box.min.x() - start_margin, (box.min.y() + box.max.y()) / 2. - wall_side * std::sin(half_angle()), 0.);
}

double PaChevronTest::half_angle() const { return corner_angle * M_PI / 180. * 0.5; }
double PaChevronTest::line_spacing() const { return line_width() - layer_height() * pa_rounded_line_factor; }
double PaChevronTest::initial_line_spacing() const
{
    return initial_layer_line_width() - initial_layer_height() * pa_rounded_line_factor;
}
double PaChevronTest::wall_step() const { return line_spacing() / std::sin(half_angle()); }
double PaChevronTest::chevron_height() const { return 2. * wall_side * std::sin(half_angle()); }
int PaChevronTest::pattern_count() const { return sweep_value_count(m_request) + 1; }
double PaChevronTest::frame_inset() const
{
    return initial_layer_line_width() + (wall_loops() - 1) * initial_line_spacing() + frame_pad;
}
double PaChevronTest::pattern_width_without_inset() const
{
    const int N = pattern_count();
    const int n = wall_loops();
    return (N - 1) * (line_width() + pattern_gap) + N * (n - 1) * wall_step() + wall_side * std::cos(half_angle()) +
           n * initial_line_spacing();
}
double PaChevronTest::pattern_width() const { return frame_inset() + pattern_width_without_inset(); }

unsigned int PaChevronTest::label_char_count() const
{
    size_t longest = format_label(outer_wall_acceleration(), 0).size();
    for (int k = 0; k < pattern_count(); k += 2)
        longest = std::max(longest, format_label(m_request.start + k * m_request.step, 0).size());
    return unsigned(std::min<size_t>(label_char_limit, longest));
}
double PaChevronTest::label_length() const
{
    const double c = label_char_count();
    return (c - 1.) * digit_gap + c * digit_size;
}
double PaChevronTest::pattern_depth() const
{
    return label_length() + chevron_height() + 2. * label_pad + initial_layer_line_width();
}
double PaChevronTest::pattern_height() const { return initial_layer_height() + layer_height() * (layer_count - 1); }
double PaChevronTest::label_x(int group) const
{
    const double w = line_width();
    const int n = wall_loops();
    return m_start.x() + frame_inset() + group * (w + pattern_gap + (n - 1) * wall_step()) + n * wall_step() / 2. -
           (w + 2. * digit_size) / 2.;
}
double PaChevronTest::label_row_y() const { return m_start.y() + chevron_height() + label_pad + line_width(); }
double PaChevronTest::volumetric_flow() const
{
    const Flow flow = Flow(float(line_width()), float(layer_height()), float(nozzle_diameter()));
    return flow.mm3_per_mm() * outer_wall_speed() * filament_flow_ratio();
}
Vector3d PaChevronTest::centre_offset() const
{
    return Vector3d(-pattern_width() / 2. + centre_margin / 2. + start_margin, -label_length() / 2. - label_pad,
                    pattern_height() / 2.);
}

CustomGCodeInfo PaChevronTest::generate_layers(const DynamicPrintConfig &full_config, bool dvk_printer,
                                               const ModelObject &object, const Vector2d &plate_origin)
{
    CustomGCodeInfo result;
    result.mode = CustomGCodeMode::SingleExtruder;
    std::string text = layer_start_comment;
    this->refresh(full_config, dvk_printer, object, plate_origin);
    GCodeEmitter &writer = *m_writer;

    const double x0 = m_start.x();
    const double y0 = m_start.y();
    const double h1 = initial_layer_height();
    const double h = layer_height();
    const double w1 = initial_layer_line_width();
    const double w = line_width();
    const double s1 = initial_line_spacing();
    const double s = line_spacing();
    const int N = pattern_count();
    const double H = chevron_height();
    const double W = pattern_width();
    const double L = label_length();
    const double phi = half_angle();
    const double zo = z_offset();
    const double A = outer_wall_acceleration();
    const double first_feed = per_minute(initial_layer_speed());

    auto push_item = [&result](double print_z, std::string block) {
        CustomGCodeItem item;
        item.print_z = print_z;
        item.type = int(CustomGCodeType::Custom);
        item.extruder = 0;
        item.extra = std::move(block);
        result.gcodes.push_back(std::move(item));
    };

    text += this->travel_with_lift({x0, y0}, writer, "Move to start XY position");
    text += writer.travel_z(h1 + zo, "Move to start Z position");
    text += writer.pressure_advance_command(m_request.start);
    FrameBoxStyle frame{false, wall_loops(), h1, w1, first_feed};
    text += this->emit_frame_box(x0, y0, W, H, writer, frame);
    FrameBoxStyle tab{true, wall_loops(), h1, w1, first_feed};
    text += this->emit_frame_box(x0, y0 + H + s1, W, L + s1 + 2. * label_pad, writer, tab);
    const double hop = z_hop();

    for (int j = 0; j < layer_count; ++j) {
        const double z = h1 + zo + h * j;
        const double hop_z = z + hop;
        const bool first_layer = j == 0;
        const bool last_layer = j == layer_count - 1;
        if (j > 0) {
            text += layer_end_comment;
            push_item(h1 + h * (j - 1), std::move(text));
            text = layer_start_comment;
            text += writer.travel_z(z, "Move to layer height");
            text += writer.reset_extrusion_axis();
        }
        if (j == 1) {
            label_precision = label_char_count();
            text += writer.pressure_advance_command(m_request.start);
            const double e =
                extrusion_per_mm(w, h, nozzle_diameter(), filament_diameter(), list_value("filament_flow_ratio", 0));
            const double row_y = label_row_y();
            for (int k = 0; k < N; k += 2)
                text += this->emit_label(label_x(k), row_y, m_request.start + k * m_request.step, label_orientation, w,
                                         e, first_feed, writer);
            text +=
                this->emit_label(label_x(N + 2), row_y, volumetric_flow(), label_orientation, w, e, first_feed, writer);
            text += this->emit_label(label_x(N + 4), row_y, A, label_orientation, w, e, first_feed, writer);
        }

        double X0 = x0 + frame_inset();
        double Y0 = y0;
        double D = wall_side;
        if (first_layer) {
            // The first layer's chevrons end at the frame's inner edge.
            const int n = wall_loops();
            const double b = (1. - encroachment) * w1 + (n - 1) * s1;
            const double Q = b / std::sin(phi);
            D = wall_side - Q;
            X0 += std::cos(phi) * Q;
            Y0 += b;
        } else {
            // A slow line at a slightly lower acceleration first, so that the
            // firmware's acceleration and flow have settled before the pattern.
            text += writer.acceleration_command(AccelKind::Print, unsigned(std::max(1., std::trunc(A - 1.))));
            text += this->travel_with_lift({x0, y0}, writer, "Move to starting point", hop_z, z);
            text +=
                this->extrude_line_to({x0, y0 + H}, writer, w, h,
                                      std::max(1., std::trunc(outer_wall_speed() - 1.)) * 60., "Accel/flow trick line");
            text += writer.acceleration_command(AccelKind::Print, unsigned(std::max(0., std::trunc(A))));
        }
        text += this->travel_with_lift({X0, Y0}, writer, "Move to pattern start", hop_z, z);
        double X = X0;
        const double wall_height = first_layer ? h1 : h;
        const double wall_feed = per_minute(first_layer ? initial_layer_speed() : outer_wall_speed());
        for (int i = 0; i < N; ++i) {
            text += writer.pressure_advance_command(m_request.start + i * m_request.step);
            for (int k = 0; k < wall_loops(); ++k) {
                const int n = wall_loops();
                X += std::cos(phi) * D;
                const double Ya = Y0 + std::sin(phi) * D;
                text += this->extrude_line_to({X, Ya}, writer, w, wall_height, wall_feed, "Print pattern wall");
                X -= std::cos(phi) * D;
                text += this->extrude_line_to({X, Ya + std::sin(phi) * D}, writer, w, wall_height, wall_feed,
                                              "Print pattern wall");
                if (k == n - 1) {
                    if (i == N - 1) {
                        if (!last_layer) {
                            text += this->travel_with_lift({X0, Y0}, writer, "Move back to start position", hop_z, z);
                            text += writer.reset_extrusion_axis();
                        }
                    } else {
                        X += pattern_gap + w;
                        text += this->travel_with_lift({X, Y0}, writer, "Move to next pattern", hop_z, z);
                    }
                } else {
                    X += s / std::sin(phi);
                    text += this->travel_with_lift({X, Y0}, writer, "Move to start next pattern wall", hop_z, z);
                }
            }
        }
    }
    text += writer.pressure_advance_command(m_request.start);
    text += layer_end_comment;
    push_item(pattern_height(), std::move(text));
    return result;
}

void append_pattern_layers(CustomGCodeInfo &combined, const CustomGCodeInfo &more)
{
    if (combined.gcodes.empty()) {
        combined = more;
        return;
    }
    const size_t shared = std::min(combined.gcodes.size(), more.gcodes.size());
    for (size_t i = 0; i < shared; ++i)
        combined.gcodes[i].extra += more.gcodes[i].extra;
}

// ---- line test ----

PaLineTest::PaLineTest(GCodeEmitter &writer, const DynamicPrintConfig &generator_config) : m_writer(writer)
{
    config = generator_config;
    label_orientation = 0;
    nozzle = nozzle_diameter();
    layer = initial_layer_height();
    // Thick lines show the pressure-advance effect best; wide nozzles need less extra.
    constexpr double small_nozzle_mm = 0.51;
    thick_line_width = nozzle < small_nozzle_mm ? 1.5 * nozzle : 1.05 * nozzle;
    label_width = nozzle;
}

std::string PaLineTest::generate_lines(double first_value, double step, int count)
{
    const auto *outline = config.option<ConfigOptionPoints>("printable_area");
    if (outline == nullptr || outline->values.empty())
        throw ConfigurationError("Pressure advance line test: the printable area is missing");
    BoundingBox2d bed;
    for (const Vector2d &p : outline->values)
        bed.merge(p);
    // A round bed is given by many points; only the inscribed square is usable.
    if (outline->values.size() > 4) {
        bed.min *= pa_round_bed_share;
        bed.max *= pa_round_bed_share;
    }
    const double bed_width = bed.max.x() - bed.min.x();
    const double bed_depth = bed.max.y() - bed.min.y();
    count = std::min(count, int(std::trunc((bed_depth - line_test_bed_margin) / spacing)));
    if (count < 1)
        throw RuntimeError("Pressure advance line test failed: the bed is too shallow for one test line (" +
                           std::to_string(bed_depth) + " mm)");
    fast_length = 40. + std::min(0., bed_width - line_test_full_bed_width);
    const double x0 = bed.min.x() + (bed_width - 2. * slow_length - fast_length - line_test_side_room) * 0.5;
    const double y0 = bed.min.y() + (bed_depth - count * spacing) * 0.5;
    return this->emit_line_test(x0, y0, first_value, step, count);
}

std::string PaLineTest::emit_line_test(double x0, double y0, double first_value, double step, int count)
{
    GCodeEmitter &writer = m_writer;
    const double zo = z_offset();
    const double h = layer;
    const int n = count;
    const double Sp = spacing;
    const double Ls = slow_length;
    const double Lf = fast_length;
    const double xe = x0 + 2. * Ls + Lf;
    const double flow_ratio = config.compute_float_value("print_flow_ratio");
    const double U = extrusion_per_mm(thick_line_width, h, nozzle, filament_diameter(), flow_ratio);
    const double Ul = extrusion_per_mm(label_width, h, nozzle, filament_diameter(), flow_ratio);
    const double Fs = per_minute(slow_speed);
    const double Ff = per_minute(fast_speed);

    std::string out = writer.travel_z(zo + h);
    out += writer.pressure_advance_command(0.);
    out += this->travel_with_lift({x0, y0 + n * Sp}, writer, "");
    out += writer.feedrate_command(Fs);
    out += writer.extrude_xy(x0, y0, U * Sp * n * anchor_over_extrusion);
    for (int i = 0; i < n; ++i) {
        const double yi = y0 + i * Sp;
        out += writer.pressure_advance_command(first_value + i * step);
        out += this->travel_with_lift({x0, yi}, writer, "");
        out += writer.feedrate_command(Fs);
        out += writer.extrude_xy(x0 + Ls, yi, Ls * U);
        out += writer.feedrate_command(Ff);
        out += writer.extrude_xy(x0 + Ls + Lf, yi, Lf * U);
        out += writer.feedrate_command(Fs);
        out += writer.extrude_xy(xe, yi, Ls * U);
        if (i == 0) {
            out += writer.pressure_advance_command(0.);
            out += writer.extrude_xy(xe, y0 + n * Sp, Sp * U * n * anchor_over_extrusion);
        }
    }
    out += writer.pressure_advance_command(0.);
    if (draw_labels) {
        FrameBoxStyle box{true, 2, h, thick_line_width, Ff};
        out +=
            this->emit_frame_box(xe + thick_line_width, y0 - Sp,
                                 (digit_gap + digit_size) * line_test_label_box_characters, (n + 1) * Sp, writer, box);
        out += writer.travel_z(zo + 2. * h);
        for (int i = 0; i < n; i += 2)
            out += this->emit_label(xe + thick_line_width + 3. + thick_line_width, y0 + i * Sp + Sp / 2.,
                                    first_value + i * step, 0, label_width, Ul, line_test_label_feed_rate, writer);
    }
    return out;
}

std::string pa_line_test_gcode(GCodeEmitter &writer, const DynamicPrintConfig &config,
                               const CalibrationRequest &request)
{
    PaLineTest test(writer, config);
    double fast = max_test_speed(config, test.thick_line_width, test.layer, 0);
    const double slow = std::max(fast / 10., line_test_min_slow_speed);
    if (fast < slow + line_test_min_speed_gap)
        fast = slow + line_test_min_speed_gap;
    test.slow_speed = slow;
    test.fast_speed = fast;
    test.draw_labels = request.print_numbers;
    return test.generate_lines(request.start, request.step, sweep_value_count(request) + 1);
}

} // namespace Lamvex
