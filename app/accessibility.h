// What a screen reader is told about the pages' controls, through the toolkit's accessibility
// objects (ATK, read over AT-SPI; on Windows the annotations of the controls' native windows, read
// over MSAA and UI Automation).
#pragma once

class wxString;
class wxWindow;

/// Gives the part of `control` that takes the keyboard focus (for a multi-line text its text view,
/// for a check box the box itself) the accessible name `name`.
void SetAccessibleName(wxWindow* control, const wxString& name);

/// Gives that part of `control` the accessible description `description`: what the name is too
/// short to say.
void SetAccessibleDescription(wxWindow* control, const wxString& description);

/// Says that `label` labels `control` (the label-for and labelled-by relations), so that a screen
/// reader can read the label with the control. On Windows, where MSAA has no such relation, it
/// sets nothing: clients there name a control after the label created before it.
void SetAccessibleLabel(wxWindow* control, wxWindow* label);
