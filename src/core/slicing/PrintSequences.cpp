#include "core/slicing/PrintSequences.hpp"

#include <string>

#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// Values of a record besides its filament order: the first and the last layer.
constexpr size_t range_values = 2;

} // namespace

std::vector<RangePrintSequence> print_sequences_from_flat(int count, const std::vector<int> &flat)
{
    std::vector<RangePrintSequence> out;
    if (count == 0 || flat.empty())
        return out;
    if (count < 0)
        throw ConfigurationError("Reading the layer print sequences failed: negative number of ranges (" +
                                 std::to_string(count) + ")");
    const size_t chunk = flat.size() / size_t(count);
    if (chunk < range_values)
        return out;
    out.reserve(size_t(count));
    for (size_t i = 0; i < size_t(count); ++i) {
        const auto begin = flat.begin() + std::ptrdiff_t(i * chunk);
        RangePrintSequence record;
        record.layer_range = {begin[0], begin[1]};
        record.filament_order.assign(begin + std::ptrdiff_t(range_values), begin + std::ptrdiff_t(chunk));
        out.push_back(std::move(record));
    }
    return out;
}

void print_sequences_to_flat(const std::vector<RangePrintSequence> &records, int &count, std::vector<int> &flat)
{
    count = 0;
    flat.clear();
    if (records.empty())
        return;
    count = int(records.size());
    for (const RangePrintSequence &r : records) {
        flat.push_back(r.layer_range.first);
        flat.push_back(r.layer_range.second);
        flat.insert(flat.end(), r.filament_order.begin(), r.filament_order.end());
    }
}

} // namespace Lamvex
