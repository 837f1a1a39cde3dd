#include "core/arrange/Arrange.hpp"

#include <cmath>
#include <optional>

#include "core/arrange/Nesting.hpp"

namespace Lamvex {
namespace arrangement {

namespace {

// The turns tried on top of each item's own when rotations are allowed.
constexpr double k_rotation_steps[] = {0., PI / 4, PI / 2, 3 * PI / 4};

std::optional<nesting::NestItem> to_nest_item(const ArrangePolygon &rec, size_t index)
{
    if (rec.outline.contour.points.size() < 3)
        return std::nullopt;
    nesting::NestItem it;
    it.hull = nesting::convex_hull_of(rec.outline.contour.points);
    it.rotation = std::isfinite(rec.rotation) ? rec.rotation : 0.;
    it.translation = rec.translation;
    it.inflation = std::max<coord_t>(0, rec.inflate_by);
    it.bed_id = rec.bed_idx;
    it.priority = rec.priority;
    it.pack_sequence = rec.arrange_order;
    it.extruder_ids = rec.extruder_ids;
    it.height = rec.height;
    it.name = rec.name;
    it.is_virtual = rec.is_virtual_object;
    it.is_prime_tower = rec.is_prime_tower;
    it.bed_temp = double(rec.initial_bed_temp);
    it.print_temp = double(rec.print_temp);
    it.softening_temp = double(rec.softening_temp);
    it.temp_class = rec.temp_class;
    it.source_index = index;
    it.update_shape();
    return it;
}

} // namespace

void arrange_items(ArrangePolygonList &items, const ArrangePolygonList &fixed, const Points &bed_outline,
                   const ArrangeParams &params)
{
    const nesting::Bed bed = nesting::recognise_bed(bed_outline);

    std::vector<nesting::NestItem> movable;
    movable.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (auto it = to_nest_item(items[i], i))
            movable.push_back(std::move(*it));
    std::vector<nesting::NestItem> fixed_items;
    for (size_t i = 0; i < fixed.size(); ++i)
        if (auto it = to_nest_item(fixed[i], i)) {
            it->fixed = true;
            fixed_items.push_back(std::move(*it));
        }
    std::vector<nesting::NestItem> blocked;
    for (size_t i = 0; i < params.blocked_regions.size(); ++i)
        if (auto it = to_nest_item(params.blocked_regions[i], i)) {
            it->fixed = true;
            it->is_virtual = true;
            blocked.push_back(std::move(*it));
        }

    std::vector<nesting::NestItem> discouraged;
    for (size_t i = 0; i < params.discouraged_regions.size(); ++i)
        if (auto it = to_nest_item(params.discouraged_regions[i], i))
            discouraged.push_back(std::move(*it));

    if (params.allow_rotations)
        for (nesting::NestItem &it : movable) {
            it.rotation += nesting::min_area_box_rotation(nesting::rotate_convex(it.hull, it.rotation));
            it.update_shape();
            if (bed.kind == nesting::BedKind::Box &&
                (it.box.width() >= bed.box.width() || it.box.height() >= bed.box.height())) {
                it.rotation += nesting::fit_into_box_rotation(it.shape, bed.box.width(), bed.box.height());
                it.update_shape();
            }
        }

    nesting::PackOptions opt;
    opt.accuracy = params.accuracy;
    opt.parallel = params.parallel;
    if (params.allow_rotations)
        opt.rotations.assign(std::begin(k_rotation_steps), std::end(k_rotation_steps));
    opt.do_final_align = params.do_final_align;
    opt.align_custom = std::abs(params.align_point[0] - 0.5) > 0.001 || std::abs(params.align_point[1] - 0.5) > 0.001;
    opt.align_point[0] = std::isfinite(params.align_point[0]) ? std::clamp(params.align_point[0], 0., 1.) : 0.5;
    opt.align_point[1] = std::isfinite(params.align_point[1]) ? std::clamp(params.align_point[1], 0., 1.) : 0.5;
    opt.is_seq_print = params.is_seq_print;
    opt.allow_multi_materials_on_same_plate = params.allow_multi_materials_on_same_plate;
    opt.clearance_height_to_rod = params.clearance_height_to_rod;
    opt.clearance_height_to_lid = params.clearance_height_to_lid;
    opt.printable_height = params.printable_height > 0.f ? params.printable_height : 256.f;
    opt.cancel_check = params.cancel_check;
    if (params.progress_callback || params.packed_callback)
        opt.on_packed = [&params](unsigned count, const nesting::NestItem &it) {
            if (it.bed_id < 0)
                return;
            if (params.progress_callback)
                params.progress_callback(count, it.name);
            if (params.packed_callback) {
                ArrangePolygon rec;
                rec.bed_idx = it.bed_id;
                rec.priority = it.priority;
                params.packed_callback(rec);
            }
        };

    nesting::pack(movable, fixed_items, blocked, bed, opt, discouraged);

    for (const nesting::NestItem &it : movable) {
        ArrangePolygon &rec = items[it.source_index];
        rec.translation = it.translation;
        rec.rotation = it.rotation;
        rec.bed_idx = it.bed_id;
        rec.arrange_order = it.pack_sequence;
    }
}

void arrange_items(ArrangePolygonList &items, const Points &bed, const ArrangeParams &params)
{
    arrange_items(items, ArrangePolygonList{}, bed, params);
}

} // namespace arrangement
} // namespace Lamvex
