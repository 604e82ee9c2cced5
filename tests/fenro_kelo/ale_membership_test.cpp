// Which atoms share an ALE, as the kelo moves ask the placement database: the sublocation table's ALM
// index and the block's z / 6 name the same ALM for every LUT cell and register site, while the LAB kelo
// sites, though the table gives them an ALM index too, belong to no ALE.

#include "host/device/h/dev_constants.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/place_db.h"
#include "tests/fenro_edit/vcm_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST_F(VcmMode, AleMembersAreTheAlmSitesOfOneIndexAndNeverAKeloSite)
{
    // Tile (2, 2) holds lut_a (z 0), reg_a (z 1), lut_b (z 3) and reg_b (z 5): all of ALM 0.
    for (const auto& [z, info] : vcm->get_lab_sublocation_info())
        if (!info.is_kelo) {
            SCOPED_TRACE(z);
            EXPECT_EQ(info.group, z / 6);
        }
    PLACE_DB& place_db = *PLACE_DB::get();
    const std::vector<CDB_ATOM_NODE*> alm0{atom("lut_a"), atom("reg_a"), atom("lut_b"), atom("reg_b")};
    const auto members = [&](const char* name) {
        std::vector<CDB_ATOM_NODE*> found = place_db.get_ale_atoms_of(atom(name));
        std::sort(found.begin(), found.end());
        return found;
    };
    std::vector<CDB_ATOM_NODE*> expected = alm0;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(members("lut_a"), expected);
    EXPECT_EQ(members("reg_b"), expected);

    // A kelo register on the tile's kelo site of ALM index 0 joins no ALE and has none of its own.
    CDB_ATOM_NODE* kelo = vcm->duplicate_atom(atom("reg_c"), nullptr, DEV_PHYS_IMPL_KELO_REGISTER);
    int site = -1;
    for (const VCM_FOUND_GID& found : vcm->find_all_locations_at_xy(kelo, {2, 2}))
        if (vcm->get_lab_sublocation_info().at(found.preference).group == 0) {
            site = found.gid;
            break;
        }
    ASSERT_NE(site, -1);
    ASSERT_TRUE(vcm->set_location(kelo, site));
    EXPECT_TRUE(place_db.get_ale_atoms_of(kelo).empty());
    EXPECT_EQ(members("lut_a"), expected);
}

} // namespace
