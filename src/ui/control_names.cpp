/*
 * Checks control names put together while the program runs against the table, raising
 * std::logic_error for any name it lacks; builds a checked name's text; and lists every name the
 * table stands for, with numbered rows and type buttons expanded.
 */
#include "ui/control_names.h"

#include "model/model_table.h"

#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void notInTable(const QString& text) {
    throw std::logic_error("control name " + text.toStdString() + " is not in the control table");
}

} // namespace

TControlName TControlName::checked(QStringView text) {
    const QByteArray latin = text.toLatin1();
    const control_names::TMatch m =
        control_names::match(std::string_view(latin.constData(), std::size_t(latin.size())));
    // The Latin-1 round trip refuses a text holding characters Latin-1 cannot keep, which the
    // lossy conversion could otherwise make match an entry.
    if (!m.entry || text.toString() != QString::fromLatin1(latin))
        notInTable(text.toString());
    return TControlName(m);
}

TControlName TControlName::at(int number) const {
    if (entry_->kind != TControlNameKind::Numbered || number < entry_->first ||
        number > entry_->last)
        notInTable(text() + QStringLiteral(" number ") + QString::number(number));
    return TControlName(control_names::TMatch{entry_, number});
}

TControlName TControlName::typeButton(int typeCode) const {
    const TAnalogType* type = analogTypeOf(typeCode);
    if (entry_->kind != TControlNameKind::TypeButtons || !type)
        notInTable(text() + QString::number(typeCode));
    return checked(text() + QLatin1String(type->buttonSuffix));
}

QString TControlName::text() const {
    const QString name = QString::fromLatin1(entry_->name.data(), qsizetype(entry_->name.size()));
    // A number of 0 stands for the entry itself, which keeps its "%1"; "Led%1Edit" at 10 gives
    // "Led10Edit".
    return number_ != 0 ? name.arg(number_) : name;
}

std::span<const TControlNameEntry> controlNameTable() {
    return control_names::Table;
}

QStringList allControlNames() {
    QStringList names;
    for (const TControlNameEntry& e : control_names::Table) {
        const QString name = QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
        switch (e.kind) {
        case TControlNameKind::Single:
            names << name;
            break;
        case TControlNameKind::Numbered:
            for (int n = e.first; n <= e.last; ++n)
                names << name.arg(n);
            break;
        case TControlNameKind::TypeButtons:
            for (const TAnalogType& type : analogTypes())
                names << name + QLatin1String(type.buttonSuffix);
            break;
        }
    }
    // Each type button also has a Single entry of its own, so expanding a TypeButtons entry
    // repeats names already listed.
    names.removeDuplicates();
    return names;
}
