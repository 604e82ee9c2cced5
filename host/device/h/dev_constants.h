#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Family codes, device element enums, directions and the LAB geometry of the synthetic device. Every
// number here is one the fitter compares against; keep them exactly. This is the one place they live.

using DEV_FAMILY_ENUM = int;
using DEV_DEVICE_ENUM = int;
using DEV_PART_ENUM = int;
using DEV_SPEED_ENUM = int;
using DEV_ELEMENT_ENUM = int;
using DEV_TIMING_MODEL_ENUM = int;
using DEV_GRADE_REVISION_ENUM = int;

// No timing model loaded.
constexpr DEV_TIMING_MODEL_ENUM DEV_TIMING_MODEL_INVALID = -1;

// -------- family codes --------
constexpr DEV_FAMILY_ENUM DEV_FAMILY_INVALID = 0;
constexpr DEV_FAMILY_ENUM DEV_FAMILY_JUVERA = 15;
constexpr DEV_FAMILY_ENUM DEV_FAMILY_JW_LITE = 28;
constexpr DEV_FAMILY_ENUM DEV_FAMILY_JW = 29;
constexpr DEV_FAMILY_ENUM DEV_FAMILY_SOLWENN = 44;
constexpr DEV_FAMILY_ENUM DEV_FAMILY_JEXOR = 52;
constexpr DEV_FAMILY_ENUM DEV_FAMILY_MIRELL = 54;
constexpr DEV_FAMILY_ENUM DEV_FAMILY_SOLWENN_LITE = 67;

// Base family of a family code (28 -> 29, 67 -> 44); DEV_FAMILY_INVALID for a family the generator
// cannot build.
constexpr DEV_FAMILY_ENUM dev_base_family_of(DEV_FAMILY_ENUM family)
{
    switch (family)
    {
    case DEV_FAMILY_JW_LITE:
    case DEV_FAMILY_JW: return DEV_FAMILY_JW;
    case DEV_FAMILY_SOLWENN:
    case DEV_FAMILY_SOLWENN_LITE: return DEV_FAMILY_SOLWENN;
    case DEV_FAMILY_JEXOR: return DEV_FAMILY_JEXOR;
    default: return DEV_FAMILY_INVALID;
    }
}

// -------- device traits (DEV_PART_MANAGER::test_device_trait_of) and family traits --------
constexpr int DEV_TRAIT_UDM_PRESENT = 44;
constexpr int DEV_TRAIT_FOUR_STEP_SKEW = 58;
constexpr int DEV_FAMILY_TRAIT_FF_AS_DFFEAS = 124;

// -------- directions of a route node --------
enum DEV_DIRECTION : uint8_t
{
    DEV_DIRECTION_INVALID = 0,
    DEV_DIRECTION_LEFT = 1,
    DEV_DIRECTION_RIGHT = 2,
    DEV_DIRECTION_UP = 3,
    DEV_DIRECTION_DOWN = 4,
};

// -------- device element enums --------
// Wires.
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H2 = 271;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H3 = 272;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H4 = 273;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H6 = 274;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H8 = 275;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H10 = 276;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H20 = 277;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H24 = 278;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_V2 = 292;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_V3 = 293;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_V4 = 294;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_V8 = 297;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_V12 = 298;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_V14 = 299;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_V16 = 300;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_V1 = 3237;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H0 = 3238;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H1 = 3239;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H16 = 3240; // long horizontal wire of bases 29 and 44

// LAB-local routing and block ports.
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LAB_CLKIN = 266;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LAB_CTRL_52 = 267;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LAB_LINE = 279;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LAB_OUT_RE = 280; // base 52: drives the long wires of its tile
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LEIM = 281;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LAB_RE = 282;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_MAC_RE = 283;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_MEDIUM_EAB_RE = 284;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LAB_LOCAL_911 = 911;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LAB_LOCAL_3287 = 3287;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LEIM_WB = 3241; // LEIM feeding H0

// Clock network.
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_ROW_CLOCK = 310;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_CLOCK_311 = 311;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_SPINE = 315;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_CLOCK_316 = 316;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_SPINE_52 = 317;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_SPINE_TAP = 318;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_CLOCK_BUFFER = 1929;

// Named element types without a fixed number elsewhere (resolved by name through dsym).
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_SCLKMUX_RE = 4000;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_CLKLIM_GATE = 4001;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_DELAY_CHAIN_BYPASS = 4002;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_VIO_TO_CORE = 4003;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H1_BUF = 4004;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H2_BUF = 4005;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H4_BUF = 4006;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H6_BUF = 4007;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_H12_BUF = 4008;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_IO_DATAIN = 4009; // input port of an I/O pad

// Place-block elements.
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_IO_BLOCK = 25;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LAB = 226;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_RAM_SITE = 262;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_CLOCK_BLOCK = 264;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_FF_SITE = 643; // registers and LAB kelo sites
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_LABCELL = 644;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_MLABCELL = 645;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_DSP_SITE = 1336;
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_AIC_SITE = 4010;      // AIC logic module of an ALM (devices with "aic on")
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_MLAB_PHYS_IMPL = 395; // physical implementation of an MLAB

// Physical implementations given to created atoms.
enum DEV_PHYS_IMPL_ENUM : int
{
    DEV_PHYS_IMPL_COPY = 1, // an ordinary copy of its template
    DEV_PHYS_IMPL_REGISTER = 394,
    DEV_PHYS_IMPL_KELO_REGISTER = 403,
};

// Every element enum is below this value; it is the "generic" element (an element of no kind).
constexpr DEV_ELEMENT_ENUM DEV_ELEMENT_GENERIC = 4100;

// Element description attributes.
constexpr int DEV_ELEMENT_INT_KIND = 20;         // 4 horizontal wire, 5 vertical wire, else 0
constexpr int DEV_ELEMENT_INT_FANOUT_LIMIT = 21; // valid only where the element has a limit
constexpr int DEV_ELEMENT_STRING_NAME = 5;
constexpr int DEV_ELEMENT_KIND_H_WIRE = 4;
constexpr int DEV_ELEMENT_KIND_V_WIRE = 5;
constexpr int DEV_LAB_LINE_FANOUT_LIMIT = 12;

// Name of an element enum ("H4", "LAB_RE"); empty for an enum without a name.
std::string_view dev_element_name(DEV_ELEMENT_ENUM element);

// Every named element enum, ascending.
std::span<const DEV_ELEMENT_ENUM> dev_named_elements();

// Attribute 20 of an element: 4 for horizontal wires (H0 included), 5 for vertical ones, else 0.
int dev_element_kind(DEV_ELEMENT_ENUM element);

// -------- per base family: wires and LAB geometry --------
struct DEV_LAB_GEOMETRY
{
    int alms_per_lab;      // A
    int num_alm_inputs;    // 8 A: LEIM LAB_REs, eight per ALM
    int num_alm_input_res; // IN: first ALM-output LAB_RE index; 8A..IN-1 are LAB-wide inputs
    int last_lab_re_index; // last LAB_RE index of a LAB
    int further_outputs;   // LAB outputs after the 4A ALM outputs

    constexpr int first_further_output() const { return num_alm_input_res + 4 * alms_per_lab; }
    constexpr int num_lab_res() const { return last_lab_re_index + 1; }
};

// Geometry of a supported base family (29, 44, 52); null for any other code.
const DEV_LAB_GEOMETRY* dev_lab_geometry(DEV_FAMILY_ENUM base_family);

// ALM of a LAB index (ALM inputs, ALM outputs and the further outputs; base 29's twenty further
// outputs serve ALM r mod 5 of the first or, from r = 10, the second half); -1 for LAB-wide inputs.
int dev_alm_of_lab_index(DEV_FAMILY_ENUM base_family, int lab_index);

// The wire types of a base family and its long ones; empty for an unsupported base.
std::span<const DEV_ELEMENT_ENUM> dev_wire_elements(DEV_FAMILY_ENUM base_family);
bool dev_is_wire(DEV_FAMILY_ENUM base_family, DEV_ELEMENT_ENUM element);
bool dev_is_long_wire(DEV_FAMILY_ENUM base_family, DEV_ELEMENT_ENUM element);

// LEIM position inside an ALM (LAB index = 8 alm + position).
enum DEV_LEIM_POSITION : int
{
    DEV_LEIM_E = 0,
    DEV_LEIM_D0 = 1,
    DEV_LEIM_C0 = 2,
    DEV_LEIM_A = 3,
    DEV_LEIM_B = 4,
    DEV_LEIM_C1 = 5,
    DEV_LEIM_D1 = 6,
    DEV_LEIM_F = 7,
};

// The LEIM wired straight to the data input of the register at `sub_location` (1, 2, 4 or 5) of an ALM; -1 when
// the register has none (base 52's second registers) or for any other position. Every other LEIM of the
// register's half reaches it only through the half's wire-LUT, which a LUT in that half takes away.
int dev_register_direct_leim(DEV_FAMILY_ENUM base_family, int sub_location);

// The LEIMs that feed the wire-LUT of an ALM half (0 top, 1 bottom), in the order a register fed through it
// takes them.
std::array<int, 4> dev_wirelut_leims(int half);

// Routing gids: route-element index with bit 31 set, so negative as int32; -1 is invalid.
constexpr int DEV_ILLEGAL_GLOBAL_ID = -1;
constexpr uint32_t DEV_ROUTING_GID_BIT = 0x80000000u;
constexpr uint32_t DEV_ROUTING_INDEX_MASK = 0x7FFFFFFFu;

constexpr int dev_routing_gid_of_index(uint32_t index)
{
    return static_cast<int>(index | DEV_ROUTING_GID_BIT);
}
constexpr bool dev_is_routing_gid(int gid)
{
    return gid != DEV_ILLEGAL_GLOBAL_ID && (static_cast<uint32_t>(gid) & DEV_ROUTING_GID_BIT) != 0;
}
constexpr uint32_t dev_routing_index_of_gid(int gid)
{
    return static_cast<uint32_t>(gid) & DEV_ROUTING_INDEX_MASK;
}
