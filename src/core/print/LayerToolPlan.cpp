#include "core/print/LayerToolPlan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>

#include "core/clipping/ClipperUtils.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/slicing/PrintSequences.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

constexpr double solid_density_tolerance = 1e-4;
// Islands thinner than this share of the first-layer line width do not count for the first-layer order.
constexpr double first_layer_island_inset_ratio = 0.2;
constexpr double default_max_layer_height_share = 0.75; // of the nozzle, when "max_layer_height" is 0

bool is_solid(const PrintRegion &region)
{
    return std::abs(region.config().sparse_infill_density.value - 100.) < solid_density_tolerance;
}

// 1-based configured filament to 0-based, the first filament for 0.
unsigned int zero_based(int configured) { return configured >= 1 ? unsigned(configured - 1) : 0u; }

bool is_infill_role(ExtrusionKind role)
{
    const int r = int(role);
    return r >= int(ExtrusionKind::SparseInfill) && r <= int(ExtrusionKind::SparseInfill) + 6;
}

double max_layer_height_of(const PrintConfig &config, double largest_object_layer_height)
{
    double m = std::numeric_limits<double>::max();
    const auto &nozzles = config.nozzle_diameter.values;
    const auto &max_heights = config.max_layer_height.values;
    for (size_t i = 0; i < nozzles.size(); ++i) {
        const double h = i < max_heights.size() ? max_heights[i] : (max_heights.empty() ? 0. : max_heights.front());
        m = std::min(m, h > 0. ? h : default_max_layer_height_share * nozzles[i]);
    }
    return std::max(m, largest_object_layer_height);
}

void add_heights(const PrintObject &object, std::vector<double> &heights)
{
    for (const auto &layer : object.layers())
        heights.push_back(layer->print_z);
    for (size_t i = 0; i < object.support_layer_count(); ++i)
        heights.push_back(object.get_support_layer(i)->print_z);
}

// Slack that keeps the integer side of a square matrix exact under rounding.
constexpr double matrix_side_tolerance = 1e-4;
// Cost of a subset path not reached yet (mm^3); larger than any real sum.
constexpr float unreached_flush = 2147483648.f;
// A 2-opt move is taken only when it saves more than this (mm^3), so rounding
// cannot make the improvement loop cycle.
constexpr double min_flush_saving = 1e-6;
// Key of a filament a layer sequence record does not name: after every named one.
constexpr size_t unnamed_sequence_key = std::numeric_limits<size_t>::max();

double path_flush(const FlushMatrix &matrix, const std::vector<unsigned int> &order)
{
    double sum = 0.;
    for (size_t i = 1; i < order.size(); ++i)
        sum += matrix.at(order[i - 1], order[i]);
    return sum;
}

// Exact search over subsets of positions; position 0 is the start.
std::vector<unsigned int> exact_order(const FlushMatrix &matrix, const std::vector<unsigned int> &filaments)
{
    const size_t m = filaments.size();
    if (m <= 1)
        return filaments;
    const size_t subsets = size_t(1) << m;
    std::vector<float> cost(subsets * m, unreached_flush);
    std::vector<int> prev(subsets * m, -1);
    cost[1 * m + 0] = 0.f;
    for (size_t s = 1; s < subsets; s += 2)
        for (size_t j = 0; j < m; ++j) {
            if ((s & (size_t(1) << j)) == 0)
                continue;
            const size_t without = s & ~(size_t(1) << j);
            for (size_t k = 0; k < m; ++k) {
                if ((s & (size_t(1) << k)) == 0)
                    continue;
                const float c = cost[without * m + k] + matrix.at(filaments[k], filaments[j]);
                if (c < cost[s * m + j]) {
                    cost[s * m + j] = c;
                    prev[s * m + j] = int(k);
                }
            }
        }
    const size_t full = subsets - 1;
    size_t best = 1;
    for (size_t j = 2; j < m; ++j)
        if (cost[full * m + j] < cost[full * m + best])
            best = j;
    std::vector<unsigned int> order;
    size_t s = full;
    for (int j = int(best); j != -1;) {
        order.push_back(filaments[size_t(j)]);
        const int k = prev[s * m + size_t(j)];
        s &= ~(size_t(1) << j);
        j = k;
    }
    std::reverse(order.begin(), order.end());
    return order;
}

// Nearest next filament from the start (ties keep list order), then segment
// reversals while one lowers the sum. The start stays in front.
std::vector<unsigned int> improved_greedy_order(const FlushMatrix &matrix, const std::vector<unsigned int> &filaments)
{
    std::vector<unsigned int> order{filaments.front()};
    std::vector<unsigned int> rest(filaments.begin() + 1, filaments.end());
    while (!rest.empty()) {
        size_t best = 0;
        for (size_t i = 1; i < rest.size(); ++i)
            if (matrix.at(order.back(), rest[i]) < matrix.at(order.back(), rest[best]))
                best = i;
        order.push_back(rest[best]);
        rest.erase(rest.begin() + std::ptrdiff_t(best));
    }
    double current = path_flush(matrix, order);
    for (bool improved = true; improved;) {
        improved = false;
        for (size_t i = 1; i + 1 < order.size(); ++i)
            for (size_t k = i + 1; k < order.size(); ++k) {
                std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(k) + 1);
                const double candidate = path_flush(matrix, order);
                if (candidate < current - min_flush_saving) {
                    current = candidate;
                    improved = true;
                } else {
                    std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(k) + 1);
                }
            }
    }
    return order;
}

// Stable sort of `filaments` (0-based) by where the 1-based `sequence` first
// names them; unnamed filaments keep their order after the named ones.
void sort_by_sequence(const std::vector<int> &sequence, std::vector<unsigned int> &filaments)
{
    auto key = [&sequence](unsigned int filament) {
        const auto it = std::find(sequence.begin(), sequence.end(), int(filament) + 1);
        return it == sequence.end() ? unnamed_sequence_key : size_t(it - sequence.begin());
    };
    std::stable_sort(filaments.begin(), filaments.end(),
                     [&key](unsigned int a, unsigned int b) { return key(a) < key(b); });
}

} // namespace

FlushMatrix::FlushMatrix(const std::vector<double> &entries)
    : m_size(size_t(std::floor(std::sqrt(double(entries.size())) + matrix_side_tolerance)))
{
    m_volumes.assign(entries.begin(), entries.begin() + std::ptrdiff_t(m_size * m_size));
}

FlushMatrix::FlushMatrix(size_t size, double volume) : m_size(size), m_volumes(size * size, float(volume)) {}

float FlushMatrix::at(size_t from, size_t to) const
{
    return from < m_size && to < m_size ? m_volumes[from * m_size + to] : 0.f;
}

bool FilamentSetKey::operator<(const FilamentSetKey &other) const
{
    return std::tie(high, low, current) < std::tie(other.high, other.low, other.current);
}

bool FilamentSetKey::operator==(const FilamentSetKey &other) const
{
    return high == other.high && low == other.low && current == other.current;
}

std::vector<LayerSequence> parse_layer_sequences(const std::vector<int> &list, int count)
{
    std::vector<LayerSequence> out;
    // The shared reader rejects a negative count; here any count not above 0 only means "no records".
    if (count <= 0)
        return out;
    for (RangePrintSequence &record : print_sequences_from_flat(count, list)) {
        const bool bad_filament =
            std::any_of(record.filament_order.begin(), record.filament_order.end(), [](int f) { return f < 1; });
        const auto [first, last] = record.layer_range;
        if (first < 1 || last < first || bad_filament)
            continue;
        out.push_back(LayerSequence{first, last, std::move(record.filament_order)});
    }
    return out;
}

std::vector<unsigned int> LayerToolPlan::cheapest_order(const FlushMatrix &matrix, std::vector<unsigned int> filaments,
                                                        std::optional<unsigned int> start)
{
    if (filaments.empty() ||
        std::any_of(filaments.begin(), filaments.end(), [&matrix](unsigned int f) { return f >= matrix.size(); }))
        return filaments;
    bool inserted = false;
    if (start) {
        const auto it = std::find(filaments.begin(), filaments.end(), *start);
        if (it != filaments.end()) {
            std::iter_swap(filaments.begin(), it);
        } else {
            filaments.insert(filaments.begin(), *start);
            inserted = true;
        }
    }
    std::vector<unsigned int> order = filaments.size() <= max_exact_order_size
                                          ? exact_order(matrix, filaments)
                                          : improved_greedy_order(matrix, filaments);
    if (inserted)
        order.erase(order.begin());
    return order;
}

FilamentSetKey LayerToolPlan::filament_set_key(const std::vector<unsigned int> &filaments,
                                               std::optional<unsigned int> current)
{
    FilamentSetKey key;
    for (unsigned int f : filaments) {
        if (f >= max_keyed_filaments)
            throw InvalidArgument("Keying a filament set failed: filament id out of range (" + std::to_string(f) + ")");
        (f < 64 ? key.low : key.high) |= uint64_t(1) << (f % 64);
    }
    key.current = current ? int(*current) : -1;
    return key;
}

void LayerToolPlan::apply_first_layer_sequence(const std::vector<int> &sequence, std::vector<unsigned int> &filaments)
{
    if (sequence.size() >= filaments.size())
        sort_by_sequence(sequence, filaments);
}

void LayerToolPlan::minimise_flush(const PrintConfig &config)
{
    FlushMatrix matrix(config.flush_volumes_matrix.values);
    if (!(config.purge_in_prime_tower.value && config.single_extruder_multi_material.value))
        matrix = FlushMatrix(matrix.size(), config.prime_volume.value);
    this->minimise_flush(matrix, parse_layer_sequences(config.other_layers_print_sequence.values,
                                                       config.other_layers_print_sequence_nums.value));
}

void LayerToolPlan::minimise_flush(const FlushMatrix &matrix, const std::vector<LayerSequence> &sequences)
{
    std::optional<unsigned int> current;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        std::vector<unsigned int> &filaments = m_layers[i].filaments;
        if (filaments.empty())
            continue;
        // The first layer keeps the loaded filament first.
        if (i > 0) {
            const int number = int(i) + 1;
            const auto record = std::find_if(sequences.rbegin(), sequences.rend(), [number](const LayerSequence &r) {
                return r.first_layer <= number && number <= r.last_layer;
            });
            if (record != sequences.rend() && !record->filaments.empty()) {
                sort_by_sequence(record->filaments, filaments);
            } else {
                const bool keyed = std::all_of(filaments.begin(), filaments.end(),
                                               [](unsigned int f) { return f < max_keyed_filaments; }) &&
                                   (!current || *current < max_keyed_filaments);
                if (!keyed) {
                    filaments = cheapest_order(matrix, filaments, current);
                } else {
                    const FilamentSetKey key = filament_set_key(filaments, current);
                    const auto cached = m_order_cache.find(key);
                    if (cached != m_order_cache.end()) {
                        filaments.assign(cached->second.begin(), cached->second.end());
                    } else {
                        filaments = cheapest_order(matrix, filaments, current);
                        m_order_cache.emplace(key, std::vector<uint8_t>(filaments.begin(), filaments.end()));
                    }
                }
            }
        }
        current = filaments.back();
    }
}

unsigned int ToolPlanLayer::wall_filament(const PrintRegion &region) const
{
    return zero_based(region.config().wall_filament.value);
}

unsigned int ToolPlanLayer::sparse_infill_filament(const PrintRegion &region) const
{
    return zero_based(region.config().sparse_infill_filament.value);
}

unsigned int ToolPlanLayer::solid_infill_filament(const PrintRegion &region) const
{
    return zero_based(region.config().solid_infill_filament.value);
}

unsigned int ToolPlanLayer::filament_for(const ExtrusionEntityCollection &collection, const PrintRegion &region) const
{
    bool infill = false;
    for (const ExtrusionEntity *e : collection.entities)
        infill |= is_infill_role(e->role());
    if (!infill)
        return this->wall_filament(region);
    const ExtrusionKind first = collection.entities.front()->role();
    if (first == ExtrusionKind::InternalSolidInfill && is_solid(region))
        return this->sparse_infill_filament(region);
    if (int(first) >= int(ExtrusionKind::InternalSolidInfill) && int(first) <= int(ExtrusionKind::SparseInfill) + 6)
        return this->solid_infill_filament(region);
    return this->sparse_infill_filament(region);
}

bool ToolPlanLayer::is_filament_order(unsigned int a, unsigned int b) const
{
    if (a == b)
        return false;
    for (unsigned int f : filaments) {
        if (f == a)
            return true;
        if (f == b)
            return false;
    }
    return false;
}

void LayerToolPlan::build_layers(std::vector<double> heights)
{
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    m_layers.clear();
    for (size_t i = 0; i < heights.size();) {
        size_t j = i + 1;
        while (j < heights.size() && heights[j] <= heights[i] + tool_plan_height_tolerance)
            ++j;
        m_layers.emplace_back(0.5 * (heights[i] + heights[j - 1]));
        i = j;
    }
}

size_t LayerToolPlan::index_at(double print_z) const
{
    auto it = std::lower_bound(m_layers.begin(), m_layers.end(), print_z - tool_plan_height_tolerance,
                               [](const ToolPlanLayer &l, double z) { return l.print_z < z; });
    size_t i = it == m_layers.end() ? m_layers.size() - 1 : size_t(it - m_layers.begin());
    // A height between two layers goes to the nearer one, the lower on a tie.
    if (i > 0 && std::abs(m_layers[i - 1].print_z - print_z) <= std::abs(m_layers[i].print_z - print_z))
        --i;
    while (i + 1 < m_layers.size() &&
           std::abs(m_layers[i + 1].print_z - print_z) < std::abs(m_layers[i].print_z - print_z))
        ++i;
    return i;
}

const ToolPlanLayer &LayerToolPlan::layer_at(double print_z) const { return m_layers[this->index_at(print_z)]; }
ToolPlanLayer &LayerToolPlan::layer_at(double print_z) { return m_layers[this->index_at(print_z)]; }

const ToolPlanLayer *LayerToolPlan::tools_for_layer(double print_z) const
{
    if (m_layers.empty())
        return nullptr;
    return &this->layer_at(print_z);
}

void LayerToolPlan::collect_object_filaments(const PrintObject &object)
{
    for (size_t idx = 0; idx < object.layer_count(); ++idx) {
        const Layer &layer = *object.get_layer(idx);
        ToolPlanLayer &plan = this->layer_at(layer.print_z);
        plan.layer_index = int(idx);
        plan.object_layer_count = unsigned(object.layer_count());
        plan.layer_height = layer.height;
        for (const auto &region : layer.regions()) {
            const PrintRegion &pr = region->region();
            if (!region->perimeters.empty()) {
                plan.filaments.push_back(plan.wall_filament(pr));
                plan.has_object = true;
            }
            bool solid = false, sparse = false;
            for (const ExtrusionEntity *e : region->fills.entities) {
                const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e);
                const ExtrusionEntity *first = c != nullptr ? (c->entities.empty() ? nullptr : c->entities.front()) : e;
                if (first == nullptr)
                    continue;
                const ExtrusionKind role = first->role();
                if (role == ExtrusionKind::InternalSolidInfill && is_solid(pr))
                    sparse = true;
                else if (int(role) >= int(ExtrusionKind::InternalSolidInfill) &&
                         int(role) <= int(ExtrusionKind::SparseInfill) + 6)
                    solid = true;
                else
                    sparse = true;
            }
            if (solid)
                plan.filaments.push_back(plan.solid_infill_filament(pr));
            if (sparse)
                plan.filaments.push_back(plan.sparse_infill_filament(pr));
            plan.has_object |= solid || sparse;
        }
    }
    const PrintObjectConfig &oc = object.config();
    for (size_t i = 0; i < object.support_layer_count(); ++i) {
        const SupportLayer &layer = *object.get_support_layer(i);
        if (layer.support_fills.empty())
            continue;
        ToolPlanLayer &plan = this->layer_at(layer.print_z);
        plan.layer_height = layer.height;
        plan.filaments.push_back(zero_based(oc.support_filament.value));
        plan.filaments.push_back(zero_based(oc.support_interface_filament.value));
        plan.has_support = true;
    }
    for (ToolPlanLayer &plan : m_layers) {
        std::sort(plan.filaments.begin(), plan.filaments.end());
        plan.filaments.erase(std::unique(plan.filaments.begin(), plan.filaments.end()), plan.filaments.end());
    }
}

void LayerToolPlan::chain_layers(unsigned int first_filament, const PrintConfig *config)
{
    unsigned int start = first_filament;
    if (start == none)
        for (const ToolPlanLayer &l : m_layers)
            if (!l.filaments.empty()) {
                start = l.filaments.front();
                break;
            }
    if (start == none)
        return;
    // Each layer begins with the filament the layer below ended with, so a
    // layer change needs no filament change when it can be avoided.
    for (ToolPlanLayer &l : m_layers) {
        if (l.filaments.empty())
            continue;
        const auto it = std::find(l.filaments.begin(), l.filaments.end(), start);
        if (it != l.filaments.end())
            std::rotate(l.filaments.begin(), it, it + 1);
        if (config != nullptr && &l == &m_layers.front()) {
            // A soluble filament goes first on the first layer when a prime tower takes the purge.
            if (config->enable_prime_tower.value) {
                const auto soluble = std::find_if(l.filaments.begin(), l.filaments.end(), [&](unsigned int f) {
                    return f < config->filament_soluble.values.size() && config->filament_soluble.values[f] != 0;
                });
                if (soluble != l.filaments.end())
                    std::iter_swap(l.filaments.begin(), soluble);
            }
            apply_first_layer_sequence(config->first_layer_print_sequence.values, l.filaments);
        }
        start = l.filaments.back();
    }
    if (config != nullptr)
        this->minimise_flush(*config);
}

void LayerToolPlan::chain_layers(const std::vector<unsigned int> &first_layer, const PrintConfig *config)
{
    if (m_layers.empty() || first_layer.empty())
        return;
    ToolPlanLayer &first = m_layers.front();
    std::vector<unsigned int> ordered;
    for (unsigned int f : first_layer)
        if (std::find(first.filaments.begin(), first.filaments.end(), f) != first.filaments.end())
            ordered.push_back(f);
    for (unsigned int f : first.filaments)
        if (std::find(ordered.begin(), ordered.end(), f) == ordered.end())
            ordered.push_back(f);
    first.filaments = ordered.empty() ? std::vector<unsigned int>{first_layer.front()} : std::move(ordered);
    unsigned int start = first.filaments.back();
    for (size_t i = 1; i < m_layers.size(); ++i) {
        std::vector<unsigned int> &list = m_layers[i].filaments;
        if (list.empty())
            continue;
        const auto it = std::find(list.begin(), list.end(), start);
        if (it != list.end())
            std::rotate(list.begin(), it, it + 1);
        start = list.back();
    }
    if (config != nullptr)
        this->minimise_flush(*config);
}

namespace {

// Smallest first-layer island area per wall filament (0-based) of an object:
// its lowest layer with an island that survives an inward offset of `inset`
// (scaled); islands that vanish under the offset do not count.
void smallest_first_islands(const PrintObject &object, float inset, std::map<unsigned int, double> &smallest)
{
    for (size_t i = 0; i < object.layer_count(); ++i) {
        const Layer &layer = *object.get_layer(i);
        bool found = false;
        for (const auto &region : layer.regions())
            for (const Surface &s : region->slices)
                found = found || !expolygons_offset(s.expolygon, -inset, ClipperLib::jtMiter, 3.).empty();
        if (!found)
            continue;
        for (const auto &region : layer.regions()) {
            const unsigned int filament = zero_based(region->region().config().wall_filament.value);
            for (const Surface &s : region->slices) {
                const ExPolygons left = expolygons_offset(s.expolygon, -inset, ClipperLib::jtMiter, 3.);
                if (left.empty())
                    continue;
                const double area = s.expolygon.contour.area();
                const auto it = smallest.find(filament);
                if (it == smallest.end() || area < it->second)
                    smallest[filament] = area;
            }
        }
        return;
    }
}

std::vector<unsigned int> order_by_smallest_island(const std::map<unsigned int, double> &smallest)
{
    std::vector<unsigned int> order;
    for (const auto &entry : smallest) {
        const double area = entry.second;
        const auto before =
            std::find_if(order.begin(), order.end(), [&](unsigned int other) { return smallest.at(other) < area; });
        order.insert(before, entry.first);
    }
    return order;
}

float first_layer_inset(const ConfigOptionFloatOrPercent &width, const PrintConfig &config)
{
    const double nozzle = config.nozzle_diameter.values.empty() ? 0. : config.nozzle_diameter.values.front();
    return float(scale_(first_layer_island_inset_ratio * width.get_abs_value(nozzle)));
}

} // namespace

std::vector<unsigned int> LayerToolPlan::first_layer_order(const Print &print)
{
    std::map<unsigned int, double> smallest;
    const float inset = first_layer_inset(print.config().initial_layer_line_width, print.config());
    for (size_t i = 0; i < print.num_objects(); ++i)
        smallest_first_islands(*print.get_object(i), inset, smallest);
    return order_by_smallest_island(smallest);
}

std::vector<unsigned int> LayerToolPlan::first_layer_order(const PrintObject &object)
{
    std::map<unsigned int, double> smallest;
    const Print *print = object.print();
    if (print == nullptr)
        return {};
    smallest_first_islands(object, first_layer_inset(object.config().line_width, print->config()), smallest);
    return order_by_smallest_island(smallest);
}

void LayerToolPlan::compute_statistics()
{
    m_first_filament = m_last_filament = none;
    m_all_filaments.clear();
    for (const ToolPlanLayer &l : m_layers)
        if (!l.filaments.empty()) {
            m_first_filament = l.filaments.front();
            break;
        }
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it)
        if (!it->filaments.empty()) {
            m_last_filament = it->filaments.back();
            break;
        }
    for (const ToolPlanLayer &l : m_layers)
        m_all_filaments.insert(m_all_filaments.end(), l.filaments.begin(), l.filaments.end());
    std::sort(m_all_filaments.begin(), m_all_filaments.end());
    m_all_filaments.erase(std::unique(m_all_filaments.begin(), m_all_filaments.end()), m_all_filaments.end());
}

void LayerToolPlan::plan_skirt_layers(double max_layer_height)
{
    if (m_layers.empty() || m_layers.front().filaments.empty())
        return;
    size_t i = 0;
    for (;;) {
        m_layers[i].has_skirt = true;
        size_t j = i + 1;
        while (j < m_layers.size() && !m_layers[j].has_object)
            ++j;
        if (j >= m_layers.size())
            break;
        double last = m_layers[i].print_z;
        for (size_t k = i + 1; k < j; ++k) {
            if (m_layers[k + 1].print_z - last > max_layer_height + tool_plan_height_tolerance) {
                size_t n = k;
                while (n > i && m_layers[n].filaments.empty())
                    --n;
                if (m_layers[n].has_skirt)
                    break;
                m_layers[n].has_skirt = true;
                last = m_layers[n].print_z;
                k = n;
            }
        }
        i = j;
    }
}

LayerToolPlan::LayerToolPlan(const Print &print, unsigned int first_filament)
{
    std::vector<double> heights;
    double largest_layer_height = 0;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject &object = *print.get_object(i);
        add_heights(object, heights);
        largest_layer_height = std::max(largest_layer_height, object.config().layer_height.value);
    }
    this->build_layers(std::move(heights));
    if (m_layers.empty())
        return;
    for (size_t i = 0; i < print.num_objects(); ++i)
        this->collect_object_filaments(*print.get_object(i));
    const std::vector<unsigned int> order =
        first_filament == none ? first_layer_order(print) : std::vector<unsigned int>();
    if (!order.empty())
        this->chain_layers(order, &print.config());
    else
        this->chain_layers(first_filament, &print.config());
    this->compute_statistics();
    this->plan_skirt_layers(max_layer_height_of(print.config(), largest_layer_height));
}

LayerToolPlan::LayerToolPlan(const PrintObject &object, unsigned int first_filament)
{
    if (object.layer_count() == 0)
        return;
    std::vector<double> heights;
    add_heights(object, heights);
    this->build_layers(std::move(heights));
    this->collect_object_filaments(object);
    const Print *print = object.print();
    const std::vector<unsigned int> order =
        first_filament == none ? first_layer_order(object) : std::vector<unsigned int>();
    if (!order.empty())
        this->chain_layers(order, print != nullptr ? &print->config() : nullptr);
    else
        this->chain_layers(first_filament, print != nullptr ? &print->config() : nullptr);
    this->compute_statistics();
    if (print != nullptr)
        this->plan_skirt_layers(max_layer_height_of(print->config(), object.config().layer_height.value));
}

} // namespace Lamvex

namespace Lamvex {

void LayerToolPlan::attach_custom_gcodes(const Print &print)
{
    const Model &model = print.model();
    const auto plate = model.plate_custom_gcodes.find(model.curr_plate_index);
    m_custom_gcodes = plate != model.plate_custom_gcodes.end() ? plate->second : CustomGCodeInfo();
    // Events are kept in the order they were added; the walk below needs them by height.
    std::stable_sort(m_custom_gcodes.gcodes.begin(), m_custom_gcodes.gcodes.end(),
                     [](const CustomGCodeItem &a, const CustomGCodeItem &b) { return a.print_z < b.print_z; });
    for (ToolPlanLayer &layer : m_layers)
        layer.custom_gcode_index = -1;
    const std::vector<CustomGCodeItem> &items = m_custom_gcodes.gcodes;
    if (items.empty() || m_layers.empty())
        return;
    const size_t count = std::max<size_t>(1, print.config().filament_diameter.values.size());
    const CustomGCodeMode mode = count == 1                    ? CustomGCodeMode::SingleExtruder
                                 : m_all_filaments.size() == 1 ? CustomGCodeMode::MultiAsSingle
                                                               : CustomGCodeMode::MultiExtruder;
    const CustomGCodeMode model_mode = m_custom_gcodes.mode;
    const bool ignore = (mode == CustomGCodeMode::MultiExtruder) != (model_mode == CustomGCodeMode::MultiExtruder);
    const bool tool_changes_as_colour_changes =
        mode == CustomGCodeMode::SingleExtruder && model_mode == CustomGCodeMode::MultiAsSingle;
    const int colour_change = int(CustomGCodeType::ColorChange);
    const int tool_change = int(CustomGCodeType::ToolChange);

    std::vector<bool> printing_above(count, false);
    size_t cursor = items.size(); // entries below the cursor are still to place
    std::optional<double> upper;
    for (size_t l = m_layers.size(); l-- > 0;) {
        ToolPlanLayer &layer = m_layers[l];
        for (unsigned int f : layer.filaments)
            if (f < count)
                printing_above[f] = true;
        while (cursor > 0 && (items[cursor - 1].type == tool_change ||
                              (upper && items[cursor - 1].print_z > 0.5 * (layer.print_z + *upper))))
            --cursor;
        if (cursor == 0)
            return;
        upper = layer.print_z;
        const double below = l > 0 ? m_layers[l - 1].print_z : 0.;
        const CustomGCodeItem &item = items[cursor - 1];
        if (item.print_z <= 0.5 * (layer.print_z + below))
            continue;
        const bool colour_ok =
            item.type == colour_change &&
            (mode == CustomGCodeMode::SingleExtruder ||
             (item.extruder >= 1 && size_t(item.extruder) <= count && printing_above[size_t(item.extruder - 1)]));
        const bool attach = (item.type != colour_change && item.type != tool_change) ||
                            (!ignore && (colour_ok || (item.type == tool_change && tool_changes_as_colour_changes)));
        if (attach)
            layer.custom_gcode_index = int(cursor - 1);
        --cursor;
    }
}

const CustomGCodeItem *LayerToolPlan::custom_gcode(const ToolPlanLayer &layer) const
{
    const int i = layer.custom_gcode_index;
    return i >= 0 && size_t(i) < m_custom_gcodes.gcodes.size() ? &m_custom_gcodes.gcodes[size_t(i)] : nullptr;
}

} // namespace Lamvex
