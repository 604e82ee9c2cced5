#pragma once

// Vocabulary of the graph of pins inside an ALM: the 71 node types, the packed 32-bit virtual node id
// that names one node of one ALM, and the fixed per-type facts (kind, fragment, LEIM position).

#include <cstdint>
#include <string_view>

#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"

namespace TARVON {

struct VIRTUAL_NODE_TYPE {
    enum VALUE : int {
        LEIM_A,
        LEIM_B,
        LEIM_C0,
        LEIM_C1,
        LEIM_D0,
        LEIM_D1,
        LEIM_E,
        LEIM_F,
        TOP_FRAC_A,
        TOP_FRAC_B,
        TOP_FRAC_C,
        TOP_FRAC_D,
        TOP_FRAC_E,
        BOT_FRAC_A,
        BOT_FRAC_B,
        BOT_FRAC_C,
        BOT_FRAC_D,
        BOT_FRAC_E,
        TOP_ARITH_A,
        TOP_ARITH_B,
        TOP_ARITH_C,
        TOP_ARITH_D,
        BOT_ARITH_A,
        BOT_ARITH_B,
        BOT_ARITH_C,
        BOT_ARITH_D,
        LUT6_A,
        LUT6_B,
        LUT6_C,
        LUT6_D,
        LUT6_E,
        LUT6_F,
        LUT6_A_2ND_SINK,
        LUT6_B_2ND_SINK,
        LUT6_C_2ND_SINK,
        LUT6_D_2ND_SINK,
        LUT6_E_2ND_SINK,
        LUT6_F_2ND_SINK,
        LUT8_A,
        LUT8_B,
        LUT8_C,
        LUT8_D,
        LUT8_E,
        LUT8_F,
        LUT8_G,
        LUT8_H,
        TOP_WIRELUT,
        BOT_WIRELUT,
        FF1_D,
        FF2_D,
        FF4_D,
        FF5_D,
        LABOUT0,
        LABOUT1,
        LABOUT2,
        LABOUT3,
        LUT5LABOUT,
        LUT6LABOUT,
        FF1_OUT,
        FF2_OUT,
        FF4_OUT,
        FF5_OUT,
        TOP_FRAC_OUT,
        BOT_FRAC_OUT,
        TOP_ARITH_OUT,
        BOT_ARITH_OUT,
        LUT6_OUT,
        LUT8_OUT,
        C_SWITCH,
        D_SWITCH,
        UNDEFINED,
    };
    static constexpr int size() { return UNDEFINED + 1; }
};
using VNT = VIRTUAL_NODE_TYPE::VALUE;
static_assert(VIRTUAL_NODE_TYPE::size() == 71);

// Name of a type ("LEIM_A"); "UNDEFINED" for values above 70.
std::string_view to_string(VNT type);
// Name of a kind ("ALM_INPUT").
std::string_view to_string(ALM_NODE_KIND kind);

// Packed virtual node id: type in bits 0-6, ALM index 7-10, LAB y 11-20, LAB x 21-30, bit 31 set.
namespace ALM_ID {
inline constexpr std::uint32_t MAX_ALM_ID = 15;
inline constexpr std::uint32_t MAX_YLOW_VAL = 1023;
inline constexpr std::uint32_t MAX_XLOW_VAL = 1023;
inline constexpr std::uint32_t TYPE_BITS = 0x7F;
inline constexpr std::uint32_t VIRTUAL_BIT = 0x80000000U;

constexpr bool is_virtual(ALM_VIRTUAL_ID id) { return (id.value & VIRTUAL_BIT) != 0; }
constexpr int get_xlow(ALM_VIRTUAL_ID id) { return static_cast<int>((id.value >> 21) & MAX_XLOW_VAL); }
constexpr int get_ylow(ALM_VIRTUAL_ID id) { return static_cast<int>((id.value >> 11) & MAX_YLOW_VAL); }
constexpr int get_alm_id(ALM_VIRTUAL_ID id) { return static_cast<int>((id.value >> 7) & MAX_ALM_ID); }
constexpr int get_type_bits(ALM_VIRTUAL_ID id) { return static_cast<int>(id.value & TYPE_BITS); }
// The ALM's key: its node with the type bits cleared.
constexpr ALM_VIRTUAL_ID get_alm_key(ALM_VIRTUAL_ID id) { return ALM_VIRTUAL_ID{id.value & ~TYPE_BITS}; }
constexpr bool are_in_same_alm(ALM_VIRTUAL_ID a, ALM_VIRTUAL_ID b) { return get_alm_key(a) == get_alm_key(b); }
constexpr ALM_VIRTUAL_ID with_type(ALM_VIRTUAL_ID id, int type)
{
    return ALM_VIRTUAL_ID{get_alm_key(id).value | (static_cast<std::uint32_t>(type) & TYPE_BITS)};
}
}  // namespace ALM_ID

// Kind of a type: where it lies relative to its ALM.
ALM_NODE_KIND kind_of_type(int type);
// Types of one group.
constexpr bool is_leim_type(int type) { return type >= VNT::LEIM_A && type <= VNT::LEIM_F; }
constexpr bool is_lut_input_type(int type) { return type >= VNT::TOP_FRAC_A && type <= VNT::LUT8_H; }
constexpr bool is_ff_input_type(int type) { return type >= VNT::FF1_D && type <= VNT::FF5_D; }
constexpr bool is_lab_output_type(int type) { return type >= VNT::LABOUT0 && type <= VNT::LUT6LABOUT; }
constexpr bool is_wirelut_type(int type) { return type == VNT::TOP_WIRELUT || type == VNT::BOT_WIRELUT; }

// Fragment (0 top LUT, 1 FF1, 2 FF2, 3 bottom LUT, 4 FF4, 5 FF5) a cell-side type belongs to; an
// internal error for LEIMs, LAB outputs and UNDEFINED.
int get_subloc(int type);
// LEIM order inside an ALM's eight LAB indexes: E, D0, C0, A, B, C1, D1, F.
int get_leim_position(int leim_type);
int get_leim_type_of_position(int position);
// The wire-LUT in front of a flip-flop data input; UNDEFINED for any other type.
int get_wirelut_of_ff_input(int type);

}  // namespace TARVON
