#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/timing/h/tdb_manager.h"
#include "tests/fenro_kelo/kelo_move_fixture.h"

namespace {

// The routed kelo design with a retiming manager: k1, k2 and k5 are kelo registers.
class IrtmConvertAlm : public KeloMoveDesign {
protected:
    IrtmConvertAlm() : manager(*FENRO_DESIGN::Get()) { msg_set_tag_level("FENRO", 2); }
    ~IrtmConvertAlm() override { msg_set_tag_level("FENRO", 0); }
    static std::vector<std::string> lines()
    {
        std::vector<std::string> found;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) found.push_back(record.text);
        return found;
    }
    IRTM_MANAGER manager;
};

// Nothing to convert: true at once, nothing queued.
TEST_F(IrtmConvertAlm, NoKeloRegistersNoImplement)
{
    EXPECT_TRUE(manager.convert_kelos_to_alm({}));
    EXPECT_TRUE(manager.convert_kelos_to_alm({atom("r1"), atom("lut")}));
    EXPECT_FALSE(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes());
    EXPECT_TRUE(lines().empty());
}

// A kelo register powering up high cannot become an ALM register: the whole conversion fails before any
// implement and the netlist is back at the batch's start.
TEST_F(IrtmConvertAlm, HighPowerUpFailsTheConversion)
{
    CDB_ATOM_NODE* k1 = atom("k1");
    k1->erase_parameter(240);
    k1->set_power_up(CDB_POWER_UP::HIGH);
    const std::uint32_t id = k1->get_id();
    EXPECT_FALSE(manager.convert_kelos_to_alm({atom("k2"), k1}));
    const std::vector<std::string> found = lines();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().rfind("    Failed to convert to KELO " + std::to_string(id) + " ", 0), 0u) << found.back();
    EXPECT_FALSE(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes());
    EXPECT_EQ(session.get_atom_netlist()->find_atom("k2"), atom("k2"));
}

}  // namespace
