#pragma once
// The one object behind the host singletons: it owns the device and the design and installs them as
// "current" (DMGR_UTILITY::get_current_device, A2C_INTERFACE::get_instance, ...) for its lifetime. A
// test fixture or the driver creates one; a fresh session per test keeps tests apart. At most one
// session exists at a time.

#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_design.h"
#include "host/session/h/host_fitter.h"

#include <memory>
#include <string>

class DEV_DEVICE;

class HOST_SESSION
{
public:
    HOST_SESSION();
    ~HOST_SESSION();
    HOST_SESSION(const HOST_SESSION&) = delete;
    HOST_SESSION& operator=(const HOST_SESSION&) = delete;

    // The live session, null when there is none.
    static HOST_SESSION* current();

    // Reads and builds a device file and makes it current. Throws the device reader's error and keeps
    // the former device (and design) in that case. A new device drops the design.
    void load_device(const std::string& path);
    void install_device(std::unique_ptr<DEV_DEVICE> device);
    // Whether a loaded design keeps the routing its file gives, or starts placed and unrouted (see the reader).
    using DESIGN_ROUTING = ::DESIGN_ROUTING;
    // Reads a design file against the current device and publishes it only when it read completely
    // (DESIGN_FILE_ERROR otherwise, the former design kept). Without a device: std::logic_error.
    void load_design(const std::string& path, DESIGN_ROUTING routing = DESIGN_ROUTING::KEEP);
    void install_design(std::unique_ptr<HOST_DESIGN> design);

    DEV_DEVICE* get_device() const { return m_device.get(); }
    HOST_DESIGN* get_design() const { return m_design.get(); }
    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_design ? m_design->m_netlist.get() : nullptr; }
    CDB_RE_ROUTING* get_routing() const { return m_design ? m_design->m_routing.get() : nullptr; }
    A2C_INTERFACE* get_a2c() const { return m_design ? m_design->m_a2c.get() : nullptr; }
    // The fitter-side host objects of the design; null without a design.
    HOST_FITTER* get_fitter() const { return m_fitter.get(); }

private:
    std::unique_ptr<DEV_DEVICE> m_device;
    std::unique_ptr<HOST_DESIGN> m_design;
    std::unique_ptr<HOST_FITTER> m_fitter;
};
