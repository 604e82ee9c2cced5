/*
 * Runs the apply engine with its learned filter on a routed model design and checks when the
 * filter skips a solution, what it records and when it stands aside. Each test calls start() to
 * set the model, build the design and create the engine, makes solutions between one fixed pair of
 * pins with soln(), and passes them to apply_solution(). The outcome is read from the implement
 * counter, the filter's features and result, and the captured FENRO messages. Settings have to be
 * in place before start() creates the engine, and the engine has to go before the connection
 * manager's owner is destroyed.
 */
#include "tests/fenro_apply/apply_fixture.h"

#include "fitter/fenro/h/fenro_apply_ml.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg_capture.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_ml/ml_test_support.h"
#include "tests/support/netlist_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {
// A solution of a chosen type whose change the test sets; counts how often it was implemented.
class TEST_ML_SOLN : public FENRO_APPLY_SOLN {
public:
    // The type drives the model's score and the callback's return value stands for success or
    // failure of the edit, so a test can vary the two independently.
    TEST_ML_SOLN(std::int32_t type, std::function<bool()> change) : m_type(type), m_change(std::move(change)) {}
    const char* name() const override { return "TEST ML"; }
    std::int32_t type_id() const override { return m_type; }
    bool implement() override
    {
        // Counted before the callback runs, so a failed implementation counts too and zero proves
        // that the engine never got this far.
        ++m_implemented;
        return m_change();
    }

    std::int32_t m_type;
    std::function<bool()> m_change;
    int m_implemented = 0;
};

// The model design after routing in the Post Route phase on kelo devices, with the learned filter's
// settings as each test gives them. The test model scores a solution by its type: types 1 and 2 get
// 1/14 and 2/14 (below and above the default acceptance threshold 0.1).
class ApplyMl : public DesignModel {
protected:
    // The tests count FENRO debug records, so the tag's level is set before the engine can write
    // any.
    ApplyMl() { msg_set_tag_level("FENRO", 2); }
    ~ApplyMl() override
    {
        // Members are destroyed after this body, so without the explicit reset the engine would
        // outlive the FENRO_AMU it works with.
        engine.reset();
        FENRO_AMU::destroy();
    }

    // An empty model name leaves inference off while training still records; a loadable model in
    // the default phase turns both on. The strategy is a parameter so that a test can pick a phase
    // in which the filter takes no part.
    void start(const std::string& model, FENRO_STRATEGY_TYPE strategy = FENRO_STRATEGY_POST_ROUTE_KELO)
    {
        cfg_set_value("fenro_apply_tricks_ml", "on");
        cfg_set_value("fenro_apply_tricks_ml_model", model);
        create(strategy);
        amu = FENRO_AMU::create(true);
        tdb = FENRO_DESIGN::Get()->get_tdb();
        tdb->update_timing_netlist();
        sta_full_update_timing(true);
        // Cleared before the engine is built, not after: the warnings about a model that fails to
        // load come from the engine's construction and must stay in the capture.
        msg_clear_captured();
        engine = std::make_unique<FENRO_APPLY>();
        // Taken after the full timing update, so the engine starts from costs that describe the
        // design as it now is.
        engine->m_wns_map = tdb->get_wns_map();
    }
    // Every solution runs from sync1.Q to lut_b.DATAC. With the endpoints fixed, two solutions in
    // the same design differ for the model by their type, which is what the test model scores.
    std::unique_ptr<TEST_ML_SOLN> soln(std::int32_t type, std::function<bool()> change)
    {
        auto made = std::make_unique<TEST_ML_SOLN>(type, std::move(change));
        made->m_iterm = atom("lut_b")->get_input_term_by_type(DB_IPORT_DATAC);
        made->m_oterm = atom("sync1")->get_output_term_by_type(DB_OPORT_Q);
        return made;
    }
    // Joins netlist and routing into one text, so a leftover edit in either makes a
    // before-and-after comparison fail.
    std::string state()
    {
        std::ostringstream routing;
        session.get_routing()->debug_dump(routing);
        return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()) + routing.str();
    }
    static int lines_starting(const std::string& prefix)
    {
        const auto records = msg_captured(MSG_KIND::DEBUG, "FENRO");
        return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const MSG_RECORD& record) {
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test; a record with the prefix further in is not counted.
            return record.text.rfind(prefix, 0) == 0;
        }));
    }
    // The outcome stored for the latest solution: 1 if it was accepted, 0 if it was refused or
    // skipped. It needs a filter that has a result record.
    float label() const { return engine->ml().result()->get_value(FENRO_ML_MOVE_ACCEPTANCE); }
    // A change through the connection manager the skipped solution would have made.
    bool change_a_lutmask()
    {
        // A real edit with a successful return: had the engine implemented it, the lutmask would
        // show up in state().
        amu->get_vcm()->set_lutmask(atom("lut_a"), 0x55);
        return true;
    }

    FENRO_AMU* amu = nullptr;
    FENRO_TDB_API* tdb = nullptr;
    std::unique_ptr<FENRO_APPLY> engine;
};

TEST_F(ApplyMl, WithAModelASolutionItRejectsIsSkippedAndTheDesignUntouched)
{
    start(ml_test_model("acceptance_by_move_type.onnx"));
    ASSERT_TRUE(engine->ml().inference());
    ASSERT_TRUE(engine->ml().training());

    const std::string before = state();
    auto rejected_by_model = soln(FENRO_SOLN_BYPASS_REMOVE, [&] { return change_a_lutmask(); });
    // Type 1 scores 1/14, about 0.071, which is under the threshold of 0.1, so the engine returns
    // before calling implement().
    EXPECT_FALSE(engine->apply_solution(*rejected_by_model, true, true, false));
    EXPECT_EQ(rejected_by_model->m_implemented, 0);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(amu->ctree()->is_empty());
    // Counts the solutions the model turned down; the accepted one further on must leave it at 1.
    EXPECT_EQ(engine->ml().false_count(), 1);
    EXPECT_EQ(label(), 0.0F);
    EXPECT_EQ(lines_starting("FEATURE[0  ] {"), 2);  // the features, then the model's answer

    // Type 2 scores 2/14, about 0.143, and passes the threshold. The callback changes nothing, so
    // the acceptance shows that the filter let the solution through, not that timing improved.
    auto accepted_by_model = soln(FENRO_SOLN_PR_MDUP, [] { return true; });
    EXPECT_TRUE(engine->apply_solution(*accepted_by_model, true, true, false));
    EXPECT_EQ(accepted_by_model->m_implemented, 1);
    EXPECT_EQ(engine->ml().false_count(), 1);
    EXPECT_EQ(label(), 1.0F);
}

TEST_F(ApplyMl, TrainingRecordsTheFeaturesAndEachTrysResult)
{
    start("");
    ASSERT_FALSE(engine->ml().inference());
    ASSERT_TRUE(engine->ml().training());

    // Without a model nothing is filtered, and in these calls the callback's return value decides
    // between label 1 and label 0.
    auto kept = soln(FENRO_SOLN_PR_KELO_MOVE, [] { return true; });
    EXPECT_TRUE(engine->apply_solution(*kept, true, true, false));
    EXPECT_EQ(label(), 1.0F);
    EXPECT_EQ(lines_starting("APPLY TRAIN: src_gid"), 1);
    EXPECT_EQ(lines_starting("APPLY TRAIN: Fanout"), 1);

    // The record: the move type's position among the known types, the element kinds at both ends (a
    // register, 643, is the first known kind; a LUT cell, 644, the second), fan-out and distance scaled.
    const FENRO_ML_FEATURES& features = *engine->ml().features();
    // The move is fourth of 14 known types, so the feature is 4/14, about 0.286. The divisors
    // bring the features to a small common scale.
    EXPECT_FLOAT_EQ(features.get_value(FENRO_ML_MOVE_TYPE), 4.0F / 14.0F);
    EXPECT_FLOAT_EQ(features.get_value(FENRO_ML_SRC_CELL_TYPE), 1.0F / 24.0F);
    EXPECT_FLOAT_EQ(features.get_value(FENRO_ML_DST_CELL_TYPE), 2.0F / 24.0F);
    // Counted from the netlist instead of written as a constant, so the check follows the model
    // design; a fan-out of 3 would give 0.03.
    const int fanout = static_cast<int>(kept->m_oterm->fanout(CDB_TRAVERSE::FLATTEN).size());
    EXPECT_FLOAT_EQ(features.get_value(FENRO_ML_SRC_FANOUT), static_cast<float>(fanout) / 100.0F);
    const DYGR_PLACE_INFO& place = *FENRO_DESIGN::Get()->get_place_info();
    const DYGR_PLACE_BLOCK* from = place.get_place_block(atom("sync1")->get_location_index());
    const DYGR_PLACE_BLOCK* to = place.get_place_block(atom("lut_b")->get_location_index());
    // Distance is the sum of the horizontal and vertical steps between the two blocks: 3 across
    // and 1 up gives 4, recorded as 0.004.
    const int distance = std::abs(from->get_x() - to->get_x()) + std::abs(from->get_y() - to->get_y());
    EXPECT_FLOAT_EQ(features.get_value(FENRO_ML_DISTANCE), static_cast<float>(distance) / 1000.0F);

    // Same type and same pins as before, but implement() fails; the label must drop from 1 to 0
    // and not keep the previous try's value.
    auto refused = soln(FENRO_SOLN_PR_KELO_MOVE, [] { return false; });
    EXPECT_FALSE(engine->apply_solution(*refused, true, true, false));
    EXPECT_EQ(label(), 0.0F);
}

TEST_F(ApplyMl, TheRouteIntoThePinGivesItsWireKindAndTheSinksOfItsTree)
{
    start("");
    // sync1.Q -> H4 wire -> LAB line -> lut_b.DATAC, with a second sink below the wire.
    CDB_RE_ROUTING& routing = *session.get_routing();
    const CDB_ATOM_OTERM* driver = atom("sync1")->get_output_term_by_type(DB_OPORT_Q);
    // The driver must start without a route, because the sink count checked below assumes that the
    // tree holds just the elements inserted here.
    ASSERT_EQ(routing.get_source_re(driver), -1);
    const DYGR_ROUTE_INFO& route = *FENRO_DESIGN::Get()->get_route_info();
    const int wire = route.get_route_element_gid(DEV_ELEMENT_H4, 2, 2, 0, 0);
    const int lab_line = route.get_route_element_gid(DEV_ELEMENT_LAB_LINE, 2, 2, 0, 0);
    // An element that was not found has to stop the test here: masked with 0x7FFFFFFF, -1 would
    // turn into 2147483647 and pass for an element number.
    ASSERT_NE(wire, -1);
    ASSERT_NE(lab_line, -1);
    // The mask clears the top bit and leaves a non-negative element number unchanged. The wire
    // becomes the child of the new source, and its index is kept because two branches hang from
    // it.
    const int wire_re =
        routing.append_child(routing.insert_source(driver), static_cast<std::uint32_t>(wire) & 0x7FFFFFFF);
    const int line_re = routing.append_child(wire_re, static_cast<std::uint32_t>(lab_line) & 0x7FFFFFFF);
    // One sink sits below the LAB line and one directly on the wire, so the wire's subtree reaches
    // two pins while the LAB line reaches one.
    routing.insert_sink(line_re, atom("lut_b")->get_input_term_by_type(DB_IPORT_DATAC));
    routing.insert_sink(wire_re, atom("lut_a")->get_input_term_by_type(DB_IPORT_DATAA));

    auto tried = soln(FENRO_SOLN_PR_KELO_MOVE, [] { return true; });
    EXPECT_TRUE(engine->apply_solution(*tried, true, true, false));
    const FENRO_ML_FEATURES& features = *engine->ml().features();
    EXPECT_FLOAT_EQ(features.get_value(FENRO_ML_DST_WIRE_TYPE), 12.0F / 24.0F);  // 273 is the 12th known kind
    // Both sinks count, which gives 2/40 = 0.05; counting from the LAB line would give 1/40.
    EXPECT_FLOAT_EQ(features.get_value(FENRO_ML_TLP), 2.0F / 40.0F);
    // The route is named after the H4 wire that feeds the LAB line, not after the LAB line the pin
    // hangs on.
    EXPECT_EQ(lines_starting("APPLY TRAIN: dst_route   : H4"), 1);
}

TEST_F(ApplyMl, AnUnplacedDriverGivesNoRecordAndIsTriedUnfiltered)
{
    start(ml_test_model("acceptance_by_move_type.onnx"));
    // Without a location there is no block for the source end, so no distance can be worked out
    // and no record is made.
    atom("sync1")->set_location(-1);
    // The model rejects this very type when the driver is placed, so a try here proves that it was
    // not asked.
    auto unplaced = soln(FENRO_SOLN_BYPASS_REMOVE, [] { return true; });
    EXPECT_TRUE(engine->apply_solution(*unplaced, true, true, false));
    EXPECT_EQ(unplaced->m_implemented, 1);
    EXPECT_EQ(lines_starting("APPLY TRAIN:"), 0);
    EXPECT_EQ(lines_starting("FEATURE["), 0);
    EXPECT_EQ(engine->ml().false_count(), 0);
    // The result is still labelled although no features were recorded for the try.
    EXPECT_EQ(label(), 1.0F);
}

// A model file that cannot be read, that the loader refuses or whose sizes do not fit the filter's
// records leaves inference off with a warning naming the file; the flow goes on unfiltered.
TEST_F(ApplyMl, AModelThatFailsToLoadLeavesInferenceOff)
{
    struct REFUSED {
        std::string model;
        // Text the warning must contain besides the quoted model name; where no fixed wording is
        // expected, it repeats the name.
        std::string reason;
    };
    // In order: a file that does not exist, a directory, an input that is not a tensor, 3 inputs
    // where the filter feeds 11, and 2 answers where it reads 1.
    const REFUSED refused[] = {
        {"missing_model.onnx", "'missing_model.onnx'"},
        {OSTREL_SOURCE_DIR, std::string("'") + OSTREL_SOURCE_DIR + "'"},
        {ml_test_model("bad_sequence_input.onnx"), "is not a tensor but of type sequence"},
        {ml_test_model("bad_three_features.onnx"), "reads 3 values and answers 1; the filter feeds 11 features"},
        {ml_test_model("bad_two_scores.onnx"),
         "reads 11 values and answers 2; the filter feeds 11 features and reads 1"},
    };
    for (const REFUSED& bad : refused) {
        SCOPED_TRACE(bad.model);
        start(bad.model);
        EXPECT_FALSE(engine->ml().inference());
        // A refused model costs the filter its inference but not its recording, which the APPLY
        // TRAIN line below confirms.
        EXPECT_TRUE(engine->ml().training());
        const auto warnings = msg_captured(MSG_KIND::WARNING, "FENRO");
        // The warnings were copied first; emptying the capture then leaves just the records of the
        // try that follows.
        msg_clear_captured();
        ASSERT_FALSE(warnings.empty());
        const std::string& text = warnings.back().text;
        EXPECT_NE(text.find("'" + bad.model + "'"), std::string::npos) << text;
        EXPECT_NE(text.find(bad.reason), std::string::npos) << text;

        auto tried = soln(FENRO_SOLN_BYPASS_REMOVE, [] { return true; });
        EXPECT_TRUE(engine->apply_solution(*tried, true, true, false));
        EXPECT_EQ(lines_starting("APPLY TRAIN: src_gid"), 1);
        // Each case builds a whole design in start(), so the previous one is taken down first,
        // users before what they use: engine, FENRO_AMU, design.
        engine.reset();
        FENRO_AMU::destroy();
        fenro_delete_design();
    }
}

// A model that loads but fails while it runs turns inference off; the candidate it was asked about is
// tried, and so are the later ones.
TEST_F(ApplyMl, AModelThatFailsWhileItRunsTurnsInferenceOff)
{
    const std::string model = ml_test_model("bad_short_output.onnx");
    start(model);
    // The model loads and inference starts out on, so the failure can only show at the first
    // solution.
    ASSERT_TRUE(engine->ml().inference());
    auto first = soln(FENRO_SOLN_BYPASS_REMOVE, [] { return true; });
    EXPECT_TRUE(engine->apply_solution(*first, true, true, false));
    EXPECT_EQ(first->m_implemented, 1);
    EXPECT_FALSE(engine->ml().inference());
    const auto warnings = msg_captured(MSG_KIND::WARNING, "FENRO");
    // Checked before the second solution is tried, so this one warning belongs to the first
    // failure.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings.front().text, "fenro_apply_tricks_ml_model: model '" + model +
                                         "': output 0 holds 0 values, not the 1 it declares; solutions are tried "
                                         "without the learned filter");

    auto second = soln(FENRO_SOLN_BYPASS_REMOVE, [] { return true; });
    EXPECT_TRUE(engine->apply_solution(*second, true, true, false));
    EXPECT_EQ(second->m_implemented, 1);
}

TEST_F(ApplyMl, OtherPhasesNeverConsultTheModel)
{
    // The model is the loadable one from the first test; the strategy alone keeps the filter off.
    start(ml_test_model("acceptance_by_move_type.onnx"), FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
    EXPECT_FALSE(engine->ml().inference());
    EXPECT_FALSE(engine->ml().training());
    // There is no feature record in this phase, so code that reads features() has to check for
    // null first.
    EXPECT_EQ(engine->ml().features(), nullptr);
    auto tried = soln(FENRO_SOLN_BYPASS_REMOVE, [] { return true; });
    EXPECT_TRUE(engine->apply_solution(*tried, true, true, false));
    EXPECT_EQ(tried->m_implemented, 1);
    EXPECT_EQ(lines_starting("APPLY TRAIN:"), 0);
}
}  // namespace
