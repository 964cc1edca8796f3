#include "ui/tab_builders.h"
#include "ui/tab_widgets.h"
#include "ui/trend_group.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tabw;

namespace {

constexpr int FlowPoints = 21;
constexpr int LeftColumnPoints = 11;
constexpr int ColumnsPerPoint = 3;

// Flow linearisation: points 1 to 11 in the left half, 12 to 21 in the right one; each row is
// the velocity, the ADC count the instrument measured for it, and the button that sends it.
QGroupBox* flowLinearizationGroup(QWidget* page) {
    auto* box = groupBox(page, "FlowLinearizationGroupBox", "Linearizzazione");
    auto* grid = new QGridLayout(box);
    compact(grid);
    // A heading as wide as its column ("Velocità m/s*100") would otherwise read on into the
    // next column's heading.
    grid->setHorizontalSpacing(2 * ControlGap);
    for (const auto& [velocityName, countName, firstColumn] :
         {std::tuple{TControlName("LinLwLeftLabel"), TControlName("LinHiLeftLabel"), 0},
          std::tuple{TControlName("LinLwRightLabel"), TControlName("LinHiRightLabel"), 3}}) {
        grid->addWidget(label(box, velocityName, "Velocità m/s*100"), 0, firstColumn);
        grid->addWidget(label(box, countName, "BIT ADC"), 0, firstColumn + 1);
    }
    for (int n = 1; n <= FlowPoints; ++n) {
        const bool left = n <= LeftColumnPoints;
        const int row = left ? n : n - LeftColumnPoints;
        const int column = left ? 0 : ColumnsPerPoint;
        auto* velocity = numericEdit(box, TControlName("LinLwEdit%1").at(n));
        // The count comes from the instrument only.
        auto* count = numericEdit(box, TControlName("LinHiEdit%1").at(n));
        count->setReadOnly(true);
        count->setEnabled(false);
        auto* send = button(box, TControlName("Button%1").at(n), n == 1 ? "Zero" : "Calibra");
        setTag(send, n);
        grid->addWidget(velocity, row, column);
        grid->addWidget(count, row, column + 1);
        grid->addWidget(send, row, column + 2);
    }

    // The right half has a free row at the bottom: the two instrument settings of this tab.
    auto* settings = new QGridLayout;
    settings->setHorizontalSpacing(ControlGap);
    settings->setColumnMinimumWidth(2, ControlGap);
    addLabelledRow(settings, 0, 0, label(box, "FullScaleLabel", "Fondoscala"),
                   numericEdit(box, "FullScaleEdit"));
    addLabelledRow(settings, 0, 3, label(box, "LinPointLabel", "Lin. point"),
                   numericEdit(box, "LinPointEdit"));
    grid->addLayout(settings, LeftColumnPoints, ColumnsPerPoint, 1, ColumnsPerPoint);
    grid->setRowStretch(LeftColumnPoints + 1, 1);
    return box;
}

} // namespace

void buildNTideInputTab(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->addWidget(flowLinearizationGroup(page));
    // The converter's raw reading under the table, so the technician sees the flow settle before
    // taking a point; the table leaves it little more than two rows of room.
    column->setSpacing(2);
    column->addWidget(trendGroup(page, "nTideCal", TTrendShape::Strip), 1);
}
