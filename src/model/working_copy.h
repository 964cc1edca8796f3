#pragma once

#include <memory>

class TDevice;

// A model object of the device's model holding what the device holds now: its registers, its
// record (edits the registers do not have yet included) and its scale. A job works on it on the
// communication worker while the caller's thread keeps the device. nullptr when the device has
// no model. The copy has the system's sleeper; a caller that installed another sets it again.
std::unique_ptr<TDevice> workingCopyOf(TDevice& device);
// Takes over what a job left in its working copy: the registers element by element (callers
// keep pointers to them), the record and the scale.
void takeResultsOf(TDevice& copy, TDevice& device);
