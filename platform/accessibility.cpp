// Accessible names, descriptions and label relations of wx controls, set on their GTK widgets.
#include "platform/accessibility.h"

#include <wx/string.h>
#include <wx/window.h>

#include <gtk/gtk.h>

namespace
{
// Uses the widget that wx connects events to, falling back to the control's handle. A null control
// or a missing widget gives null, and each setter below then does nothing.
AtkObject* AccessibleOf(wxWindow* control)
{
    if (control == nullptr)
        return nullptr;
    GtkWidget* widget = control->GetConnectWidget();
    if (widget == nullptr)
        widget = control->GetHandle();
    return widget == nullptr ? nullptr : gtk_widget_get_accessible(widget);
}
} // namespace

void SetAccessibleName(wxWindow* control, const wxString& name)
{
    if (AtkObject* accessible = AccessibleOf(control))
        atk_object_set_name(accessible, name.utf8_str());
}

void SetAccessibleDescription(wxWindow* control, const wxString& description)
{
    if (AtkObject* accessible = AccessibleOf(control))
        atk_object_set_description(accessible, description.utf8_str());
}

void SetAccessibleLabel(wxWindow* control, wxWindow* label)
{
    AtkObject* target = AccessibleOf(control);
    AtkObject* source = AccessibleOf(label);
    if (target == nullptr || source == nullptr)
        return;
    // The relation is recorded on both objects, label-for on the label and labelled-by on the
    // control, so either side leads to the other.
    atk_object_add_relationship(source, ATK_RELATION_LABEL_FOR, target);
    atk_object_add_relationship(target, ATK_RELATION_LABELLED_BY, source);
}
