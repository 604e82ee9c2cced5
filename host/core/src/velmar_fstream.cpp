/*
 * Opens file streams by the path that fio_get_unc_full_path returns.
 */
#include "host/core/h/velmar_fstream.h"

#include "host/core/h/fio.h"

namespace
{

template <typename STREAM>
void open_full_path(STREAM& stream, const std::string& path, std::ios_base::openmode mode)
{
    // A stream that is already open keeps its file and its state.
    if (stream.rdbuf()->is_open())
        return;
    // Opening the buffer directly leaves the stream state alone, so old error bits are cleared on
    // success and failbit is set on failure.
    if (stream.rdbuf()->open(fio_get_unc_full_path(path.c_str()), mode))
        stream.clear();
    else
        stream.setstate(std::ios_base::failbit);
}

} // namespace

void velmar_ofstream::open(const std::string& path, std::ios_base::openmode mode, int)
{
    open_full_path(*this, path, mode | std::ios_base::out);
}

void velmar_ifstream::open(const std::string& path, std::ios_base::openmode mode, int)
{
    open_full_path(*this, path, mode | std::ios_base::in);
}
