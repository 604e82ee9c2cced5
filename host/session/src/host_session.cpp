#include "host/session/h/host_session.h"

#include "host/dygr/h/device_generator.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/session/h/design_file_reader.h"
#include "host/timing/h/dem_lookahead_file.h"

#include <atomic>
#include <stdexcept>

namespace
{
std::atomic<HOST_SESSION*> g_current_session{nullptr};
} // namespace

HOST_SESSION::HOST_SESSION()
{
    HOST_SESSION* expected = nullptr;
    if (!g_current_session.compare_exchange_strong(expected, this))
        throw std::logic_error("a host session already exists");
}

HOST_SESSION::~HOST_SESSION()
{
    DMGR_UTILITY::set_current_device(nullptr);
    m_fitter.reset();
    m_design.reset();
    m_device.reset();
    g_current_session.store(nullptr);
}

HOST_SESSION* HOST_SESSION::current()
{
    return g_current_session.load();
}

void HOST_SESSION::load_device(const std::string& path)
{
    install_device(DEVICE_GENERATOR::build(read_device_file(path)));
}

void HOST_SESSION::install_device(std::unique_ptr<DEV_DEVICE> device)
{
    m_fitter.reset();
    m_design.reset();
    // The router's internal delay-estimation managers read this file from the working directory.
    if (device && device->get_description().write_lookahead_file)
        write_dem_lookahead_file(dem_lookahead_content(*device), "pti_dem_lookahead.dat");
    DMGR_UTILITY::set_current_device(device.get());
    m_device = std::move(device);
}

void HOST_SESSION::load_design(const std::string& path, DESIGN_ROUTING routing)
{
    if (!m_device)
        throw std::logic_error("load a device before the design");
    install_design(read_design_file(path, *m_device, routing));
}

namespace
{

// The stand-in devices have no clock-control sites: a clock buffer stands for its global network, driven from the
// periphery. The session gives each clock buffer without a position the floating position (0, 0), the device's
// corner, as a placer leaves one in the periphery, so that placement checks find it placed. Timing reads only
// site locations, which stay unset.
void position_clock_buffers(CDB_ATOM_NETLIST& netlist)
{
    for (CDB_ATOM_NODE* atom : netlist.nodes())
    {
        float x = 0.0f;
        float y = 0.0f;
        if (atom->is_clkbuf() && atom->get_location_index() == CDB_ATOM_UNPLACED && !atom->get_eplace_location(x, y))
            atom->set_eplace_location(0.0f, 0.0f);
    }
}

} // namespace

void HOST_SESSION::install_design(std::unique_ptr<HOST_DESIGN> design)
{
    m_fitter.reset();
    m_design = std::move(design);
    if (m_design && m_design->m_netlist)
        position_clock_buffers(*m_design->m_netlist);
    if (m_design && m_device)
        m_fitter = std::make_unique<HOST_FITTER>(*m_design, *m_device);
}

A2C_INTERFACE* A2C_INTERFACE::get_instance()
{
    const HOST_SESSION* session = HOST_SESSION::current();
    return session != nullptr ? session->get_a2c() : nullptr;
}
