/*
 * Checks values the router library sets up once while it loads: node type lists, interned symbols,
 * default name callbacks, file settings and the saved terminate handler. The plain tests only read
 * these globals. The fixture tests change host settings later and compare the loaded values with a
 * fresh read or a fresh installation call, so they rely on those settings being unset when the
 * process starts.
 */
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_load_time_settings.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/cfg.h"
#include "host/core/h/mem.h"
#include "tests/support/router_debug_capture.h"

namespace {

using TARVON::make_int_range;
using RANGE = std::vector<std::int64_t>;

TEST(LoadTimeSettings, NodeTypeListsAndFragmentNames)
{
    EXPECT_EQ(TARVON::s_leim_node_types, make_int_range(0, 7));
    // Both ends of a range count: 8 to 45 gives 45 - 8 + 1 = 38 types. The next list starts at 46,
    // so the lists do not overlap.
    EXPECT_EQ(TARVON::s_lut_input_node_types.size(), 38u);
    EXPECT_EQ(TARVON::s_lut_input_node_types.front(), 8);
    EXPECT_EQ(TARVON::s_lut_input_node_types.back(), 45);
    EXPECT_EQ(TARVON::s_wirelut_node_types, (RANGE{46, 47}));
    EXPECT_EQ(TARVON::s_ff_data_node_types, (RANGE{48, 49, 50, 51}));
    EXPECT_EQ(make_int_range(3, 3), (RANGE{3}));
    EXPECT_TRUE(make_int_range(5, 3).empty());

    const std::vector<std::string> names(TARVON::s_alm_fragment_names.begin(), TARVON::s_alm_fragment_names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TOP_LUT", "FF1", "FF2", "BOT_LUT", "FF4", "FF5"}));
}

TEST(LoadTimeSettings, SymbolsAreInternedInTheirNamespaces)
{
    const char letters[] = "ABCDEFGH";
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(TARVON::s_dedicated_data_lut_keys[i],
                  KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, std::string("DEDICATED_DATA_") + letters[i]));
    }
    EXPECT_EQ(TARVON::s_dedicated_data_ff_keys[0], KSYM::use(1u, "DEDICATED_DATA_IN"));
    EXPECT_EQ(TARVON::s_dedicated_data_ff_keys[1], KSYM::use(1u, "DEDICATED_SDATA"));
    EXPECT_EQ(TARVON::s_ff_atom_type_sym, KSYM::use(11u, "FF"));
    EXPECT_EQ(TARVON::s_lab_mode_sym, KSYM::use(13u, "LAB"));
    EXPECT_EQ(TARVON::s_kelo_mode_sym, KSYM::use(13u, "KELO"));
    // The same text interned without a namespace gives another symbol, so a lookup must name the
    // namespace used here.
    EXPECT_NE(TARVON::s_lab_mode_sym, KSYM::use("LAB"));
}

TEST(LoadTimeSettings, TheLibraryIsRegisteredWithTheMemoryTracker)
{
    const std::vector<std::string> modules = mem_registered_modules();
    EXPECT_NE(std::find(modules.begin(), modules.end(), "TARVON"), modules.end());
}

TEST(LoadTimeSettings, DefaultNameProviders)
{
    const TARVON::MESSAGE_NAME_CALLBACKS& names = TARVON::s_default_name_callbacks;
    EXPECT_EQ(names.net_name(TARVON::NET_ID{17}), "17");
    EXPECT_EQ(names.connection_name(TARVON::NET_ID{0}, 0), "0:0");
    EXPECT_EQ(names.connection_name(TARVON::NET_ID{17}, 2), "17:2");
    EXPECT_EQ(names.node_name(TARVON::NODE_ID{-1}), "-1");
}

class LOAD_TIME_SETTINGS_TEST : public TEST_SUPPORT::ROUTER_DEBUG_CAPTURE_TEST {};

TEST_F(LOAD_TIME_SETTINGS_TEST, SettingsChangedAfterLoadingDoNotReachTheLibrary)
{
    cfg_set_value("tarvon_intermediate_routing_files", "on");
    cfg_set_int_value("tarvon_intermediate_routing_files_from_iter", 0);
    // Nothing was set when the library loaded: no iteration is written, whatever the settings say now.
    for (const int iteration : {0, 3, 1000, INT32_MAX - 1}) {
        EXPECT_FALSE(TARVON::s_intermediate_routing_file_settings.writes_iteration(iteration)) << iteration;
    }
    // A fresh read sees the new settings, which proves that the refusals above come from the copy
    // taken at load and not from settings that failed to apply.
    EXPECT_TRUE(TARVON::INTERMEDIATE_ROUTING_FILE_SETTINGS::read_from_host().writes_iteration(3));
}

TEST_F(LOAD_TIME_SETTINGS_TEST, ErrorHandlingIsInstalledOnlyWhenTheHostSwitchIsOn)
{
    const std::terminate_handler before = std::get_terminate();
    EXPECT_EQ(TARVON::s_previous_terminate_handler, before);  // the switch was off at load

    EXPECT_EQ(TARVON::tarvon_install_eh_handlers(), before);
    EXPECT_EQ(std::get_terminate(), before);

    cfg_set_value("main_eh_enabled", "on");
    // The call returns the earlier handler whether the switch is on or off; only
    // std::get_terminate tells whether a new one was installed.
    EXPECT_EQ(TARVON::tarvon_install_eh_handlers(), before);
    EXPECT_NE(std::get_terminate(), before);
    // The terminate handler belongs to the whole process, so it is put back for later tests. The
    // checks above are EXPECTs, which do not leave the test when they fail.
    std::set_terminate(before);
}

}  // namespace
