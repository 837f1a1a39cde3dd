// Decodes arbitrary bytes into a bed outline, records to place, fixed records
// and options (raw doubles and floats, so NaN, infinities and huge values
// come through), and arranges them. Whatever the input: no crash, no hang,
// every result (of a record with three points or more) on a plate below the
// limit or -1, finite turns and the fixed records untouched.

#include "FuzzCheck.hpp"
#include "core/arrange/Arrange.hpp"
#include "core/arrange/Nesting.hpp"

#include <boost/log/core.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Small sets keep each run quick; sizes are tested elsewhere.
constexpr size_t k_max_points = 12;
constexpr size_t k_max_records = 6;
// Coordinates stay within ten metres: beyond, the unbounded bed is tested.
constexpr int64_t k_max_coord = int64_t(1) << 33;

class Reader
{
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    template<class T> T take()
    {
        T v{};
        if (m_pos + sizeof(T) <= m_size) {
            std::memcpy(&v, m_data + m_pos, sizeof(T));
            m_pos += sizeof(T);
        } else
            m_pos = m_size;
        return v;
    }
    int64_t coord() { return take<int32_t>() % k_max_coord * 64; }
    bool done() const { return m_pos >= m_size; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

Lamvex::Points take_points(Reader &r)
{
    const size_t n = r.take<uint8_t>() % (k_max_points + 1);
    Lamvex::Points pts;
    for (size_t i = 0; i < n; ++i) {
        const int64_t x = r.coord();
        pts.emplace_back(x, r.coord());
    }
    return pts;
}

Lamvex::arrangement::ArrangePolygon take_record(Reader &r)
{
    Lamvex::arrangement::ArrangePolygon rec;
    rec.outline.contour.points = take_points(r);
    rec.translation = Lamvex::Point(r.coord(), r.coord());
    rec.rotation = r.take<double>();
    rec.inflate_by = r.take<int32_t>();
    rec.bed_idx = r.take<int8_t>();
    rec.priority = r.take<int8_t>();
    rec.temp_class = r.take<int8_t>() % 4;
    rec.height = r.take<double>();
    rec.initial_bed_temp = r.take<int16_t>();
    rec.extruder_ids.assign(1, r.take<uint8_t>() % 4);
    rec.is_virtual_object = r.take<uint8_t>() & 1;
    return rec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boost::log::core::get()->set_logging_enabled(false);
    Reader r(data, size);
    const Lamvex::Points bed = take_points(r);
    Lamvex::arrangement::ArrangeParams params;
    params.progress_callback = nullptr;
    params.accuracy = r.take<float>();
    const uint8_t flags = r.take<uint8_t>();
    params.allow_rotations = flags & 1;
    params.is_seq_print = flags & 2;
    params.do_final_align = flags & 4;
    params.parallel = flags & 8;
    params.allow_multi_materials_on_same_plate = flags & 16;
    params.align_point = {r.take<double>(), r.take<double>()};
    Lamvex::arrangement::ArrangePolygonList items;
    Lamvex::arrangement::ArrangePolygonList fixed;
    const size_t n_items = r.take<uint8_t>() % (k_max_records + 1);
    for (size_t i = 0; i < n_items && !r.done(); ++i)
        items.push_back(take_record(r));
    const size_t n_fixed = r.take<uint8_t>() % 3;
    for (size_t i = 0; i < n_fixed && !r.done(); ++i)
        fixed.push_back(take_record(r));
    if (r.take<uint8_t>() & 1)
        params.blocked_regions.push_back(take_record(r));

    const Lamvex::arrangement::ArrangePolygonList fixed_before = fixed;
    Lamvex::arrangement::arrange_items(items, fixed, bed, params);
    for (const auto &rec : items) {
        // Records without three points take no part and keep what they had.
        if (rec.outline.contour.points.size() < 3)
            continue;
        fuzz_check(rec.bed_idx >= -1 && rec.bed_idx < Lamvex::nesting::k_max_num_plates);
        if (rec.bed_idx >= 0)
            fuzz_check(std::isfinite(rec.rotation));
    }
    for (size_t i = 0; i < fixed.size(); ++i)
        fuzz_check(fixed[i].translation == fixed_before[i].translation && fixed[i].bed_idx == fixed_before[i].bed_idx);
    return 0;
}
