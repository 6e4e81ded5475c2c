// The choice of compositing, from an environment and device directories
// made for each case.

#include "platform/gtk/render_mode.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace korvel::gtk {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary tree in place of the system's device directories, so the
// result does not depend on the machine's hardware.
class RenderMode : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvel-render-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so it needs a writable string, and the
    // path may be taken from it only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "dev");
    fs::create_directories(root_ / "drm");
    fs::create_directories(root_ / "drivers");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A render node; its driver's link only when `driver` is given.
  void node(const std::string& name, const char* driver) {
    // An ordinary file stands in for the device, so the choice has to be made from names and
    // links.
    std::ofstream(root_ / "dev" / name).put('\n');
    if (driver == nullptr) return;
    fs::create_directories(root_ / "drivers" / driver);
    fs::create_directories(root_ / "drm" / name / "device");
    // The driver is known by the name of the directory the link points to, laid out as in Linux's
    // sysfs.
    fs::create_directory_symlink(root_ / "drivers" / driver,
                                 root_ / "drm" / name / "device" / "driver");
  }

  Compositing choose(std::map<std::string, std::string> variables = {}) const {
    RenderProbe probe;
    probe.devices = (root_ / "dev").string();
    probe.drm_class = (root_ / "drm").string();
    // The map is captured by value because the probe keeps the function.
    probe.variable = [variables](const char* name) -> std::optional<std::string> {
      auto it = variables.find(name);
      if (it == variables.end()) return std::nullopt;
      return it->second;
    };
    return choose_compositing(probe);
  }

  fs::path root_;
};

TEST_F(RenderMode, WithoutARenderNodeThePagesDrawStraight) {
  EXPECT_EQ(choose(), Compositing::Off);
  std::ofstream(root_ / "dev" / "card0").put('\n');  // a display node draws nothing
  EXPECT_EQ(choose(), Compositing::Off);
}

TEST_F(RenderMode, AMissingDeviceDirectoryIsNoGpu) {
  fs::remove_all(root_ / "dev");
  EXPECT_EQ(choose(), Compositing::Off);
}

TEST_F(RenderMode, AGpuKeepsTheEnginesChoice) {
  node("renderD128", "i915");
  EXPECT_EQ(choose(), Compositing::Engine);
}

TEST_F(RenderMode, ANodeWhoseDriverCannotBeReadIsTakenToDraw) {
  // Without a driver link nothing shows that the node is virtual, so it counts as a GPU.
  node("renderD128", nullptr);
  EXPECT_EQ(choose(), Compositing::Engine);
}

TEST_F(RenderMode, OnlyVirtualGemNodesDrawInSoftware) {
  node("renderD128", "vgem");
  EXPECT_EQ(choose(), Compositing::Off);
  // The first node is still there: one real driver beside a virtual one is enough.
  node("renderD129", "amdgpu");
  EXPECT_EQ(choose(), Compositing::Engine);
}

TEST_F(RenderMode, MesaToldToDrawInSoftwareTurnsCompositingOffBesideAGpu) {
  // With a GPU present, Off can come only from the variable in the row. "0" and an empty value
  // count as not asking for software drawing.
  node("renderD128", "i915");
  struct Row {
    const char* name;
    const char* value;
    Compositing expected;
  };
  const Row rows[] = {
      {"LIBGL_ALWAYS_SOFTWARE", "1", Compositing::Off},
      {"LIBGL_ALWAYS_SOFTWARE", "true", Compositing::Off},
      {"LIBGL_ALWAYS_SOFTWARE", "0", Compositing::Engine},
      {"LIBGL_ALWAYS_SOFTWARE", "", Compositing::Engine},
      {"GALLIUM_DRIVER", "llvmpipe", Compositing::Off},
      {"GALLIUM_DRIVER", "softpipe", Compositing::Off},
      {"GALLIUM_DRIVER", "iris", Compositing::Engine},
  };
  for (const auto& row : rows)
    EXPECT_EQ(choose({{row.name, row.value}}), row.expected) << row.name << "=" << row.value;
}

TEST_F(RenderMode, TheUsersOwnChoiceOfTheEnginesModeWins) {
  // No GPU, yet the user asked the engine itself: it is left to decide.
  for (const char* name : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE"}) {
    EXPECT_EQ(choose({{name, "1"}}), Compositing::Engine) << name;
    // The engine's own variables come before Mesa's, which would otherwise give Off here. Forcing
    // and disabling give the same answer, since the engine reads them itself.
    EXPECT_EQ(choose({{name, "1"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}), Compositing::Engine) << name;
  }
}

}  // namespace
}  // namespace korvel::gtk
