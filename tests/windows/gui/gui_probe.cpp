// Runs the Windows forms of the window files under Wine, one part per argument, and prints what it
// found, one line per check, "ok" or what was wrong; exits 0 only when every check held.
//   gui_probe.exe wrap        the wrapped label's heights against the static control's own drawing
//   gui_probe.exe names       the accessible names and descriptions, read back through MSAA
//   gui_probe.exe uninstall   the uninstaller's dialogs; a person (the test) answers the boxes
//   gui_probe.exe manifest F  the manifest resource, as the system finds it in the program, into F
#include <cctype>
#include <cstdio>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <wx/msw/wrapwin.h>

#include <oleacc.h>

#include "app/accessibility.h"
#include "pages/wrapping_label.h"
#include "platform/win/accessible_text.h"
#include "platform/win/text.h"
#include "uninstall/win_ui.h"

namespace
{
int s_failures = 0;

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Check(bool held, const std::string& what)
{
    Say((held ? "ok: " : "FAILED: ") + what);
    if (!held)
        ++s_failures;
}

// The lowest row, from the top, in which the static control's own drawing of its text (into a
// bitmap, through WM_PRINTCLIENT) at `width` and a height of `room` pixels differs from its
// background; -1 when it drew no text.
int LowestInk(WrappingLabel* label, int width, int room)
{
    label->SetSize(width, room);
    const HWND window = static_cast<HWND>(label->GetHWND());
    const HDC screen = GetDC(window);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, room);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
    // The bottom right corner lies below and beside every line: it is background.
    const COLORREF background = GetPixel(memory, width - 1, room - 1);
    int lowest = -1;
    for (int y = room - 1; y >= 0 && lowest < 0; --y)
        for (int x = 0; x < width && lowest < 0; ++x)
            if (GetPixel(memory, x, y) != background)
                lowest = y;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return lowest;
}

void CheckWrap(wxFrame* frame)
{
    struct Case
    {
        const char* name;
        wxString text;
        int widthInChars;
        int lines; // 0: more than one
    };
    const wxString words = "Choose the folder that the program will be installed into, or type one of your own.";
    const wxString longWord = wxString('x', 120);
    const Case cases[] = {
        {"one short line", "Hello", 40, 1},
        {"two lines by a new line", "Hello\nthere", 40, 2},
        {"an empty text", "", 40, 1},
        {"words at a narrow width", words, 20, 0},
        {"one word longer than the line", longWord, 20, 0},
        {"a path broken inside", "C:\\Users\\someone\\AppData\\Local\\Programs\\" + longWord, 30, 0},
    };
    for (const Case& c : cases)
    {
        auto* label = new WrappingLabel(frame, wxID_ANY, c.text);
        const int width = c.widthInChars * label->GetCharWidth();
        const int lineHeight = label->GetCharHeight();
        const int height = label->HeightForWidth(width);
        const int lines = height / lineHeight;
        // The control draws the text down into its last measured line and no further.
        const int ink = LowestInk(label, width, height + 4 * lineHeight);
        Check(height % lineHeight == 0 && (c.lines == 0 ? lines > 1 : lines == c.lines) &&
                  (c.text.empty() ? ink < 0 : ink >= height - lineHeight && ink < height),
              std::string(c.name) + ": " + std::to_string(height) + " px high at " + std::to_string(width) +
                  " px, lines of " + std::to_string(lineHeight) + " px, the drawing down to row " +
                  std::to_string(ink));
        label->Destroy();
    }

    // In a sizer narrower than it asks for, its best height is that of its lines at the width given.
    auto* label = new WrappingLabel(frame, wxID_ANY, words + " " + words);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 0, wxEXPAND);
    frame->SetSizer(sizer);
    const int given = label->PreferredWidth() / 3;
    frame->SetClientSize(given, 600);
    frame->Layout();
    Check(label->GetSize().x == given && label->GetBestSize().y == label->HeightForWidth(given) &&
              label->GetBestSize().y >= 3 * label->GetCharHeight(),
          "in a sizer " + std::to_string(given) + " px wide: best height " + std::to_string(label->GetBestSize().y) +
              ", lines " + std::to_string(label->HeightForWidth(given)));
}

std::string AccessibleText(wxWindow* control, bool description)
{
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(static_cast<HWND>(control->GetHWND()), OBJID_CLIENT, IID_IAccessible,
                                          reinterpret_cast<void**>(&accessible))))
        return "(no accessible object)";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    const HRESULT result = description ? accessible->get_accDescription(self, &text) : accessible->get_accName(self, &text);
    accessible->Release();
    if (FAILED(result) || text == nullptr)
        return "(none)";
    const std::string utf8 = platform::win::FromWide(text, SysStringLen(text));
    SysFreeString(text);
    return utf8;
}

// 77 when the system's accessibility runtime takes no annotations (Wine's takes none): the names
// cannot be checked there.
int CheckNames(wxFrame* frame)
{
    auto* field = new wxTextCtrl(frame, wxID_ANY, "C:\\Programs");
    if (!platform::win::SetAccessibleName(static_cast<HWND>(field->GetHWND()), "probe"))
    {
        Say("skipped: the accessibility runtime takes no annotations");
        return 77;
    }
    auto* licence = new wxTextCtrl(frame, wxID_ANY, "Licence", wxDefaultPosition, wxDefaultSize,
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    SetAccessibleName(field, "Destination folder");
    SetAccessibleDescription(field, "Choose the folder that H\xc3\xa9llo will be installed into.");
    SetAccessibleName(licence, "License agreement");
    Check(AccessibleText(field, false) == "Destination folder", "field's name: " + AccessibleText(field, false));
    Check(AccessibleText(field, true) == "Choose the folder that H\xc3\xa9llo will be installed into.",
          "field's description: " + AccessibleText(field, true));
    Check(AccessibleText(licence, false) == "License agreement", "licence's name: " + AccessibleText(licence, false));
    return 0;
}

void RunUninstallDialogs()
{
    WinUninstallUi ui;
    const bool yes = ui.AskYesNo("Ferrule", "Remove H\xc3\xa9llo and its shortcuts?");
    Say(std::string("answer: ") + (yes ? "yes" : "no"));
    ui.BeginProgress("Removing", "Removing H\xc3\xa9llo...", 3);
    for (std::size_t step = 0; step < 3; ++step)
        ui.ShowProgress(step, "C:/Programs/H\xc3\xa9llo/file" + std::to_string(step));
    const HWND progress = FindWindowW(L"FerruleUninstallProgress", L"Removing");
    Check(progress != nullptr && IsWindowVisible(progress), "the progress window is shown");
    ui.EndProgress();
    Check(FindWindowW(L"FerruleUninstallProgress", nullptr) == nullptr, "the progress window is gone");
    ui.ShowMessage(UninstallUi::Kind::Information, "Ferrule", "H\xc3\xa9llo has been removed.");
    Say("message closed");
}

// Writes the manifest resource, as the system finds it in the program, to `path`, and checks
// that the system applied it: version 6 of the common controls, per-monitor DPI awareness (v2
// where the system knows it, which Wine 8 does not) and UTF-8 as the ANSI code page.
void CheckManifest(const wxString& path)
{
    const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    const HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    Check(bytes != nullptr, "the program holds manifest resource 1");
    if (bytes != nullptr)
    {
        FILE* file = _wfopen(path.wc_str(), L"wb");
        Check(file != nullptr && std::fwrite(bytes, 1, SizeofResource(nullptr, resource), file) ==
                                     SizeofResource(nullptr, resource),
              "the manifest written to " + path.utf8_string());
        if (file != nullptr)
            std::fclose(file);
    }

    // The common controls come from the system's assembly of version 6, which only the manifest's
    // dependency activates (without it: system32's comctl32.dll, version 5; Wine's copy in the
    // assembly also reports version 5, so its folder is what tells).
    std::string controlsFile;
    if (const HMODULE controls = LoadLibraryW(L"comctl32.dll"))
    {
        wchar_t name[MAX_PATH] = {};
        controlsFile = platform::win::FromWide(name, GetModuleFileNameW(controls, name, MAX_PATH));
        FreeLibrary(controls);
    }
    std::string folded = controlsFile;
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Check(folded.find("\\winsxs\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::string::npos,
          "the common controls of version 6: " + controlsFile);

    const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    Check(GetAwarenessFromDpiAwarenessContext(context) == DPI_AWARENESS_PER_MONITOR_AWARE,
          "per-monitor DPI awareness (" + std::to_string(GetAwarenessFromDpiAwarenessContext(context)) + ")");
    Say(std::string("per-monitor v2: ") +
        (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ? "yes" : "no"));
    Check(GetACP() == CP_UTF8, "the ANSI code page is UTF-8 (" + std::to_string(GetACP()) + ")");
}
} // namespace

class ProbeApp : public wxApp
{
public:
    bool OnInit() override { return true; }

    int OnRun() override
    {
        const wxString part = argc > 1 ? argv[1] : wxString();
        if (part == "manifest" && argc > 2)
            CheckManifest(argv[2]);
        else if (part == "uninstall")
            RunUninstallDialogs();
        else if (part == "wrap" || part == "names")
        {
            auto* frame = new wxFrame(nullptr, wxID_ANY, "probe");
            frame->Show();
            int status = 0;
            if (part == "wrap")
                CheckWrap(frame);
            else
                status = CheckNames(frame);
            frame->Destroy();
            if (status != 0)
                return status;
        }
        else
        {
            Say("unknown part: " + part.utf8_string());
            return 2;
        }
        return s_failures == 0 ? 0 : 1;
    }
};

wxIMPLEMENT_APP(ProbeApp);
