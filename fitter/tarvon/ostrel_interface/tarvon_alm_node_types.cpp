/*
 * Turns the node types inside an ALM into names and fixed facts: the kind, the owning fragment,
 * the LEIM position and the wire-LUT before a flip-flop input. Results depend on the argument
 * alone, through range tests and small tables that follow the enumerator order, so moving an
 * enumerator means updating them together. The name lists are split on first use and shared by
 * later calls. A type that does not fit gives UNDEFINED in some lookups, but an internal error in
 * get_subloc and get_leim_position.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"

#include <array>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_safe_format.h"

namespace TARVON {

namespace {

// Splits the enumerator list once, on first use.
std::vector<std::string_view> split_names(std::string_view list)
{
    // The names are views into the list, not copies, so the list must have static storage, as the
    // two literals below do.
    std::vector<std::string_view> names;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        names.push_back(name);
        // npos + 1 wraps to 0, so without this exit the last name would be pushed forever.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return names;
}

// The place in the list is the enumerator's value: LEIM_C1, value 3, must be the fourth name.
// UNDEFINED must stay last, because to_string falls back to the last entry.
constexpr std::string_view TYPE_NAMES =
    "LEIM_A, LEIM_B, LEIM_C0, LEIM_C1, LEIM_D0, LEIM_D1, LEIM_E, LEIM_F, "
    "TOP_FRAC_A, TOP_FRAC_B, TOP_FRAC_C, TOP_FRAC_D, TOP_FRAC_E, "
    "BOT_FRAC_A, BOT_FRAC_B, BOT_FRAC_C, BOT_FRAC_D, BOT_FRAC_E, "
    "TOP_ARITH_A, TOP_ARITH_B, TOP_ARITH_C, TOP_ARITH_D, "
    "BOT_ARITH_A, BOT_ARITH_B, BOT_ARITH_C, BOT_ARITH_D, "
    "LUT6_A, LUT6_B, LUT6_C, LUT6_D, LUT6_E, LUT6_F, "
    "LUT6_A_2ND_SINK, LUT6_B_2ND_SINK, LUT6_C_2ND_SINK, LUT6_D_2ND_SINK, LUT6_E_2ND_SINK, LUT6_F_2ND_SINK, "
    "LUT8_A, LUT8_B, LUT8_C, LUT8_D, LUT8_E, LUT8_F, LUT8_G, LUT8_H, "
    "TOP_WIRELUT, BOT_WIRELUT, FF1_D, FF2_D, FF4_D, FF5_D, "
    "LABOUT0, LABOUT1, LABOUT2, LABOUT3, LUT5LABOUT, LUT6LABOUT, "
    "FF1_OUT, FF2_OUT, FF4_OUT, FF5_OUT, "
    "TOP_FRAC_OUT, BOT_FRAC_OUT, TOP_ARITH_OUT, BOT_ARITH_OUT, LUT6_OUT, LUT8_OUT, "
    "C_SWITCH, D_SWITCH, UNDEFINED";

constexpr std::string_view KIND_NAMES =
    "ALM_INPUT, ALM_INPUT_SIDE, ALM_OUTPUT, ALM_OUTPUT_SIDE, OUTSIDE_ALM, UNDEFINED";

// Indexed by position and holding the type: entry 1 is LEIM_D0, whose type is 4.
constexpr std::array<int, 8> LEIM_AT_POSITION = {VNT::LEIM_E, VNT::LEIM_D0, VNT::LEIM_C0, VNT::LEIM_A,
                                                 VNT::LEIM_B, VNT::LEIM_C1, VNT::LEIM_D1, VNT::LEIM_F};

}  // namespace

std::string_view to_string(VNT type)
{
    static const std::vector<std::string_view> names = split_names(TYPE_NAMES);
    // A negative type becomes a huge index here and so gets the last name too.
    const auto index = static_cast<std::size_t>(type);
    return index < names.size() ? names[index] : names.back();
}

std::string_view to_string(ALM_NODE_KIND kind)
{
    static const std::vector<std::string_view> names = split_names(KIND_NAMES);
    // Unlike the type lookup, at() throws for a kind beyond the list.
    return names.at(static_cast<std::size_t>(kind));
}

ALM_NODE_KIND kind_of_type(int type)
{
    if (is_leim_type(type)) return ALM_NODE_KIND::ALM_INPUT;
    // The range runs from the LUT inputs over the wire-LUTs to the flip-flop data inputs. The two
    // switches are numbered after the outputs and need tests of their own.
    if ((type >= VNT::TOP_FRAC_A && type <= VNT::FF5_D) || type == VNT::C_SWITCH || type == VNT::D_SWITCH)
        return ALM_NODE_KIND::ALM_INPUT_SIDE;
    if (is_lab_output_type(type)) return ALM_NODE_KIND::ALM_OUTPUT;
    if (type >= VNT::FF1_OUT && type <= VNT::LUT8_OUT) return ALM_NODE_KIND::ALM_OUTPUT_SIDE;
    return ALM_NODE_KIND::UNDEFINED;
}

int get_subloc(int type)
{
    if ((type >= VNT::TOP_FRAC_A && type <= VNT::TOP_FRAC_E) ||
        (type >= VNT::TOP_ARITH_A && type <= VNT::TOP_ARITH_D) || (type >= VNT::LUT6_A && type <= VNT::LUT8_H) ||
        type == VNT::TOP_WIRELUT || type == VNT::C_SWITCH || type == VNT::D_SWITCH)
        return 0;
    if ((type >= VNT::BOT_FRAC_A && type <= VNT::BOT_FRAC_E) ||
        (type >= VNT::BOT_ARITH_A && type <= VNT::BOT_ARITH_D) || type == VNT::BOT_WIRELUT)
        return 3;
    switch (type) {
    case VNT::FF1_D:
    case VNT::FF1_OUT: return 1;
    case VNT::FF2_D:
    case VNT::FF2_OUT: return 2;
    case VNT::FF4_D:
    case VNT::FF4_OUT: return 4;
    case VNT::FF5_D:
    case VNT::FF5_OUT: return 5;
    case VNT::TOP_FRAC_OUT:
    case VNT::TOP_ARITH_OUT:
    case VNT::LUT6_OUT:
    case VNT::LUT8_OUT: return 0;
    case VNT::BOT_FRAC_OUT:
    case VNT::BOT_ARITH_OUT: return 3;
    default: break;
    }
    const std::string message =
        safe_sprintf("Cannot Cannot find subloc for node %s", std::string(to_string(static_cast<VNT>(type))));
    TARVON_INTERNAL_ERROR(message.c_str());
}

int get_leim_position(int leim_type)
{
    if (!is_leim_type(leim_type)) TARVON_INTERNAL_ERROR("l_is_leim(leim_type)");
    // Searches the table backwards, from type to position: LEIM_A is found at position 3.
    for (int position = 0; position < 8; ++position)
        if (LEIM_AT_POSITION[static_cast<std::size_t>(position)] == leim_type) return position;
    TARVON_INTERNAL_ERROR("l_is_leim(leim_type)");
}

int get_leim_type_of_position(int position)
{
    if (!(position >= 0)) TARVON_INTERNAL_ERROR("index>=0");
    if (!(position <= 7)) TARVON_INTERNAL_ERROR("index<=7");
    return LEIM_AT_POSITION[static_cast<std::size_t>(position)];
}

int get_wirelut_of_ff_input(int type)
{
    if (type == VNT::FF1_D || type == VNT::FF2_D) return VNT::TOP_WIRELUT;
    if (type == VNT::FF4_D || type == VNT::FF5_D) return VNT::BOT_WIRELUT;
    return VNT::UNDEFINED;
}

}  // namespace TARVON
