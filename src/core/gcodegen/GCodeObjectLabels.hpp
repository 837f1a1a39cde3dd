#ifndef LAMVEX_CORE_GCODEGEN_GCODEOBJECTLABELS_HPP
#define LAMVEX_CORE_GCODEGEN_GCODEOBJECTLABELS_HPP

// Object labels that let the firmware skip one object of a running print:
// instance names, the declaration block at the head of the file and the
// label-id bit set of vendor printers.

#include "core/geometry/Eigen.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Lamvex {

// One instance to declare, in print order; the export driver fills it from the print.
struct LabelledInstance
{
    std::string object_name;
    size_t object_index = 0;            // the object's place in the print
    size_t instance_index = 0;          // the instance's place in its object
    Vector2d center = Vector2d::Zero(); // mm, G-code coordinates
    Polygon hull;                       // scaled, G-code coordinates (the plate origin taken off)
};

// Runs of blanks and punctuation become "_"; one leading and one trailing "_" are dropped.
std::string sanitize_label(const std::string &text);
std::string instance_label_name(const std::string &object_name, size_t object_index, size_t instance_index);
// "[[x,y],...,[x0,y0]]": the points, then the first again (mm).
std::string polygon_to_label_text(const std::vector<Vector2d> &points);
// The declaration block for marlin, marlin2, reprapfirmware and klipper; empty for other flavours and vendor
// printers. In the pressure-advance calibration modes (1, 2) one test object covers the bed shrunk by 25 mm.
std::string label_definitions(GCodeFlavor flavor, bool vendor_printer, int calibration_mode,
                              const std::vector<Vector2d> &bed_shape, const std::vector<LabelledInstance> &instances);
// The base64 text of the 64-bit mask of the instances' places in the sorted label-id list. Throws LogicError
// for an empty list or an unknown id.
std::string label_id_bits(const std::vector<uint64_t> &sorted_label_ids, const std::vector<uint64_t> &ids);

} // namespace Lamvex

#endif
