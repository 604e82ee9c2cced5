/*
 * Answers whole-design questions about a placed design by scanning its LABs through the lab
 * manager, and turns the reach of global signals into location constraints. The scans report LAB
 * legality and registers whose path marks them as duplicates. The constraint step makes two
 * passes: the first grows a bounding box per global source, the second locks the atoms fed by that
 * source to the finished box. Without a lab manager, legality is reported as true, the duplicate
 * list is empty and no constraint is added.
 */
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fitter/fenro/h/fenro_design.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fmain_location_constraint.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"

namespace
{

// Inputs on a global network other than kinds 0 and 3 carry the signals whose reach the boxes record.
bool feeds_clock_region(const CDB_ATOM_ITERM* iterm)
{
    const int kind = iterm->get_global();
    return kind != 0 && kind != 3;
}

int round_to_int(float value)
{
    // The cast truncates, so adding a half first rounds non-negative coordinates to the nearest
    // integer: 12.5 gives 13 and 12.4 gives 12.
    return static_cast<int>(value + 0.5f);
}

} // namespace

bool FENRO_DESIGN::all_labs_legal() const
{
    if (m_lab_mgr == nullptr)
        return true;
    bool legal = true;
    // The call stands before "&& legal" so that is_lab_legal still runs for the remaining LABs
    // after one has failed.
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
        legal = is_lab_legal(lab, 2) && legal;
    return legal;
}

std::vector<CDB_ATOM_NODE*> FENRO_DESIGN::collect_router_duplicates() const
{
    static constexpr std::string_view SUFFIX = "DUPLICATE";
    std::vector<CDB_ATOM_NODE*> duplicates;
    if (m_lab_mgr == nullptr)
        return duplicates;
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
    {
        if (m_lab_mgr->is_lab_excluded(lab))
            continue;
        for (CDB_ATOM_NODE* atom : m_lab_mgr->get_lab_atoms(lab))
        {
            if (atom == nullptr || !atom->is_ff())
                continue;
            const std::string path = get_atom_hpath(atom);
            // The size test demands something in front of the suffix, so a path that is just the
            // suffix does not match.
            if (path.size() > SUFFIX.size() && path.ends_with(SUFFIX))
                duplicates.push_back(atom);
        }
    }
    return duplicates;
}

void FENRO_DESIGN::infer_clock_region_constraints() const
{
    if (m_lab_mgr == nullptr || m_fitcc_design == nullptr)
        return;
    // The box of the located LABs each global source feeds.
    std::map<const CDB_ATOM_OTERM*, FENRO_FLOAT_BBOX> boxes;
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
    {
        float x = 0.0f;
        float y = 0.0f;
        if (!m_lab_mgr->get_lab_location(lab, x, y))
            continue;
        for (const CDB_ATOM_NODE* atom : m_lab_mgr->get_lab_atoms(lab))
            if (atom != nullptr)
                for (const CDB_ATOM_ITERM* iterm : atom->iterms())
                    if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
                        source != nullptr && feeds_clock_region(iterm))
                        boxes[source].add(x, y);
    }
    // This needs a second full pass, since a box is final only once every located LAB has been
    // added. Atoms in LABs without a location are constrained too, if their source has a box.
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
        for (const CDB_ATOM_NODE* atom : m_lab_mgr->get_lab_atoms(lab))
        {
            if (atom == nullptr)
                continue;
            for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            {
                if (!feeds_clock_region(iterm))
                    continue;
                // Null sources were never entered in the map, so an undriven input ends up here as
                // not found.
                const auto box = boxes.find(iterm->get_source(CDB_TRAVERSE::FLATTEN));
                if (box == boxes.end())
                    continue;
                const FMAIN_LOCKED_CONSTRAINT locked{round_to_int(box->second.min_x), round_to_int(box->second.min_y),
                                                     round_to_int(box->second.max_x), round_to_int(box->second.max_y)};
                m_fitcc_design->add_atom_location_constraint(
                    atom->get_id(), FMAIN_LOCATION_CONSTRAINT::locked(locked, FMAIN_CONSTRAINT_SOURCE_CLOCK_REGION));
            }
        }
}
