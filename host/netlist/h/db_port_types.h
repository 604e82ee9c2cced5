#pragma once
// Port-type numbers of atom terminals and their printable names.

#include <array>
#include <optional>
#include <string>
#include <string_view>

enum DB_INPUT_PORT_TYPE : int
{
    DB_IPORT_UNKNOWN = 0,
    DB_IPORT_CARRY_IN = 2,
    DB_IPORT_ACLR = 6,
    DB_IPORT_CLK = 7,
    DB_IPORT_ENA = 8,
    DB_IPORT_DATAA = 12,
    DB_IPORT_DATAB = 13,
    DB_IPORT_DATAC = 14,
    DB_IPORT_DATAD = 15,
    DB_IPORT_DATAE = 16,
    DB_IPORT_DATAF = 17,
    DB_IPORT_DATAG = 18,
    DB_IPORT_DATAH = 19,
    DB_IPORT_DATA_IN = 20,
    DB_IPORT_OE = 22,
    DB_IPORT_SCLR = 30,
    DB_IPORT_SDATA = 32,
    DB_IPORT_SLOAD = 33,
    DB_IPORT_BLOCK_CLK0 = 35,
    DB_IPORT_BLOCK_CLK1 = 36,
    DB_IPORT_MLAB_ENA0 = 41,
    DB_IPORT_MLAB_ENA1 = 42,
    DB_IPORT_MLAB_DATA = 83,
    DB_IPORT_WADDR = 109,
    DB_IPORT_RADDR = 110,
    DB_IPORT_WE = 173,
    DB_IPORT_SCAN_IN = 244,
    DB_IPORT_SHARE_IN = 273,
    DB_IPORT_EXCLUDED = 688,
    DB_IPORT_REGISTER_INPUT = 3250,
    DB_IPORT_NONE = 17300,
};

enum DB_OUTPUT_PORT_TYPE : int
{
    DB_OPORT_CARRY_OUT = 0,
    DB_SUM_OUT = 8,
    DB_OPORT_COMB_OUT = 9,
    DB_OPORT_Q = 10,
    DB_OPORT_MLAB_OUT = 42,
    DB_OPORT_SCAN_OUT = 227,
    DB_OPORT_SHARE_OUT = 256,
    DB_OPORT_USAGE = 264,
    DB_OPORT_DSP_OUT0 = 367,
    DB_OPORT_DSP_OUT1 = 368,
    DB_OPORT_AIC4_B = 4890, // the second function of a two-function AIC logic module
    DB_OPORT_AIC8 = 4891,   // the eight-input function of an AIC logic module
    DB_OPORT_AIC4_A = 4893, // the four-input function, the first one of a two-function module
    DB_OPORT_NONE = 17301,
};

// Names of the port types; types without a name of their own print as "IN<n>" / "OUT<n>".
std::string db_input_port_type_name(int type);
std::string db_output_port_type_name(int type);

// Reverse lookups (exact, case-sensitive); "IN<n>" / "OUT<n>" parse back to n.
std::optional<int> db_input_port_type_from_name(std::string_view name);
std::optional<int> db_output_port_type_from_name(std::string_view name);

// LUT data inputs are the eight consecutive types DATAA..DATAH.
constexpr bool db_is_lut_data_input(int type)
{
    return type >= DB_IPORT_DATAA && type <= DB_IPORT_DATAH;
}

// The eight data inputs of an AIC logic module, by module input index.
inline constexpr std::array<int, 8> DB_IPORT_AIC_DATA{3690, 3693, 3696, 3694, 3689, 3697, 3691, 3687};

// The module input index of an AIC logic module's data input type; -1 for another type.
constexpr int db_aic_data_input_index(int type)
{
    for (std::size_t i = 0; i < DB_IPORT_AIC_DATA.size(); ++i)
        if (DB_IPORT_AIC_DATA[i] == type)
            return static_cast<int>(i);
    return -1;
}
