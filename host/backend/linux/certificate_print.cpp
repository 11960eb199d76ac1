#include "backend/linux/certificate_print.h"

#include <system_error>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "text/names.h"

namespace lumid::backend {
namespace {

namespace fs = std::filesystem;

// GTK's PDF printer is named in the user's language; its name is GTK's own
// translation of this text.
constexpr const char* kGtkFilePrinter = "Print to File";

bool taken(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// A landscape A4 sheet without margins: the certificate fills exactly one page.
GtkPageSetup* landscape_page() {
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_LANDSCAPE);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
    return setup;
}

// The PDF printer, chosen, writing into the downloads folder (created when
// missing). Without a usable folder the dialog keeps GTK's own file target.
GtkPrintSettings* pdf_settings(const shell::PathService& paths) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_LANDSCAPE);
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", kGtkFilePrinter));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");

    const shell::FolderResult folder = paths.download_dir();
    if (!folder.path) return settings;
    std::error_code error;
    fs::create_directories(*folder.path, error);
    // With every numbered name taken, the dialog asks before replacing the first.
    const fs::path target = free_pdf_path(*folder.path).value_or(*folder.path / kCertificatePdfName);
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (uri) {
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
    }
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder.path->c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, target.filename().c_str());
    return settings;
}

// What the dialog offers beside the printer's own options: WebKit draws the
// pages as PDF itself and lays out copies, scale and page sets on its own.
constexpr GtkPrintCapabilities kWebKitCapabilities = static_cast<GtkPrintCapabilities>(
    GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT | GTK_PRINT_CAPABILITY_PAGE_SET |
    GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
    GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF);

constexpr const char* kDialogTitle = "طباعة الشهادة أو حفظها";
constexpr const char* kPrintFailedText = "تعذّرت طباعة الشهادة أو حفظها — أعد المحاولة واختر مكاناً آخر للملف";

bool is_file_printer(GtkPrinter* printer) {
    return g_strcmp0(G_OBJECT_TYPE_NAME(gtk_printer_get_backend(printer)), "GtkPrintBackendFile") == 0;
}

// The page's own toast tells the learner; the page may be gone by then.
void on_print_failed(WebKitPrintOperation*, GError*, gpointer user_data) {
    auto* web_view = static_cast<WebKitWebView*>(user_data);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "text", "s", kPrintFailedText);
    webkit_web_view_call_async_javascript_function(web_view, "if (typeof toast === 'function') toast(text);", -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

// GTK's print dialog, run here rather than through WebKit: the file printer's
// chosen settings name no format when PDF is picked, and WebKit then prints a
// landscape page blank. Naming the format (PDF, the file printer's default)
// before printing keeps the page.
gboolean on_print(WebKitWebView* web_view, WebKitPrintOperation* operation, gpointer user_data) {
    const auto& paths = *static_cast<const shell::PathService*>(user_data);
    GtkPrintSettings* settings = pdf_settings(paths);
    GtkPageSetup* page = landscape_page();

    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
    GtkWidget* dialog = gtk_print_unix_dialog_new(kDialogTitle, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    GtkPrintUnixDialog* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    gtk_print_unix_dialog_set_manual_capabilities(print_dialog, kWebKitCapabilities);
    gtk_print_unix_dialog_set_settings(print_dialog, settings);
    gtk_print_unix_dialog_set_page_setup(print_dialog, page);
    gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
    g_object_unref(settings);
    g_object_unref(page);

    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        GtkPrintSettings* chosen = gtk_print_unix_dialog_get_settings(print_dialog);
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog);
        if (printer) {
            gtk_print_settings_set_printer(chosen, gtk_printer_get_name(printer));
            if (is_file_printer(printer) && !gtk_print_settings_get(chosen, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT)) {
                gtk_print_settings_set(chosen, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
            }
        }
        webkit_print_operation_set_print_settings(operation, chosen);
        webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(print_dialog));
        g_object_unref(chosen);
        g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), web_view);
        webkit_print_operation_print(operation);
    }
    gtk_widget_destroy(dialog);
    return TRUE;  // handled: WebKit's own dialog does not open as well
}

}  // namespace

std::optional<fs::path> free_pdf_path(const fs::path& folder) {
    for (int n = 1; n <= text::kLastAlternative; ++n) {
        fs::path candidate = folder / text::candidate_name(kCertificatePdfName, n);
        if (!taken(candidate)) return candidate;
    }
    return std::nullopt;
}

void install_certificate_print(WebKitWebView* web_view, const shell::PathService& paths) {
    g_signal_connect(web_view, "print", G_CALLBACK(on_print), const_cast<shell::PathService*>(&paths));
}

}  // namespace lumid::backend
