// The window system's reports about one window, read from GTK signals.
#include "platform/gtk/window_events.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/gtk/appearance.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/signals.hpp"

namespace korvel::gtk {
namespace {

namespace we = platform::window_events;

constexpr const char* kStateKey = "korvel-window-events";
constexpr const char* kUriList = "text/uri-list";

// The signal handlers of one window, and the file drag over its view.
// Owned by the window; freed with it.
class WindowEvents {
 public:
  WindowEvents(GtkWindow* window, WebKitWebView* view, WindowEventSink emit)
      : window_(window), view_(view), emit_(std::move(emit)) {
    settings_ = ref(gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window))));
  }
  ~WindowEvents() { detach(); }
  WindowEvents(const WindowEvents&) = delete;
  WindowEvents& operator=(const WindowEvents&) = delete;

  void connect() {
    send(we::Opened{static_cast<double>(scale()), current_theme()});
    auto* w = GTK_WIDGET(window_);
    auto* v = GTK_WIDGET(view_);
    gtk::connect<&WindowEvents::on_configure>(w, signals::kConfigureEvent, this);
    gtk::connect<&WindowEvents::on_delete>(w, signals::kDeleteEvent, this);
    gtk::connect<&WindowEvents::on_destroy>(w, signals::kDestroy, this);
    gtk::connect<&WindowEvents::on_focus_in>(w, signals::kFocusInEvent, this);
    gtk::connect<&WindowEvents::on_focus_out>(w, signals::kFocusOutEvent, this);
    gtk::connect<&WindowEvents::on_scale>(w, signals::kScaleFactorChanged, this);
    // After the view has its new allocation: that is the inner size.
    gtk::connect<&WindowEvents::on_size_allocate>(v, signals::kSizeAllocate, this, G_CONNECT_AFTER);
    // The view handles drags itself; these only watch, and never claim one.
    gtk::connect<&WindowEvents::on_drag_motion>(v, signals::kDragMotion, this);
    gtk::connect<&WindowEvents::on_drag_data>(v, signals::kDragDataReceived, this);
    gtk::connect<&WindowEvents::on_drag_leave>(v, signals::kDragLeave, this);
    gtk::connect<&WindowEvents::on_drag_drop>(v, signals::kDragDrop, this);
    if (settings_) {
      settings_handlers_[0] =
          gtk::connect<&WindowEvents::on_theme>(settings_.get(), signals::kPreferDarkChanged, this);
      settings_handlers_[1] =
          gtk::connect<&WindowEvents::on_theme>(settings_.get(), signals::kThemeNameChanged, this);
    }
  }

 private:
  // The settings and the view may outlive the window; nothing of theirs may
  // reach this object once the window is gone.
  void detach() {
    if (settings_) {
      for (auto& id : settings_handlers_) {
        if (id != 0) g_signal_handler_disconnect(settings_.get(), id);
        id = 0;
      }
    }
    if (view_) {
      g_signal_handlers_disconnect_by_data(view_, this);
      view_ = nullptr;
    }
    leave_source_.reset();
  }

  void send(const platform::WindowEvent& event) const {
    if (emit_) emit_(event);
  }

  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

  platform::PhysicalPosition physical(int x, int y) const { return {x * scale(), y * scale()}; }

  // The view fills the window's content area, so its size is the inner size.
  platform::PhysicalSize inner_size() const {
    GtkAllocation a{};
    gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
    return {static_cast<std::uint32_t>(std::max(0, a.width) * scale()),
            static_cast<std::uint32_t>(std::max(0, a.height) * scale())};
  }

  settings::Theme current_theme() const { return desktop_theme(settings_.get()); }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, WindowEvents* self) {
    int x = 0;
    int y = 0;
    gtk_window_get_position(self->window_, &x, &y);
    self->send(we::Moved{self->physical(x, y)});
    return FALSE;
  }

  static void on_size_allocate(GtkWidget*, GdkRectangle*, WindowEvents* self) {
    self->send(we::Resized{self->inner_size()});
  }

  static void on_scale(GtkWidget*, GParamSpec*, WindowEvents* self) {
    self->send(we::ScaleChanged{static_cast<double>(self->scale()), self->inner_size()});
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, WindowEvents* self) {
    self->send(we::CloseRequested{});
    return FALSE;  // nothing here keeps the window open
  }

  static void on_destroy(GtkWidget*, WindowEvents* self) {
    self->send(we::Destroyed{});
    self->detach();
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, WindowEvents* self) {
    self->send(we::FocusChanged{true});
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, WindowEvents* self) {
    self->send(we::FocusChanged{false});
    return FALSE;
  }

  static void on_theme(GtkSettings*, GParamSpec*, WindowEvents* self) {
    self->send(we::ThemeChanged{self->current_theme()});
  }

  // --- file drags ----------------------------------------------------------
  // Only drags that carry files are reported. Their paths arrive with the
  // data that the view asks for when the drag comes in, so the enter event
  // waits for them.

  static bool carries_files(GdkDragContext* context) {
    const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
      if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    }
    return false;
  }

  we::FileDrag drag() const { return {drag_paths_, drag_position_}; }

  void end_drag() {
    drag_ = nullptr;
    drag_entered_ = false;
    drag_paths_.clear();
  }

  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint,
                                 WindowEvents* self) {
    self->leave_source_.reset();  // left and came back within one turn of the loop
    if (self->drag_ != context) {
      self->end_drag();
      if (!carries_files(context)) return FALSE;
      self->drag_ = context;
      self->drag_position_ = self->physical(x, y);
      return FALSE;
    }
    const platform::PhysicalPosition position = self->physical(x, y);
    if (!self->drag_entered_ || position == self->drag_position_) {
      self->drag_position_ = position;
      return FALSE;
    }
    self->drag_position_ = position;
    self->send(we::FileDragMoved{self->drag()});
    return FALSE;
  }

  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint, WindowEvents* self) {
    if (self->drag_ != context || selection == nullptr) return;
    if (gtk_selection_data_get_target(selection) != gdk_atom_intern_static_string(kUriList)) return;
    const GStrvPtr uris(gtk_selection_data_get_uris(selection));
    self->drag_paths_ = paths_from_uris(uris.get());
    if (!self->drag_entered_) {
      self->drag_entered_ = true;
      self->send(we::FileDragEntered{self->drag()});
    }
  }

  // GTK reports a leave just before every drop, so the leave waits for one
  // turn of the loop and is dropped if the drop came.
  static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, WindowEvents* self) {
    if (self->drag_ != context || self->leave_source_) return;
    self->leave_source_.reset(g_idle_add(&WindowEvents::on_left, self));
  }

  static gboolean on_left(gpointer data) {
    auto* self = static_cast<WindowEvents*>(data);
    self->leave_source_.release();
    const bool entered = self->drag_entered_;
    self->end_drag();
    if (entered) self->send(we::FileDragLeft{});
    return G_SOURCE_REMOVE;
  }

  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint,
                               WindowEvents* self) {
    self->leave_source_.reset();
    if (self->drag_ == context) {
      self->drag_position_ = self->physical(x, y);
      self->send(we::FileDropped{self->drag()});
      self->end_drag();
    }
    return FALSE;  // the view completes the drop
  }

  GtkWindow* window_;
  WebKitWebView* view_;
  WindowEventSink emit_;
  GObjectPtr<GtkSettings> settings_;
  gulong settings_handlers_[2] = {0, 0};

  GdkDragContext* drag_ = nullptr;  // compared only, never dereferenced
  bool drag_entered_ = false;
  std::vector<std::string> drag_paths_;
  platform::PhysicalPosition drag_position_;
  SourceId leave_source_;
};

void free_state(gpointer data) { delete static_cast<WindowEvents*>(data); }

}  // namespace

namespace {

// Whether `name` ends in `suffix`, ignoring the case of ASCII letters.
bool ends_in(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const auto tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = tail[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != suffix[i]) return false;
  }
  return true;
}

}  // namespace

settings::Theme theme_for(bool prefer_dark, std::string_view gtk_theme_name,
                          const char* gtk_theme_variable) {
  if (prefer_dark) return settings::Theme::Dark;
  const bool dark = gtk_theme_variable != nullptr ? ends_in(gtk_theme_variable, "-dark") ||
                                                        ends_in(gtk_theme_variable, ":dark")
                                                  : ends_in(gtk_theme_name, "-dark");
  return dark ? settings::Theme::Dark : settings::Theme::Light;
}

std::vector<std::string> paths_from_uris(const char* const* uris) {
  std::vector<std::string> paths;
  if (uris == nullptr) return paths;
  for (auto* uri = uris; *uri != nullptr; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

void connect_window_events(GtkWindow* window, WebKitWebView* view, WindowEventSink emit) {
  if (g_object_get_data(G_OBJECT(window), kStateKey) != nullptr) return;  // once per window
  auto* state = new WindowEvents(window, view, std::move(emit));
  // The window owns the state from here on.
  g_object_set_data_full(G_OBJECT(window), kStateKey, state, &free_state);
  state->connect();
}

}  // namespace korvel::gtk
