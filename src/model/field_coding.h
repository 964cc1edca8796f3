#pragma once

#include "model/field_description.h"
#include "model/register_coding.h"

#include <type_traits>

// The coding of the numeric fields, read from their descriptions: a field's counts are the bits
// the description names, a scaled field's number is its counts over the scale, and the encoding
// changes only the field's own bits of the register's current value, so bits no field names go
// back as they were. Text fields and the raw configuration word are coded by each model itself.

namespace fieldcoding {

template <class T> struct TEntries { static constexpr bool isArray = false; };
template <class E, std::size_t N> struct TEntries<std::array<E, N>> {
    static constexpr bool isArray = true;
    using Entry = E;
};

template <class Entry, class Record>
Entry decodedEntry(const TFieldDescription<Record>& d, std::uint32_t counts, double scale) {
    if constexpr (std::is_same_v<Entry, bool>)
        return counts != 0;
    else if constexpr (std::is_same_v<Entry, double>)
        return counts / countsPerUnit(d.scale, scale);
    else
        return static_cast<Entry>(counts);
}

template <class Entry, class Record>
std::uint32_t encodedEntry(const TFieldDescription<Record>& d, Entry value, double scale) {
    if constexpr (std::is_same_v<Entry, bool>) {
        return value ? 1u : 0u;
    } else if constexpr (std::is_same_v<Entry, double>) {
        const double counts = value * countsPerUnit(d.scale, scale);
        return d.rounding == TFieldRounding::Rounded ? roundedToRegister(counts)
                                                     : truncatedToRegister(counts);
    } else {
        // Sign-extended first, so a negative signed field fills the bits above it with ones.
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    }
}

inline std::uint32_t withCounts(std::uint32_t value, const TFieldBits& bits, int entry,
                                std::uint32_t counts, TFieldSign sign) {
    const int shift = bits.shiftOf(entry);
    // A signed field from bit 0 takes the whole register, its sign extended over the rest.
    const std::uint32_t mask =
        sign == TFieldSign::Signed && shift == 0 ? 0xFFFFFFFFu : bits.mask() << shift;
    return (value & ~mask) | ((counts << shift) & mask);
}

template <class Record>
void decode(const TVariableList& list, Record& data, const TFieldDescription<Record>& d,
            double scale) {
    std::visit(
        [&](auto member) {
            auto& field = data.*member;
            using T = std::remove_cvref_t<decltype(field)>;
            const auto counts = [&](int entry) {
                const std::uint32_t v = registerValue(list, d.bits.registerOf(entry));
                return (v >> d.bits.shiftOf(entry)) & d.bits.mask();
            };
            if constexpr (TEntries<T>::isArray) {
                using E = typename TEntries<T>::Entry;
                if constexpr (!std::is_same_v<E, char>)
                    for (int e = 0; e < int(field.size()); ++e)
                        field[std::size_t(e)] = decodedEntry<E>(d, counts(e), scale);
            } else if constexpr (std::is_arithmetic_v<T>) {
                field = decodedEntry<T>(d, counts(0), scale);
            }
        },
        d.field);
}

template <class Record>
void encode(TVariableList& list, const Record& data, const TFieldDescription<Record>& d,
            double scale) {
    const auto put = [&](int entry, std::uint32_t counts) {
        const std::uint8_t n = d.bits.registerOf(entry);
        setRegisterValue(list, n,
                         withCounts(registerValue(list, n), d.bits, entry, counts, d.sign));
    };
    std::visit(
        [&](auto member) {
            const auto& field = data.*member;
            using T = std::remove_cvref_t<decltype(field)>;
            if constexpr (TEntries<T>::isArray) {
                using E = typename TEntries<T>::Entry;
                if constexpr (!std::is_same_v<E, char>)
                    for (int e = 0; e < int(field.size()); ++e)
                        put(e, encodedEntry<E>(d, field[std::size_t(e)], scale));
            } else if constexpr (std::is_arithmetic_v<T>) {
                put(0, encodedEntry<T>(d, field, scale));
            }
        },
        d.field);
}

} // namespace fieldcoding
