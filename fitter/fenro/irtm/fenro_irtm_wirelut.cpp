/*
 * Inserts a LUT as a buffer or inverter in front of one input terminal and places it near the
 * terminal's source, or else near its load. The refusal checks run before any edit, so a null from
 * them leaves the netlist as it was. A null after the placement search leaves the edits made, and
 * the caller must undo them, as IRTM_MANAGER does through its move checkpoint.
 */
#include "fitter/fenro/h/fenro_irtm_wirelut.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_shared_routing.h"

#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

namespace
{
// The LUT input a buffer uses, and the one an inverter uses.
constexpr int WIRELUT_BUFFER_INPUT = 0;
constexpr int WIRELUT_INVERTER_INPUT = 4;

std::pair<int, int> wirelut_base_xy(const CDB_ATOM_NODE* atom)
{
    int x = -1;
    int y = -1;
    PLACE_DB::get()->get_xy_from_gid(atom->get_location_index(), x, y);
    return {x, y};
}

void wirelut_connect(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* load, bool inverted)
{
    VCM_CONNECTION connection;
    connection.set_source(driver);
    connection.set_dest(load);
    connection.set_inverted(inverted);
    FENRO_AMU::Get()->connect_iterm_vcm(connection);
}
} // namespace

// Returns the border of a square centred on (x, y), 8 * ring points for a ring above 0. The order
// matters, since place_near stops at the first point with a legal site: side midpoints and corners
// come first, then the rest of each side.
std::vector<std::pair<int, int>> irtm_ring_points(int x, int y, int ring)
{
    const int i = ring;
    if (i == 0)
        return {{x, y}};
    std::vector<std::pair<int, int>> points{{x + i, y}, {x + i, y + i}, {x, y + i}, {x - i, y + i},
                                            {x - i, y}, {x - i, y - i}, {x, y - i}, {x + i, y - i}};
    // j stops before i, so the midpoints and corners listed above are not repeated. Ring 1 skips
    // these loops; ring 2 runs each once, which adds 4 * 2 points to the first 8 and gives 16.
    for (int j = 1; j < i; ++j)
        points.insert(points.end(), {{x + i, y + j}, {x + i, y - j}});
    for (int j = 1; j < i; ++j)
        points.insert(points.end(), {{x - j, y + i}, {x + j, y + i}});
    for (int j = 1; j < i; ++j)
        points.insert(points.end(), {{x - i, y + j}, {x - i, y - j}});
    for (int j = 1; j < i; ++j)
        points.insert(points.end(), {{x - j, y - i}, {x + j, y - i}});
    return points;
}

// The atom is moved onto each candidate before the test, because site_is_legal takes only the atom
// and judges it where it stands. On -1 the atom remains on the last site tried, so the caller must
// place it elsewhere or undo.
int place_on_legal_site(CDB_ATOM_NODE* atom, std::pair<int, int> xy)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    const VCM& vcm = *amu.get_vcm();
    for (const VCM_FOUND_GID& site : vcm.find_all_locations_at_xy(atom, xy))
    {
        // A free site may still break its ALM (a LUT feeding the register of the other half) or share a LAB
        // output another atom leaves by: the implement would refuse the edit.
        amu.set_gid(atom, site.gid, false);
        if (vcm.site_is_legal(*atom))
            return site.gid;
    }
    return -1;
}

bool place_near(const FENRO_DESIGN& design, CDB_ATOM_NODE* atom, int x, int y, int rings)
{
    // The bound is exclusive: 2 rings means the centre and ring 1, that is 1 + 8 = 9 points.
    for (int ring = 0; ring < rings; ++ring)
        for (const std::pair<int, int>& point : irtm_ring_points(x, y, ring))
            if (const int gid = place_on_legal_site(atom, point); gid != -1)
            {
                fenro_debug_printf("     Assigned location centred (%d %d)  %s to (%d) %s", x, y,
                                   design.get_location_name(gid), atom->get_id(), get_atom_hpath(atom));
                return true;
            }
    return false;
}

CDB_ATOM_NODE* insert_wirelut(const FENRO_DESIGN& design, CDB_ATOM_ITERM* iterm, bool invert)
{
    CDB_ATOM_NODE* atom = iterm->get_my_node();
    FENRO_DONT_TOUCH_QUERY query;
    query.op = AMM_OP_POST_ROUTE_RETIME;
    query.strict_timing = true;
    if (!atom->is_modifiable() || design.is_dont_touch(atom, query, nullptr, nullptr))
        return nullptr;
    // Read before the disconnect below, after which the terminal no longer leads to its driver. An
    // undriven terminal gives null; the load's position then serves for both searches and the LUT
    // input stays unconnected.
    CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
    const std::pair<int, int> load_xy = wirelut_base_xy(atom);
    const std::pair<int, int> source_xy = source != nullptr ? wirelut_base_xy(source->get_my_node()) : load_xy;

    // The same index picks the input in the mask and the terminal connected below, as
    // DB_IPORT_DATAA + input; the two must agree or the LUT would not respond to its source.
    const int input = invert ? WIRELUT_INVERTER_INPUT : WIRELUT_BUFFER_INPUT;
    CDB_LUTMASK mask(6, ~CDB_LUTMASK::imask(6, input));
    if (invert)
        mask.invert_input(input);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* lut = amu.create_lut(atom, fenro_rtm_new_atom_name(atom, "IRTM"), mask, true);

    // The load keeps reading the value it read: an inversion on its connection stays on its new connection.
    const bool inverted = iterm->is_inverted();
    // The terminal's routing is given up whatever the edit layer's usual choice.
    const bool saved_option = amu.vcm_disconnect_option();
    amu.set_vcm_disconnect_option(true);
    amu.disconnect_iterm_vcm(iterm);
    // The option belongs to the shared edit layer, so the caller's setting is put back right after
    // the one disconnect that needs it changed.
    amu.set_vcm_disconnect_option(saved_option);
    if (source != nullptr)
        wirelut_connect(source, fenro_input_terminal(lut, DB_IPORT_DATAA + input), false);
    wirelut_connect(lut->get_output_term_by_type(DB_OPORT_COMB_OUT), iterm, inverted);

    if (place_near(design, lut, source_xy.first, source_xy.second, 2) ||
        place_near(design, lut, load_xy.first, load_xy.second, 2))
        return lut;
    return nullptr;
}
