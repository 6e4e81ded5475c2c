// Downloads on GTK: the engine's downloads of every web view, each written
// into a hidden folder of its own and moved under its name once whole.
#include "platform/gtk/downloads.hpp"

#include <string>
#include <utility>

#include "platform/download_files.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/signals.hpp"

namespace korvel::gtk {
namespace {

// A signal on the web context creates one Transfer per download, and download signals then drive
// it: the destination is decided first, from the plan the core's handler returns, and the finish
// signal removes the Transfer. The map in Downloads owns the Transfers while signal handlers hold
// plain pointers to them, so handlers are disconnected before a Transfer is destroyed. The string
// below is the key under which a view carries its window's label, written by watch_view and read
// by start.
constexpr const char* kWindowLabel = "korvel-window-label";

// A main-frame response the engine cannot show (application/octet-stream,
// say) is downloaded, where the engine would drop it. Everything else is
// left to the engine's own rules, which download attachments.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type) {
  // Navigation and new-window decisions come through the same signal and keep the engine's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  // An unsupported type in a subframe stays with the engine; the same response as the main
  // resource of the main frame is taken over.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
      webkit_response_policy_decision_is_mime_type_supported(response))
    return FALSE;
  // The download this makes is announced by the context like the others, so it gets its Transfer
  // in start.
  webkit_policy_decision_download(decision);
  return TRUE;
}

}  // namespace

// One download under way. It holds its own reference to the WebKitDownload, so the pointer that
// serves as the map's key cannot be freed and reused while the entry exists.
struct Downloads::Transfer {
  Transfer(Downloads& downloads, WebKitDownload* started)
      : owner(downloads),
        download(ref(started)),
        job([&host = downloads.host_](std::uint64_t id, const platform::DownloadEnd& end) {
          if (const auto& tell = host.handlers().on_download_ended) tell(id, end);
        }) {}

  Downloads& owner;
  GObjectPtr<WebKitDownload> download;
  platform::DownloadJob job;
  std::string window_label;
  GObjectPtr<GtkFileChooserNative> dialog;

  // An empty choice means the plan asked no one; a path from the dialog is passed on otherwise.
  // When the job yields no path the download is cancelled, since it would have nowhere to go.
  void write(std::string chosen = {}) {
    if (auto path = job.start(std::move(chosen))) {
      webkit_download_set_destination(download.get(), path->c_str());
    } else {
      webkit_download_cancel(download.get());
    }
  }

  void ask() {
    const auto& plan = job.plan();
    GtkWindow* parent = nullptr;
    if (WebKitWebView* view = webkit_download_get_web_view(download.get())) {
      // For a view outside a window this returns the topmost widget, which need not be a window,
      // hence the check before the cast.
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
      if (GTK_IS_WINDOW(top)) parent = GTK_WINDOW(top);
    }
    // The toolkit's own button labels, in the user's language. GTK goes
    // through the desktop's file chooser portal where it uses one.
    dialog.reset(gtk_file_chooser_native_new(plan.dialog_title.c_str(), parent,
                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const std::string folder = job.dialog_folder(); !folder.empty())
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, plan.name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    connect<&Transfer::on_response>(GTK_NATIVE_DIALOG(dialog.get()), signals::kResponse, this);
    // Returns at once, so the dialog must be kept in the member until on_response or close_dialog.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
  }

  // Does nothing without a dialog, so every way of ending may call it. Disconnecting comes first
  // so that no response can reach this Transfer afterwards.
  void close_dialog() {
    if (!dialog) return;
    g_signal_handlers_disconnect_by_data(dialog.get(), this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
    dialog.reset();
  }

  static void on_response(GtkNativeDialog*, gint response, Transfer* self) {
    // The name is read before close_dialog destroys the chooser. It is null when the user cancels,
    // and also when the accepted choice has no local path; both count as declined.
    GCharPtr path(response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self->dialog.get()))
                      : nullptr);
    self->close_dialog();
    if (path) return self->write(path.get());
    self->job.declined();
    webkit_download_cancel(self->download.get());
  }

  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, Transfer* self) {
    using Kind = platform::DownloadPlan::Kind;
    const auto& handlers = self->owner.host_.handlers();
    WebKitURIRequest* request = webkit_download_get_request(self->download.get());
    const char* source = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Without a handler the job keeps the plan it already has. A missing address or suggested name
    // is passed as an empty string.
    if (handlers.on_download)
      self->job.set_plan(handlers.on_download(self->window_label,
                                              {source ? source : "", suggested ? suggested : ""}));
    switch (self->job.plan().kind) {
      case Kind::Save: self->write(); break;
      case Kind::Ask:
        // The download waits for its destination meanwhile (engine 2.40).
        self->ask();
        break;
      case Kind::Refuse: webkit_download_cancel(self->download.get()); break;
    }
    // TRUE holds for the Ask case too, where no destination is set yet: it tells the engine that
    // the decision is being made here.
    return TRUE;
  }

  static void on_failed(WebKitDownload*, GError* error, Transfer* self) {
    // The transfer can break off while the user is still choosing, and an answer would then come
    // too late.
    self->close_dialog();
    self->job.failed(error ? error->message : "unknown error");
  }

  // After "failed" too, when there was one.
  static void on_finished(WebKitDownload* download, Transfer* self) {
    const guint64 received = webkit_download_get_received_data_length(download);
    // Stays 0 when there is no response or it gave no length.
    guint64 announced = 0;
    const char* encoding = nullptr;
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
      announced = webkit_uri_response_get_content_length(response);
      if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
        encoding = soup_message_headers_get_one(headers, "Content-Encoding");
    }
    // Content-Length counts encoded bytes, so a compressed body can differ from it without being
    // cut; the check therefore gets the encoding too. If it finds 400 bytes received of 1000
    // announced to be short, the job fails with "the connection ended after 400 of 1000 bytes".
    if (platform::cut_short(announced, received, encoding ? encoding : "")) {
      self->job.failed("the connection ended after " + std::to_string(received) + " of " +
                       std::to_string(announced) + " bytes");
    } else {
      self->job.finished();
    }
    self->owner.forget(*self);  // deletes self
  }
};

Downloads::Downloads(const WindowHost& host) : host_(host) {}

Downloads::~Downloads() { end(); }

// Keeps a borrowed pointer to a single context, which must still exist when end() disconnects from
// it.
void Downloads::watch(WebKitWebContext* context) {
  context_ = context;
  started_ = connect<&Downloads::on_started>(context, signals::kDownloadStarted, this);
}

void Downloads::watch_view(WebKitWebView* view, const std::string& label) {
  // The view owns this copy of the label and frees it when it goes or when another label is set.
  g_object_set_data_full(G_OBJECT(view), kWindowLabel, new std::string(label),
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  connect<&on_decide_policy>(view, signals::kDecidePolicy);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, Downloads* self) {
  self->start(download);
}

void Downloads::start(WebKitDownload* download) {
  auto transfer = std::make_unique<Transfer>(*this, download);
  // The label is copied now, so it no longer depends on the view. A download without a view, or
  // from one never given to watch_view, has an empty label.
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    if (auto* label = static_cast<std::string*>(g_object_get_data(G_OBJECT(view), kWindowLabel)))
      transfer->window_label = *label;
  }
  // Handled here, the engine never picks a place by itself.
  connect<&Transfer::on_decide_destination>(download, signals::kDecideDestination, transfer.get());
  connect<&Transfer::on_failed>(download, signals::kDownloadFailed, transfer.get());
  connect<&Transfer::on_finished>(download, signals::kDownloadFinished, transfer.get());
  // Moving the unique_ptr leaves the Transfer at its address, so the pointers given to the
  // handlers above stay valid.
  transfers_[download] = std::move(transfer);
}

// Erasing destroys the Transfer, so the caller must not touch it afterwards.
void Downloads::forget(Transfer& transfer) {
  g_signal_handlers_disconnect_by_data(transfer.download.get(), &transfer);
  transfers_.erase(transfer.download.get());
}

void Downloads::end() {
  if (context_ && started_) g_signal_handler_disconnect(context_, started_);
  started_ = 0;
  // The map is emptied before the loop, and each download's handlers are disconnected before it is
  // cancelled: the signals of a cancel would otherwise run on_finished and forget in the middle of
  // it. A second call, such as the destructor's, finds nothing left to do.
  for (auto& [download, transfer] : std::exchange(transfers_, {})) {
    g_signal_handlers_disconnect_by_data(download, transfer.get());
    transfer->close_dialog();
    webkit_download_cancel(download);
    transfer->job.abandon();
  }
}

}  // namespace korvel::gtk
