#include "tests/fenro_legal/legal_fixture.h"

#include "fitter/fenro/h/fenro_design.h"
#include "host/core/h/host_call_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// LAB (2,2) holds lut_a/reg_a in the first half of ALE 0 and lut_b/reg_b in its second half; LAB (5,5)
// holds sync0 and sync1; the MLAB LAB (9,4) holds the LUT RAM "ram".
class LabCheck : public LabLegality {
protected:
    FENRO_DESIGN& design() { return *FENRO_DESIGN::Get(); }
    // reg_b fed by the first half's LUT: ALE 0 of LAB (2,2) becomes illegal.
    void feed_reg_b_across_halves()
    {
        amu->change_iterms_driver({in("reg_b", DB_IPORT_DATA_IN)}, out("lut_a", DB_OPORT_COMB_OUT));
    }
    // The file named by the last "Wrote JSON file" line; empty without one.
    static std::string last_json_file()
    {
        std::string file;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
            if (record.text.rfind("Wrote JSON file ", 0) == 0) file = record.text.substr(16);
        return file;
    }
    static int number_of(const std::string& file) { return std::stoi(file.substr(3)); }
};

TEST_F(LabCheck, DumpModesReportAndNumberTheJsonFilesAcrossTheProcess)
{
    const int lab22 = lab_at(2, 2);
    const int lab55 = lab_at(5, 5);
    EXPECT_TRUE(design().is_lab_legal(lab22, 0));
    EXPECT_TRUE(design().is_lab_legal(lab22, 2));
    EXPECT_EQ(count("LAB " + std::to_string(lab22) + " LEGAL"), 1);
    EXPECT_EQ(last_json_file(), "") << "mode 2 dumps only an illegal LAB";

    feed_reg_b_across_halves();
    msg_clear_captured();
    EXPECT_FALSE(design().is_lab_legal(lab22, 0));
    EXPECT_TRUE(msg_captured(MSG_KIND::DEBUG, "FENRO").empty()) << "mode 0 is silent";
    EXPECT_FALSE(design().is_lab_legal(lab22, 1));
    EXPECT_EQ(count("LAB " + std::to_string(lab22) + " ILLEGAL"), 1);
    EXPECT_EQ(last_json_file(), "") << "mode 1 only reports";

    EXPECT_FALSE(design().is_lab_legal(lab22, 2));
    const std::string first = last_json_file();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(count("SLOT 0  : Atom "), 1) << "the slots are printed";
    std::ifstream dumped(first);
    std::stringstream text;
    text << dumped.rdbuf();
    EXPECT_NE(text.str().find("\"legal\" : false"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("reg_b"), std::string::npos);

    EXPECT_TRUE(design().is_lab_legal(lab55, 3));
    const std::string second = last_json_file();
    EXPECT_EQ(number_of(second), number_of(first) + 1) << "mode 3 dumps a legal LAB too";
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
}

TEST_F(LabCheck, NotModifiableAndLutRamLabsAreLegal)
{
    const int lab22 = lab_at(2, 2);
    feed_reg_b_across_halves();
    labs()->set_lab_modifiable(lab22, false);
    EXPECT_TRUE(design().is_lab_legal(lab22, 2));
    EXPECT_EQ(count("LAB "), 0) << "answered without a check";
    labs()->set_lab_modifiable(lab22, true);

    // A register in a LUT position is illegal, unless the LAB holds a LUT RAM.
    const int lab94 = lab_at(9, 4);
    labs()->assign_atom(atom("reg_c"), lab94, 0, 3);
    EXPECT_TRUE(design().is_lab_legal(lab94, 2));
    EXPECT_EQ(count("LAB " + std::to_string(lab94) + " LEGAL (has lutram)"), 1);
    labs()->assign_atom(atom("ram"), -1, -1, -1);
    EXPECT_FALSE(design().is_lab_legal(lab94, 0));
}
}  // namespace
