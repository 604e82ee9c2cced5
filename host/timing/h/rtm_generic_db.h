#pragma once
// The generic retiming database: clock-cycle counts by clock name that the host keeps between optimiser
// calls. The host may or may not hold one; what was last written stays readable as the written copy.

#include <map>
#include <string>

struct RTM_GENERIC_DB
{
    std::map<std::string, int> ccycle_counts;
};

// The host's database; null when it holds none.
RTM_GENERIC_DB* rtm_get_generic_rtm_db();
// Gives the host an empty database when it holds none; answers the host's database.
RTM_GENERIC_DB* rtm_create_generic_rtm_db();
// The host holds no database afterwards; the written copy stays.
void rtm_delete_generic_rtm_db();
// Stores the database's counts as the written copy (and in the host's database when it is another one).
void rtm_write_to_generic_rtm_db(const RTM_GENERIC_DB& db);
// What the last write stored; empty before any write.
const RTM_GENERIC_DB& rtm_written_generic_rtm_db();
