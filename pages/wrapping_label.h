// A static text for configured texts of any length: it wraps at the width that the page gives it
// and asks for the height of all its wrapped lines.
#pragma once

#include <wx/stattext.h>

/// A wxStaticText (style 0, id wxID_ANY) whose best size is the one its text needs when wrapped:
/// at most PreferredWidth() wide, or narrower when its sizer gives it less, and as tall as the
/// toolkit lays out the wrapped lines at that width. It re-wraps when its width changes and then
/// lays out its parent again, so that no line is cut off. Words longer than a line are broken.
/// Height grows without limit: a text taller than the screen is not scrolled.
class WrappingLabel : public wxStaticText
{
public:
    /// As wxStaticText's constructor; `style` must leave wrapping on (no wxST_NO_AUTORESIZE or
    /// ellipsizing), as the default does.
    WrappingLabel(wxWindow* parent, wxWindowID id, const wxString& label,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    /// The widest the label asks to be: its unwrapped width, but no more than kMaxLineCharacters
    /// average characters of its font.
    int PreferredWidth() const;

    /// The height of the text wrapped at `width` pixels, as the toolkit draws it.
    int HeightForWidth(int width) const;

    /// The longest line, in average characters, before the label wraps of its own accord.
    static constexpr int kMaxLineCharacters = 60;

protected:
    wxSize DoGetBestSize() const override;
    /// wxDefaultSize, so that the best size is DoGetBestSize's: a toolkit whose static text
    /// measures its client size (wx on Windows) would otherwise give its one-line size first.
    wxSize DoGetBestClientSize() const override;

private:
    void OnSize(wxSizeEvent& event);

    int m_givenWidth = -1; ///< the width its sizer last gave it; -1 before the first layout
};
