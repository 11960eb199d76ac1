// Start-up probe for the benchmark, loaded with LD_PRELOAD into the program
// under test (the real program, or the bare baseline window): neither program
// knows about it and neither is rebuilt for it.
//
// It wraps webkit_web_view_load_uri, so before the first load it adds a
// document-start script and a message channel to the view. The script notes
// when the page's DOMContentLoaded starts and wraps the page's view switcher:
// the first view the start-up shows is reported once the page has rendered it
// (after the next animation frame). The probe then waits for the window's next
// paint and writes, to the file descriptor named by LUMID_BENCH_PROBE_FD, one
// line per event:
//
//   first-view <painted ns> <arrived ns> <view> <ready ms> <shown ms> <posted ms> <trace> <calls>
//       painted, arrived: CLOCK_MONOTONIC at the window's paint and at the
//       report's arrival; ready, shown, posted: the page's clock (ms since its
//       navigation started) at DOMContentLoaded, when the view switcher
//       returned and when the report was sent; trace: one JSON object (no
//       blanks) with the start-up's steps on the page's clock: each style
//       sheet's and script's load event, the page's own start-up calls where
//       it has them (config, content, state: ms spent; fetches: how many),
//       the first view's drawing and its style and layout, the next frame
//       and its end, paint entries, the font's state; calls: when the window's
//       process received the page's first calls on the program's bridge
//       channel "lumid" (CLOCK_MONOTONIC ns, comma-separated; "-" for none)
//   ... <requests>
//       requests: how often each path was asked of a URI scheme the program
//       registered, until the report ("path*count", comma-separated; "-" for
//       none)
//   render <mean ms> <section cards>          (after SIGUSR1)
//   error <text>
//
// SIGUSR1 asks the page to time its home view's rendering. The probe removes
// its own variables from the environment, so WebKit's helper processes start
// without it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static int report_fd = -1;
static WebKitWebView* probed_view;
static char* pending_line;
// When the window's process received the page's first calls on the program's
// own bridge channel (CLOCK_MONOTONIC ns), before any handler ran.
#define BRIDGE_CALLS_NOTED 4
static gint64 bridge_calls[BRIDGE_CALLS_NOTED];
static int bridge_call_count;
static gulong paint_handler;
// Path -> how often the page asked for it, over the program's own URI schemes.
static GHashTable* scheme_requests;

static const char kChannel[] = "lumidBenchProbe";

// The page script, in pieces that C compilers take as string literals; joined
// once, when the probe is installed.
static const char* const kPageScriptParts[] = {
    "(() => {\n"
    "  const post = (m) => window.webkit.messageHandlers.lumidBenchProbe.postMessage(JSON.stringify(m));\n"
    "  // The start-up's trace, on the page's clock (ms since its navigation\n"
    "  // started). The page's own start-up calls are timed where the page has them\n"
    "  // (the floor's page has none).\n"
    "  const round = (n) => Math.round(n * 10) / 10;\n"
    "  const file = (url) => url.slice(url.lastIndexOf('/') + 1);\n"
    "  const trace = {};\n"
    "  let firstView = true;\n"
    "  const timed = (name, fn) => function () {\n"
    "    const start = performance.now();\n"
    "    if (firstView && trace[name + 'Asked'] === undefined) trace[name + 'Asked'] = round(start);\n"
    "    const note = () => { if (firstView) trace[name] = round((trace[name] || 0) + performance.now() - start); };\n"
    "    const result = fn.apply(this, arguments);\n"
    "    if (result && typeof result.then === 'function') result.then(note, note);\n"
    "    else note();\n"
    "    return result;\n"
    "  };\n"
    "  const realFetch = window.fetch;\n"
    "  window.fetch = function () {\n"
    "    if (firstView) trace.fetches = (trace.fetches || 0) + 1;\n"
    "    return realFetch.apply(this, arguments);\n"
    "  };\n"
    "  // When each style sheet and script was ready (loaded; a script also run):\n"
    "  // WebKit keeps no resource timing for the page's own scheme.\n"
    "  document.addEventListener('load', (event) => {\n"
    "    const url = event.target.src || event.target.href;\n"
    "    if (firstView && typeof url === 'string') trace[file(url)] = round(performance.now());\n"
    "  }, true);\n"
    "  const fonts = document.fonts;\n"
    "  document.addEventListener('DOMContentLoaded', () => {\n"
    "    const ready = performance.now();\n"
    "    const [navigation] = performance.getEntriesByType('navigation');\n"
    "    if (navigation) trace[file(navigation.name) || 'page'] = round(navigation.responseEnd);\n"
    "    trace.dcl = round(ready);\n"
    "    // The page's own font faces (the style sheet has been read by now): their\n"
    "    // state at this point, and when the first of them had loaded.\n"
    "    for (const face of fonts || []) {\n"
    "      trace.fontAtDcl = face.status;\n"
    "      face.loaded.then(() => { if (trace.fontLoaded === undefined) trace.fontLoaded = round(performance.now()); }, () => {});\n"
    "    }\n"
    "    const original = window.showView;\n"
    "    if (typeof original !== 'function') { post({ event: 'error', text: 'no view switcher' }); return; }\n"
    "    for (const [name, label] of [['loadContent', 'content'], ['loadState', 'state']]) {\n"
    "      if (typeof window[name] === 'function') window[name] = timed(label, window[name]);\n"
    "    }\n"
    "    const invoke = window.hostInvoke;\n"
    "    if (typeof invoke === 'function') {\n"
    "      const timedConfig = timed('config', invoke);\n"
    "      window.hostInvoke = function (command) {\n"
    "        return (command === 'get_config' ? timedConfig : invoke).apply(this, arguments);\n"
    "      };\n"
    "    }\n"
    "    window.showView = function (name) {\n"
    "      const drawStart = performance.now();\n"
    "      const result = original.apply(this, arguments);\n"
    "      if (firstView) {\n"
    "        firstView = false;\n"
    "        const shown = performance.now();\n"
    "        trace.draw = round(shown - drawStart);\n",
    "        // Style and layout of the view, forced here so that the frame below\n"
    "        // is left with the painting (the phases count both after \"shown\").\n"
    "        void document.documentElement.getBoundingClientRect();\n"
    "        trace.layout = round(performance.now() - shown);\n"
    "        requestAnimationFrame(() => {\n"
    "          trace.frame = round(performance.now());\n"
    "          trace.fontAtFrame = fonts ? fonts.status : '?';\n"
    "          setTimeout(() => {\n"
    "            const posted = performance.now();\n"
    "            trace.frameDone = round(posted);\n"
    "            for (const p of performance.getEntriesByType('paint')) trace[p.name] = round(p.startTime);\n"
    "            post({ event: 'first-view', view: name, ready, shown, posted, trace });\n"
    "          }, 0);\n"
    "        });\n"
    "      }\n"
    "      return result;\n"
    "    };\n"
    "  }, { once: true });\n"
    "  // Home view rendering: the cards and figures, then style and layout. The\n"
    "  // page's clock is coarse (1 ms), so the time is an average over many runs.\n"
    "  window.__lumidBenchRenderHome = () => {\n"
    "    const runs = 100;\n"
    "    const start = performance.now();\n"
    "    for (let i = 0; i < runs; i++) {\n"
    "      renderHome();\n"
    "      void document.querySelector('#sections-grid').getBoundingClientRect().height;\n"
    "    }\n"
    "    const meanMs = (performance.now() - start) / runs;\n"
    "    const cards = document.querySelectorAll('#sections-grid .section-card').length;\n"
    "    post({ event: 'render', meanMs, cards });\n"
    "  };\n"
    "})();\n",
    NULL,
};

static gint64 monotonic_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (gint64)now.tv_sec * 1000000000 + now.tv_nsec;
}

static gboolean on_script_message(GSignalInvocationHint* hint, guint n_params, const GValue* params,
                                  gpointer user_data) {
    (void)n_params;
    (void)params;
    (void)user_data;
    if (hint->detail == g_quark_from_static_string("lumid") && bridge_call_count < BRIDGE_CALLS_NOTED) {
        bridge_calls[bridge_call_count++] = monotonic_ns();
    }
    return TRUE;
}

static void report(const char* line) {
    if (report_fd >= 0) dprintf(report_fd, "%s\n", line);
}

static void on_after_paint(GdkFrameClock* clock, gpointer user_data) {
    (void)user_data;
    const gint64 painted = monotonic_ns();
    g_signal_handler_disconnect(clock, paint_handler);
    paint_handler = 0;
    GString* calls = g_string_new("");
    for (int i = 0; i < bridge_call_count; ++i) {
        g_string_append_printf(calls, "%s%" G_GINT64_FORMAT, i ? "," : "", bridge_calls[i]);
    }
    GString* requests = g_string_new("");
    if (scheme_requests) {
        GHashTableIter iter;
        gpointer path, count;
        g_hash_table_iter_init(&iter, scheme_requests);
        while (g_hash_table_iter_next(&iter, &path, &count)) {
            g_string_append_printf(requests, "%s%s*%u", requests->len ? "," : "", (const char*)path,
                                   GPOINTER_TO_UINT(count));
        }
    }
    char* line = g_strdup_printf("first-view %" G_GINT64_FORMAT " %s %s %s", painted, pending_line,
                                 calls->len ? calls->str : "-", requests->len ? requests->str : "-");
    g_string_free(calls, TRUE);
    g_string_free(requests, TRUE);
    report(line);
    g_free(line);
    g_clear_pointer(&pending_line, g_free);
}

// The page has shown its first view: note the window's next paint, then
// report `line` (what the page sent) behind its time.
static void wait_for_paint(char* line) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(probed_view));
    GdkWindow* window = gtk_widget_get_window(toplevel);
    GdkFrameClock* clock = window ? gdk_window_get_frame_clock(window) : NULL;
    if (!clock || paint_handler) {
        report(clock ? "error a second first view" : "error the window has no frame clock");
        g_free(line);
        return;
    }
    pending_line = line;
    paint_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), NULL);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

static char* property_text(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    char* text = jsc_value_to_string(value);
    g_object_unref(value);
    return text;
}

static double property_number(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    const double number = jsc_value_to_double(value);
    g_object_unref(value);
    return number;
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
    (void)manager;
    (void)user_data;
    JSCContext* context = jsc_value_get_context(message);
    char* text = jsc_value_to_string(message);
    JSCValue* parsed = jsc_value_new_from_json(context, text);
    char* event = parsed && jsc_value_is_object(parsed) ? property_text(parsed, "event") : NULL;
    if (event && strcmp(event, "first-view") == 0) {
        const gint64 arrived = monotonic_ns();
        char* view = property_text(parsed, "view");
        JSCValue* trace = jsc_value_object_get_property(parsed, "trace");
        char* trace_json = jsc_value_to_json(trace, 0);
        wait_for_paint(g_strdup_printf("%" G_GINT64_FORMAT " %s %.3f %.3f %.3f %s", arrived, view,
                                       property_number(parsed, "ready"), property_number(parsed, "shown"),
                                       property_number(parsed, "posted"), trace_json ? trace_json : "{}"));
        g_free(trace_json);
        g_object_unref(trace);
        g_free(view);
    } else if (event && strcmp(event, "render") == 0) {
        char* line = g_strdup_printf("render %.3f %d", property_number(parsed, "meanMs"),
                                     (int)property_number(parsed, "cards"));
        report(line);
        g_free(line);
    } else {
        char* line = g_strdup_printf("error %s", text);
        report(line);
        g_free(line);
    }
    g_free(event);
    g_clear_object(&parsed);
    g_free(text);
    JSCValue* nothing = jsc_value_new_undefined(context);
    webkit_script_message_reply_return_value(reply, nothing);
    g_object_unref(nothing);
    return TRUE;
}

static gboolean on_render_request(gpointer user_data) {
    (void)user_data;
    if (probed_view) {
        webkit_web_view_evaluate_javascript(probed_view, "window.__lumidBenchRenderHome()", -1, NULL, NULL, NULL,
                                            NULL, NULL);
    }
    return G_SOURCE_CONTINUE;
}

static void install_probe(WebKitWebView* view) {
    if (probed_view) return;
    probed_view = view;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    char* source = g_strjoinv("", (char**)kPageScriptParts);
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    g_free(source);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_signal_connect(manager, "script-message-with-reply-received::lumidBenchProbe", G_CALLBACK(on_message), NULL);
    g_signal_add_emission_hook(g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
                               0, on_script_message, NULL, NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, NULL);
    g_unix_signal_add(SIGUSR1, on_render_request, NULL);
}

// Every request of a URI scheme the program registers is counted by its path
// before the program's own handler answers it.
typedef struct {
    WebKitURISchemeRequestCallback callback;
    gpointer user_data;
    GDestroyNotify destroy;
} SchemeHandler;

static void counted_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const SchemeHandler* handler = user_data;
    if (!scheme_requests) scheme_requests = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && !strchr(path, ',') && !strchr(path, ' ')) {
        const guint count = GPOINTER_TO_UINT(g_hash_table_lookup(scheme_requests, path));
        g_hash_table_insert(scheme_requests, g_strdup(path), GUINT_TO_POINTER(count + 1));
    }
    handler->callback(request, handler->user_data);
}

static void end_handler(gpointer data) {
    SchemeHandler* handler = data;
    if (handler->destroy) handler->destroy(handler->user_data);
    g_free(handler);
}

void webkit_web_context_register_uri_scheme(WebKitWebContext* context, const gchar* scheme,
                                            WebKitURISchemeRequestCallback callback, gpointer user_data,
                                            GDestroyNotify destroy) {
    static void (*real_register)(WebKitWebContext*, const gchar*, WebKitURISchemeRequestCallback, gpointer,
                                 GDestroyNotify);
    if (!real_register) *(void**)(&real_register) = dlsym(RTLD_NEXT, "webkit_web_context_register_uri_scheme");
    SchemeHandler* handler = g_new0(SchemeHandler, 1);
    handler->callback = callback;
    handler->user_data = user_data;
    handler->destroy = destroy;
    real_register(context, scheme, counted_request, handler, end_handler);
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    static void (*real_load_uri)(WebKitWebView*, const gchar*);
    if (!real_load_uri) *(void**)(&real_load_uri) = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
    install_probe(view);
    real_load_uri(view, uri);
}

__attribute__((constructor)) static void probe_start(void) {
    const char* fd = getenv("LUMID_BENCH_PROBE_FD");
    if (fd) report_fd = atoi(fd);
    unsetenv("LUMID_BENCH_PROBE_FD");
    unsetenv("LD_PRELOAD");
}
