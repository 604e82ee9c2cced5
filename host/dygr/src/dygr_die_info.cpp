/*
 * Wraps a device fabric in route, place, floorplan, blacklist and crosstalk views, and translates
 * between gids and location names. The constructor builds the views first, then fills the
 * blacklist and crosstalk tables from the device description. Naming a gid asks the route view,
 * then the place view. Parsing a name picks the view by its trailing _I field, which route names
 * carry and place names lack, so both directions must keep the same format.
 */
#include "host/dygr/h/dygr_die_info.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

DYGR_BLACKLISTING::~DYGR_BLACKLISTING() = default;

bool DYGR_BLACKLISTING::is_blacklisted(int gid, int) const
{
    return m_gids.count(gid) != 0;
}

// Returns a copy of the aggressor and capacitance pairs; a gid with no recorded victim entry gives
// an empty vector.
std::vector<std::pair<int, float>> DYGR_CROSSTALK_INFO::get_victim_cap_info(int gid) const
{
    auto it = m_victims.find(gid);
    return it == m_victims.end() ? std::vector<std::pair<int, float>>{} : it->second;
}

// Pairs are appended in call order, so injecting the same aggressor twice keeps two entries
// instead of merging them.
void DYGR_CROSSTALK_INFO::inject_victim(int victim_gid, int aggressor_gid, float capacitance)
{
    m_victims[victim_gid].emplace_back(aggressor_gid, capacitance);
}

// Both ends are excluded and may come in either order: with IO columns at 3, 7 and 12, the pair
// (12, 3) gives 1.
int DYGR_FLOORPLAN_INFO::get_num_io_columns_between(int x1, int x2) const
{
    auto [low, high] = std::minmax(x1, x2);
    return static_cast<int>(
        std::count_if(m_io_column_xs.begin(), m_io_column_xs.end(), [&](int x) { return x > low && x < high; }));
}

namespace
{

std::vector<int> io_column_xs(const DEVICE_DESCRIPTION& description)
{
    std::vector<int> xs;
    for (int x = 0; x < description.nx; ++x)
        if (description.column_kind(x) == DEVICE_COLUMN_KIND::IO)
            xs.push_back(x);
    return xs;
}

// Type word of a placement block's location name.
std::string_view place_type_word(DEV_ELEMENT_ENUM element, bool lab_kelo)
{
    switch (element)
    {
    case DEV_ELEMENT_LAB: return "LAB";
    case DEV_ELEMENT_LABCELL: return "LABCELL";
    case DEV_ELEMENT_MLABCELL: return "MLABCELL";
    // One element has two words, so printing and parsing must both pass the block's is_lab_kelo
    // flag to agree.
    case DEV_ELEMENT_FF_SITE: return lab_kelo ? "LABKELO" : "FF";
    case DEV_ELEMENT_RAM_SITE: return "RAM";
    case DEV_ELEMENT_DSP_SITE: return "DSP";
    case DEV_ELEMENT_AIC_SITE: return "AICLM";
    case DEV_ELEMENT_IO_BLOCK: return "IOPAD";
    default: return "???";
    }
}

// Reads "_<tag><number>" at `pos` of `name`; advances pos.
bool read_field(std::string_view name, size_t& pos, char tag, int& value)
{
    // A failed match leaves pos where it was. For "_X12_Y5" at pos 0 with tag X, value becomes 12
    // and pos becomes 4, the start of the next field.
    if (pos + 2 > name.size() || name[pos] != '_' || name[pos + 1] != tag)
        return false;
    const char* begin = name.data() + pos + 2;
    // Parsing stops at the first non-digit; a missing number or one too large for int is reported
    // as an error and rejects the field.
    auto [end, error] = std::from_chars(begin, name.data() + name.size(), value);
    if (error != std::errc() || end == begin)
        return false;
    pos = static_cast<size_t>(end - name.data());
    return true;
}

} // namespace

// The route and place views keep the fabric pointer and read its arrays on later calls, so the
// fabric must outlive this object.
DYGR_DIE_INFO::DYGR_DIE_INFO(const DEVICE_FABRIC* fabric, const DEVICE_DESCRIPTION& description)
    : m_fabric(fabric), m_route_info(std::make_unique<DYGR_ROUTE_INFO>(fabric)),
      m_place_info(std::make_unique<DYGR_PLACE_INFO>(fabric)),
      m_floorplan_info(std::make_unique<DYGR_FLOORPLAN_INFO>(io_column_xs(description))),
      m_blacklisting(std::make_unique<DYGR_BLACKLISTING>()), m_crosstalk_info(std::make_unique<DYGR_CROSSTALK_INFO>())
{
    for (int gid : description.blacklisted_gids)
        m_blacklisting->inject_blacklisted_gid(gid);
    for (const auto& victim : description.crosstalk_victims)
        m_crosstalk_info->inject_victim(victim.victim_gid, victim.aggressor_gid, victim.capacitance);
}

DYGR_DIE_INFO::~DYGR_DIE_INFO() = default;

void DYGR_DIE_INFO::prepare(int, const std::string&) const
{
}

std::string DYGR_DIE_INFO::get_location_name(int gid) const
{
    if (const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(gid))
    {
        DYGR_ROUTE_NODE node = element->get_route_node();
        std::string_view name = dev_element_name(node.element);
        return fmt::format("{}_X{}_Y{}_N{}_I{}", name.empty() ? "???" : name, node.x, node.y, node.n, node.index);
    }
    // Reached for gids that the route view does not know; the block's z is printed as the N field.
    if (const DYGR_PLACE_BLOCK* block = m_place_info->get_place_block(gid))
        return fmt::format("{}_X{}_Y{}_N{}", place_type_word(block->get_element_enum(), block->is_lab_kelo()),
                           block->get_x(), block->get_y(), block->get_z());
    return "[ILLEGAL_GID]";
}

int DYGR_DIE_INFO::get_gid_from_location_name(std::string_view name) const
{
    size_t x_at = name.find("_X");
    // At least one character must precede "_X", otherwise there is no type word to match.
    if (x_at == std::string_view::npos || x_at == 0)
        return DEV_ILLEGAL_GLOBAL_ID;
    std::string_view word = name.substr(0, x_at);
    size_t pos = x_at;
    int x = 0, y = 0, n = 0, index = 0;
    if (!read_field(name, pos, 'X', x) || !read_field(name, pos, 'Y', y) || !read_field(name, pos, 'N', n))
        return DEV_ILLEGAL_GLOBAL_ID;
    // "LAB_X3_Y4_N0" moves pos through 3, 6, 9 and 12, its full length, so it names a place block.
    // Leftover text must be exactly one _I field, which makes it a route name.
    if (pos < name.size())
    {
        if (!read_field(name, pos, 'I', index) || pos != name.size())
            return DEV_ILLEGAL_GLOBAL_ID;
        for (DEV_ELEMENT_ENUM element : dev_named_elements())
            if (dev_element_name(element) == word)
                return m_route_info->get_route_element_gid(element, x, y, n, index);
        return DEV_ILLEGAL_GLOBAL_ID;
    }
    // Blocks of different types can share a z in one tile, as a LAB and its first cell do at 0, so
    // the word must match too. An off-grid x or y gives an empty range and falls through.
    for (const DYGR_PLACE_BLOCK& block : m_place_info->get_place_blocks_at(x, y))
        if (block.get_z() == n && place_type_word(block.get_element_enum(), block.is_lab_kelo()) == word)
            return block.get_gid();
    return DEV_ILLEGAL_GLOBAL_ID;
}
