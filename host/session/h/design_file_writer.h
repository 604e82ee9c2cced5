#pragma once
// Writes a design in the design-file format the reader takes back.

#include "host/session/h/host_design.h"

#include <string>

class DEV_DEVICE;

std::string write_design_text(const HOST_DESIGN& design, const DEV_DEVICE& device);
