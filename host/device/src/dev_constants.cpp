/*
 * Answers fixed questions about device elements and LAB layout from tables built at compile time,
 * with no mutable state. Element names come from one table sorted by enum and searched by
 * bisection. LAB geometry, wire lists and long wires are keyed by base family and cover three of
 * them; for another family the answer is a null pointer, an empty span or false.
 * dev_alm_of_lab_index and dev_is_wire build on those lookups and so need no family check of their
 * own.
 */
#include "host/device/h/dev_constants.h"

#include <algorithm>
#include <utility>

namespace
{

// Row i of this table and entry i of NAMED_ENUMS describe the same element; dev_element_name
// depends on that.
struct NAMED_ELEMENT
{
    DEV_ELEMENT_ENUM element;
    std::string_view name;
};

// Ascending by enum.
constexpr NAMED_ELEMENT NAMED_ELEMENTS[] = {
    {DEV_ELEMENT_IO_BLOCK, "IOPAD"},
    {DEV_ELEMENT_LAB, "LAB"},
    {DEV_ELEMENT_RAM_SITE, "RAM"},
    {DEV_ELEMENT_CLOCK_BLOCK, "CLKBLOCK"},
    {DEV_ELEMENT_LAB_CLKIN, "LAB_CLKIN"},
    {DEV_ELEMENT_LAB_CTRL_52, "LAB_CTRL"},
    {DEV_ELEMENT_H2, "H2"},
    {DEV_ELEMENT_H3, "H3"},
    {DEV_ELEMENT_H4, "H4"},
    {DEV_ELEMENT_H6, "H6"},
    {DEV_ELEMENT_H8, "H8"},
    {DEV_ELEMENT_H10, "H10"},
    {DEV_ELEMENT_H20, "H20"},
    {DEV_ELEMENT_H24, "H24"},
    {DEV_ELEMENT_LAB_LINE, "LAB_LINE"},
    {DEV_ELEMENT_LAB_OUT_RE, "LAB_OUT_RE"},
    {DEV_ELEMENT_LEIM, "LEIM"},
    {DEV_ELEMENT_LAB_RE, "LAB_RE"},
    {DEV_ELEMENT_MAC_RE, "MAC_RE"},
    {DEV_ELEMENT_MEDIUM_EAB_RE, "MEDIUM_EAB_RE"},
    {DEV_ELEMENT_V2, "V2"},
    {DEV_ELEMENT_V3, "V3"},
    {DEV_ELEMENT_V4, "V4"},
    {DEV_ELEMENT_V8, "V8"},
    {DEV_ELEMENT_V12, "V12"},
    {DEV_ELEMENT_V14, "V14"},
    {DEV_ELEMENT_V16, "V16"},
    {DEV_ELEMENT_ROW_CLOCK, "ROW_CLK"},
    {DEV_ELEMENT_CLOCK_311, "ROW_CLK_B"},
    {DEV_ELEMENT_SPINE, "SPINE"},
    {DEV_ELEMENT_CLOCK_316, "SPINE_B"},
    {DEV_ELEMENT_SPINE_52, "SPINE_C"},
    {DEV_ELEMENT_SPINE_TAP, "SPINE_TAP"},
    {DEV_ELEMENT_MLAB_PHYS_IMPL, "MLAB"},
    {DEV_ELEMENT_FF_SITE, "FF"},
    {DEV_ELEMENT_LABCELL, "LABCELL"},
    {DEV_ELEMENT_MLABCELL, "MLABCELL"},
    {DEV_ELEMENT_LAB_LOCAL_911, "LAB_LOCAL_A"},
    {DEV_ELEMENT_DSP_SITE, "DSP"},
    {DEV_ELEMENT_CLOCK_BUFFER, "CLK_BUF"},
    {DEV_ELEMENT_V1, "V1"},
    {DEV_ELEMENT_H0, "H0"},
    {DEV_ELEMENT_H1, "H1"},
    {DEV_ELEMENT_H16, "H16"},
    {DEV_ELEMENT_LEIM_WB, "LEIM_WB"},
    {DEV_ELEMENT_LAB_LOCAL_3287, "LAB_LOCAL_B"},
    {DEV_ELEMENT_SCLKMUX_RE, "SCLKMUX_RE"},
    {DEV_ELEMENT_CLKLIM_GATE, "CLKLIM_GATE"},
    {DEV_ELEMENT_DELAY_CHAIN_BYPASS, "DELAY_CHAIN_BYPASS"},
    {DEV_ELEMENT_VIO_TO_CORE, "VIO_TO_CORE"},
    {DEV_ELEMENT_H1_BUF, "H1_BUF"},
    {DEV_ELEMENT_H2_BUF, "H2_BUF"},
    {DEV_ELEMENT_H4_BUF, "H4_BUF"},
    {DEV_ELEMENT_H6_BUF, "H6_BUF"},
    {DEV_ELEMENT_H12_BUF, "H12_BUF"},
    {DEV_ELEMENT_IO_DATAIN, "IO_DATAIN"},
    {DEV_ELEMENT_AIC_SITE, "AIC_LM"},
};

// Copies the enum column into an array of its own, so that the sort check and the binary search
// can work on plain enum values. Being constexpr, it cannot drift from the rows it is taken from.
constexpr auto make_named_enums()
{
    std::array<DEV_ELEMENT_ENUM, std::size(NAMED_ELEMENTS)> enums{};
    for (size_t i = 0; i < enums.size(); ++i)
        enums[i] = NAMED_ELEMENTS[i].element;
    return enums;
}
constexpr auto NAMED_ENUMS = make_named_enums();
// std::lower_bound needs ascending input. A row added out of order stops the build here instead of
// making some names impossible to find.
static_assert(std::is_sorted(NAMED_ENUMS.begin(), NAMED_ENUMS.end()));

// The wire lists are not in enum order (V8 comes before V1), so they must be searched linearly, as
// dev_is_wire does.
constexpr DEV_ELEMENT_ENUM WIRES_29[] = {DEV_ELEMENT_H2, DEV_ELEMENT_H4, DEV_ELEMENT_H6, DEV_ELEMENT_V4, DEV_ELEMENT_V8,
                                         DEV_ELEMENT_V1, DEV_ELEMENT_H0, DEV_ELEMENT_H1, DEV_ELEMENT_H16};
constexpr DEV_ELEMENT_ENUM WIRES_44[] = {DEV_ELEMENT_H2, DEV_ELEMENT_H3, DEV_ELEMENT_V2, DEV_ELEMENT_V3, DEV_ELEMENT_V8,
                                         DEV_ELEMENT_V1, DEV_ELEMENT_H0, DEV_ELEMENT_H1, DEV_ELEMENT_H16};
constexpr DEV_ELEMENT_ENUM WIRES_52[] = {DEV_ELEMENT_H2, DEV_ELEMENT_H4, DEV_ELEMENT_H10, DEV_ELEMENT_H24,
                                         DEV_ELEMENT_V2, DEV_ELEMENT_V3, DEV_ELEMENT_V4,  DEV_ELEMENT_V16};

// A = 10, 12, 10; IN = 89, 110, 94; last = 148, 169, 133.
constexpr DEV_LAB_GEOMETRY GEOMETRY_29{10, 80, 89, 148, 20};
constexpr DEV_LAB_GEOMETRY GEOMETRY_44{12, 96, 110, 169, 12};
constexpr DEV_LAB_GEOMETRY GEOMETRY_52{10, 80, 94, 133, 0};

// Ties the hand-written figures together: eight inputs per ALM, and further outputs that end
// exactly at the last index. For GEOMETRY_29, 8 * 10 = 80 and 129 + 20 - 1 = 148. With no further
// outputs, as in GEOMETRY_52, the last index is one below the first further output: 134 + 0 - 1 =
// 133.
constexpr bool geometry_is_consistent(const DEV_LAB_GEOMETRY& g)
{
    return g.num_alm_inputs == 8 * g.alms_per_lab &&
           g.first_further_output() + g.further_outputs - 1 == g.last_lab_re_index;
}
static_assert(geometry_is_consistent(GEOMETRY_29) && geometry_is_consistent(GEOMETRY_44) &&
              geometry_is_consistent(GEOMETRY_52));

} // namespace

// Returns an empty view for an element without a row. The names are string literals, so the view
// stays valid for the whole run.
std::string_view dev_element_name(DEV_ELEMENT_ENUM element)
{
    // lower_bound gives the first entry not less than the element, which may be a larger one or
    // the end; both cases must be ruled out before the position is used.
    auto it = std::lower_bound(NAMED_ENUMS.begin(), NAMED_ENUMS.end(), element);
    if (it == NAMED_ENUMS.end() || *it != element)
        return {};
    return NAMED_ELEMENTS[static_cast<size_t>(it - NAMED_ENUMS.begin())].name;
}

std::span<const DEV_ELEMENT_ENUM> dev_named_elements()
{
    return NAMED_ENUMS;
}

// The kind depends on the element alone, not on a family: V12 is a vertical wire here although no
// family's wire list has it. Anything else, the _BUF elements included, gives 0.
int dev_element_kind(DEV_ELEMENT_ENUM element)
{
    switch (element)
    {
    case DEV_ELEMENT_H2:
    case DEV_ELEMENT_H3:
    case DEV_ELEMENT_H4:
    case DEV_ELEMENT_H6:
    case DEV_ELEMENT_H8:
    case DEV_ELEMENT_H10:
    case DEV_ELEMENT_H20:
    case DEV_ELEMENT_H24:
    case DEV_ELEMENT_H0:
    case DEV_ELEMENT_H1:
    case DEV_ELEMENT_H16: return DEV_ELEMENT_KIND_H_WIRE;
    case DEV_ELEMENT_V1:
    case DEV_ELEMENT_V2:
    case DEV_ELEMENT_V3:
    case DEV_ELEMENT_V4:
    case DEV_ELEMENT_V8:
    case DEV_ELEMENT_V12:
    case DEV_ELEMENT_V14:
    case DEV_ELEMENT_V16: return DEV_ELEMENT_KIND_V_WIRE;
    default: return 0;
    }
}

const DEV_LAB_GEOMETRY* dev_lab_geometry(DEV_FAMILY_ENUM base_family)
{
    switch (base_family)
    {
    case DEV_FAMILY_JW: return &GEOMETRY_29;
    case DEV_FAMILY_SOLWENN: return &GEOMETRY_44;
    case DEV_FAMILY_JEXOR: return &GEOMETRY_52;
    default: return nullptr;
    }
}

// Finds the ALM by testing index ranges in ascending order: eight inputs per ALM, a gap that
// belongs to no ALM, four indexes per ALM, then the further outputs. Gives -1 for the gap, an
// index outside the LAB or an unknown family.
int dev_alm_of_lab_index(DEV_FAMILY_ENUM base_family, int i)
{
    const DEV_LAB_GEOMETRY* g = dev_lab_geometry(base_family);
    if (!g || i < 0)
        return -1;
    if (i < g->num_alm_inputs)
        return i / 8;
    // In the gap j is negative (indexes 80 to 88 for JW), and r below is then negative too, which
    // ends in -1. Index 95 gives j = 6 and ALM 1.
    int j = i - g->num_alm_input_res;
    if (j >= 0 && j < 4 * g->alms_per_lab)
        return j / 4;
    int r = j - 4 * g->alms_per_lab;
    if (r < 0 || r >= g->further_outputs)
        return -1;
    // The 20 further outputs of this family form four groups of five: the first two groups both
    // cover ALMs 0 to 4, the last two ALMs 5 to 9. So r = 7 gives 2, and r = 12 gives 2 + 5 = 7.
    if (base_family == DEV_FAMILY_JW)
        return r % 5 + (r >= 10 ? 5 : 0);
    // SOLWENN has 12 further outputs for 12 ALMs, so r is the ALM. JEXOR has none and has already
    // returned -1.
    return r;
}

std::span<const DEV_ELEMENT_ENUM> dev_wire_elements(DEV_FAMILY_ENUM base_family)
{
    switch (base_family)
    {
    case DEV_FAMILY_JW: return WIRES_29;
    case DEV_FAMILY_SOLWENN: return WIRES_44;
    case DEV_FAMILY_JEXOR: return WIRES_52;
    default: return {};
    }
}

bool dev_is_wire(DEV_FAMILY_ENUM base_family, DEV_ELEMENT_ENUM element)
{
    auto wires = dev_wire_elements(base_family);
    return std::find(wires.begin(), wires.end(), element) != wires.end();
}

bool dev_is_long_wire(DEV_FAMILY_ENUM base_family, DEV_ELEMENT_ENUM element)
{
    switch (base_family)
    {
    case DEV_FAMILY_JW:
    case DEV_FAMILY_SOLWENN: return element == DEV_ELEMENT_V8 || element == DEV_ELEMENT_H16;
    case DEV_FAMILY_JEXOR: return element == DEV_ELEMENT_H24 || element == DEV_ELEMENT_V16;
    default: return false;
    }
}

// The two halves share no LEIM. Any half other than 0 gets the second set.
std::array<int, 4> dev_wirelut_leims(int half)
{
    if (half == 0)
        return {DEV_LEIM_B, DEV_LEIM_C0, DEV_LEIM_D0, DEV_LEIM_E};
    return {DEV_LEIM_A, DEV_LEIM_C1, DEV_LEIM_D1, DEV_LEIM_F};
}

// Locations 0 to 5 split into a top three and a bottom three, and the first of each three (0 and
// 3) has no direct LEIM. JEXOR also refuses the last of each, leaving only 1 and 4. Unlisted
// families get the same answer as JW.
int dev_register_direct_leim(DEV_FAMILY_ENUM base_family, int sub_location)
{
    if (sub_location < 0 || sub_location >= 6 || sub_location % 3 == 0)
        return -1;
    const bool top = sub_location < 3;
    switch (base_family)
    {
    case DEV_FAMILY_SOLWENN: return top ? DEV_LEIM_C0 : DEV_LEIM_D0;
    case DEV_FAMILY_JEXOR:
        if (sub_location % 3 != 1)
            return -1;
        return top ? DEV_LEIM_A : DEV_LEIM_B;
    default: return top ? DEV_LEIM_A : DEV_LEIM_B;
    }
}
