// A fixed window's view at the desktop's text scale: its page keeps its
// size in CSS pixels, within the monitor's work area.

#include <gtest/gtest.h>

#include "platform/gtk/gtk_window.hpp"

namespace korvel::gtk {
namespace {

TEST(TextScale, AFixedViewGrowsByTheTextScaleWithinTheWorkArea) {
  const struct {
    double resolution;
    settings::Size work_area;
    settings::Size view;
  } kRows[] = {
      {96, {1920, 1200}, {320, 600}},    // no text scale
      {144, {1920, 1200}, {480, 900}},   // GNOME's large text, 1.5
      {120, {1920, 1200}, {400, 750}},   // 1.25
      {144, {1366, 740}, {480, 740}},    // a small screen: cut to its work area
      {-1, {1920, 1200}, {320, 600}},    // GTK knows no resolution
      {144, {0, 0}, {480, 900}},         // no monitor known yet
      {72, {1920, 1200}, {240, 450}},    // a smaller text scale shrinks it
  };
  for (const auto& row : kRows)
    EXPECT_EQ(text_scaled_size({320, 600}, row.resolution, row.work_area), row.view)
        << row.resolution << " dpi in " << row.work_area.width << "x" << row.work_area.height;
}

}  // namespace
}  // namespace korvel::gtk
