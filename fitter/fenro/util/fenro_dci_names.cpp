/*
 * Turns a cell kind name, or a kind and port name together, into a fixed number, and answers 0 for
 * a name it does not know. Two constant lists fill two string maps during static initialisation,
 * and the two lookup functions query those maps.
 */
#include "fitter/fenro/h/fenro_dci_names.h"

#include <string>

#include "kcore/h/ktl_string_map.h"

namespace
{

// One list entry; the name points to a string literal, so the lists can be compile-time constants.
struct DCI_NAME
{
    const char* name;
    int number;
};

// No entry in either list uses 0, which leaves 0 free to mean an unknown name.
constexpr DCI_NAME s_cell_kinds[] = {
    {"LABCELL", 1}, {"FF", 2}, {"MLABCELL", 3}, {"MPDSP", 4}, {"EC", 5},
};

// There is no "EC" port 11; the floating-point "MPDSP" inputs reuse the fixed-point inputs' numbers.
constexpr DCI_NAME s_port_numbers[] = {
    {"EC/PORTARE", 2},
    {"EC/PORTAADDR", 3},
    {"EC/PORTADATAIN", 4},
    {"EC/PORTABYTEENAMASKS", 5},
    {"EC/PORTAWE", 6},
    {"EC/PORTBADDRSTALL", 7},
    {"EC/PORTBRE", 8},
    {"EC/PORTBADDR", 9},
    {"EC/PORTBDATAIN", 10},
    {"EC/PORTBWE", 12},
    {"EC/SCLR", 13},
    {"EC/ENA0", 14},
    {"EC/ENA1", 15},
    {"EC/PORTADATAOUT", 1},
    {"EC/PORTBDATAOUT", 2},
    {"FF/D", 5},
    {"FF/ENA", 10},
    {"FF/SCLR", 12},
    {"FF/Q", 1},
    {"LABCELL/DATAA", 1},
    {"LABCELL/DATAB", 2},
    {"LABCELL/DATAC", 3},
    {"LABCELL/DATAD", 4},
    {"LABCELL/DATAE", 5},
    {"LABCELL/DATAF", 6},
    {"LABCELL/DATAG", 7},
    {"LABCELL/DATAH", 8},
    {"LABCELL/COMBOUT", 1},
    {"LABCELL/SUMOUT", 2},
    {"MLABCELL/DATAA", 1},
    {"MLABCELL/DATAB", 2},
    {"MLABCELL/DATAC", 3},
    {"MLABCELL/DATAD", 4},
    {"MLABCELL/DATAE", 5},
    {"MLABCELL/DATAF", 6},
    {"MLABCELL/DATAG", 7},
    {"MLABCELL/DATAH", 8},
    {"MLABCELL/PORTABYTEENAMASKS", 1},
    {"MLABCELL/PORTADATAIN", 3},
    {"MLABCELL/PORTBADDR", 4},
    {"MLABCELL/PORTAADDR", 9},
    {"MLABCELL/ENA0", 10},
    {"MLABCELL/ENA1", 11},
    {"MLABCELL/CLR", 12},
    {"MLABCELL/COMBOUT", 1},
    {"MLABCELL/SUMOUT", 2},
    {"MLABCELL/PORTBDATAOUT", 3},
    {"MPDSP/AY", 1},
    {"MPDSP/AX", 2},
    {"MPDSP/COEFSELA", 3},
    {"MPDSP/BY", 4},
    {"MPDSP/BX", 5},
    {"MPDSP/COEFSELB", 6},
    {"MPDSP/SCANIN", 7},
    {"MPDSP/CHAININ", 8},
    {"MPDSP/ENA", 9},
    {"MPDSP/CLR", 10},
    {"MPDSP/FP32_ADDER_A", 1},
    {"MPDSP/FP32_ADDER_B", 2},
    {"MPDSP/FP32_MULT_A", 3},
    {"MPDSP/FP32_MULT_B", 4},
    {"MPDSP/FP32_CHAININ", 8},
    {"MPDSP/RESULTA", 1},
    {"MPDSP/FP32_RESULT", 1},
    {"MPDSP/CHAINOUT", 2},
    {"MPDSP/FP32_CHAINOUT", 2},
    {"MPDSP/SCANOUT", 3},
};

// A name table, built once from its fixed entries.
class DCI_TABLE
{
public:
    // Taking the array by reference lets the compiler deduce N, so the reserved size follows the
    // list when entries are added.
    template <size_t N>
    explicit DCI_TABLE(const DCI_NAME (&entries)[N])
    {
        m_numbers.reserve(N);
        // If a name were listed twice, the later entry's number would win.
        for (const DCI_NAME& entry : entries)
            m_numbers.insert_or_assign(entry.name, entry.number);
    }

    int number_or_zero(std::string_view name) const
    {
        // The map answers with a pointer to the stored number, null when the name is absent.
        const int* number = m_numbers.find(name);
        return number != nullptr ? *number : 0;
    }

private:
    KTL_STRING_MAP<int> m_numbers;
};

// Built when the library loads; only read afterwards.
const DCI_TABLE s_dci_cell_kinds(s_cell_kinds);
// Initialisation order between source files is not fixed by the language, so lookups should not be
// made from another file's static initialisers.
const DCI_TABLE s_dci_port_numbers(s_port_numbers);

} // namespace

int fenro_dci_cell_kind(std::string_view kind_name)
{
    return s_dci_cell_kinds.number_or_zero(kind_name);
}

// Numbers are not unique within a kind: "EC/PORTARE" and "EC/PORTBDATAOUT" are both 2, so a caller
// must know whether it asked for an input or an output.
int fenro_dci_port_number(std::string_view kind_name, std::string_view port_name)
{
    std::string key;
    key.reserve(kind_name.size() + 1 + port_name.size());
    // "FF" and "ENA" become "FF/ENA", which gives 10; "FF" with an unlisted port gives 0.
    key.append(kind_name).append("/").append(port_name);
    return s_dci_port_numbers.number_or_zero(key);
}
