#pragma once
// The certificate details a technician gives on the command line, the same for "calibrate" and
// "certificate"; the options themselves, with the values they take, are in the command table
// (calibrationDetailOptions), and the parser has checked the values by then.
#include "app/cli/cli_arguments.h"
#include "history/history_store.h"

// The details given among args.
TCalibrationDetails calibrationDetailsOf(const TCommandArgs& args);
