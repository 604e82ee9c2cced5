#pragma once
// The fitter core's description of the cell architecture: names of cell types and ports, per-type
// parameter descriptions and port lists, per (type, port) tables, and derived lookups (the category of
// each cell type and the special ids). Members are in the order they are written to files.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "host/fitcore/h/fit_terminals.h"
#include "kcore/h/ktl_tie_hash.h"

namespace FIT
{

// Names in id order (an id is the position of its name) with the derived name-to-id index.
template <typename ID>
class NAME_TABLE
{
public:
    NAME_TABLE() = default;
    explicit NAME_TABLE(std::vector<std::string> names) : names(std::move(names)) { rebuild_index(); }

    ID find(const std::string& name) const
    {
        const auto it = m_index.find(name);
        return it == m_index.end() ? ID() : it->second;
    }
    const std::string& name_of(ID id) const { return names.at(id.value); }
    std::size_t size() const { return names.size(); }
    auto tie() const { return std::tie(names); }

    std::vector<std::string> names;

private:
    void rebuild_index()
    {
        m_index.clear();
        for (std::size_t i = 0; i < names.size(); ++i)
            m_index.emplace(names[i], ID(static_cast<typename ID::value_type>(i)));
    }

    boost::unordered_flat_map<std::string, ID, KTL::TIE_HASH> m_index;
};

// Description of one cell parameter over a value type T.
template <typename T>
struct PARAMETER_GEN
{
    struct BOUNDS
    {
        T low{};
        T high{};
        auto tie() const { return std::tie(low, high); }
        auto tie() { return std::tie(low, high); }
        friend bool operator==(const BOUNDS&, const BOUNDS&) = default;
    };
    std::string parameter_name;
    std::optional<T> single_value;
    boost::unordered_flat_set<T, KTL::TIE_HASH> value_set;
    std::optional<BOUNDS> bounds;

    auto tie() const { return std::tie(parameter_name, single_value, value_set, bounds); }
    auto tie() { return std::tie(parameter_name, single_value, value_set, bounds); }
    friend bool operator==(const PARAMETER_GEN&, const PARAMETER_GEN&) = default;
};
using PARAMETER_VARIANT =
    std::variant<PARAMETER_GEN<std::string>, PARAMETER_GEN<bool>, PARAMETER_GEN<int>, PARAMETER_GEN<unsigned int>>;

// Cell-type categories the routers give a meaning.
enum TYPE_CATEGORY : std::uint8_t
{
    TYPE_CATEGORY_OTHER = 0,
    TYPE_CATEGORY_REGISTER = 1,
    TYPE_CATEGORY_LUT = 2,
};

// Position of the register data input among the special input-port ids.
inline constexpr std::size_t SPECIAL_IPORT_REGISTER_DATA = 3;

// The elements of a fixed list as separate tied members.
template <typename IDS>
auto tie_each(IDS& ids)
{
    return std::apply([](auto&... id) { return std::tie(id...); }, ids);
}

struct ARCH_LOOKUP
{
    std::vector<std::uint8_t> type_categories; // indexed by TYPE_ID
    std::array<TYPE_ID, 12> special_type_ids{};
    std::array<IPORT_ID, 7> special_iport_ids{};
    std::array<OPORT_ID, 6> special_oport_ids{};

    // The special ids travel as 25 separate members, not as counted lists.
    auto tie() const
    {
        return std::tuple_cat(std::tie(type_categories), tie_each(special_type_ids), tie_each(special_iport_ids),
                              tie_each(special_oport_ids));
    }
    auto tie()
    {
        return std::tuple_cat(std::tie(type_categories), tie_each(special_type_ids), tie_each(special_iport_ids),
                              tie_each(special_oport_ids));
    }
    friend bool operator==(const ARCH_LOOKUP&, const ARCH_LOOKUP&) = default;
};

struct ARCH
{
    using TYPE_IPORT = std::pair<TYPE_ID, IPORT_ID>;
    using TYPE_OPORT = std::pair<TYPE_ID, OPORT_ID>;

    std::uint8_t arch_code = 0;
    NAME_TABLE<TYPE_ID> type_names;
    NAME_TABLE<OPORT_ID> oport_names;
    NAME_TABLE<IPORT_ID> iport_names;
    std::vector<boost::unordered_flat_map<std::string, PARAMETER_VARIANT, KTL::TIE_HASH>> type_parameters;
    std::vector<std::vector<OPORT_ID>> type_oports;
    std::vector<std::vector<IPORT_ID>> type_iports;
    boost::unordered_flat_map<TYPE_OPORT, std::uint16_t, KTL::TIE_HASH> type_oport_values;
    boost::unordered_flat_map<TYPE_IPORT, std::uint16_t, KTL::TIE_HASH> type_iport_values;
    boost::unordered_flat_map<TYPE_IPORT, bool, KTL::TIE_HASH> type_iport_flags;
    ARCH_LOOKUP lookup;

    auto tie() const
    {
        return std::tie(arch_code, type_names, oport_names, iport_names, type_parameters, type_oports, type_iports,
                        type_oport_values, type_iport_values, type_iport_flags, lookup);
    }
    auto tie()
    {
        return std::tie(arch_code, type_names, oport_names, iport_names, type_parameters, type_oports, type_iports,
                        type_oport_values, type_iport_values, type_iport_flags, lookup);
    }

    // Category of a cell type; TYPE_CATEGORY_OTHER for an id outside the table.
    std::uint8_t category_of(TYPE_ID type) const
    {
        return type.value < lookup.type_categories.size() ? lookup.type_categories[type.value]
                                                          : std::uint8_t{TYPE_CATEGORY_OTHER};
    }
    IPORT_ID register_data_port() const { return lookup.special_iport_ids[SPECIAL_IPORT_REGISTER_DATA]; }
};

} // namespace FIT
