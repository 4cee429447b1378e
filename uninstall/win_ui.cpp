// The uninstaller's dialogs on Windows, through the wide Win32 calls.
#include "uninstall/win_ui.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/win/accessible_text.h"
#include "platform/win/text.h"

namespace
{
// The shortest time between two repaints in ShowProgress; a step that comes sooner is skipped,
// unless it is the last.
constexpr ULONGLONG kRepaintMilliseconds = 50;
constexpr int kBarRange = 10000;
const wchar_t kProgressClass[] = L"FerruleUninstallProgress";

// The texts come as UTF-8 from the flow, which escapes what is not (ShownText); a text that is
// not valid all the same is shown with U+FFFD where its bad bytes were, not dropped.
std::wstring Wide(const std::string& text)
{
    std::wstring wide;
    if (platform::win::ToWide(text, &wide))
        return wide;
    // ToWide refused the text, so the system converts it without MB_ERR_INVALID_CHARS, putting
    // U+FFFD for bad bytes; a failed call gives 0 (or less, clamped to 0), and the text is then
    // empty.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    wide.assign(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    // Embedded NUL characters are dropped, since c_str() would otherwise cut the shown text at the
    // first one.
    wide.erase(std::remove(wide.begin(), wide.end(), L'\0'), wide.end());
    return wide;
}

// Lets the windows draw and answer the system, without waiting for messages.
void Pump()
{
    MSG message;
    // PeekMessageW returns false once the queue is empty, so this never blocks the removal's
    // thread.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int RunBox(UINT icon, UINT buttons, const std::string& title, const std::string& text)
{
    // Without an owner, MB_TASKMODAL disables the thread's top-level windows, the progress window
    // included, while the box is up.
    const int answer = MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(),
                                   icon | buttons | MB_DEFBUTTON1 | MB_SETFOREGROUND | MB_TASKMODAL);
    // Handles what queued up while the box was open, such as repainting the progress window behind
    // it.
    Pump();
    return answer;
}

LRESULT CALLBACK ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Closing it would not stop the removal, which is never left half done on purpose.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterProgressClass()
{
    // Registration runs once per process, on first use; a failure is remembered and never retried.
    static const bool registered = []
    {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = ProgressProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kProgressClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    return registered;
}

// The height of `text` wrapped at `width` pixels in the font selected into `context`.
int TextHeight(HDC context, const std::wstring& text, int width)
{
    // DT_CALCRECT keeps the width and moves the bottom down to the wrapped text's height.
    RECT bounds = {0, 0, width, 0};
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &bounds,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    return bounds.bottom - bounds.top;
}
} // namespace

WinUninstallUi::~WinUninstallUi()
{
    EndProgress();
}

bool WinUninstallUi::AskYesNo(const std::string& title, const std::string& question)
{
    return RunBox(MB_ICONQUESTION, MB_YESNO, title, question) == IDYES;
}

void WinUninstallUi::BeginProgress(const std::string& title, const std::string& text, std::size_t steps)
{
    // Ending any earlier window first means a second BeginProgress replaces it and its font
    // instead of leaking them.
    EndProgress();
    // Set even if no window is made; ShowProgress then returns at once because m_progress stays
    // null.
    m_steps = steps;
    if (!RegisterProgressClass())
        return;

    // The sizes of the layout in the system's pixels per inch, the text in the message boxes' font.
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    // At 144 dpi, scaled(12) is 12 × 144 / 96 = 18 pixels.
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // May be null; the stock GUI font is then used for measuring, and the controls keep their
    // default font.
    m_font = CreateFontIndirectW(&metrics.lfMessageFont);
    // The font is selected so the measured height matches the font the static control draws with.
    const HGDIOBJ oldFont = SelectObject(screen, m_font != nullptr ? m_font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW textMetrics = {};
    GetTextMetricsW(screen, &textMetrics);
    const int margin = scaled(12);
    const int gap = scaled(8);
    // The inner width; at 96 dpi this is 420 − 24 = 396 pixels.
    const int width = scaled(420) - 2 * margin;
    const std::wstring wideText = Wide(text);
    const int textHeight = TextHeight(screen, wideText, width);
    const int lineHeight = textMetrics.tmHeight;
    const int barHeight = scaled(18);
    SelectObject(screen, oldFont);
    ReleaseDC(nullptr, screen);

    // Client height stacks margin, text, gap, bar, gap, one item line and margin;
    // AdjustWindowRectEx then grows it to the outer size with caption and frame.
    RECT frame = {0, 0, width + 2 * margin, margin + textHeight + gap + barHeight + gap + lineHeight + margin};
    const DWORD style = WS_POPUP | WS_CAPTION;
    const DWORD extendedStyle = WS_EX_DLGMODALFRAME;
    AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;
    // The whole screen serves if SPI_GETWORKAREA fails; otherwise the window is centred in the
    // work area, which leaves out the taskbar.
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    m_progress = CreateWindowExW(extendedStyle, kProgressClass, Wide(title).c_str(), style,
                                 work.left + (work.right - work.left - frameWidth) / 2,
                                 work.top + (work.bottom - work.top - frameHeight) / 2, frameWidth, frameHeight,
                                 nullptr, nullptr, instance, nullptr);
    // m_bar and m_item are still null here, and ShowProgress returns because m_progress is null.
    if (m_progress == nullptr)
    {
        if (m_font != nullptr)
            DeleteObject(m_font);
        m_font = nullptr;
        return;
    }
    // Every control shares the left margin and the inner width; only its top and height differ.
    const auto child = [&](const wchar_t* windowClass, const wchar_t* label, DWORD childStyle, int top, int height)
    {
        const HWND control = CreateWindowExW(0, windowClass, label, WS_CHILD | WS_VISIBLE | childStyle, margin, top,
                                             width, height, m_progress, nullptr, instance, nullptr);
        if (control != nullptr && m_font != nullptr)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        return control;
    };
    // The fixed text's handle is not kept; it never changes and is destroyed with its parent.
    child(L"STATIC", wideText.c_str(), SS_LEFT | SS_EDITCONTROL | SS_NOPREFIX, margin, textHeight);
    m_bar = child(PROGRESS_CLASSW, L"", 0, margin + textHeight + gap, barHeight);
    if (m_bar != nullptr)
    {
        SendMessageW(m_bar, PBM_SETRANGE32, 0, kBarRange);
        // Named for a screen reader, which then announces each new value.
        platform::win::SetAccessibleName(m_bar, "Removal progress");
    }
    // A long path keeps its beginning and its end, with an ellipsis between.
    m_item = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
                   margin + textHeight + gap + barHeight + gap, lineHeight);
    ShowWindow(m_progress, SW_SHOWNORMAL);
    UpdateWindow(m_progress);
    // Zero makes the first ShowProgress paint, since the tick count has long passed 50 ms.
    m_lastPaint = 0;
    Pump();
}

void WinUninstallUi::ShowProgress(std::size_t step, const std::string& item)
{
    if (m_progress == nullptr)
        return;
    const ULONGLONG now = GetTickCount64();
    // With 8 steps, step 7 is last and always painted, so the bar never stops short of full.
    const bool last = step + 1 >= m_steps;
    if (!last && now - m_lastPaint < kRepaintMilliseconds)
        return;
    m_lastPaint = now;
    // step + 1 counts the current step as done: step 0 of 4 shows a quarter; zero steps show a
    // full bar, and min caps a step beyond the count.
    const double fraction =
        m_steps == 0 ? 1.0 : std::min(1.0, static_cast<double>(step + 1) / static_cast<double>(m_steps));
    SendMessageW(m_bar, PBM_SETPOS, static_cast<WPARAM>(fraction * kBarRange), 0);
    SetWindowTextW(m_item, Wide(item).c_str());
    Pump();
}

void WinUninstallUi::EndProgress()
{
    // Returns at once without a window, so the destructor and repeated calls do nothing.
    if (m_progress == nullptr)
        return;
    if (m_bar != nullptr)
        platform::win::ClearAccessibleText(m_bar);
    DestroyWindow(m_progress);
    // The bar and item line are children, destroyed with the window, so only the handles are
    // cleared.
    m_progress = m_bar = m_item = nullptr;
    if (m_font != nullptr)
        DeleteObject(m_font);
    m_font = nullptr;
    Pump();
}

void WinUninstallUi::ShowMessage(Kind kind, const std::string& title, const std::string& text)
{
    // Any kind other than Information or Warning shows the error icon.
    const UINT icon = kind == Kind::Information ? MB_ICONINFORMATION
                      : kind == Kind::Warning   ? MB_ICONWARNING
                                                : MB_ICONERROR;
    RunBox(icon, MB_OK, title, text);
}
