/*
 * Holds two process-wide databases: a host one that is created and deleted on demand, and a copy
 * of whatever was written last. A write updates the copy and also the host database if it exists,
 * and the copy survives deletion of the host one.
 */
#include "host/timing/h/rtm_generic_db.h"

#include "host/core/h/host_call_log.h"

#include <memory>

namespace
{
std::unique_ptr<RTM_GENERIC_DB>& host_db()
{
    static std::unique_ptr<RTM_GENERIC_DB> db;
    return db;
}

RTM_GENERIC_DB& written_db()
{
    static RTM_GENERIC_DB db;
    return db;
}
} // namespace

RTM_GENERIC_DB* rtm_get_generic_rtm_db()
{
    return host_db().get();
}

// Repeated calls return the existing database with its contents kept.
RTM_GENERIC_DB* rtm_create_generic_rtm_db()
{
    if (!host_db())
        host_db() = std::make_unique<RTM_GENERIC_DB>();
    return host_db().get();
}

void rtm_delete_generic_rtm_db()
{
    host_db().reset();
}

void rtm_write_to_generic_rtm_db(const RTM_GENERIC_DB& db)
{
    host_call_log_record("rtm_write_to_generic_rtm_db");
    written_db() = db;
    // The caller may pass the host database itself, which then needs no copy.
    if (host_db() && host_db().get() != &db)
        *host_db() = db;
}

const RTM_GENERIC_DB& rtm_written_generic_rtm_db()
{
    return written_db();
}
