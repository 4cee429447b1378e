// The uninstaller's dialogs on Windows: message boxes of the system, and a progress window of its
// own on the common controls' progress bar.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "uninstall/uninstall_flow.h"

/// UninstallUi on Win32 alone (no wx). Each box runs the system's modal loop; the progress window
/// has no button and no close box, and is repainted at most every 50 ms (and on the last step).
/// Precondition: made and used on one thread, which has COM initialised for the progress bar's
/// accessible name (without COM the bar keeps the system's name).
class WinUninstallUi : public UninstallUi
{
public:
    WinUninstallUi() = default;
    ~WinUninstallUi() override;
    WinUninstallUi(const WinUninstallUi&) = delete;
    WinUninstallUi& operator=(const WinUninstallUi&) = delete;

    bool AskYesNo(const std::string& title, const std::string& question) override;
    void BeginProgress(const std::string& title, const std::string& text, std::size_t steps) override;
    void ShowProgress(std::size_t step, const std::string& item) override;
    void EndProgress() override;
    void ShowMessage(Kind kind, const std::string& title, const std::string& text) override;

private:
    HWND m_progress = nullptr; ///< the progress window while it is shown
    HWND m_bar = nullptr;
    HWND m_item = nullptr;
    HFONT m_font = nullptr;
    std::size_t m_steps = 0;
    ULONGLONG m_lastPaint = 0;
};
