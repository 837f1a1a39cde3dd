#ifndef LAMVEX_CORE_SLICING_PRINTSEQUENCES_HPP
#define LAMVEX_CORE_SLICING_PRINTSEQUENCES_HPP

// Per-range filament print orders of a plate, and their flat form in the
// options "other_layers_print_sequence" (the records one after another: first
// layer, last layer, filament ids) and "other_layers_print_sequence_nums"
// (the number of records).

#include <utility>
#include <vector>

namespace Lamvex {

struct RangePrintSequence
{
    std::pair<int, int> layer_range{0, 0}; // 1-based first and last layer, both included
    std::vector<int> filament_order;       // 1-based filament ids in printing order

    friend bool operator==(const RangePrintSequence &a, const RangePrintSequence &b)
    {
        return a.layer_range == b.layer_range && a.filament_order == b.filament_order;
    }
};

// The records of the flat form. The form carries no record lengths: the
// values are cut into `count` equal chunks and any values left over are
// ignored. A list too short for two values per record gives no records.
// Throws ConfigurationError for a negative count with a non-empty list.
std::vector<RangePrintSequence> print_sequences_from_flat(int count, const std::vector<int> &flat);

// The flat form of the records, in list order; an empty list gives count 0
// and an empty flat list.
void print_sequences_to_flat(const std::vector<RangePrintSequence> &records, int &count, std::vector<int> &flat);

} // namespace Lamvex

#endif
