// What a screen reader is told about the pages, read from the toolkit's accessibility objects (ATK)
// in process: the pages' names, the licence box, the destination field with its label, and the
// options, each on the widget that takes the focus. tests/e2e/accessibility_walk.sh reads the same
// over AT-SPI, on X11 and on Wayland.
#include "tests/gui/gui_support.h"

#include <string>

#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "app/ferrule_app.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"

using guitest::TempMedium;

namespace
{
constexpr int kDestinationId = 101;

std::string NameOf(GtkWidget* widget)
{
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
    return name == nullptr ? std::string() : std::string(name);
}

std::string DescriptionOf(GtkWidget* widget)
{
    const char* description = atk_object_get_description(gtk_widget_get_accessible(widget));
    return description == nullptr ? std::string() : std::string(description);
}

// The widgets that the relation `type` of `widget`'s accessible points at hold `target`.
bool RelationHolds(GtkWidget* widget, AtkRelationType type, GtkWidget* target)
{
    AtkRelationSet* relations = atk_object_ref_relation_set(gtk_widget_get_accessible(widget));
    const bool holds = relations != nullptr &&
                       atk_relation_set_contains_target(relations, type, gtk_widget_get_accessible(target));
    if (relations != nullptr)
        g_object_unref(relations);
    return holds;
}

// The widget of a check box that takes the focus: the check button itself, also when the label
// stands on its left as a widget of its own.
GtkWidget* FocusWidgetOf(wxCheckBox* box)
{
    GtkWidget* widget = box->GetConnectWidget();
    if (GTK_IS_TOGGLE_BUTTON(widget))
        return widget;
    GList* children = gtk_container_get_children(GTK_CONTAINER(box->GetHandle()));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr; child = child->next)
    {
        if (GTK_IS_TOGGLE_BUTTON(child->data))
            found = GTK_WIDGET(child->data);
    }
    g_list_free(children);
    return found;
}
} // namespace

TEST(AccessibilityTest, ThePagesAndTheirControlsAreNamedOnTheWidgetsThatTakeTheFocus)
{
    const std::string locationText = "Choose the folder\nfor the program.";
    TempMedium medium({{"WelcomeText", "Welcome."},
                       {"LicenseText", "The licence."},
                       {"LocationText", locationText},
                       {"AllowDesktopShortcut", "true"},
                       {"AllowLaunchOnInstalled", "true"}});
    const FerruleWizard run = guitest::BuildWizard(medium);

    EXPECT_EQ(NameOf(run.welcome->GetConnectWidget()), "Welcome");
    EXPECT_EQ(NameOf(run.license->GetConnectWidget()), "Licence agreement");
    EXPECT_EQ(NameOf(run.location->GetConnectWidget()), "Destination");

    wxTextCtrl* licence = nullptr;
    for (wxWindow* child : run.license->GetChildren())
    {
        if (auto* text = dynamic_cast<wxTextCtrl*>(child))
            licence = text;
    }
    ASSERT_NE(licence, nullptr);
    // The text view inside the scrolled window is what takes the focus.
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(licence->GetConnectWidget()));
    EXPECT_EQ(NameOf(licence->GetConnectWidget()), "Licence");

    auto* destination = dynamic_cast<wxTextCtrl*>(run.location->FindWindow(kDestinationId));
    ASSERT_NE(destination, nullptr);
    GtkWidget* field = destination->GetConnectWidget();
    EXPECT_EQ(NameOf(field), "Destination folder");
    EXPECT_EQ(DescriptionOf(field), locationText);
    wxWindow* label = run.location->GetSizer()->GetItem(size_t{0})->GetWindow();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(RelationHolds(field, ATK_RELATION_LABELLED_BY, label->GetHandle()));
    EXPECT_TRUE(RelationHolds(label->GetHandle(), ATK_RELATION_LABEL_FOR, field));

    int options = 0;
    for (wxWindow* child : run.location->GetChildren())
    {
        auto* box = dynamic_cast<wxCheckBox*>(child);
        if (box == nullptr)
            continue;
        ++options;
        SCOPED_TRACE(std::string(box->GetLabel().utf8_str()));
        GtkWidget* button = FocusWidgetOf(box);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(NameOf(button), std::string(box->GetLabel().utf8_str()));
    }
    EXPECT_EQ(options, 2);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}
