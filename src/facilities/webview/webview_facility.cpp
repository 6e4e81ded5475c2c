/*
 * Lets pages list web views, measure them and open windows of their own. A window and its web view
 * share one label, so each query is answered from the window's state. Creation first turns the
 * page's options into a complete window spec, then applies the limit on page-opened windows, and
 * only then asks the application for the window. The list of opened labels is brought up to date
 * during creation, so between creations it may still name closed windows.
 */
#include "facilities/webview/webview_facility.hpp"

#include <embedded.hpp>

#include <cmath>

#include "facilities/names.hpp"
#include "facilities/window/window_facility.hpp"

namespace korvel::facilities {
namespace {

// Used both to register the command and in its argument errors, so the two cannot drift apart.
constexpr std::string_view kCreate = "create_webview_window";
constexpr std::string_view kWebviewNotFound = "webview not found";
constexpr double kLargestSide = 100000;

std::string options_error(std::string_view reason) {
  return invalid_args_text("options", kCreate, reason);
}

// A member of `options`; nullopt when it is absent or null.
template <typename T>
std::expected<std::optional<T>, std::string> option(const Json& options, std::string_view field) {
  // Two layers: the outer error means a member of the wrong type, the inner nullopt one that was
  // not given. Callers must test the outer layer before they apply a default.
  return bridge::read_optional_field<T>(options, field, "options", kCreate);
}

template <typename T>
std::expected<T, std::string> required_option(const Json& options, std::string_view field) {
  return bridge::read_field<T>(options, field, "options", kCreate);
}

// Labels go into glob patterns and page scripts: a plain name, as event
// names are, keeps them unambiguous in both.
bool valid_label(std::string_view label) { return !label.empty() && plain_name(label); }

// Reads one side of the window size, rounded to a whole number. The range is checked before
// rounding: 799.5 becomes 800, but 0.6 is refused although it would round to 1.
std::expected<std::optional<int>, std::string> side(const Json& options, std::string_view field) {
  auto value = option<double>(options, field);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<int>{};
  // NaN compares false with both bounds, so it needs the finite test. The upper bound also keeps
  // the rounded value within int.
  if (!std::isfinite(**value) || **value < 1 || **value > kLargestSide)
    return std::unexpected(
        options_error("field `" + std::string(field) + "`: expected a number from 1 to 100000"));
  return std::optional<int>(static_cast<int>(std::lround(**value)));
}

}  // namespace

std::string too_many_windows_text() {
  return "pages may have at most " + std::to_string(kMostPageWindows) +
         " windows of their own open at once; close one first";
}

WebviewFacility::WebviewFacility(platform::Application& app, settings::Url service_url)
    : CommandFacility("webview", {std::string(korvel::embedded("webview.js"))}),
      app_(app),
      service_url_(std::move(service_url)) {
  // The web view fills its window's content area.
  auto measure = [&app](auto read) {
    // `read` is copied because the handler outlives this call; `app` refers to the application
    // itself, which must outlive the facility.
    return [&app, read](const Request& request) -> Outcome {
      auto window = named_window(app, request, request.call.label, kWebviewNotFound);
      if (!window) return std::unexpected(std::move(window.error()));
      return read((*window)->state());
    };
  };
  set_commands({
      Command::now("get_all_webviews",
                   [&app](const Request&) -> Outcome {
                     Json out = Json::array();
                     for (const auto& label : app.window_labels())
                       out.push_back({{"label", label}, {"windowLabel", label}});
                     return out;
                   }),
      Command::now("webview_size",
                   measure([](const platform::WindowState& s) { return size_json(s.inner_size); })),
      Command::now("webview_position", measure([](const platform::WindowState& s) {
                     return position_json(s.inner_position);
                   })),
      Command::now(kCreate, [this](const Request& request) { return create(request); }),
  });
}

// Checks the options and builds the spec without touching any window. The first failing member
// decides the error, so the order of the checks is what a page sees when several are wrong.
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

  // Resolved before the scheme is checked, so the check sees the address the window will really
  // load, not the text the page wrote.
  auto url = settings::resolve_page(service_url_, *page);
  if (!url) return std::unexpected(options_error("field `url`: not a web address: " + *page));
  // Pages open web pages; a file or script address has no business in a window.
  if (url->scheme() != "http" && url->scheme() != "https")
    return std::unexpected(options_error("field `url`: scheme `" + url->scheme() +
                                         "` is not allowed, expected http or https"));

  platform::WindowSpec spec;
  auto& ws = spec.settings;
  ws.label = *label;
  ws.page = *page;
  ws.title = title->value_or("");
  // Each side falls back separately: options with only a width of 500 give 500 by the default
  // height.
  ws.inner_size = {width->value_or(kDefaultWebviewWindowSize.width),
                   height->value_or(kDefaultWebviewWindowSize.height)};
  ws.resizable = resizable->value_or(true);
  ws.always_on_top = on_top->value_or(false);
  spec.url = url->str();
  return spec;
}

// Closed windows must be dropped from `opened_` before the count is compared with the limit, or
// they would go on using up places.
Outcome WebviewFacility::create(const Request& request) {
  auto options = request.arg<const Json*>("options");
  if (!options) return std::unexpected(std::move(options.error()));
  auto spec = window_spec(**options);
  if (!spec) return std::unexpected(std::move(spec.error()));
  const std::string& label = spec->settings.label;
  // A window the user closed gives its place back.
  std::erase_if(opened_, [this](const std::string& l) { return app_.find_window(l) == nullptr; });
  // A label in use is refused as such, whatever the count.
  if (app_.find_window(label) == nullptr && opened_.size() >= kMostPageWindows)
    return std::unexpected(too_many_windows_text());
  auto created = app_.create_window(*spec);
  if (!created) return std::unexpected(std::move(created.error()));
  // Recorded only after the window exists, so a failed creation takes no place. `label` points
  // into `spec`, which has to stay alive until here.
  opened_.push_back(label);
  return nullptr;
}

}  // namespace korvel::facilities
