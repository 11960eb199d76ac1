// The benchmark's baseline: a bare WebKitGTK window showing the same page
// straight from its files on disk, with no asset table, security policy,
// navigation guard or command bridge. The files are streamed from the page
// folder through a scheme of its own (file: URLs would not do: the page's
// fetches need a status). Without a host the page keeps the learner's state in
// browser storage, so a state file given as the second argument is put there
// before the page's scripts run.
//
//   lumid_bench_bare_webview <page folder> [state.json]
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kScheme[] = "bare";

static const char* content_type_of(const char* path) {
    static const char* const kTypes[][2] = {
        {".html", "text/html"},        {".css", "text/css"}, {".js", "text/javascript"},
        {".json", "application/json"}, {".ttf", "font/ttf"},
    };
    const char* dot = strrchr(path, '.');
    for (size_t i = 0; dot && i < G_N_ELEMENTS(kTypes); ++i) {
        if (strcmp(dot, kTypes[i][0]) == 0) return kTypes[i][1];
    }
    return "application/octet-stream";
}

// bare://page/<path> -> <page folder>/<path>, read from disk on each request.
static void serve_from_folder(WebKitURISchemeRequest* request, gpointer folder) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    GFile* file = g_file_resolve_relative_path(G_FILE(folder), path[0] == '/' ? path + 1 : path);
    GError* error = NULL;
    GFileInputStream* stream = g_file_has_prefix(file, G_FILE(folder)) ? g_file_read(file, NULL, &error) : NULL;
    if (stream) {
        webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1, content_type_of(path));
        g_object_unref(stream);
    } else {
        if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "outside the page folder");
        webkit_uri_scheme_request_finish_error(request, error);
    }
    g_clear_error(&error);
    g_object_unref(file);
}

// A document-start script that stores the state document (JSON is a valid
// script expression) under the page's storage key.
static char* state_script(const char* state_file) {
    char* text = NULL;
    GError* error = NULL;
    if (!g_file_get_contents(state_file, &text, NULL, &error)) {
        fprintf(stderr, "bare_webview: %s\n", error->message);
        g_error_free(error);
        return NULL;
    }
    char* script = g_strdup_printf("localStorage.setItem('lumid-state', JSON.stringify(%s));", text);
    g_free(text);
    return script;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s <page folder> [state.json]\n", argv[0]);
        return 2;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, serve_from_folder, g_file_new_for_path(argv[1]),
                                           g_object_unref);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    if (argc == 3) {
        char* script = state_script(argv[2]);
        if (!script) return 1;
        WebKitUserScript* user_script = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user_script);
        webkit_user_script_unref(user_script);
        g_free(script);
    }

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "bare://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
