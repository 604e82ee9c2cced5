// The bookkeeping of every output QDUP considered, and the duplication report table written from it.

#include <cstdio>
#include <string>

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_qdup.h"
#include "fitter/fenro/h/fenro_qdup_keys.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/fitcc/h/cmp_facade.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/misc/h/rdb_report.h"
#include "host/misc/h/rdb_texts.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace
{
constexpr const char* FOOTER =
    "Disclaimer: Duplicate registers created may later be merged for timing optimization in the final design";

// Prefers the design's own naming. With no design loaded it falls back to the node's hierarchical
// path, and to a fixed placeholder when the output has no node, so debug messages can name an
// output at any stage.
std::string oterm_name(const CDB_ATOM_OTERM* oterm)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (design != nullptr)
        return design->get_oterm_name(oterm);
    return oterm->get_my_node() != nullptr ? oterm->get_my_node()->get_string_hpath() : std::string("NewLut");
}

// Filtered and total fanout of one output, in distinct load atoms.
void add_fanout_counts(const CDB_ATOM_OTERM* oterm, bool filter_async, FENRO_QDUP_VISITED& visited, unsigned& filtered,
                       unsigned& total)
{
    const FENRO_QDUP_ITERM_GROUPS groups = fenro_qdup_partition_iterms(oterm, true, true, filter_async, true, visited);
    filtered += fenro_qdup_count_fanout_nodes(groups.filtered);
    total += fenro_qdup_count_fanout_nodes(groups.other);
}
} // namespace

// Expects a candidate without visible copies: a user count of 1 stands for the original alone, and
// 0 is accepted only for a parent with filtered iterms.
void FENRO_QDUP_CANDIDATE::set_rejected(const char* reason)
{
    if (!(m_oterm != nullptr && reason != nullptr))
        FENRO_INTERNAL_ERROR("m_oterm != nullptr && reason != nullptr");
    if (!(m_num_user_dups == 1 || (m_num_user_dups == 0 && m_parent_has_filtered_iterms)))
        FENRO_INTERNAL_ERROR("m_num_user_dups == 1 || (m_num_user_dups == 0 && m_parent_has_filtered_iterms)");
    m_is_accepted = false;
    // The first reason is kept, so a later rejection cannot replace it. Only the pointer is
    // stored, so the text must outlive the candidate.
    if (m_rejected_str == nullptr)
        m_rejected_str = reason;
}

bool FENRO_QDUP_CANDIDATE::should_report() const
{
    if (m_oterm == nullptr || m_oterm->get_my_node() == nullptr)
        return false;
    // A row is worth writing when there is a rejection to explain, at least one visible copy (the
    // original counts as one, so a copy makes 2), a user constraint, or an original left alone
    // after some of its iterms were filtered.
    return m_rejected_str != nullptr || m_num_user_dups >= 2 || m_user_dup_constraint != 0 ||
           (m_num_user_dups == 1 && m_parent_has_filtered_iterms);
}

// Writes one row that covers the parent and all its logged copies together. The details go to the
// debug log in every case, and to the table only when one is given.
void FENRO_QDUP_CANDIDATE::write_report_row(RDB_TABLE_OBJECT* table, FENRO_QDUP_VISITED& visited, bool extra_info) const
{
    unsigned filtered = 0;
    unsigned total = 0;
    add_fanout_counts(m_oterm, m_filter_async, visited, filtered, total);
    for (const CDB_ATOM_OTERM* copy : m_duplicates)
        add_fanout_counts(copy, m_filter_async, visited, filtered, total);
    const std::string status = m_rejected_str != nullptr
                                   ? FENRO::safe_sprintf("%s: %s", RDB_DUP_STATUS_REJECTED, m_rejected_str)
                                   : std::string(RDB_DUP_STATUS_ACCEPTED);
    // Hidden copies enter the divisor only with extra info on. With a fanout of 12, 2 user dups
    // and 1 hidden one, the average is 12 / 3 = "4.00" with extra info and 12 / 2 = "6.00" without
    // it.
    const int total_dups = extra_info ? m_num_user_dups + m_num_hidden_dups : m_num_user_dups;
    // A filtered parent can have a count of 0, so the dashes also keep the division from running
    // on zero.
    const std::string average =
        total_dups == 0 ? std::string("--")
                        : FENRO::safe_sprintf("%.2f", static_cast<double>(total) / static_cast<double>(total_dups));
    fenro_debug_printf("QDUP: Candidate oterm %s was considered for \"%s\", status=\"%s\", parent_filtered=%s, "
                       "total_fanout=%s, filtered_fanout_nodes=%s, num_user_dups=%s, num_hidden_dups=%s, "
                       "total_dups=%s, average_fanout=%s",
                       m_oterm->get_my_node()->get_string_hpath(), m_reason, status,
                       m_parent_has_filtered_iterms ? "true" : "false", std::to_string(total), std::to_string(filtered),
                       std::to_string(m_num_user_dups), std::to_string(m_num_hidden_dups), std::to_string(total_dups),
                       average);
    // A null table is a normal argument: report_candidates passes one when the table is switched
    // off or when it only wants the log line above.
    if (table == nullptr)
        return;
    auto row = std::make_unique<RDB_ROW>();
    // The cells must follow the header built in report_candidates: 6 columns normally, 9 with the
    // three extra-info cells in the middle. A change to one needs the same change in the other.
    row->add_element(rdb_create_table_element_from_iname(*m_oterm->get_instance_name()));
    const auto text = [&row](const std::string& cell) {
        row->add_element(std::make_unique<RDB_TABLE_STRING_ELEMENT>(cell));
    };
    text(m_reason);
    text(status);
    text(std::to_string(total));
    if (extra_info)
    {
        text(std::to_string(filtered));
        text(std::to_string(m_num_user_dups));
        text(std::to_string(m_num_hidden_dups));
    }
    text(std::to_string(total_dups));
    text(average);
    table->add_row(std::move(row));
    // Setting the same footer again with each row is harmless, and it ties the disclaimer to
    // tables that have at least one candidate row.
    table->set_footer(FOOTER);
}

// Both keys are read once here, so the header and the rows of one manager agree on the column
// layout.
FENRO_QDUP_CANDIDATE_MANAGER::FENRO_QDUP_CANDIDATE_MANAGER()
    : m_create_rpt_table(FENRO_KEYS::QDUP_CREATE_RPT_TABLE.read()),
      m_rpt_extra_info(FENRO_KEYS::QDUP_RPT_EXTRA_INFO.read())
{
}

// Looks up exactly this output and does not climb from a copy to its parent; callers that may hold
// a copy go through get_parent_of_oterm first.
FENRO_QDUP_CANDIDATE* FENRO_QDUP_CANDIDATE_MANAGER::find(const CDB_ATOM_OTERM* oterm)
{
    const auto found = m_candidates.find(oterm);
    return found == m_candidates.end() ? nullptr : &found->second;
}

const FENRO_QDUP_CANDIDATE* FENRO_QDUP_CANDIDATE_MANAGER::find(const CDB_ATOM_OTERM* oterm) const
{
    const auto found = m_candidates.find(oterm);
    return found == m_candidates.end() ? nullptr : &found->second;
}

bool FENRO_QDUP_CANDIDATE_MANAGER::add_candidate(CDB_ATOM_OTERM* oterm, const std::string& reason, bool filter_async)
{
    if (oterm == nullptr)
        FENRO_INTERNAL_ERROR("oterm != nullptr");
    // The first registration wins: a repeat returns false and leaves the reason and the async
    // filter setting as they were.
    if (m_candidates.contains(oterm))
        return false;
    FENRO_QDUP_CANDIDATE& candidate = m_candidates[oterm];
    candidate.m_oterm = oterm;
    candidate.m_reason = reason;
    candidate.m_filter_async = filter_async;
    // Records the order of registration, since the map is keyed by pointer and its own order says
    // nothing about when a candidate was added. No m_ordered entry is made yet, which marks the
    // candidate as undecided.
    m_insertion_order.push_back(oterm);
    return true;
}

void FENRO_QDUP_CANDIDATE_MANAGER::set_user_dup_constraint(const CDB_ATOM_OTERM* oterm, unsigned n)
{
    FENRO_QDUP_CANDIDATE* candidate = find(oterm);
    if (candidate == nullptr)
        FENRO_INTERNAL_ERROR("candidate_it != m_candidates.end()");
    // The largest request wins: 3 followed by 2 stays 3. The candidate must already be registered.
    candidate->m_user_dup_constraint = std::max(candidate->m_user_dup_constraint, n);
}

// Uses m_ordered as a three-way state: no entry means undecided, false means accepted but not yet
// in a report list, and true means placed in one of the lists. Returns false only for an unknown
// output.
bool FENRO_QDUP_CANDIDATE_MANAGER::set_candidate_accepted(const CDB_ATOM_OTERM* oterm)
{
    FENRO_QDUP_CANDIDATE* candidate = find(oterm);
    if (candidate == nullptr)
        return false;
    const bool was_accepted = candidate->m_is_accepted;
    candidate->m_rejected_str = nullptr;
    candidate->m_is_accepted = true;
    // Repeating an acceptance must not reset the flag to false or list the candidate twice. One
    // that was rejected in between does go on, so that it can be listed as accepted.
    if (m_ordered.contains(oterm) && was_accepted)
        return true;
    const FENRO_QDUP_CANDIDATE* root = find(get_parent_of_oterm(oterm));
    // A constraint of 1 asks for no copies, so log_duplication may never run to list this
    // candidate. Without listing it here, report_candidates would find the flag false and dismiss
    // it. The constraint therefore has to be set before the acceptance.
    if (root != nullptr && root->m_user_dup_constraint == 1)
    {
        fenro_debug_printf("FENRO_QDUP_CANDIDATE_MANAGER: Ordering accepted candidate %s for having a constraint of 1",
                           oterm_name(oterm));
        m_ordered_accepted.push_back(oterm);
        m_ordered[oterm] = true;
    }
    else
        m_ordered[oterm] = false;
    return true;
}

// True means the candidate is known, not that it was rejected: one that still has visible copies,
// or has a constraint of 1, keeps its state.
bool FENRO_QDUP_CANDIDATE_MANAGER::set_candidate_rejected(const CDB_ATOM_OTERM* oterm, const char* reason)
{
    if (!(oterm != nullptr && reason != nullptr))
        FENRO_INTERNAL_ERROR("oterm != nullptr && reason != nullptr");
    FENRO_QDUP_CANDIDATE* candidate = find(oterm);
    if (candidate == nullptr)
        return false;
    if (reason == RDB_DUP_REJECTED_TIMING_DEGRADATION)
    {
        // The copies were undone: a later atom at one of their addresses must not pass for a copy.
        for (const CDB_ATOM_OTERM* copy : candidate->m_duplicates)
            m_parents.erase(copy);
        candidate->m_duplicates.clear();
        candidate->m_num_hidden_dups = 0;
        // Back to the original alone. With the old count of 2 or more, the next check would return
        // early and leave the candidate accepted.
        candidate->m_num_user_dups = 1;
    }
    if (candidate->m_num_user_dups >= 2 || candidate->m_user_dup_constraint == 1)
        return true;
    if (!(candidate->m_num_user_dups == 1 ||
          (candidate->m_num_user_dups == 0 && candidate->m_parent_has_filtered_iterms)))
        FENRO_INTERNAL_ERROR("m_num_user_dups == 1 || (m_num_user_dups == 0 && m_parent_has_filtered_iterms)");
    candidate->m_is_accepted = false;
    if (candidate->m_rejected_str == nullptr)
        candidate->m_rejected_str = reason;
    const auto ordered = m_ordered.find(oterm);
    // A candidate already in a list keeps its place. One accepted without any logged copy has the
    // flag false, and may be turned down here only for the single-cluster reason; another reason
    // raises the internal error.
    if (ordered != m_ordered.end() && reason != RDB_DUP_REJECTED_SINGLE_CLUSTER)
    {
        if (!ordered->second)
            FENRO_INTERNAL_ERROR("order_it->second");
        return true;
    }
    m_ordered_rejected.push_back(oterm);
    fenro_debug_printf("FENRO_QDUP_CANDIDATE_MANAGER: Ordering rejected candidate %s for %s", oterm_name(oterm),
                       reason);
    m_ordered[oterm] = true;
    return true;
}

bool FENRO_QDUP_CANDIDATE_MANAGER::is_accepted_candidate(const CDB_ATOM_OTERM* oterm) const
{
    const FENRO_QDUP_CANDIDATE* candidate = find(oterm);
    // The m_ordered entry is required too, so a candidate that was merely registered does not
    // count as accepted, whatever its flag holds.
    return candidate != nullptr && m_ordered.contains(oterm) && candidate->m_is_accepted;
}

// Credits the copy to the root candidate, even if it was made from another copy. After logging A
// to B and then B to C, both B and C have A as parent, and A's user count has gone from 1 to 3.
// Returns false if the root is not a candidate; a root that is not accepted is an internal error.
bool FENRO_QDUP_CANDIDATE_MANAGER::log_duplication(const CDB_ATOM_OTERM* parent, CDB_ATOM_OTERM* copy, bool hidden)
{
    if (!(parent != nullptr && copy != nullptr))
        FENRO_INTERNAL_ERROR("parent != nullptr && copy != nullptr");
    const CDB_ATOM_OTERM* root = get_parent_of_oterm(parent);
    FENRO_QDUP_CANDIDATE* candidate = find(root);
    if (candidate == nullptr)
        return false;
    if (!is_accepted_candidate(root))
        FENRO_INTERNAL_ERROR("is_accepted_candidate(parent)");
    bool& ordered = m_ordered[root];
    // The first copy fixes the candidate's place, so accepted rows follow the order of first
    // duplication and not that of acceptance.
    if (!ordered)
    {
        m_ordered_accepted.push_back(root);
        fenro_debug_printf(
            "FENRO_QDUP_CANDIDATE_MANAGER: Ordering accepted candidate %s because we logged a duplication!",
            oterm_name(root));
        ordered = true;
    }
    // The copy must not be the root itself, or get_parent_of_oterm would loop forever.
    m_parents[copy] = root;
    candidate->m_duplicates.insert(copy);
    // The counters go up on each call, even if the copy is already in the set, so a copy is to be
    // logged once.
    if (hidden)
        ++candidate->m_num_hidden_dups;
    else
        ++candidate->m_num_user_dups;
    return true;
}

const CDB_ATOM_OTERM* FENRO_QDUP_CANDIDATE_MANAGER::get_parent_of_oterm(const CDB_ATOM_OTERM* oterm) const
{
    if (oterm == nullptr)
        FENRO_INTERNAL_ERROR("oterm != nullptr");
    // One step is not always enough: if C is logged under B and B only later under A, C still
    // points to B, and the loop goes on to A. An output that is not a copy is returned unchanged.
    for (auto found = m_parents.find(oterm); found != m_parents.end(); found = m_parents.find(oterm))
        oterm = found->second;
    return oterm;
}

bool FENRO_QDUP_CANDIDATE_MANAGER::has_user_dup_constraint(const CDB_ATOM_OTERM* oterm) const
{
    const FENRO_QDUP_CANDIDATE* root = find(get_parent_of_oterm(oterm));
    // Answers for copies as well, through their root. A constraint of 1 does not count, and
    // neither does a larger one while no visible copy has been logged.
    return root != nullptr && root->m_num_user_dups > 1 && root->m_user_dup_constraint > 1;
}

// Matches a parent that has filtered iterms but no copies and no constraint, so there is nothing
// to tell the user about it.
bool FENRO_QDUP_CANDIDATE_MANAGER::is_silent_filtered_parent(const FENRO_QDUP_CANDIDATE& candidate)
{
    return candidate.m_parent_has_filtered_iterms && candidate.m_num_user_dups == 0 && candidate.m_duplicates.empty() &&
           candidate.m_user_dup_constraint == 0;
}

// Runs in two stages: first each undecided candidate is settled, then the rows are written,
// accepted ones before rejected ones.
void FENRO_QDUP_CANDIDATE_MANAGER::report_candidates()
{
    m_visited.clear();
    for (const CDB_ATOM_OTERM* oterm : m_insertion_order)
    {
        FENRO_QDUP_CANDIDATE& candidate = m_candidates.at(oterm);
        // Copies are skipped because their fanout is already part of the parent's row.
        if (get_parent_of_oterm(oterm) != oterm || is_silent_filtered_parent(candidate))
            continue;
        bool& ordered = m_ordered[oterm];
        // Catches candidates that were never decided, for which the lookup has just created a
        // false entry, and accepted ones that got no copy. Both are turned into dismissed
        // rejections.
        if (!ordered)
        {
            fenro_debug_printf("QDUP: Ordering dismissed candidate %s", oterm_name(oterm));
            candidate.set_rejected(RDB_DUP_REJECTED_DISMISSED);
            m_ordered_rejected.push_back(oterm);
            // This writes through the reference into m_ordered, so another call does not dismiss
            // and list the candidate again.
            ordered = true;
        }
        if (!candidate.should_report())
        {
            fenro_debug_printf("QDUP: CRITICAL WARNING: Following ordered candidate is non-reportable:");
            candidate.write_report_row(nullptr, m_visited, m_rpt_extra_info);
            fenro_debug_printf("\n");
        }
    }

    std::unique_ptr<RDB_TABLE_OBJECT> table;
    if (m_create_rpt_table && (!m_ordered_accepted.empty() || !m_ordered_rejected.empty()))
    {
        table = rdb_create_table(RDB_FITTER_DUPLICATION_TABLE_NAME);
        if (!(table != nullptr))
            FENRO_INTERNAL_ERROR("table_object != nullptr");
        std::vector<std::string> header{RDB_REC_NODE_NAME, RDB_DUP_CANDIDATE_REASON_HDR, RDB_DUP_STATUS_HDR,
                                        RDB_TOTAL_FANOUT};
        if (m_rpt_extra_info)
            header.insert(header.end(), {RDB_DUP_FILTERED_FANOUT_HDR, RDB_DUP_NUMBER_OF_USER_DUPLICATES_HDR,
                                         RDB_DUP_NUMBER_OF_HIDDEN_DUPLICATES_HDR});
        header.insert(header.end(), {RDB_DUP_NUMBER_OF_DUPLICATES_HDR, RDB_DUP_AVERAGE_DUPLICATE_FANOUT_HDR});
        table->add_row(rdb_create_row(header));
    }
    // With no table, this loop and the next still run and send their rows to the debug log.
    for (const CDB_ATOM_OTERM* oterm : m_ordered_accepted)
    {
        const FENRO_QDUP_CANDIDATE& candidate = m_candidates.at(oterm);
        // The lists are not cleaned up when a decision changes, so the current flag decides: a
        // candidate accepted and later rejected can still be in this one.
        if (!candidate.m_is_accepted || is_silent_filtered_parent(candidate))
            continue;
        if (!candidate.should_report())
            FENRO_INTERNAL_ERROR("candidate_it->second.should_report()");
        candidate.write_report_row(table.get(), m_visited, m_rpt_extra_info);
    }
    for (const CDB_ATOM_OTERM* oterm : m_ordered_rejected)
    {
        const FENRO_QDUP_CANDIDATE& candidate = m_candidates.at(oterm);
        if (!candidate.should_report())
            FENRO_INTERNAL_ERROR("candidate_it->second.should_report()");
        // Likewise, a candidate accepted after its rejection stays in this list but gets no
        // rejected row.
        if (!candidate.m_is_accepted)
            candidate.write_report_row(table.get(), m_visited, m_rpt_extra_info);
    }
    // Leaving here means the design and its environment are needed only when there is a table to
    // file.
    if (table == nullptr)
        return;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_ASSERT(design != nullptr && design->get_fitcc_env() != nullptr);
    RDB_FOLDER_OBJECT* folder = design->get_fitcc_env()->get_cmp()->get_report()->get_current_folder();
    // The folder takes over ownership, so the table must not be used after this.
    folder->add_table(std::move(table));
}
