/*
 * Ties each signal name to its emitting type, its handler's return type and its arguments, in that
 * order, so that a handler can be checked when it is connected. GLib itself looks signals up by
 * string and calls through an untyped pointer, so a wrong entry here would let a mismatched
 * handler through. A gboolean result generally tells GTK or WebKit whether the handler dealt with
 * the event.
 */
#pragma once
// The GTK, GIO and WebKitGTK signals the backend connects to, each with its
// handler's C type as the library's documentation gives it (the user data
// left out). connect() (gobject_ptr.hpp) holds every handler to these.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::gtk::signals {

// GIO
inline constexpr Signal<GApplication, void> kActivate{"activate"};
inline constexpr Signal<GNetworkMonitor, void, gboolean> kNetworkChanged{"network-changed"};
// A notify handler receives the property's description, not its value, which has to be read from
// the object.
inline constexpr Signal<GNetworkMonitor, void, GParamSpec*> kNetworkAvailableChanged{
    "notify::network-available"};

// GTK
inline constexpr Signal<GtkWidget, void> kDestroy{"destroy"};
inline constexpr Signal<GtkWidget, gboolean, GdkEventConfigure*> kConfigureEvent{"configure-event"};
// Returning TRUE keeps the window; otherwise GTK goes on to destroy it.
inline constexpr Signal<GtkWidget, gboolean, GdkEvent*> kDeleteEvent{"delete-event"};
inline constexpr Signal<GtkWidget, gboolean, GdkEventFocus*> kFocusInEvent{"focus-in-event"};
inline constexpr Signal<GtkWidget, gboolean, GdkEventFocus*> kFocusOutEvent{"focus-out-event"};
inline constexpr Signal<GtkWidget, gboolean, GtkDirectionType> kFocus{"focus"};
inline constexpr Signal<GtkWidget, void, GParamSpec*> kScaleFactorChanged{"notify::scale-factor"};
inline constexpr Signal<GtkWidget, void, GdkRectangle*> kSizeAllocate{"size-allocate"};
inline constexpr Signal<GtkWidget, gboolean, GdkDragContext*, gint, gint, guint> kDragMotion{
    "drag-motion"};
// The two guints are the target's info number and then the event time; swapping them would still
// compile.
inline constexpr Signal<GtkWidget, void, GdkDragContext*, gint, gint, GtkSelectionData*, guint,
                        guint>
    kDragDataReceived{"drag-data-received"};
// GTK 3 also emits this just before drag-drop, so a leave does not prove that the drag was given
// up.
inline constexpr Signal<GtkWidget, void, GdkDragContext*, guint> kDragLeave{"drag-leave"};
inline constexpr Signal<GtkWidget, gboolean, GdkDragContext*, gint, gint, guint> kDragDrop{
    "drag-drop"};
inline constexpr Signal<GdkScreen, void, GParamSpec*> kResolutionChanged{"notify::resolution"};
inline constexpr Signal<GtkSettings, void, GParamSpec*> kPreferDarkChanged{
    "notify::gtk-application-prefer-dark-theme"};
inline constexpr Signal<GtkSettings, void, GParamSpec*> kThemeNameChanged{"notify::gtk-theme-name"};
inline constexpr Signal<GtkNativeDialog, void, gint> kResponse{"response"};

// WebKitGTK
// The script message handler pages post to (window.webkit.messageHandlers.korvel),
// and the messages it receives.
inline constexpr std::string_view kMessageHandler = "korvel";
// Returning TRUE allows the reply to be sent later, if the handler keeps a reference to the reply
// object.
inline constexpr Signal<WebKitUserContentManager, gboolean, JSCValue*, WebKitScriptMessageReply*>
    kScriptMessageWithReply{"script-message-with-reply-received::korvel"};
// The handler name stands in both strings; changing just one of them stops the build here.
static_assert(std::string_view(kScriptMessageWithReply.name).ends_with(kMessageHandler));
inline constexpr Signal<WebKitWebView, void, WebKitLoadEvent> kLoadChanged{"load-changed"};
inline constexpr Signal<WebKitWebView, void, GParamSpec*> kUriChanged{"notify::uri"};
inline constexpr Signal<WebKitWebView, gboolean, WebKitLoadEvent, gchar*, GError*> kLoadFailed{
    "load-failed"};
inline constexpr Signal<WebKitWebView, gboolean, gchar*, GTlsCertificate*, GTlsCertificateFlags>
    kLoadFailedWithTlsErrors{"load-failed-with-tls-errors"};
inline constexpr Signal<WebKitWebView, void, WebKitWebProcessTerminationReason>
    kWebProcessTerminated{"web-process-terminated"};
// The decision type tells which subclass the decision may be cast to.
inline constexpr Signal<WebKitWebView, gboolean, WebKitPolicyDecision*, WebKitPolicyDecisionType>
    kDecidePolicy{"decide-policy"};
inline constexpr Signal<WebKitWebContext, void, WebKitDownload*> kDownloadStarted{
    "download-started"};
// The string is the suggested file name, not a path.
inline constexpr Signal<WebKitDownload, gboolean, gchar*> kDecideDestination{"decide-destination"};
inline constexpr Signal<WebKitDownload, void, GError*> kDownloadFailed{"failed"};
// Also follows a failure, after "failed", so by itself it does not mean success.
inline constexpr Signal<WebKitDownload, void> kDownloadFinished{"finished"};

}  // namespace korvel::gtk::signals
