#ifndef LAMVEX_CORE_GCODE_GCODETAGS_HPP
#define LAMVEX_CORE_GCODE_GCODETAGS_HPP

// Reserved comment tags shared by the writers and the reader of G-code, the
// producer texts of this program's family, the statistics labels and the
// extrusion roles as the tags name them. The tag wording (newer or older) is
// chosen per export or per read, never process-wide.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Lamvex {

enum class TagId : uint8_t {
    extrusion_kind = 0,
    wipe_begin,
    wipe_finish,
    layer_height_value,
    line_width_value,
    layer_change,
    colour_change,
    pause,
    custom_block,
    progress_first_line,
    progress_last_line,
    estimated_time,
    layer_count,
    manual_tool_change,
    exhaust_fan,
    wipe_tower_begin,
    wipe_tower_finish,
    pressure_advance_change,
    count
};

constexpr size_t reserved_tag_count = size_t(TagId::count);

// Which of the two spellings of the reserved tags a writer or reader uses.
enum class TagStyle : uint8_t { newer, older };

const std::string &reserved_tag(TagId id, TagStyle style);
const std::array<std::string, reserved_tag_count> &reserved_tags(TagStyle style);

// Tags with one spelling only.
extern const char *const flush_start_tag;
extern const char *const flush_end_tag;
extern const char *const external_purge_tag;

enum class ProducerKind : int32_t { unknown = 0, own_family = 1 };
struct ProducerText
{
    ProducerKind kind;
    const char *text;
};
const std::array<ProducerText, 6> &producer_texts();

// True when a comment line of `gcode` begins with a reserved tag; the
// matching comment texts go to `found` (at most max(max_count, 1)).
bool find_reserved_tags(std::string_view gcode, TagStyle style, size_t max_count, std::vector<std::string> &found);
// Tool of the last "T<n>" line (0..254), -1 when none.
int last_tool_in_text(std::string_view gcode);
// Z of the last G0-G3 line that sets Z.
bool last_z_in_text(std::string_view gcode, double &z);

// "%dd %dh %dm %ds" and its shorter forms; below 1 s "%fs".
std::string format_time_dhms(float seconds);

} // namespace Lamvex

#endif
