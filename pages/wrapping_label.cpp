// A static text that wraps at its given width and reports the wrapped height as its best size.
#include "pages/wrapping_label.h"

#include <algorithm>
#include <string>

#ifdef _WIN32
#include <wx/msw/wrapwin.h>
#else
#include <gtk/gtk.h>
#endif

WrappingLabel::WrappingLabel(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxStaticText(parent, id, label, pos, size, style)
{
    // A path or a long word would otherwise stand out past the edge of the page.
#ifdef _WIN32
    // The static control then draws as a multi-line edit control does, breaking such a word.
    const HWND window = GetHWND();
    SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) | SS_EDITCONTROL);
#else
    gtk_label_set_line_wrap_mode(GTK_LABEL(GetHandle()), PANGO_WRAP_WORD_CHAR);
#endif
    // The base measured the text while it was being created, with the toolkit's wrap mode.
    InvalidateBestSize();
    Bind(wxEVT_SIZE, &WrappingLabel::OnSize, this);
}

int WrappingLabel::PreferredWidth() const
{
#ifdef _WIN32
    // The base measures the text's lines unwrapped, in the control's font.
    const int unwrapped = wxStaticText::DoGetBestClientSize().x;
#else
    // The base measures the text unwrapped (a pixel more than the toolkit needs).
    const int unwrapped = wxStaticText::DoGetBestSize().x;
#endif
    return std::min(unwrapped, kMaxLineCharacters * GetCharWidth());
}

int WrappingLabel::HeightForWidth(int width) const
{
#ifdef _WIN32
    // Measured as the static control draws its text: its own text and font, its prefix rule, and
    // the line breaks of SS_EDITCONTROL.
    const HWND window = GetHWND();
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_EXPANDTABS;
    if ((GetWindowLongW(window, GWL_STYLE) & SS_NOPREFIX) != 0)
        format |= DT_NOPREFIX;
    RECT bounds = {0, 0, std::max(width, 1), 0};
    const HDC context = GetDC(window);
    const HGDIOBJ oldFont = SelectObject(context, GetFont().GetHFONT());
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &bounds, format);
    SelectObject(context, oldFont);
    ReleaseDC(window, context);
    return bounds.bottom - bounds.top;
#else
    GtkWidget* widget = GetHandle();
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height_for_width(widget, std::max(width, 1), &minimum, &natural);
    return std::max(minimum, natural);
#endif
}

wxSize WrappingLabel::DoGetBestSize() const
{
    const int preferred = PreferredWidth();
    // Narrower than it asked for: the lines wrap at the width it has, and it needs their height.
    const int width = m_givenWidth > 0 ? std::min(m_givenWidth, preferred) : preferred;
    return wxSize(preferred, HeightForWidth(width));
}

wxSize WrappingLabel::DoGetBestClientSize() const
{
    return wxDefaultSize;
}

void WrappingLabel::OnSize(wxSizeEvent& event)
{
    event.Skip();
    const int width = event.GetSize().x;
    if (width <= 0 || width == m_givenWidth)
        return;
    const int heightBefore = GetBestSize().y;
    m_givenWidth = width;
    InvalidateBestSize();
    if (GetBestSize().y == heightBefore)
        return;
    // Laid out again after this size event, not inside it: the parent's layout sizes this label.
    CallAfter(
        [this]
        {
            if (wxWindow* parent = GetParent())
                parent->Layout();
        });
}
