// Every configured text is shown whole on every page: each label is allocated at least the height
// that GTK needs for the lines it wraps into at the label's width, and every control of a page, and
// the page itself, lies inside what is shown. Run under X11 by ctest, and under Wayland and with
// large fonts by tests/e2e/test_layout_gui.sh.
#include "tests/gui/gui_support.h"

#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/stattext.h>
#include <wx/wizard.h>

#include "app/ferrule_app.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"

using guitest::PressButtonOf;
using guitest::RunWizardScript;
using guitest::TempMedium;

namespace
{
// Converts for gtest messages, which take narrow strings.
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

// Walks the whole window tree below `window`, depth first, and appends every wxStaticText found at
// any depth in the order met.
void CollectLabels(wxWindow* window, std::vector<wxStaticText*>* labels)
{
    for (wxWindow* child : window->GetChildren())
    {
        if (auto* label = dynamic_cast<wxStaticText*>(child))
            labels->push_back(label);
        CollectLabels(child, labels);
    }
}

// True when GTK has allocated each label exactly the size that wx gave it; false at the first
// label that differs, and true for no labels.
bool AllocatedAsSized(const std::vector<wxStaticText*>& labels)
{
    for (wxStaticText* label : labels)
    {
        GtkAllocation allocation;
        gtk_widget_get_allocation(label->GetHandle(), &allocation);
        if (allocation.width != label->GetSize().x || allocation.height != label->GetSize().y)
            return false;
    }
    return true;
}

// Lets the toolkit lay the page out and allocate its widgets, including a layout that a label
// asks for after it has learnt its width.
void SettleLayout(wxWindow* page)
{
    std::vector<wxStaticText*> labels;
    CollectLabels(page, &labels);
    // Up to 200 rounds of yielding and a 10 ms sleep, so about two seconds at most before the
    // failure is reported.
    for (int round = 0; round < 200; ++round)
    {
        wxTheApp->Yield(true);
        // The first five rounds always yield, even when the sizes already match, so that a
        // relayout a label asks for after its first allocation is not missed.
        if (round >= 5 && AllocatedAsSized(labels))
            return;
        wxMilliSleep(10);
    }
    ADD_FAILURE() << "the labels of the page were never allocated the sizes wx gave them";
}

// GetRight and GetBottom are the last pixel inside, so a 100-pixel-wide control at x 0 in a
// 100-pixel-wide parent passes with its right at 99; one more pixel fails.
void ExpectInside(const wxRect& inner, const wxSize& outer, const std::string& what)
{
    EXPECT_GE(inner.GetLeft(), 0) << what;
    EXPECT_GE(inner.GetTop(), 0) << what;
    EXPECT_LE(inner.GetRight(), outer.x - 1) << what << " stands out past the right edge";
    EXPECT_LE(inner.GetBottom(), outer.y - 1) << what << " stands out past the bottom edge";
}

// The checks on the page that the wizard shows now.
void ExpectPageShowsEverything(wxWizard* wizard, const char* pageName)
{
    SCOPED_TRACE(pageName);
    wxWizardPage* page = wizard->GetCurrentPage();
    ASSERT_NE(page, nullptr);
    SettleLayout(page);

    // The page is checked against the wizard's client area, and each shown child against the
    // page's client area; hidden children are skipped.
    ExpectInside(page->GetRect(), wizard->GetClientSize(), "the page");
    for (wxWindow* child : page->GetChildren())
    {
        if (child->IsShown())
            ExpectInside(child->GetRect(), page->GetClientSize(),
                         "the control '" + Utf8(child->GetLabel()) + "'");
    }

    std::vector<wxStaticText*> labels;
    CollectLabels(page, &labels);
    for (wxStaticText* label : labels)
    {
        GtkWidget* widget = label->GetHandle();
        GtkAllocation allocation;
        gtk_widget_get_allocation(widget, &allocation);
        int minimum = 0;
        int natural = 0;
        // Asks GTK how tall the label wants to be at the width it really has; an allocation below
        // the natural height cuts off wrapped lines.
        gtk_widget_get_preferred_height_for_width(widget, allocation.width, &minimum, &natural);
        EXPECT_GE(allocation.height, natural)
            << "the label '" << Utf8(label->GetLabel()) << "' is " << allocation.width << "x"
            << allocation.height << " pixels, and its wrapped lines need " << natural
            << " pixels at that width";
    }
}

struct LayoutCase
{
    const char* name;
    // With `example` true the keys are unused: the medium is made empty and then given the
    // example's three files.
    bool example; // the example medium's config.xml, grammar and side image
    guitest::KeyValues keys;
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

// Long enough to wrap several times at any usual page width.
const std::string kLongSentence =
    "This installer puts the whole suite of programs on your computer, with its "
    "documentation, its examples and the fonts that it needs, and it makes an "
    "entry in the menu of applications so that you can find it again later on.";

// The second case adds a path with no blanks, which cannot wrap at a blank, and offers both
// options so that the location page has all its controls.
const std::vector<LayoutCase> kCases = {
    {"example", true, {}},
    {"long_texts",
     false,
     {{"Caption", "A Setup With A Rather Long Caption For Its Window"},
      {"WelcomeText", "Welcome.\n\n" + kLongSentence + "\n\n" + kLongSentence +
                          "\n\nIt is installed from /media/cdrom/a/very/long/folder/name/that/never/breaks/"
                          "anywhere/because/it/has/no/blanks/in/it/at/all\nThe end."},
      {"RunFromCD", "true"},
      {"LicenseText", kLongSentence + "\n\n" + kLongSentence},
      {"LocationText", "Choose the folder. " + kLongSentence},
      {"DefaultProgramPath", "Example"},
      {"AllowDesktopShortcut", "true"},
      {"AllowLaunchOnInstalled", "true"},
      {"AppName", "Example"}}},
};

class LayoutTest : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutTest, EveryPageShowsEveryLineOfItsTexts)
{
    const LayoutCase& c = GetParam();
    TempMedium medium(c.keys);
    if (c.example)
    {
        for (const char* file : {"config.xml", "config.dtd", "installer.jpg"})
        {
            const auto content =
                test_support::ReadFile(std::string(FERRULE_SOURCE_DIR) + "/examples/medium/" + file);
            ASSERT_TRUE(content) << "cannot read the example medium's " << file;
            medium.AddFile(file, *content);
        }
    }
    const FerruleWizard run = guitest::BuildWizard(medium);
    // Next on the licence page is disabled until Agree is pressed, so the script agrees before
    // going on to the location page.
    RunWizardScript(run.wizard, run.welcome,
                    [&]
                    {
                        ExpectPageShowsEverything(run.wizard, "welcome page");
                        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
                        ExpectPageShowsEverything(run.wizard, "licence page");
                        ASSERT_TRUE(PressButtonOf(run.license, FerruleLicense::kAgreeId));
                        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
                        ExpectPageShowsEverything(run.wizard, "location page");
                    });
    // The script leaves the wizard running; RunWizardScript cancels it, and the wizard is
    // destroyed and flushed so the next case starts with no windows.
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Media, LayoutTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LayoutCase>& info)
                         { return std::string(info.param.name); });
} // namespace
