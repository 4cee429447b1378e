// Accessible names, descriptions and label relations of wx controls, set on their GTK widgets.
#include "app/accessibility.h"

#include <wx/checkbox.h>
#include <wx/string.h>
#include <wx/window.h>

#include <gtk/gtk.h>

namespace
{
// The first toggle button at or below `widget`.
GtkWidget* FindToggleButton(GtkWidget* widget)
{
    if (GTK_IS_TOGGLE_BUTTON(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        found = FindToggleButton(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

AtkObject* AccessibleOf(wxWindow* control)
{
    if (control == nullptr)
        return nullptr;
    GtkWidget* widget = control->GetConnectWidget();
    if (widget == nullptr)
        widget = control->GetHandle();
    // A check box whose label stands on its left is a box of a label and a nameless check button.
    if (widget != nullptr && dynamic_cast<wxCheckBox*>(control) != nullptr)
    {
        if (GtkWidget* button = FindToggleButton(widget))
            widget = button;
    }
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
    atk_object_add_relationship(source, ATK_RELATION_LABEL_FOR, target);
    atk_object_add_relationship(target, ATK_RELATION_LABELLED_BY, source);
}
