#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One instrument register on the PC side.
class TVariable {
public:
    TVariable(std::uint8_t number, QString name, QString description, bool writable);

    int getBit(int n) const;
    void setBit(int n, int on);
    std::uint32_t getBits(int lo, int hi) const;
    void setBits(std::uint32_t v, int lo, int hi);

    QString name;
    QString description;
    std::uint8_t number;
    std::uint32_t value = 0;
    bool valid = false;
    bool writable;
};

// The register list of an instrument, in map order; also the order of every bulk transfer.
using TVariableList = std::vector<TVariable>;
