// The uninstaller's dialogs on GTK 3.
#include "uninstall/gtk_ui.h"

namespace
{
// 50 ms between repaints: at most about 20 bar updates a second however fast the steps come.
constexpr gint64 kRepaintMicroseconds = 50000;

// Lets GTK draw and answer the window system, without waiting for events.
void Pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// "%s" keeps a '%' in the text from being read as a format. gtk_dialog_run blocks in a nested main
// loop until a button is pressed or the box is closed; closing it gives GTK_RESPONSE_DELETE_EVENT,
// not the default. Pump after destroy lets the box vanish before the caller goes on without a main
// loop.
int RunBox(GtkMessageType type, GtkButtonsType buttons, int defaultResponse, const std::string& title,
           const std::string& text)
{
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(box), defaultResponse);
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    Pump();
    return response;
}
} // namespace

GtkUninstallUi::~GtkUninstallUi()
{
    EndProgress();
}

// No, or closing the box, gives false.
bool GtkUninstallUi::AskYesNo(const std::string& title, const std::string& question)
{
    return RunBox(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, GTK_RESPONSE_YES, title, question) ==
           GTK_RESPONSE_YES;
}

// Ending any earlier window first keeps a second call from leaving a stray window. Zeroing
// m_lastPaint makes the first ShowProgress measure from zero.
void GtkUninstallUi::BeginProgress(const std::string& title, const std::string& text, std::size_t steps)
{
    EndProgress();
    m_steps = steps;
    m_progress = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_progress), title.c_str());
    gtk_window_set_position(GTK_WINDOW(m_progress), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(m_progress), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(m_progress), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(m_progress), 420, -1);
    // Closing it would not stop the removal, which is never left half done on purpose.
    g_signal_connect(m_progress, "delete-event", G_CALLBACK(gtk_true), nullptr);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(column), 12);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    m_bar = gtk_progress_bar_new();
    // Named for a screen reader; its accessible object, made here, announces each new value.
    atk_object_set_name(gtk_widget_get_accessible(m_bar), "Removal progress");
    m_item = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(m_item), 0);
    gtk_label_set_ellipsize(GTK_LABEL(m_item), PANGO_ELLIPSIZE_MIDDLE);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), m_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), m_item, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(m_progress), column);
    gtk_widget_show_all(m_progress);
    m_lastPaint = 0;
    Pump();
}

// `step` counts from 0: with 200 steps, step 49 draws 0.25. The last step is always drawn, so the
// bar ends full however the throttle fell. With no steps every call counts as last and shows 1.0,
// which avoids dividing by zero. Nothing happens outside BeginProgress and EndProgress.
void GtkUninstallUi::ShowProgress(std::size_t step, const std::string& item)
{
    if (m_progress == nullptr)
        return;
    const gint64 now = g_get_monotonic_time();
    const bool last = step + 1 >= m_steps;
    if (!last && now - m_lastPaint < kRepaintMicroseconds)
        return;
    m_lastPaint = now;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_bar), m_steps == 0 ? 1.0
                                                                        : static_cast<double>(step + 1) /
                                                                              static_cast<double>(m_steps));
    gtk_label_set_text(GTK_LABEL(m_item), item.c_str());
    Pump();
}

// Destroying the window takes the bar and the label with it, so all three pointers are cleared
// together; a second call does nothing.
void GtkUninstallUi::EndProgress()
{
    if (m_progress == nullptr)
        return;
    gtk_widget_destroy(m_progress);
    m_progress = m_bar = m_item = nullptr;
    Pump();
}

// Any kind other than Information or Warning shows as an error.
void GtkUninstallUi::ShowMessage(Kind kind, const std::string& title, const std::string& text)
{
    const GtkMessageType type = kind == Kind::Information ? GTK_MESSAGE_INFO
                                : kind == Kind::Warning   ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_ERROR;
    RunBox(type, GTK_BUTTONS_OK, GTK_RESPONSE_OK, title, text);
}
