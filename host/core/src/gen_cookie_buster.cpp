/*
 * Keeps a process-wide list of logged records in call order, guarded by one mutex so that threads
 * may log, read and clear at once.
 */
#include "host/core/h/gen_cookie_buster.h"

#include <mutex>

namespace
{

struct COOKIE_LOG
{
    std::mutex mutex;
    std::vector<GEN::COOKIE_RECORD> records;
};

COOKIE_LOG& cookie_log()
{
    // Never destroyed: libraries may still use it from their own static destructors.
    static COOKIE_LOG& instance = *new COOKIE_LOG;
    return instance;
}

} // namespace

void GEN::COOKIE_BUSTER::log(const char* tool, const char* key, const char* description, uint64_t value)
{
    std::lock_guard lock(cookie_log().mutex);
    // Null texts are stored as "", since a std::string cannot be built from a null pointer.
    cookie_log().records.push_back({tool ? tool : "", key ? key : "", description ? description : "", value});
}

std::vector<GEN::COOKIE_RECORD> GEN::COOKIE_BUSTER::records()
{
    std::lock_guard lock(cookie_log().mutex);
    // The copy is made while the lock is held, so the caller can walk it while others keep
    // logging.
    return cookie_log().records;
}

void GEN::COOKIE_BUSTER::clear()
{
    std::lock_guard lock(cookie_log().mutex);
    cookie_log().records.clear();
}
