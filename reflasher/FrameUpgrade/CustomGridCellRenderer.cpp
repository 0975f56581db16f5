/*
 * Chooses how to paint a cell from its text on each draw: the inherited check box for "0" and "1",
 * a centred icon over the plain background for "-1", the background alone otherwise. Sizing makes
 * the same check box test first, so a cell is measured by the code that draws it.
 */
#include "FrameUpgrade/CustomGridCellRenderer.h"

#include <wx/dc.h>
#include <wx/log.h>

namespace {

bool isBoolText(const wxString& value)
{
    return value == "0" || value == "1";
}

} // namespace

CustomGridCellRenderer::CustomGridCellRenderer(const wxString& resourceDir) : m_resourceDir(resourceDir)
{
    wxLogNull quiet; // a missing icon leaves locked cells blank, with no error box
    (void)m_image.LoadFile(m_resourceDir + "/res/" + "lock-square-16x16.png", wxBITMAP_TYPE_ANY);
}

void CustomGridCellRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
                                  bool isSelected)
{
    const wxString value = grid.GetCellValue(row, col);
    if (isBoolText(value)) {
        wxGridCellBoolRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
        return;
    }
    // Calls the grandparent by name to fill the background, since the direct base would draw a
    // check box here.
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
    if (value != "-1" || !m_image.IsOk())
        return;
    wxRect inside = rect;
    if (isSelected) {
        const int pen = attr.IsReadOnly() ? grid.GetCellHighlightROPenWidth() : grid.GetCellHighlightPenWidth();
        inside.Deflate(pen);
    }
    wxDCClipper clip(dc, inside);
    // Centres the icon: a 16 pixel image in a 40 pixel wide cell starts (40 - 16 - 1) / 2 = 11
    // pixels in.
    const int x = inside.x + (inside.width - m_image.GetWidth() - 1) / 2;
    const int y = inside.y + (inside.height - m_image.GetHeight() - 1) / 2;
    dc.DrawBitmap(wxBitmap(m_image), x, y, true);
}

wxSize CustomGridCellRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col)
{
    if (isBoolText(grid.GetCellValue(row, col)))
        return wxGridCellBoolRenderer::GetBestSize(grid, attr, dc, row, col);
    return m_image.IsOk() ? m_image.GetSize() : wxSize(0, 0);
}

wxGridCellRenderer* CustomGridCellRenderer::Clone() const
{
    return new CustomGridCellRenderer(m_resourceDir);
}
