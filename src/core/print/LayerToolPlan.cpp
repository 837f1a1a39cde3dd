#include "core/print/LayerToolPlan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

namespace Lamvex {

namespace {

constexpr double solid_density_tolerance = 1e-4;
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

} // namespace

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

void LayerToolPlan::chain_layers(unsigned int first_filament)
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
        start = l.filaments.back();
    }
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
    this->chain_layers(first_filament);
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
    this->chain_layers(first_filament);
    this->compute_statistics();
    const Print *print = object.print();
    if (print != nullptr)
        this->plan_skirt_layers(max_layer_height_of(print->config(), object.config().layer_height.value));
}

} // namespace Lamvex
