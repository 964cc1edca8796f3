/*
 * Holds the fixed register layouts of the models and turns a layout into the variable list the
 * codings read and write. Each row gives a register number, name, description and whether the
 * register is writable. buildRegisterList keeps the map's order and numbers. Every register access
 * goes through findRegister by number rather than by position, so the gaps in the R-GAUGE
 * numbering (no 8, no 37) shift nothing. The N-TIDE map also repeats the name "Lin" for registers
 * 7 to 27, so only the number tells those registers apart.
 */
#include "model/register_maps.h"

#include <algorithm>
#include <array>

namespace {

// R-GAUGE and K-BAROSTAT. There is no register 8; 38 is reserved and only read.
constexpr std::array<TRegisterRow, 38> rGaugeRows{{
    {1, u"fw", u"Revisione scheda e firmware", false},
    {2, u"cfg", u"Configurazione", true},
    {3, u"clLed", u"Colore e modo led", true},
    {4, u"AnInCal_4_20", u"Calibrazione ingresso analogico", false},
    {5, u"AnInCal_0_10", u"Calibrazione ingresso analogico", false},
    {6, u"AnOutCal_4_20", u"Calibrazione uscita analogica", false},
    {7, u"AnOutCal_0_10", u"Calibrazione uscita analogica", false},
    {9, u"Val%InLed_1_2", u"Valore % rispetto ingresso accensione led", true},
    {10, u"Val%InLed_3_4", u"Valore % rispetto ingresso accensione led", true},
    {11, u"Val%InLed_5_6", u"Valore % rispetto ingresso accensione led", true},
    {12, u"Val%InLed_7_8", u"Valore % rispetto ingresso accensione led", true},
    {13, u"Val%InLed_9_10", u"Valore % rispetto ingresso accensione led", true},
    {14, u"Val%In", u"Valore % rispetto ingresso ", true},
    {15, u"VelPID", u"Velocità PID", true},
    {16, u"DevCom", u"Seriale strumento", false},
    {17, u"ValMinOut", u"Valore uscita minima in funzione del tipo di uscita", true},
    {18, u"ValMaxOut", u"Valore uscita massima in funzione del tipo di uscita", true},
    {19, u"MeasPreset", u"Unità di misura pre-impostata", true},
    {20, u"EEScalCalOut", u"EE_Scal_Cal_Out % rispetto uscita voluta", true},
    {21, u"Lin_0", u"Linearizzazione ingresso punto 0", true},
    {22, u"Lin_1", u"Linearizzazione ingresso punto 1", true},
    {23, u"Lin_2", u"Linearizzazione ingresso punto 2", true},
    {24, u"Lin_3", u"Linearizzazione ingresso punto 3", true},
    {25, u"Lin_4", u"Linearizzazione ingresso punto 4", true},
    {26, u"Lin_5", u"Linearizzazione ingresso punto 5", true},
    {27, u"Lin_6", u"Linearizzazione ingresso punto 6", true},
    {28, u"Lin_7", u"Linearizzazione ingresso punto 7", true},
    {29, u"Lin_8", u"Linearizzazione ingresso punto 8", true},
    {30, u"Lin_9", u"Linearizzazione ingresso punto 9", true},
    {31, u"Lin_10", u"Linearizzazione ingresso punto 10", true},
    {32, u"KPID", u"Parametri KPID", true},
    {33, u"PIDUp", u"Limite PID superiore", true},
    {34, u"PIDDown", u"Limite PID inferiore", true},
    {35, u"Meas_0", u"Primi 4 caratteri unità di misura custom", true},
    {36, u"Meas_1", u"Secondi 4 caratteri unità di misura custom", true},
    {38, u"x", u"x", false},
    {39, u"LinLimitLowCustom", u"Fondoscala minimo per linearizzazione con unità di misura custom",
     true},
    {40, u"LinLimitHiCustom", u"Fondoscala massimo per linearizzazione con unità di misura custom",
     true},
}};

// N-TIDE. Registers 7 to 27 hold the 21 flow linearisation points and share one name.
constexpr std::array<TRegisterRow, 29> nTideRows{{
    {1, u"DevCom", u"Seriale strumento", false},
    {2, u"fw", u"Revisione scheda e firmware", false},
    {3, u"cfg", u"Configurazione", true},
    {4, u"AnOutCal_4_20", u"Calibrazione uscita analogica", false},
    {5, u"AnOutCal_0_10", u"Calibrazione uscita analogica", false},
    {6, u"FullScale", u"Fondoscala in m/s * 1000", true},
    {7, u"Lin", u"Linearizzazione", true},
    {8, u"Lin", u"Linearizzazione", true},
    {9, u"Lin", u"Linearizzazione", true},
    {10, u"Lin", u"Linearizzazione", true},
    {11, u"Lin", u"Linearizzazione", true},
    {12, u"Lin", u"Linearizzazione", true},
    {13, u"Lin", u"Linearizzazione", true},
    {14, u"Lin", u"Linearizzazione", true},
    {15, u"Lin", u"Linearizzazione", true},
    {16, u"Lin", u"Linearizzazione", true},
    {17, u"Lin", u"Linearizzazione", true},
    {18, u"Lin", u"Linearizzazione", true},
    {19, u"Lin", u"Linearizzazione", true},
    {20, u"Lin", u"Linearizzazione", true},
    {21, u"Lin", u"Linearizzazione", true},
    {22, u"Lin", u"Linearizzazione", true},
    {23, u"Lin", u"Linearizzazione", true},
    {24, u"Lin", u"Linearizzazione", true},
    {25, u"Lin", u"Linearizzazione", true},
    {26, u"Lin", u"Linearizzazione", true},
    {27, u"Lin", u"Linearizzazione", true},
    {28, u"LinPoint", u"Punti linearizzazione", true},
    {29, u"OutFilter", u"Filtro uscita", true},
}};

} // namespace

// The R-GAUGE layout, also returned for the K-BAROSTAT.
std::span<const TRegisterRow> rGaugeRegisterMap() {
    return rGaugeRows;
}

// The very same rows as the R-GAUGE. A separate function lets the model table name one map per
// model.
std::span<const TRegisterRow> kBarostatRegisterMap() {
    return rGaugeRows;
}

std::span<const TRegisterRow> nTideRegisterMap() {
    return nTideRows;
}

// One variable per row, in row order, with the row's number, writable flag and UTF-16 texts
// converted to QString; no register value is set here. Reserving first sizes the list once, e.g.
// 38 entries for the R-GAUGE map and 29 for the N-TIDE map.
TVariableList buildRegisterList(std::span<const TRegisterRow> map) {
    TVariableList list;
    list.reserve(map.size());
    for (const TRegisterRow& row : map)
        list.emplace_back(row.number, QString::fromUtf16(row.name),
                          QString::fromUtf16(row.description), row.writable);
    return list;
}

// Linear search returning the first variable with that number, or nullptr. With the maps' distinct
// numbers, the first match is the only one.
TVariable* findRegister(TVariableList& list, std::uint8_t number) {
    auto it = std::find_if(list.begin(), list.end(),
                           [number](const TVariable& v) { return v.number == number; });
    return it == list.end() ? nullptr : &*it;
}

// Const twin, used by registerValue, so reading needs no writable list.
const TVariable* findRegister(const TVariableList& list, std::uint8_t number) {
    auto it = std::find_if(list.begin(), list.end(),
                           [number](const TVariable& v) { return v.number == number; });
    return it == list.end() ? nullptr : &*it;
}
