// Helpers for the in-process GUI tests.
#include "tests/gui/gui_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/toplevel.h>
#include <wx/translation.h>
#include <wx/window.h>
#include <wx/wizard.h>

#include "app/ferrule_app.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"

namespace fs = std::filesystem;

// Passes each modal dialog to the wxTEST_DIALOG expectations checked by the base
// wxTestingModalHook and returns the answer those expectations give.
int FerruleTestModalHook::Enter(wxDialog* dialog)
{
    const int answer = wxTestingModalHook::Enter(dialog);
    // wxID_NONE means the dialog was not expected (already reported): showing it would hang.
    return answer == wxID_NONE ? wxID_CANCEL : answer;
}

// Reports at the source position held in m_file and m_line, or under this file's name when no file
// is held.
void FerruleTestModalHook::ReportFailure(const wxString& message)
{
    ADD_FAILURE_AT(m_file != nullptr ? m_file : __FILE__, m_line) << message.utf8_str().data();
}

namespace
{
// Turns the answer flags of wxMessageBox (wxYES, wxNO, wxOK, wxCANCEL) into the wxID_ values that
// a modal dialog returns, so wxYES becomes wxID_YES; any other value, such as an id that is
// already a wxID_ value, passes through unchanged.
int ToDialogId(int answer)
{
    switch (answer)
    {
    case wxYES:
        return wxID_YES;
    case wxNO:
        return wxID_NO;
    case wxOK:
        return wxID_OK;
    case wxCANCEL:
        return wxID_CANCEL;
    default:
        return answer;
    }
}

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

// Escapes only the three characters that are special in element text; the values are written only
// between tags, where quotes need no escaping. For example "a<b&c" becomes "a&lt;b&amp;c".
std::string XmlEscaped(const std::string& text)
{
    std::string escaped;
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// A new folder below the temporary folder, resolved; empty (and the test failed) when none can be made.
std::string MakeTemporaryFolder(const char* prefix)
{
    // mkdtemp replaces the six X's in place, so the pattern must be a writable buffer. canonical
    // then resolves the path, so the returned path has no symbolic links or relative parts.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        return std::string();
    }
    return fs::canonical(pattern).string();
}

// With an error_code, create_directories does not throw, and a folder that already exists is not
// an error.
void MakeFolders(const std::string& path)
{
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        ADD_FAILURE() << "cannot create " << path << ": " << error.message();
}

void WriteWholeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    // The stream is checked after close, so a write that fails while the last buffered data is
    // flushed also counts as a failure.
    if (!out)
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
}
} // namespace

// The answer goes through ToDialogId, so a test may give either wxYES or wxID_YES and OnInvoked
// returns wxID_YES in both cases.
ExpectMessageBox::ExpectMessageBox(const wxString& message, const wxString& caption, long style, int answer)
    : m_message(message), m_caption(caption), m_style(style), m_answer(ToDialogId(answer))
{
}

// Checks only that the message starts with the prefix. When shown is not null, OnInvoked stores
// the full message there, so the pointed-to string must still exist when the box is invoked.
ExpectMessageBox ExpectMessageBox::StartingWith(const wxString& prefix, const wxString& caption, long style,
                                                int answer, wxString* shown)
{
    ExpectMessageBox expectation(prefix, caption, style, answer);
    expectation.m_prefixOnly = true;
    expectation.m_shown = shown;
    return expectation;
}

// The checks use EXPECT, so a mismatch is recorded and the dialog is still answered, letting the
// test go on. The message is stored before any check runs.
int ExpectMessageBox::OnInvoked(wxMessageDialog* dialog) const
{
    if (m_shown != nullptr)
        *m_shown = dialog->GetMessage();
    if (m_prefixOnly)
    {
        EXPECT_TRUE(dialog->GetMessage().StartsWith(m_message))
            << "message of " << Utf8(GetDescription()) << " is \"" << Utf8(dialog->GetMessage()) << "\"";
    }
    else
    {
        EXPECT_EQ(Utf8(dialog->GetMessage()), Utf8(m_message)) << "message of " << Utf8(GetDescription());
    }
    EXPECT_EQ(Utf8(dialog->GetCaption()), Utf8(m_caption)) << "caption of " << Utf8(GetDescription());
    // The style is compared as a whole, so an extra or missing flag fails. It is printed in hex to
    // make the flags readable.
    EXPECT_EQ(dialog->GetMessageDialogStyle(), m_style)
        << std::hex << std::showbase << "style of " << Utf8(GetDescription());
    return m_answer;
}

// The "..." marks a prefix-only expectation in failure messages.
wxString ExpectMessageBox::GetDefaultDescription() const
{
    return wxString::Format(m_prefixOnly ? "message box \"%s...\" captioned \"%s\""
                                         : "message box \"%s\" captioned \"%s\"",
                            m_message, m_caption);
}

ExpectDirDialog::ExpectDirDialog(const wxString& message, const wxWindow* parent, const wxString& chosen)
    : m_message(message), m_parent(parent), m_chosen(chosen)
{
}

int ExpectDirDialog::OnInvoked(wxDirDialog* dialog) const
{
    const std::string what = Utf8(GetDescription());
    EXPECT_EQ(Utf8(dialog->GetMessage()), Utf8(m_message)) << "message of " << what;
    // The toolkit gives a modal dialog the top-level window of its parent; GTK's chooser also
    // takes no window name of its own ("dirdialog" whatever is passed), so the name is not checked.
    EXPECT_EQ(dialog->GetParent(), wxGetTopLevelParent(const_cast<wxWindow*>(m_parent)))
        << "parent of " << what;
    EXPECT_EQ(dialog->GetWindowStyleFlag(), wxDD_DEFAULT_STYLE)
        << std::hex << std::showbase << "style of " << what;
    // An empty chosen path means that the expectation answers with Cancel, so a test cannot choose
    // an empty folder.
    if (m_chosen.empty())
        return wxID_CANCEL;
    // On GTK the dialog's own SetPath goes to the native chooser, which a dialog that is never
    // shown does not update; the base class keeps the path that GetPath then returns.
    dialog->wxDirDialogBase::SetPath(m_chosen);
    return wxID_OK;
}

wxString ExpectDirDialog::GetDefaultDescription() const
{
    return wxString::Format("folder chooser \"%s\"", m_message);
}

namespace guitest
{
// Writes config.dtd and config.xml into a new temporary folder, with each key as one element. Keys
// go into the DTD and the tags unescaped, so they must be valid XML names. When creating the
// folder fails, nothing is written and m_path stays empty.
TempMedium::TempMedium(const KeyValues& keys)
{
    m_path = MakeTemporaryFolder("ferrule-gui");
    if (m_path.empty())
        return;

    std::string dtd = "<!ELEMENT config ANY>\n";
    std::set<std::string> declared;
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE config SYSTEM \"config.dtd\">\n"
                           "<config>\n";
    for (const auto& [key, value] : keys)
    {
        // insert reports true only the first time a key is seen, so a repeated key gives repeated
        // elements but a single declaration.
        if (declared.insert(key).second)
            dtd += "<!ELEMENT " + key + " (#PCDATA)>\n";
        document += "  <" + key + ">" + XmlEscaped(value) + "</" + key + ">\n";
    }
    document += "</config>\n";
    WriteWholeFile(PathOf("config.dtd"), dtd);
    WriteWholeFile(PathOf("config.xml"), document);
    // A small side image, as a real medium has; without it the library logs a failed load.
    wxImage sideImage(16, 32);
    if (!sideImage.SaveFile(wxString::FromUTF8(PathOf("installer.jpg").c_str()), wxBITMAP_TYPE_JPEG))
        ADD_FAILURE() << "cannot write " << PathOf("installer.jpg");
}

// Removes the whole folder and ignores errors; when the folder was never made, m_path is empty and
// nothing is removed.
TempMedium::~TempMedium()
{
    std::error_code ignored;
    if (!m_path.empty())
        fs::remove_all(m_path, ignored);
}

// Joins the paths without checking that relative stays inside the folder.
std::string TempMedium::PathOf(const std::string& relative) const
{
    return m_path + "/" + relative;
}

// Errors from creating the parent folders are ignored here, because a write into a missing folder
// is reported by WriteWholeFile. The mode is applied afterwards, so a mode such as 0755 makes the
// file executable.
void TempMedium::AddFile(const std::string& relative, const std::string& content, unsigned mode) const
{
    const std::string path = PathOf(relative);
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    WriteWholeFile(path, content);
    if (chmod(path.c_str(), mode) != 0)
        ADD_FAILURE() << "chmod " << path << ": " << std::strerror(errno);
}

// A configuration that does not load is a non-fatal failure: the wizard is still built and
// returned.
FerruleWizard BuildWizard(const TempMedium& medium)
{
    EXPECT_TRUE(LoadRunConfiguration(medium.Path()))
        << "the configuration of " << medium.Path() << " did not load";
    return BuildFerruleWizard(medium.Path());
}

// Points the program-files variable, HOME and the XDG folders into a new temporary folder, saving
// each old value first.
InstallSandbox::InstallSandbox()
{
    m_path = MakeTemporaryFolder("ferrule-install");
    if (m_path.empty())
        return;
    MakeFolders(ProgramFiles());
    MakeFolders(Desktop());
    const std::pair<const char*, std::string> variables[] = {
        {"FERRULE_PROGRAM_FILES", ProgramFiles()},
        {"HOME", PathOf("home")},
        {"XDG_DATA_HOME", PathOf("home/.local/share")},
        {"XDG_CONFIG_HOME", PathOf("home/.config")},
        // The toolkit finds its MIME database and icons in the later entries; the first one is
        // where root's shortcuts for all users go.
        {"XDG_DATA_DIRS", PathOf("system/share") + ":/usr/local/share:/usr/share"},
        // The first entry is where root's menu merge file for all users goes.
        {"XDG_CONFIG_DIRS", PathOf("system/config") + ":/etc/xdg"},
    };
    for (const auto& [name, value] : variables)
    {
        const char* previous = std::getenv(name);
        m_savedVariables.emplace_back(name, previous != nullptr ? std::optional<std::string>(previous)
                                                                : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
}

// A variable that was unset before the sandbox is unset again, not set to an empty string, so
// later tests see the environment as it was.
InstallSandbox::~InstallSandbox()
{
    for (const auto& [name, value] : m_savedVariables)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ignored;
    if (!m_path.empty())
        fs::remove_all(m_path, ignored);
}

std::string InstallSandbox::PathOf(const std::string& relative) const
{
    return m_path + "/" + relative;
}

// The shell script writes its $0 and its physical working directory into reportPath plus ".part",
// then renames that file to reportPath. A reader that finds reportPath therefore sees the complete
// contents. The path is placed inside single quotes, so it must not contain one.
std::string ReportingProgram(const std::string& reportPath)
{
    return "#!/bin/sh\n"
           "printf 'argv0=%s\\ncwd=%s\\n' \"$0\" \"$(pwd -P)\" > '" +
           reportPath + ".part'\nmv '" + reportPath + ".part' '" + reportPath + "'\n";
}

// Returns the sorted names only. A missing or unreadable folder stops the loop and gives the names
// read so far, without a test failure.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sends wxEVT_BUTTON straight to the button's handlers instead of simulating a mouse click. A
// hidden or disabled button is refused with a failure, since a user could not press it.
bool PressButton(wxWindow* button)
{
    if (button == nullptr)
    {
        ADD_FAILURE() << "there is no such button to press";
        return false;
    }
    if (!button->IsShown() || !button->IsEnabled())
    {
        ADD_FAILURE() << "button \"" << Utf8(button->GetLabel()) << "\" (id " << button->GetId()
                      << ") cannot be pressed: " << (button->IsShown() ? "disabled" : "hidden");
        return false;
    }
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->HandleWindowEvent(click);
    return true;
}

bool PressButtonOf(wxWindow* parent, int id)
{
    wxWindow* button = parent != nullptr ? parent->FindWindow(id) : nullptr;
    if (button == nullptr)
    {
        ADD_FAILURE() << "no window with id " << id << " to press";
        return false;
    }
    return PressButton(button);
}

// IsThisEnabled looks at the window's own state only, not its parents'. A missing window gives
// false without a failure.
bool IsButtonEnabled(wxWindow* parent, int id)
{
    wxWindow* button = parent != nullptr ? parent->FindWindow(id) : nullptr;
    return button != nullptr && button->IsThisEnabled();
}

// CallAfter queues the script, so it runs inside the modal loop that RunWizard starts. If the
// script leaves the wizard open, it is ended with Cancel so that RunWizard returns instead of
// waiting for input. The result is that of RunWizard.
bool RunWizardScript(wxWizard* wizard, wxWizardPage* firstPage, const std::function<void()>& script)
{
    wizard->CallAfter(
        [wizard, script]
        {
            script();
            if (wizard->IsModal())
                wizard->EndModal(wxID_CANCEL);
        });
    return wizard->RunWizard(firstPage);
}

bool GoToLocationPage(const FerruleWizard& run)
{
    if (run.wizard->GetCurrentPage() != run.welcome)
    {
        ADD_FAILURE() << "the wizard is not on the welcome page";
        return false;
    }
    // The presses short-circuit: the first one that fails stops the sequence, and that failure is
    // already reported.
    if (!PressButtonOf(run.wizard, wxID_FORWARD) || !PressButtonOf(run.license, FerruleLicense::kAgreeId) ||
        !PressButtonOf(run.wizard, wxID_FORWARD))
        return false;
    if (run.wizard->GetCurrentPage() != run.location)
    {
        ADD_FAILURE() << "the location page is not shown";
        return false;
    }
    return true;
}

// Pending events run first because handling them can queue more windows for deletion. The count of
// top-level windows still alive is then returned, so a test can expect zero.
size_t FlushPendingDeletions()
{
    wxTheApp->ProcessPendingEvents();
    wxGetApp().DeletePendingNow();
    return wxTopLevelWindows.GetCount();
}

namespace
{
// A GNU message catalogue (.mo) in memory: header, the tables of originals and translations, then
// the strings. The empty original carries the header that declares UTF-8.
std::string MakeMessageCatalogue(std::vector<std::pair<std::string, std::string>> messages)
{
    // The originals must be sorted for lookup. The empty original sorts first and carries the
    // header.
    messages.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
    std::sort(messages.begin(), messages.end());

    const uint32_t count = static_cast<uint32_t>(messages.size());
    // The header is seven 4-byte words, so the table of originals starts at byte 28. Each table
    // entry is a length and an offset, which is 8 bytes. For example, two messages plus the header
    // give a count of 3, translations at 52 and strings at 76.
    const uint32_t originalsTable = 28;
    const uint32_t translationsTable = originalsTable + 8 * count;
    uint32_t stringsStart = translationsTable + 8 * count;

    std::vector<uint32_t> words = {0x950412de, 0, count, originalsTable, translationsTable, 0, stringsStart};
    std::string strings;
    std::vector<uint32_t> originals;
    std::vector<uint32_t> translations;
    for (const auto& message : messages)
    {
        originals.push_back(static_cast<uint32_t>(message.first.size()));
        originals.push_back(stringsStart + static_cast<uint32_t>(strings.size()));
        strings += message.first;
        strings += '\0';
    }
    for (const auto& message : messages)
    {
        translations.push_back(static_cast<uint32_t>(message.second.size()));
        translations.push_back(stringsStart + static_cast<uint32_t>(strings.size()));
        strings += message.second;
        strings += '\0';
    }
    words.insert(words.end(), originals.begin(), originals.end());
    words.insert(words.end(), translations.begin(), translations.end());

    // The words are copied in host byte order, which the .mo format allows because readers detect
    // the order from the first word.
    std::string data(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
    return data + strings;
}

class MemoryTranslationsLoader : public wxTranslationsLoader
{
public:
    explicit MemoryTranslationsLoader(std::string catalogue) : m_catalogue(std::move(catalogue)) {}

    // Serves only the "de" language. The buffer wraps m_catalogue without handing over ownership.
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override
    {
        if (lang != "de")
            return nullptr;
        return wxMsgCatalog::CreateFromData(
            wxScopedCharBuffer::CreateNonOwned(m_catalogue.data(), m_catalogue.size()), domain);
    }

    wxArrayString GetAvailableTranslations(const wxString& WXUNUSED(domain)) const override
    {
        wxArrayString languages;
        languages.push_back("de");
        return languages;
    }

private:
    std::string m_catalogue;
};
} // namespace

// Each call builds a catalogue from the given messages, installs a new wxTranslations set to "de"
// as the global one, and loads it under the domain "ferrule-test".
void UseTestTranslations(const std::vector<std::pair<std::string, std::string>>& messages)
{
    auto* translations = new wxTranslations;
    translations->SetLoader(new MemoryTranslationsLoader(MakeMessageCatalogue(messages)));
    translations->SetLanguage("de");
    wxTranslations::Set(translations);
    if (!translations->AddCatalog("ferrule-test"))
        ADD_FAILURE() << "the test message catalogue did not load";
}
} // namespace guitest
