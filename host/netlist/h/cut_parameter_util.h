#pragma once
// The parameters of an atom as a netlist writer lists them: name, type and value.

#include <string>
#include <vector>

class CDB_ATOM_NODE;

// The LUT-mask parameter's name as writers compare it (lower case).
inline constexpr const char* WYS_DV_LCELL_LUT_MASK = "lut_mask";

enum CUT_PARAMETER_TYPE : int
{
    CUT_PARAMETER_INTEGER = 1,
    CUT_PARAMETER_STRING = 2,
    CUT_PARAMETER_HEX = 3, // string_value holds the digits
    CUT_PARAMETER_BOOLEAN = 4,
    CUT_PARAMETER_BINARY = 5, // string_value holds the digits
};

struct CUT_PARAMETER
{
    std::string name;
    int type = CUT_PARAMETER_INTEGER;
    std::string string_value;
    long long int_value = 0;
    bool bool_value = false;
};

struct CUT_PARAMETER_UTIL
{
    // The atom's parameters, replacing the list: a LUT's "LUT_MASK" (16 hexadecimal digits), a register's
    // "POWER_UP" (string "LOW", "HIGH" or "DONT_CARE"), then every numeric parameter as "P<id>" (integer)
    // in id order. The two flags (defaults too, internal ones too) change nothing on this host.
    static void get_parameter_list(const CDB_ATOM_NODE* atom, std::vector<CUT_PARAMETER>& list, bool with_defaults,
                                   bool internal);
};
