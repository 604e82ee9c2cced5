#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_design.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/fenro_design/design_fixture.h"

namespace {

// The model design in a placement phase (the LAB model is the placer's cluster view): LAB (2,2) holds lut_a,
// reg_a, lut_b and reg_b in ALE 0, LAB (3,5) lut_c and reg_c; lut_c.DATAA (fed by reg_a.Q) is on a global
// network of kind 2.
class POST_ROUTE_PREP_TEST : public DesignModel {
protected:
    POST_ROUTE_PREP_TEST() : design(create(FENRO_STRATEGY_POST_QUENCH)) {}

    FMAIN_LAB_MANAGER& labs() { return *design.get_lab_mgr(); }
    int lab_of(const char* name) { return labs().get_lab_of_atom(atom(name), nullptr, nullptr); }
    FMAIN_LOCKED_CONSTRAINT clock_region(const char* name)
    {
        return FITCC_ENV::get_env()
            ->get_design()
            ->get_atom_location_constraint(atom(name)->get_id())
            .get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_CLOCK_REGION);
    }
    static std::vector<int> corners(const FMAIN_LOCKED_CONSTRAINT& box)
    {
        return {box.m_x_min, box.m_y_min, box.m_x_max, box.m_y_max};
    }
    CDB_ATOM_NODE* placed(CDB_ATOM_BASIC_TYPE type, const std::string& path, int lab, int ale, int position)
    {
        CDB_ATOM_NODE* node = session.get_atom_netlist()->create_atom(type, path);
        labs().assign_atom(node, lab, ale, position);
        return node;
    }

    FENRO_DESIGN& design;
};

// A register whose path is longer than "DUPLICATE" and ends in it, in a LAB that is not excluded.
TEST_F(POST_ROUTE_PREP_TEST, RouterDuplicatesAreRegistersNamedSoInUsableLabs)
{
    EXPECT_TRUE(design.collect_router_duplicates().empty());
    const int lab22 = lab_of("reg_a");
    CDB_ATOM_NODE* duplicate = placed(CDB_ATOM_FF, "reg_aDUPLICATE", lab22, 0, 2);
    placed(CDB_ATOM_FF, "DUPLICATE", lab22, 0, 4);               // exactly the suffix
    placed(CDB_ATOM_FF, "reg_aDUPLICATE_1", lab22, 1, 1);        // does not end in it
    placed(CDB_ATOM_LCELL_COMB, "lut_aDUPLICATE", lab22, 1, 0);  // not a register
    const int lab35 = lab_of("reg_c");
    placed(CDB_ATOM_FF, "reg_cDUPLICATE", lab35, 0, 2);
    labs().set_lab_excluded(lab35, true);
    EXPECT_EQ(design.collect_router_duplicates(), std::vector<CDB_ATOM_NODE*>{duplicate});
    labs().set_lab_excluded(lab35, false);
    EXPECT_EQ(design.collect_router_duplicates().size(), 2u);
}

// Each load of a global source is locked into the box of the LABs that source feeds globally; inputs of
// kinds 0 and 3 neither grow boxes nor get constraints.
TEST_F(POST_ROUTE_PREP_TEST, ClockRegionBoxesSpanTheGlobalLoadsOfEachSource)
{
    design.infer_clock_region_constraints();
    EXPECT_EQ(corners(clock_region("lut_c")), (std::vector<int>{3, 5, 3, 5}));
    EXPECT_FALSE(clock_region("lut_b").has_constraint());

    atom("lut_b")->get_input_term_by_type(DB_IPORT_DATAB)->set_global(2);  // also fed by reg_a.Q, LAB (2,2)
    atom("reg_c")->get_input_term_by_type(DB_IPORT_DATA_IN)->set_global(3);
    atom("reg_b")->get_input_term_by_type(DB_IPORT_DATA_IN)->set_global(0);
    labs().set_lab_location(lab_of("lut_b"), 2.4f, 1.6f);
    design.infer_clock_region_constraints();
    EXPECT_EQ(corners(clock_region("lut_c")), (std::vector<int>{2, 2, 3, 5}));
    EXPECT_EQ(corners(clock_region("lut_b")), (std::vector<int>{2, 2, 3, 5}));
    EXPECT_FALSE(clock_region("reg_c").has_constraint());
    EXPECT_FALSE(clock_region("reg_b").has_constraint());
}

TEST_F(POST_ROUTE_PREP_TEST, AllLabsLegalChecksEveryLab)
{
    msg_set_tag_level("FENRO", 2);
    msg_clear_captured();
    EXPECT_TRUE(design.all_labs_legal());
    int reports = 0;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
        reports += record.text.rfind("LAB ", 0) == 0 && record.text.find("LEGAL") != std::string::npos;
    int modifiable = 0;
    for (int lab = 0; lab < labs().num_labs(); ++lab) modifiable += labs().is_lab_modifiable(lab);
    EXPECT_EQ(reports, modifiable);
}

}  // namespace
