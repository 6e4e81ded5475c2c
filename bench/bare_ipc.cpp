// The baselines for bench/ipc: bare WebKitGTK message-handler echoes, with
// the web content in the engine's sandbox as Korvel's is (--sandbox).
// By default the page posts {id, cmd, payload} as JSON text to the handler
// `bench`, and the program answers by running window.__bareAnswer(id, null)
// in the page, the way the bridge answers through the page's callback
// registry. With --plain, the fastest a page can be answered: it posts a
// plain string, the call's id (then a space and the payload, if any), and
// the program calls one global function with the id, window.__bareDone(id).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool plain = false;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string message(text);
  g_free(text);
  std::string script;
  if (plain) {
    script = "window.__bareDone(" + message.substr(0, message.find(' ')) + ")";
  } else {
    // The id is the number after "{\"id\":".
    const auto start = message.find(':') + 1;
    const auto id = message.substr(start, message.find_first_of(",}", start) - start);
    script = "window.__bareAnswer(" + id + ", null)";
  }
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool sandbox = false;
  int arg = 1;
  for (; arg < argc - 1; ++arg) {
    if (std::strcmp(argv[arg], "--sandbox") == 0) {
      sandbox = true;
    } else if (std::strcmp(argv[arg], "--plain") == 0) {
      plain = true;
    } else {
      break;
    }
  }
  if (arg != argc - 1) {
    std::fprintf(stderr, "usage: %s [--sandbox] [--plain] URL\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[arg]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  return 0;
}
