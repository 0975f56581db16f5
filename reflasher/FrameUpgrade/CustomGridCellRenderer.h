#pragma once
// The selection column's renderer: "1" and "0" as the toolkit's check box, "-1" as a lock icon
// (the resource folder's "res/lock-square-16x16.png"), anything else as the bare cell.
#include <wx/grid.h>
#include <wx/image.h>

class CustomGridCellRenderer : public wxGridCellBoolRenderer {
public:
    explicit CustomGridCellRenderer(const wxString& resourceDir);

    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    wxGridCellRenderer* Clone() const override;

    bool imageLoaded() const { return m_image.IsOk(); }

private:
    wxString m_resourceDir;
    wxImage m_image;
};
