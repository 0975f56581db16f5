/*
 * Keeps a grid's labels and wrapped status texts readable. fitGridTexts sets the grid up once, and
 * its size handler then recomputes the status column from what the other columns leave. A new
 * width moves the line breaks, so the rows are fitted again. Set labels and column sizes before
 * fitGridTexts, and ask gridWidthFor only after it.
 */
#include "Forms/GridText.h"

#include <algorithm>
#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/settings.h>

namespace {

// Room the grid keeps beside a label's or a cell's text (its own margins and the grid lines).
constexpr int kTextPadding = 12;

int otherColumnsWidth(const wxGrid* grid, int statusColumn)
{
    int width = grid->GetRowLabelSize();
    for (int column = 0; column < grid->GetNumberCols(); ++column) {
        if (column != statusColumn)
            width += grid->GetColSize(column);
    }
    return width;
}

// The status column takes what the client area leaves (a vertical scroll bar's width kept free).
void fitStatusColumn(wxGrid* grid, int statusColumn, int minStatusWidth)
{
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, grid);
    // GetMetric gives -1 where the platform has no such metric, so a negative value counts as no
    // scroll bar.
    const int left = grid->GetClientSize().GetWidth() - otherColumnsWidth(grid, statusColumn) - std::max(scrollBar, 0);
    // With 690 pixels of client width, 440 taken by the rest, a 15-pixel bar and a minimum of 200,
    // the column becomes 235.
    const int width = std::max(minStatusWidth, left);
    if (grid->GetColSize(statusColumn) != width) {
        grid->SetColSize(statusColumn, width);
        fitGridRows(grid);
    }
}

} // namespace

void fitGridTexts(wxGrid* grid, int statusColumn, int minStatusWidth)
{
    wxClientDC dc(grid);
    dc.SetFont(grid->GetLabelFont());
    for (int column = 0; column < grid->GetNumberCols(); ++column) {
        const wxString label = grid->GetColLabelValue(column);
        if (label.empty())
            continue;
        const int needed = dc.GetTextExtent(label).GetWidth() + kTextPadding;
        if (grid->GetColSize(column) < needed)
            grid->SetColSize(column, needed);
    }
    grid->SetColSize(statusColumn, std::max(grid->GetColSize(statusColumn), minStatusWidth));
    // The attribute takes over the renderer and the grid takes over the attribute, so neither is
    // deleted here.
    auto* attr = new wxGridCellAttr;
    attr->SetRenderer(new wxGridCellAutoWrapStringRenderer);
    grid->SetColAttr(statusColumn, attr);
    grid->Bind(wxEVT_SIZE, [grid, statusColumn, minStatusWidth](wxSizeEvent& event) {
        // Lets the grid's own size handling run as well. A second call of fitGridTexts would bind
        // a second handler.
        event.Skip();
        fitStatusColumn(grid, statusColumn, minStatusWidth);
    });
}

int gridWidthFor(const wxGrid* grid, int statusColumn, int minStatusWidth)
{
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, grid);
    return otherColumnsWidth(grid, statusColumn) + minStatusWidth + std::max(scrollBar, 0) + 4;
}

void fitGridRows(wxGrid* grid)
{
    // Passing false keeps the fitted heights from becoming minimum heights, so rows can shrink
    // again later.
    if (grid->GetNumberRows() > 0)
        grid->AutoSizeRows(false);
}
