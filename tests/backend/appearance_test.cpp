// The desktop's style: what the settings portal's values ask of GTK, and the
// web view's background following GTK's settings (needs a display). The
// portal itself, the real one, is the system tests'.

#include "platform/gtk/appearance.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace korvel::gtk {
namespace {

// The reader unwraps variants to whatever depth and then insists on an unsigned 32-bit number;
// text or a signed number gives nullopt, wrapped or not.
TEST(PortalColorScheme, ReadsTheNumberThroughAnyWrapping) {
  struct Case {
    const char* what;
    GVariantPtr value;
    std::optional<std::uint32_t> scheme;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", sink(g_variant_new_uint32(1)), 1});
  // SettingChanged's value, and Read's reply (the portal wraps it twice).
  cases.push_back({"a variant", sink(g_variant_new_variant(g_variant_new_uint32(2))), 2});
  cases.push_back({"Read's reply",
                   sink(g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(0)))), 0});
  // Reading passes on a number it has no meaning for; prefer_dark_for is what turns unknown ones
  // into nullopt.
  cases.push_back({"a new value", sink(g_variant_new_uint32(7)), 7});
  cases.push_back({"a string", sink(g_variant_new_string("prefer-dark")), std::nullopt});
  cases.push_back({"signed", sink(g_variant_new_int32(1)), std::nullopt});
  cases.push_back(
      {"a wrapped string", sink(g_variant_new_variant(g_variant_new_string("1"))), std::nullopt});
  cases.push_back({"nothing", nullptr, std::nullopt});
  for (const auto& c : cases) EXPECT_EQ(portal_color_scheme(c.value.get()), c.scheme) << c.what;
}

TEST(PortalColorScheme, OnlyAStatedPreferenceOverridesGtk) {
  EXPECT_EQ(prefer_dark_for(0), std::nullopt);  // no preference: GTK's settings
  EXPECT_EQ(prefer_dark_for(1), true);
  EXPECT_EQ(prefer_dark_for(2), false);
  EXPECT_EQ(prefer_dark_for(3), std::nullopt);  // unknown to this program
}

// Starts each test from light Adwaita. The default GtkSettings object is shared by the whole
// process, so the two values changed here are saved first and put back afterwards, or they would
// leak into later tests.
class ThemeBackground : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    settings_ = gtk_settings_get_default();
    gchar* name = nullptr;
    // g_object_get hands out its own copy of the string, which theme_name_ then owns and frees.
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer_dark_, "gtk-theme-name",
                 &name, nullptr);
    theme_name_.reset(name);
    g_object_set(settings_, "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita",
                 nullptr);
  }
  void TearDown() override {
    if (view_) gtk_widget_destroy(GTK_WIDGET(view_));
    // Still null when SetUp stopped for want of a display: GoogleTest runs TearDown after a failed
    // SetUp too.
    if (settings_)
      g_object_set(settings_, "gtk-application-prefer-dark-theme", prefer_dark_, "gtk-theme-name",
                   theme_name_.get(), nullptr);
  }

  GdkRGBA background() const {
    GdkRGBA color{};
    webkit_web_view_get_background_color(view_, &color);
    return color;
  }

  GtkSettings* settings_ = nullptr;
  gboolean prefer_dark_ = FALSE;
  GCharPtr theme_name_;
  WebKitWebView* view_ = nullptr;
};

// Channels run from 0 to 1 and are rounded to the nearest of 255 steps, so 21 / 255 compares as 21
// in spite of floating-point error. The colour must also be fully opaque.
bool same(const GdkRGBA& a, int r, int g, int b) {
  const auto channel = [](double c) { return static_cast<int>(c * 255 + 0.5); };
  return channel(a.red) == r && channel(a.green) == g && channel(a.blue) == b && a.alpha == 1.0;
}

// No main loop runs between a setting and the check after it, so the background has to change
// within g_object_set itself. The dark preference is switched off again before the theme name
// changes, so the last dark background is due to the name alone.
TEST_F(ThemeBackground, FollowsTheDarkPreferenceAndTheThemeName) {
  // A new widget's reference is floating; sinking it makes the test an owner.
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  follow_theme_background(view_);
  EXPECT_TRUE(same(background(), 255, 255, 255));
  g_object_set(settings_, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_TRUE(same(background(), 21, 24, 30));  // the program's own dark page's
  g_object_set(settings_, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_TRUE(same(background(), 255, 255, 255));
  g_object_set(settings_, "gtk-theme-name", "Adwaita-dark", nullptr);
  EXPECT_TRUE(same(background(), 21, 24, 30));
  EXPECT_EQ(desktop_theme(settings_), settings::Theme::Dark);
}

TEST_F(ThemeBackground, AViewThatIsGoneHearsNoMore) {
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  follow_theme_background(view_);
  // Destroying the widget lets go of GTK's side and the unref gives up the test's own reference.
  // The null pointer then keeps TearDown from destroying the view a second time.
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  view_ = nullptr;
  // Would touch the freed view if its handlers were still connected.
  g_object_set(settings_, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // Proves the setting really took effect, so a handler left behind would have had cause to run.
  EXPECT_EQ(desktop_theme(settings_), settings::Theme::Dark);
}

}  // namespace
}  // namespace korvel::gtk
