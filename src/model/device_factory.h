#pragma once

#include "link/device.h"

#include <memory>

// The model object for a scanned instrument, chosen by its kind; nullptr for an unknown kind.
std::unique_ptr<TDevice> makeDevice(const TDevice& scanned);
