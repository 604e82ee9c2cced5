/*
 * Builds a report as its users do, folder first, then tables of rows and cells, and compares the
 * whole printed text. Ownership moves upwards with std::move, so a cell, row or table must be
 * finished before it is added to its parent.
 */
#include "host/misc/h/rdb_report.h"
#include "host/misc/h/rdb_texts.h"
#include "host/netlist/h/hdb_instance_name.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {
TEST(ReportDatabase, TablesInFoldersPrintAsText)
{
    RDB_REPORT report;
    RDB_FOLDER_OBJECT* synth =
        rdb_get_folder_by_name(report.get_current_folder(), RDB_PHYSICAL_SYNTH_OPTIMIZATIONS, false);
    // With false the lookup only searches; with true it creates the folder, and a repeated lookup
    // returns the same one.
    EXPECT_EQ(synth, nullptr);
    synth = rdb_get_folder_by_name(report.get_current_folder(), RDB_PHYSICAL_SYNTH_OPTIMIZATIONS, true);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(rdb_get_folder_by_name(report.get_root_folder(), RDB_PHYSICAL_SYNTH_OPTIMIZATIONS, true), synth);
    EXPECT_EQ(rdb_get_folder_by_name(nullptr, "x", true), nullptr);

    std::unique_ptr<RDB_TABLE_OBJECT> table = rdb_create_table(RDB_TBLE_INT_DSP_REGPACK_DETAILS);
    table->add_row(rdb_create_row({RDB_REC_NODE_NAME, RDB_YES}));
    auto row = std::make_unique<RDB_ROW>();
    auto name = rdb_create_table_element_from_iname(HDB_INSTANCE_NAME("top|mult"));
    EXPECT_EQ(name->get_text(), "top|mult");
    // The display text replaces the instance name in print, so the row below shows "mult (top)"
    // and not "top|mult".
    name->set_display_text("mult (top)");
    row->add_element(std::move(name));
    row->add_element(std::make_unique<RDB_TABLE_STRING_ELEMENT>(RDB_NONE));
    table->add_row(std::move(row));
    table->set_footer("Footer text");
    synth->add_table(std::move(table));

    EXPECT_EQ(report.to_text(), std::string("+ ") + RDB_PHYSICAL_SYNTH_OPTIMIZATIONS + "\n; " +
                                    RDB_TBLE_INT_DSP_REGPACK_DETAILS + "\n" + RDB_REC_NODE_NAME + " ; " + RDB_YES +
                                    "\nmult (top) ; " + RDB_NONE + "\nFooter text\n");

    // A table added again under its name replaces the first.
    synth->add_table(rdb_create_table(RDB_TBLE_INT_DSP_REGPACK_DETAILS));
    // One table without rows shows replacement; appending would give two, and merging would keep
    // the old rows.
    ASSERT_EQ(synth->tables().size(), 1u);
    EXPECT_TRUE(synth->find_table(RDB_TBLE_INT_DSP_REGPACK_DETAILS)->rows().empty());
}

}  // namespace
