// The uninstaller's dialogs on GTK 3: message boxes like the installer's, and a progress window.
#pragma once

#include <gtk/gtk.h>

#include "uninstall/uninstall_flow.h"

/// UninstallUi on GTK 3. Precondition: gtk_init_check succeeded. Each dialog runs its own modal
/// loop; the progress window is repainted at most every 50 ms (and on the last step).
class GtkUninstallUi : public UninstallUi
{
public:
    GtkUninstallUi() = default;
    ~GtkUninstallUi() override;
    GtkUninstallUi(const GtkUninstallUi&) = delete;
    GtkUninstallUi& operator=(const GtkUninstallUi&) = delete;

    bool AskYesNo(const std::string& title, const std::string& question) override;
    void BeginProgress(const std::string& title, const std::string& text, std::size_t steps) override;
    void ShowProgress(std::size_t step, const std::string& item) override;
    void EndProgress() override;
    void ShowMessage(Kind kind, const std::string& title, const std::string& text) override;

private:
    GtkWidget* m_progress = nullptr; ///< the progress window while it is shown
    GtkWidget* m_bar = nullptr;
    GtkWidget* m_item = nullptr;
    std::size_t m_steps = 0;
    gint64 m_lastPaint = 0;
};
