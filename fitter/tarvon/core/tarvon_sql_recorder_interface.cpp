/*
 * Holds one process-wide recorder factory behind a mutex. Installing one returns the previous
 * factory, and creating a recorder with none installed gives null.
 */
#include "fitter/tarvon/h/tarvon_sql_recorder_interface.h"

#include <mutex>
#include <utility>

namespace TARVON {

namespace {
std::mutex s_factory_mutex;

SQL_RECORDER_FACTORY& installed_factory()
{
    static SQL_RECORDER_FACTORY factory;
    return factory;
}
}  // namespace

SQL_RECORDER_FACTORY set_sql_recorder_factory(SQL_RECORDER_FACTORY factory)
{
    const std::lock_guard lock(s_factory_mutex);
    return std::exchange(installed_factory(), std::move(factory));
}

std::unique_ptr<SQL_RECORDER_INTERFACE> create_sql_recorder(const std::string& database)
{
    SQL_RECORDER_FACTORY factory;
    {
        const std::lock_guard lock(s_factory_mutex);
        // Copied so that the factory runs after the lock is released and may itself install
        // another without deadlock.
        factory = installed_factory();
    }
    return factory ? factory(database) : nullptr;
}

}  // namespace TARVON
