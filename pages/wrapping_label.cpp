// A static text that wraps at its given width and reports the wrapped height as its best size.
#include "pages/wrapping_label.h"

#include <algorithm>

#include <gtk/gtk.h>

WrappingLabel::WrappingLabel(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxStaticText(parent, id, label, pos, size, style)
{
    // A path or a long word would otherwise stand out past the edge of the page.
    gtk_label_set_line_wrap_mode(GTK_LABEL(GetHandle()), PANGO_WRAP_WORD_CHAR);
    // The base measured the text while it was being created, with the toolkit's wrap mode.
    InvalidateBestSize();
    Bind(wxEVT_SIZE, &WrappingLabel::OnSize, this);
}

int WrappingLabel::PreferredWidth() const
{
    // The base measures the text unwrapped (a pixel more than the toolkit needs).
    const int unwrapped = wxStaticText::DoGetBestSize().x;
    return std::min(unwrapped, kMaxLineCharacters * GetCharWidth());
}

int WrappingLabel::HeightForWidth(int width) const
{
    GtkWidget* widget = GetHandle();
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height_for_width(widget, std::max(width, 1), &minimum, &natural);
    return std::max(minimum, natural);
}

wxSize WrappingLabel::DoGetBestSize() const
{
    const int preferred = PreferredWidth();
    // Narrower than it asked for: the lines wrap at the width it has, and it needs their height.
    const int width = m_givenWidth > 0 ? std::min(m_givenWidth, preferred) : preferred;
    return wxSize(preferred, HeightForWidth(width));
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
