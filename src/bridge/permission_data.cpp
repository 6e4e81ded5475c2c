// The program's facility manifests and its one page capability, as data.
// Everything else about the table (entry identifiers, counts, the allowed
// commands) is derived from what is written here.

#include <string>
#include <string_view>
#include <vector>

#include "bridge/permissions.hpp"
#include "settings/settings.hpp"

namespace korvel::bridge {
namespace {

// One row of the table. A command in either list gets both an allow and a deny entry, so the
// choice of list decides only whether the default group grants it. The members are views of the
// string literals below, which last as long as the program, so nothing here owns text.
struct FacilityData {
  // The name the manifest is filed under, and the part of a permission identifier before its last
  // colon: `core:window` in `core:window:allow-show`. Two rows must not share a key, because
  // facility_manifests keeps only the first one it inserts.
  std::string_view key;
  // Commands granted by the facility's default group, in the group's order.
  std::vector<std::string_view> default_commands;
  // The facility's other commands: only reachable through a named permission.
  std::vector<std::string_view> other_commands;
  // Further identifiers in the default group: other facilities' groups.
  std::vector<std::string_view> default_includes;
};

// Built on the first call and shared by reference afterwards; the language makes that first
// initialization safe when threads race for it.
const std::vector<FacilityData>& facility_data() {
  // The order of the rows has no effect, since the manifests end up in a map. The `core` row has
  // no commands of its own and exists so that `core:default` fans out to the default groups of
  // nine other facilities. Each identifier listed there needs a row here too, or expanding it
  // fails and the program's table cannot be built.
  static const std::vector<FacilityData> data{
      {"core",
       {},
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "runtime_version", "version"},
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"},
       {}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}, {}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}, {}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {},
       {}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {},
       {}},
      {"core:resources", {"close"}, {}, {}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"},
       {},
       {}},
      {"core:webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"create_webview_window", "clear_all_browsing_data", "create_webview", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"},
       {}},
      {"core:window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"},
       {"show",
        "hide",
        "set_focus",
        "center",
        "close",
        "create",
        "destroy",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "start_dragging",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"},
       {}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"},
       {},
       {}},
      // The link opener's name on the wire: pages call `plugin:shell|open`.
      {"shell", {"open"}, {"execute", "kill", "spawn", "stdin_write"}, {}},
  };
  return data;
}

// Joins the kind and the command with a hyphen and turns underscores into hyphens: `allow` and
// `set_focus` give `allow-set-focus`. The change cannot be undone from the identifier, so the
// entry keeps the command's own spelling in its command lists.
std::string permission_id(std::string_view kind, std::string_view command) {
  std::string id{kind};
  id += '-';
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

// Files two entries for one command, one that only allows it and one that only denies it. Neither
// has any effect until a capability or a group names it.
void add_command(FacilityManifest& manifest, std::string_view command) {
  // The underscored spelling is kept here because the expander builds the name that pages call
  // from it; only the identifiers use hyphens.
  std::string cmd{command};
  PermissionEntry allow;
  allow.identifier = permission_id("allow", command);
  allow.allow_commands = {cmd};
  PermissionEntry deny;
  deny.identifier = permission_id("deny", command);
  deny.deny_commands = {cmd};
  // The map's pair copies its key before it moves the entry, so the identifier is still intact
  // when it is read.
  manifest.permissions.emplace(allow.identifier, std::move(allow));
  manifest.permissions.emplace(deny.identifier, std::move(deny));
}

}  // namespace

// Builds a fresh map on each call, which the caller may move into a table. For `core:window` the
// command `show` gets its two entries but stays out of the default group, which is why
// page_capability has to name `core:window:allow-show` itself.
std::map<std::string, FacilityManifest> facility_manifests() {
  std::map<std::string, FacilityManifest> manifests;
  for (const auto& facility : facility_data()) {
    FacilityManifest manifest;
    // A label only: the expander recognises the word `default` in an identifier and goes straight
    // to this group without reading the field.
    manifest.default_group.identifier = "default";
    for (auto command : facility.default_commands) {
      add_command(manifest, command);
      // Stored without the facility, as in `allow-emit`. The expander sees no colon and puts the
      // facility's own key in front, giving `core:event:allow-emit`.
      manifest.default_group.permissions.push_back(permission_id("allow", command));
    }
    // These get entries but no place in the default group, so granting one takes an explicit
    // identifier.
    for (auto command : facility.other_commands) add_command(manifest, command);
    // Added as written. Their colons tell the expander that they belong to another facility; a
    // plain word would be looked up in this one.
    for (auto include : facility.default_includes)
      manifest.default_group.permissions.emplace_back(include);
    manifests.emplace(std::string{facility.key}, std::move(manifest));
  }
  return manifests;
}

// The labels serve as patterns when a call is checked. With no web view patterns, access hangs on
// the window label alone, and with no remote addresses only local pages get a grant.
// `core:default` already brings the default window and web view commands, so just the extra ones
// are named. `shell:default` adds `open` and leaves `execute`, `kill`, `spawn` and `stdin_write`
// ungranted.
PageCapability page_capability() {
  return PageCapability{
      .identifier = "pages",
      .windows = {std::string(settings::kMainLabel), std::string(settings::kMiniLabel)},
      .webviews = {},
      .remote_urls = {},
      .permissions = {"core:default", "core:window:allow-show", "core:window:allow-hide",
                      "core:window:allow-set-focus", "core:webview:allow-create-webview-window",
                      "notification:default", "shell:default"},
  };
}

}  // namespace korvel::bridge
