#include "WxTestKit.h"

#include <algorithm>
#include <sstream>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

namespace rfltest {

namespace {

// Room a grid keeps around a text: its margins and the grid lines.
constexpr int kGridMargin = 4;

std::string describe(const wxWindow* window)
{
    return window->GetName().ToStdString() + " (" + wxString(window->GetClassInfo()->GetClassName()).ToStdString() +
           ")";
}

// The part of the window's rectangle (in its own client coordinates) that its parents show, up to
// the top-level window. A scrolled parent does not cut: the user scrolls that part in.
wxRect visiblePart(const wxWindow* window, wxRect rect)
{
    for (const wxWindow* child = window; !child->IsTopLevel() && child->GetParent() != nullptr;
         child = child->GetParent()) {
        const wxWindow* parent = child->GetParent();
        rect.Offset(child->GetPosition());
        if (parent->HasScrollbar(wxHORIZONTAL) || parent->HasScrollbar(wxVERTICAL))
            continue;
        rect.Intersect(wxRect(wxPoint(0, 0), parent->GetClientSize()));
    }
    return rect;
}

class Finder {
public:
    std::string findings() const { return m_out.str(); }

    void walk(wxWindow* window)
    {
        if (auto* grid = dynamic_cast<wxGrid*>(window)) {
            this->grid(grid);
            return; // its own windows draw what it holds
        }
        if (auto* text = dynamic_cast<wxStaticText*>(window))
            label(text, text->GetLabelText());
        else if (auto* button = dynamic_cast<wxButton*>(window))
            control(button, button->GetLabelText());
        else if (auto* box = dynamic_cast<wxCheckBox*>(window))
            control(box, box->GetLabelText());
        else if (auto* radio = dynamic_cast<wxRadioButton*>(window))
            control(radio, radio->GetLabelText());
        else if (auto* field = dynamic_cast<wxTextCtrl*>(window))
            hint(field);
        for (wxWindow* child : window->GetChildren()) {
            if (!child->IsTopLevel() && child->IsShown())
                walk(child);
        }
    }

private:
    void cut(const wxWindow* window, const wxString& text, const wxSize& needs, const wxSize& has, const char* where)
    {
        m_out << describe(window) << " \"" << text.ToStdString() << "\": needs " << needs.x << "x" << needs.y
              << " px, has " << has.x << "x" << has.y << where << "\n";
    }

    // A text needing `needs` in a window whose client area gives it `room`.
    void check(const wxWindow* window, const wxString& text, const wxSize& needs, const wxSize& room)
    {
        if (needs.x > room.x || needs.y > room.y) {
            cut(window, text, needs, room, "");
            return;
        }
        const wxRect whole(wxPoint(0, 0), window->GetSize());
        const wxRect seen = visiblePart(window, whole);
        if (seen.GetSize() != whole.GetSize())
            cut(window, text, needs, seen.GetSize(), " where its parents show it");
    }

    void label(wxStaticText* text, const wxString& shown)
    {
        if (shown.empty())
            return;
        wxClientDC dc(text);
        dc.SetFont(text->GetFont());
        const wxSize needs = dc.GetMultiLineTextExtent(shown);
        // An ellipsizing text shortens itself on purpose; what it shows is whole by design.
        if (text->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END))
            return;
        check(text, shown, needs, text->GetClientSize());
    }

    // Buttons, check and radio buttons: the toolkit's own padding and mark are in the size the
    // control asks for with its label; the control must have that width and height.
    void control(wxControl* control, const wxString& shown)
    {
        if (shown.empty())
            return;
        wxClientDC dc(control);
        dc.SetFont(control->GetFont());
        const wxSize text = dc.GetMultiLineTextExtent(shown);
        const wxSize best = control->GetBestSize();
        const wxSize size = control->GetSize();
        if (size.x < best.x || size.y < best.y) {
            cut(control, shown, best, size, " with the toolkit's room around it");
            return;
        }
        check(control, shown, text, size);
    }

    void hint(wxTextCtrl* field)
    {
        if (!field->IsEmpty() || field->GetHint().empty())
            return;
        wxClientDC dc(field);
        dc.SetFont(field->GetFont());
        const wxSize text = dc.GetTextExtent(field->GetHint());
        // What the field needs to show that text, by the toolkit's own measure.
        const wxSize needs = field->GetSizeFromTextSize(text);
        if (needs.x > field->GetSize().x)
            cut(field, field->GetHint(), needs, field->GetSize(), " (hint)");
    }

    void grid(wxGrid* grid)
    {
        wxClientDC dc(grid);
        int shown = grid->GetRowLabelSize();
        for (int column = 0; column < grid->GetNumberCols(); ++column) {
            const int width = grid->GetColSize(column);
            shown += width;
            dc.SetFont(grid->GetLabelFont());
            const wxString label = grid->GetColLabelValue(column);
            const int labelWidth = dc.GetTextExtent(label).GetWidth();
            if (labelWidth + 2 * kGridMargin > width)
                m_out << describe(grid) << " label \"" << label << "\": " << labelWidth << " px in a column of "
                      << width << "\n";
            for (int row = 0; row < grid->GetNumberRows(); ++row)
                cell(grid, dc, row, column, width);
        }
        const int client = grid->GetClientSize().GetWidth();
        if (shown > client)
            m_out << describe(grid) << " columns " << shown << " px wide in a grid showing " << client << "\n";
    }

    void cell(wxGrid* grid, wxClientDC& dc, int row, int column, int width)
    {
        if (column == 0)
            return; // the tick column draws a box, not its text
        const wxString text = grid->GetCellValue(row, column);
        const wxGridCellAttrPtr attr = grid->GetOrCreateCellAttrPtr(row, column);
        dc.SetFont(grid->GetCellFont(row, column));
        wxGridCellRenderer* renderer = grid->GetCellRenderer(row, column);
        if (dynamic_cast<wxGridCellAutoWrapStringRenderer*>(renderer) != nullptr) {
            // Wrapped: every word fits the column, the row holds every line.
            wxStringTokenizer words(text, " ");
            while (words.HasMoreTokens()) {
                const wxString word = words.GetNextToken();
                if (dc.GetTextExtent(word).GetWidth() + 2 * kGridMargin > width)
                    m_out << describe(grid) << " word \"" << word << "\" of row " << row << " wider than its column\n";
            }
            const int needed = renderer->GetBestSize(*grid, *attr, dc, row, column).GetHeight();
            if (needed > grid->GetRowSize(row))
                m_out << describe(grid) << " row " << row << " is " << grid->GetRowSize(row) << " px high, \"" << text
                      << "\" needs " << needed << "\n";
        } else if (dc.GetTextExtent(text).GetWidth() + 2 * kGridMargin > width) {
            m_out << describe(grid) << " cell \"" << text << "\": " << dc.GetTextExtent(text).GetWidth()
                  << " px in a column of " << width << "\n";
        }
        renderer->DecRef();
    }

    std::ostringstream m_out;
};

} // namespace

std::string cutTexts(wxWindow* window)
{
    Finder finder;
    finder.walk(window);
    return finder.findings();
}

} // namespace rfltest
