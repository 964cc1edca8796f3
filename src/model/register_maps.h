#pragma once

#include "link/variable.h"

#include <cstdint>
#include <span>

// One row of a register map: what the instrument's register is called and whether the bulk
// write sends it.
struct TRegisterRow {
    std::uint8_t number;
    const char16_t* name;
    const char16_t* description;
    bool writable;
};

// The maps in transfer order. The K-BAROSTAT has the same rows as the R-GAUGE.
std::span<const TRegisterRow> rGaugeRegisterMap();
std::span<const TRegisterRow> kBarostatRegisterMap();
std::span<const TRegisterRow> nTideRegisterMap();

// One variable per row, in row order, each with value 0 and not valid.
TVariableList buildRegisterList(std::span<const TRegisterRow> map);

// The first variable with the given number, or nullptr.
TVariable* findRegister(TVariableList& list, std::uint8_t number);
const TVariable* findRegister(const TVariableList& list, std::uint8_t number);
