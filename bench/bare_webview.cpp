// The baseline for bench/startup and bench/windows: a bare WebKitGTK window
// of the main window's size loading one address, and nothing else; with
// --sandbox, its web content in the engine's sandbox, as Korvel's is. With a
// second address, a second window of the mini window's size loads it, in a
// web view of its own as the engine makes them by default. Its pages draw in
// the mode Korvel's would on this machine (not composited where the GL is a
// software one); with --engine-mode, in the engine's own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "platform/gtk/render_mode.hpp"

namespace {

bool composite = true;

void open_window(const char* title, int width, int height, const char* url) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new();
  if (!composite)
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  bool sandbox = false;
  bool engine_mode = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--sandbox") == 0) {
      sandbox = true;
    } else if (std::strcmp(argv[first], "--engine-mode") == 0) {
      engine_mode = true;
    } else {
      break;
    }
  }
  const int urls = argc - first;
  if (urls < 1 || urls > 2) {
    std::fprintf(stderr, "usage: %s [--sandbox] [--engine-mode] URL [MINI_URL]\n", argv[0]);
    return 2;
  }
  char** url = argv + first;
  composite = engine_mode || korvel::gtk::choose_compositing(korvel::gtk::RenderProbe::current()) ==
                                 korvel::gtk::Compositing::Engine;
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  open_window("bare", 1440, 900, url[0]);
  if (urls == 2) open_window("bare mini", 320, 600, url[1]);
  gtk_main();
  return 0;
}
