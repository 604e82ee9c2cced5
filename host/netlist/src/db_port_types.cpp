/*
 * Translates port type numbers to names and back, with one constant table for inputs and one for
 * outputs. A type missing from its table is named by prefix and number, and the reverse lookup
 * parses that form, so any nonnegative type survives the round trip. Both directions share their
 * search code and differ only in the table and the prefix, IN or OUT.
 */
#include "host/netlist/h/db_port_types.h"

#include <array>
#include <charconv>
#include <utility>

namespace
{
using NAMED_TYPE = std::pair<int, std::string_view>;

// Names must stay unique within a table, since the reverse lookup returns the first match.
constexpr std::array INPUT_NAMES{
    NAMED_TYPE{DB_IPORT_CARRY_IN, "CIN"},
    NAMED_TYPE{DB_IPORT_ACLR, "ACLR"},
    NAMED_TYPE{DB_IPORT_CLK, "CLK"},
    NAMED_TYPE{DB_IPORT_ENA, "ENA"},
    NAMED_TYPE{DB_IPORT_DATAA, "DATAA"},
    NAMED_TYPE{DB_IPORT_DATAB, "DATAB"},
    NAMED_TYPE{DB_IPORT_DATAC, "DATAC"},
    NAMED_TYPE{DB_IPORT_DATAD, "DATAD"},
    NAMED_TYPE{DB_IPORT_DATAE, "DATAE"},
    NAMED_TYPE{DB_IPORT_DATAF, "DATAF"},
    NAMED_TYPE{DB_IPORT_DATAG, "DATAG"},
    NAMED_TYPE{DB_IPORT_DATAH, "DATAH"},
    NAMED_TYPE{DB_IPORT_DATA_IN, "D"},
    NAMED_TYPE{DB_IPORT_OE, "OE"},
    NAMED_TYPE{DB_IPORT_SCLR, "SCLR"},
    NAMED_TYPE{DB_IPORT_SDATA, "SDATA"},
    NAMED_TYPE{DB_IPORT_SLOAD, "SLOAD"},
    NAMED_TYPE{DB_IPORT_BLOCK_CLK0, "CLK0"},
    NAMED_TYPE{DB_IPORT_BLOCK_CLK1, "CLK1"},
    NAMED_TYPE{DB_IPORT_MLAB_ENA0, "ENA0"},
    NAMED_TYPE{DB_IPORT_MLAB_ENA1, "ENA1"},
    NAMED_TYPE{DB_IPORT_MLAB_DATA, "DATAIN"},
    NAMED_TYPE{DB_IPORT_WADDR, "WADDR"},
    NAMED_TYPE{DB_IPORT_RADDR, "RADDR"},
    NAMED_TYPE{DB_IPORT_WE, "WE"},
    NAMED_TYPE{DB_IPORT_SCAN_IN, "SCANIN"},
    NAMED_TYPE{DB_IPORT_SHARE_IN, "SHAREIN"},
};

constexpr std::array OUTPUT_NAMES{
    NAMED_TYPE{DB_OPORT_CARRY_OUT, "COUT"},     NAMED_TYPE{DB_SUM_OUT, "SUMOUT"},
    NAMED_TYPE{DB_OPORT_COMB_OUT, "COMBOUT"},   NAMED_TYPE{DB_OPORT_Q, "Q"},
    NAMED_TYPE{DB_OPORT_MLAB_OUT, "DOUT"},      NAMED_TYPE{DB_OPORT_SCAN_OUT, "SCANOUT"},
    NAMED_TYPE{DB_OPORT_SHARE_OUT, "SHAREOUT"},
};

// Falls back to prefix plus number when no entry matches: an input type of 52, if unlisted,
// becomes IN52.
template <std::size_t N>
std::string name_of(const std::array<NAMED_TYPE, N>& table, int type, std::string_view prefix)
{
    for (const auto& [value, name] : table)
        if (value == type)
            return std::string(name);
    return std::string(prefix) + std::to_string(type);
}

// Tries the table first, then prefix plus decimal number. With prefix IN, the name IN52 gives 52,
// while IN, INX and IN5A give nothing.
template <std::size_t N>
std::optional<int> type_of(const std::array<NAMED_TYPE, N>& table, std::string_view name, std::string_view prefix)
{
    for (const auto& [value, entry] : table)
        if (entry == name)
            return value;
    // A name no longer than the prefix has no digits to parse, so it is refused here.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first non-digit and still reports success, so IN5A is caught only by
    // the end pointer. It also accepts a minus sign, hence the test for negatives; a number too
    // large for int arrives as an error.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0)
        return std::nullopt;
    return value;
}
} // namespace

std::string db_input_port_type_name(int type)
{
    return name_of(INPUT_NAMES, type, "IN");
}

std::string db_output_port_type_name(int type)
{
    return name_of(OUTPUT_NAMES, type, "OUT");
}

std::optional<int> db_input_port_type_from_name(std::string_view name)
{
    return type_of(INPUT_NAMES, name, "IN");
}

std::optional<int> db_output_port_type_from_name(std::string_view name)
{
    return type_of(OUTPUT_NAMES, name, "OUT");
}
