#pragma once
// The seam between the portable core and a desktop backend: windows by
// label, the UI thread, the event loop and the program's exit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/downloads.hpp"
#include "settings/settings.hpp"

namespace korvel::platform {

// What a window is created from: its settings and the absolute address it loads.
struct WindowSpec {
  settings::WindowSettings settings;
  std::string url;
  // The label of a window whose page this one's runs beside, in the same web
  // process where the engine allows it, when that window exists. Everything
  // per page (scripts, messages, loads, recovery) stays the window's own.
  std::optional<std::string> related = std::nullopt;
};

// A message a page posted to the program, as the engine handed it over;
// reading it is the core's business. Which page sent it is the core's to
// decide too, from the web view's loads.
struct PageMessage {
  using Item = std::optional<std::string>;  // nullopt: an item that is not a string
  // No call is a longer list, and a hostile page's long or sparse one must
  // cost nothing to read.
  static constexpr std::size_t kMaxItems = 2;
  std::string label;  // of the window, and of its web view, which shares it
  // A string; or a list, by its first kMaxItems items; or anything else.
  std::variant<std::monostate, std::string, std::vector<Item>> posted;
  // Set where the transport can carry an answer back with the message itself:
  // called at most once, on the UI thread, before on_page_message returns,
  // with the text the page's transport reads (bridge::answer_reply).
  std::function<void(std::string)> reply;
};

// What a web view's main frame is doing, as the engine reports it.
struct PageLoadEvent {
  enum class Kind {
    Started,     // a navigation began; the old document is still shown
    Committed,   // a new document replaced the old one; `url` is its address
    Finished,    // the navigation is over, with or without a new document
    UrlChanged,  // the address changed (`url`), within a document or while loading
  };
  Kind kind = Kind::Started;
  std::string url;
};

// A main-frame load that failed, as the engine reports it. A navigation
// that was cancelled or replaced by another is not a failure.
struct LoadFailure {
  enum class Kind {
    Network,      // no route, refused, reset, timed out, name not resolved
    Certificate,  // the server's TLS certificate was not accepted
    Other,        // anything else the engine shows its own page for
  };
  // Which network trouble it was, as far as the engine tells (Network).
  enum class Cause { Unknown, Refused, HostNotFound, TimedOut, Reset, Offline, Tls };
  Kind kind = Kind::Other;
  std::string url;  // the address that failed to load
  // Certificate: what is wrong with it, in the program's words for the
  // user; otherwise the engine's words, for nobody but a developer.
  std::string message;
  Cause cause = Cause::Unknown;
};

// A web view's web process ended without the program closing the window.
struct WebProcessEnded {
  // Other: the system or the program ended it (end_web_process).
  enum class Reason { Crashed, MemoryLimit, Other };
  Reason reason = Reason::Crashed;
};

// What the system reports that may make an unreachable service reachable.
enum class SystemEvent {
  NetworkAvailable,  // the network came back, or changed
  Resumed,           // the system woke from sleep
};

// Sizes and positions in physical (device) pixels.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  // The part of the monitor that windows may cover (no panels or docks).
  PhysicalSize work_area_size;
  PhysicalPosition work_area_position;
  double scale_factor = 1.0;
};

// What a window looks like right now, as the desktop reports it.
struct WindowState {
  std::string title;
  PhysicalSize inner_size;  // the content area
  PhysicalSize outer_size;  // with the frame
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  double scale_factor = 1.0;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = false;
  bool enabled = true;
  bool always_on_top = false;
  settings::Theme theme = settings::Theme::Light;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::string url() const = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> focus() = 0;
  // Runs a script in the window's page; `done` (optional) gets the outcome.
  virtual void evaluate_script(
      std::string script, std::function<void(std::expected<void, std::string>)> done = nullptr) = 0;

  // Loads `url` in the window's web view, as a navigation of its own.
  virtual void load_url(const std::string& url) = 0;
  // Shows `html`, one of the program's own pages, at an address of no
  // origin (kOwnPageAddress in the core), so the bridge refuses it.
  virtual void show_own_page(const std::string& html) = 0;
  // Ends the web process of the window's page, which has stopped
  // answering. Its end is reported like any other (on_web_process_ended,
  // for every window whose page it showed); the core loads the page again.
  virtual void end_web_process() = 0;

  virtual WindowState state() const = 0;
  virtual std::expected<void, std::string> hide() = 0;
  // Maximizes (true) or restores (false) the window.
  virtual std::expected<void, std::string> set_maximized(bool maximized) = 0;
  // The monitor that holds most of the window; nullopt while it is not shown.
  virtual std::optional<Monitor> current_monitor() const = 0;
};

// The window system's reports about one window and its web view. A backend
// may repeat a value each time the toolkit signals it; the core keeps to
// changes and names what pages hear.
namespace window_events {
// The backend watches the window from here on: its scale factor and the
// desktop's theme now, which later reports are changes from. Pages hear
// nothing of it.
struct Opened {
  double scale_factor = 1.0;
  settings::Theme theme = settings::Theme::Light;
  bool operator==(const Opened&) const = default;
};
// The window and its web view were made after start.
struct Created {
  bool operator==(const Created&) const = default;
};
struct Moved {
  PhysicalPosition position;  // of the window's content area
  bool operator==(const Moved&) const = default;
};
struct Resized {
  PhysicalSize size;  // the content area
  bool operator==(const Resized&) const = default;
};
struct ScaleChanged {
  double scale_factor = 1.0;
  PhysicalSize size;  // the content area at the new scale
  bool operator==(const ScaleChanged&) const = default;
};
struct FocusChanged {
  bool focused = false;
  bool operator==(const FocusChanged&) const = default;
};
struct CloseRequested {
  bool operator==(const CloseRequested&) const = default;
};
struct Destroyed {
  bool operator==(const Destroyed&) const = default;
};
// The desktop's theme.
struct ThemeChanged {
  settings::Theme theme = settings::Theme::Light;
  bool operator==(const ThemeChanged&) const = default;
};
// A drag that carries files, over the web view: local paths, and where the
// pointer is in the view.
struct FileDrag {
  std::vector<std::string> paths;
  PhysicalPosition position;
  bool operator==(const FileDrag&) const = default;
};
struct FileDragEntered : FileDrag {};
struct FileDragMoved : FileDrag {};
struct FileDropped : FileDrag {};
struct FileDragLeft {
  bool operator==(const FileDragLeft&) const = default;
};
}  // namespace window_events

using WindowEvent = std::variant<
    window_events::Opened, window_events::Created, window_events::Moved, window_events::Resized,
    window_events::ScaleChanged, window_events::FocusChanged, window_events::CloseRequested,
    window_events::Destroyed, window_events::ThemeChanged, window_events::FileDragEntered,
    window_events::FileDragMoved, window_events::FileDropped, window_events::FileDragLeft>;

// Handlers the core installs before the loop runs.
struct AppHandlers {
  // Scripts for every page of a window's web view, in order.
  std::function<std::vector<std::string>(const std::string& window_label)> page_scripts;
  // A call message from a page (UI thread).
  std::function<void(PageMessage)> on_page_message;
  // A web view's loads, in the order the engine reports them (UI thread).
  std::function<void(const std::string& window_label, const PageLoadEvent& event)> on_page_load;
  // A main-frame load failed (UI thread); true when the program shows its
  // own page for it instead of the engine's.
  std::function<bool(const std::string& window_label, const LoadFailure& failure)> on_load_failed;
  // A web view's web process ended (UI thread).
  std::function<void(const std::string& window_label, const WebProcessEnded& ended)>
      on_web_process_ended;
  // The network came back or the system woke (UI thread).
  std::function<void(SystemEvent event)> on_system_event;
  // A screen reader began to listen that the pages' web processes cannot
  // hear, being older: they are to be replaced (UI thread).
  std::function<void()> on_screen_reader_started;
  // Runs once, on the UI thread, when the loop is ready; an error ends the
  // loop and run() returns it.
  std::function<std::expected<void, std::string>()> on_ready;
  // The window system's reports about one window. UI thread.
  std::function<void(const std::string& window_label, const WindowEvent& event)> on_window_event;
  // The program was started again in the same session; that start ends and
  // this one carries on. UI thread.
  std::function<void()> on_activated_again;
  // A page of the window starts a download: where it goes. UI thread.
  std::function<DownloadPlan(const std::string& window_label, const DownloadRequest& request)>
      on_download;
  // A download whose plan was not Refuse has ended. UI thread.
  std::function<void(std::uint64_t id, const DownloadEnd& end)> on_download_ended;
  // The directory where the engine keeps the login (its cookies) and the
  // pages' storage cannot be written (`why`, the system's reason): the
  // engine keeps them only until the program ends. UI thread, once, before
  // the first window.
  std::function<void(const std::string& directory, const std::string& why)> on_data_not_kept;
};

class Application {
 public:
  virtual ~Application() = default;

  // Sets up the toolkit; the error describes why it cannot run.
  virtual std::expected<void, std::string> build(const settings::AppSettings& settings) = 0;
  // Runs the event loop until exit() ends it and returns the status exit()
  // was given, or the error of on_ready; nullopt when the program already
  // runs in this session and this start handed over to it. The loop does
  // not end by itself when the last window goes. After the loop the
  // handlers are not called again.
  virtual std::expected<std::optional<int>, std::string> run(AppHandlers handlers) = 0;

  // UI thread only.
  virtual Window* find_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Creates a window and its web view and registers it under its label;
  // refuses a label that is already registered.
  virtual std::expected<Window*, std::string> create_window(const WindowSpec& spec) = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  // nullopt when the desktop marks no monitor as primary.
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::expected<PhysicalPosition, std::string> cursor_position() const = 0;

  // Any thread: runs `work` on the UI thread, in the order of posting.
  virtual void post(std::function<void()> work) = 0;
  // UI thread: runs `work` on the UI thread once nothing more urgent waits
  // there (the web engine's own work, posted work); in the order of posting
  // among these.
  virtual void post_when_idle(std::function<void()> work) { post(std::move(work)); }
  // UI thread: runs `work` on the UI thread once `delay` has passed; never
  // after the loop has ended.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Any thread: ends the event loop; run() then returns `status`. Once the
  // loop has ended, does nothing.
  virtual void exit(int status) = 0;
};

// The text that names a label already taken.
std::string window_exists_text(std::string_view label);

// Runs `work` posted to the UI thread; what it throws is logged, since
// nothing may unwind through a toolkit's main-loop frames.
void run_posted_work(const std::function<void()>& work);

}  // namespace korvel::platform
