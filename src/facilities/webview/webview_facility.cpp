#include "facilities/webview/webview_facility.hpp"

#include <embedded.hpp>

#include <cmath>

#include "facilities/window/window_facility.hpp"

namespace korvel::facilities {
namespace {

constexpr std::string_view kCreate = "create_webview_window";
constexpr std::string_view kWebviewNotFound = "webview not found";
constexpr double kLargestSide = 100000;

std::string options_error(std::string_view reason) {
  return invalid_args_text("options", kCreate, reason);
}

// A member of `options`; nullopt when it is absent or null.
template <typename T>
std::expected<std::optional<T>, std::string> option(const Json& options, std::string_view field) {
  if (!options.contains(field) || options.at(field).is_null()) return std::optional<T>{};
  auto value = detail::convert<T>(options.at(field));
  if (!value) return std::unexpected(options_error("field `" + std::string(field) + "`: " + value.error()));
  return std::optional<T>(std::move(*value));
}

template <typename T>
std::expected<T, std::string> required_option(const Json& options, std::string_view field) {
  auto value = option<T>(options, field);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(options_error("missing field `" + std::string(field) + "`"));
  return std::move(**value);
}

// Labels go into glob patterns and page scripts: a plain alphabet keeps them
// unambiguous in both.
bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  for (const char c : label) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

std::expected<std::optional<int>, std::string> side(const Json& options, std::string_view field) {
  auto value = option<double>(options, field);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<int>{};
  if (!std::isfinite(**value) || **value < 1 || **value > kLargestSide)
    return std::unexpected(options_error("field `" + std::string(field) +
                                         "`: expected a number from 1 to 100000"));
  return std::optional<int>(static_cast<int>(std::lround(**value)));
}

}  // namespace

WebviewFacility::WebviewFacility(platform::Application& app, settings::Url service_url)
    : app_(app), service_url_(std::move(service_url)) {}

std::expected<platform::WindowSpec, std::string> WebviewFacility::window_spec(
    const Json& options) const {
  if (!options.is_object())
    return std::unexpected(
        options_error("invalid type: " + json_type_name(options) + ", expected a map"));
  auto label = required_option<std::string>(options, "label");
  if (!label) return std::unexpected(label.error());
  if (!valid_label(*label))
    return std::unexpected(options_error(
        "field `label`: a label must include only alphanumeric characters, `-`, `/`, `:` and `_`"));
  auto page = required_option<std::string>(options, "url");
  if (!page) return std::unexpected(page.error());
  auto title = option<std::string>(options, "title");
  if (!title) return std::unexpected(title.error());
  auto width = side(options, "width");
  if (!width) return std::unexpected(width.error());
  auto height = side(options, "height");
  if (!height) return std::unexpected(height.error());
  auto resizable = option<bool>(options, "resizable");
  if (!resizable) return std::unexpected(resizable.error());
  auto on_top = option<bool>(options, "alwaysOnTop");
  if (!on_top) return std::unexpected(on_top.error());

  auto url = settings::resolve_page(service_url_, *page);
  if (!url) return std::unexpected(options_error("field `url`: not a web address: " + *page));
  // Pages open web pages; a file or script address has no business in a window.
  if (url->scheme() != "http" && url->scheme() != "https")
    return std::unexpected(
        options_error("field `url`: scheme `" + url->scheme() + "` is not allowed, expected http or https"));

  platform::WindowSpec spec;
  auto& ws = spec.settings;
  ws.label = *label;
  ws.page = *page;
  ws.title = title->value_or("");
  ws.inner_size = {width->value_or(kDefaultWebviewWindowSize.width),
                   height->value_or(kDefaultWebviewWindowSize.height)};
  ws.resizable = resizable->value_or(true);
  ws.always_on_top = on_top->value_or(false);
  spec.url = url->str();
  return spec;
}

bool WebviewFacility::handle(std::string_view command, const Call& call, const Resolver& resolver,
                             const std::vector<CommandGrant>& /*grants*/) {
  const Json& args = call.args();
  if (command == "get_all_webviews") {
    Json out = Json::array();
    for (const auto& label : app_.window_labels())
      out.push_back({{"label", label}, {"windowLabel", label}});
    resolver.resolve(std::move(out));
    return true;
  }
  if (command == "webview_size" || command == "webview_position") {
    auto label = read_optional_arg<std::string>(args, "label", command);
    if (!label) {
      resolver.reject(label.error());
      return true;
    }
    platform::Window* window = app_.find_window(label->value_or(call.webview_label));
    if (!window) {
      resolver.reject(std::string(kWebviewNotFound));
      return true;
    }
    // The web view fills its window's content area.
    const auto state = window->state();
    resolver.resolve(command == "webview_size" ? size_json(state.inner_size)
                                               : position_json(state.inner_position));
    return true;
  }
  if (command == kCreate) {
    auto options = read_arg<const Json*>(args, "options", command);
    if (!options) {
      resolver.reject(options.error());
      return true;
    }
    auto spec = window_spec(**options);
    if (!spec) {
      resolver.reject(spec.error());
      return true;
    }
    auto created = app_.create_window(*spec);
    if (!created) {
      resolver.reject(created.error());
    } else {
      resolver.resolve(nullptr);
    }
    return true;
  }
  return false;
}

std::vector<std::string> WebviewFacility::page_scripts() const {
  return {std::string(korvel::embedded("webview.js"))};
}

}  // namespace korvel::facilities
