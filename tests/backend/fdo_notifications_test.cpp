// The freedesktop notification centre: the Notify arguments on their own,
// then deliveries to python3-dbusmock's notification daemon on the private
// session bus (scripts/test's, or run the binary under dbus-run-session
// --config-file=tests/support/session-bus.conf).

#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "platform/gtk/fdo_notifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/notify_args.hpp"
#include "settings/settings.hpp"

namespace korvel::gtk {
namespace {

namespace fs = std::filesystem;
using platform::DesktopNotification;
using Hints = std::vector<std::pair<std::string, std::string>>;
using korvel::test::ScopedEnv;

// Serves as the identity of each notification, as the app_icon value and as the base name of the
// desktop entry and icon files. install_entry spells the file name out, so it has to change
// together with this.
constexpr const char* kIdentity = "com.korvel.desktop";

// --- the Notify arguments -------------------------------------------------

// A 2 x 2 image standing in for the program's icon.
constexpr std::uint8_t kPixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0};
// The row stride of 8 is 2 pixels of 4 bytes. The last of the four pixels is fully transparent, so
// the alpha channel has something to carry.
const NotifyImage kImage{2, 2, 8, true, 8, 4, kPixels};

// One row holds the two inputs of build_notify_args, then the results that differ from case to
// case. Results that are the same for every case are checked in the loop instead.
struct ArgsCase {
  const char* name;
  DesktopNotification notification;
  Attribution attribution;
  std::string app_icon;
  std::optional<NotifyImage> image;
  std::string summary;
  std::string body;
  Hints hints;
};

TEST(FdoNotifyArgs, BuildsTheArgumentsOfNotify) {
  // The two usual situations. An installed program is named by its entry and icon and needs no
  // image; one run from the build tree has neither and has to bring its own pixels.
  const Attribution installed{.desktop_entry = true, .theme_icon = true, .image = {}};
  const Attribution build_tree{.desktop_entry = false, .theme_icon = false, .image = kImage};
  const std::vector<ArgsCase> cases = {
      {"installed, no sound",
       {kIdentity, "Alert", "2330 above 600", {}, {}},
       installed,
       kIdentity,
       {},
       "Alert",
       "2330 above 600",
       {{"desktop-entry", kIdentity}}},
      {"from the build tree: the program's own image",
       {kIdentity, "Alert", "text", {}, {}},
       build_tree,
       "",
       kImage,
       "Alert",
       "text",
       {}},
      // The icon name wins over the image where the theme has the icon.
      {"theme icon, image at hand",
       {kIdentity, "Alert", "text", {}, {}},
       {.desktop_entry = false, .theme_icon = true, .image = kImage},
       kIdentity,
       {},
       "Alert",
       "text",
       {}},
      {"an entry someone wrote, without the icon",
       {kIdentity, "Alert", "text", {}, {}},
       {.desktop_entry = true, .theme_icon = false, .image = kImage},
       "",
       kImage,
       "Alert",
       "text",
       {{"desktop-entry", kIdentity}}},
      {"no icon of any kind",
       {kIdentity, "Alert", "text", {}, {}},
       {},
       "",
       {},
       "Alert",
       "text",
       {}},
      {"no title", {kIdentity, {}, "text", {}, {}}, build_tree, "", kImage, "", "text", {}},
      {"no text", {kIdentity, "Alert", {}, {}, {}}, build_tree, "", kImage, "Alert", "", {}},
      {"default sound",
       {kIdentity, "A", "B", {}, "NSUserNotificationDefaultSoundName"},
       build_tree,
       "",
       kImage,
       "A",
       "B",
       {{"sound-name", "message-new-instant"}}},
      {"named sound",
       {kIdentity, "A", "B", {}, "bell"},
       build_tree,
       "",
       kImage,
       "A",
       "B",
       {{"sound-name", "bell"}}},
      {"empty sound", {kIdentity, "A", "B", {}, ""}, build_tree, "", kImage, "A", "B", {}},
      {"the page's icon not handed on",
       {kIdentity, "A", "B", "https://korvel.tw/i.png", {}},
       installed,
       kIdentity,
       {},
       "A",
       "B",
       {{"desktop-entry", kIdentity}}},
      {"installed, with sound",
       {kIdentity, "A", "B", {}, "bell"},
       installed,
       kIdentity,
       {},
       "A",
       "B",
       {{"desktop-entry", kIdentity}, {"sound-name", "bell"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NotifyArgs args = build_notify_args(c.notification, c.attribution);
    EXPECT_EQ(args.app_name, "Korvel");
    EXPECT_EQ(args.replaces_id, 0u);
    EXPECT_EQ(args.app_icon, c.app_icon);
    EXPECT_EQ(args.image_data, c.image);
    EXPECT_EQ(args.summary, c.summary);
    EXPECT_EQ(args.body, c.body);
    // Actions come in pairs of key and label, so this is one action, "default", with an empty
    // label. The click tests further down invoke it by that key.
    EXPECT_EQ(args.actions, (std::vector<std::string>{"default", ""}));
    // Hints are compared as an ordered list, so "desktop-entry" has to come before "sound-name"
    // when both are present.
    EXPECT_EQ(args.hints, c.hints);
    EXPECT_EQ(args.expire_timeout, -1);
  }
}

// The hints as Notify carries them: strings, and the image as (iiibiiay).
TEST(FdoNotifyArgs, TheImageGoesAsTheImageDataHint) {
  // Filled in by hand rather than by build_notify_args, so that only the packing into a GVariant
  // is tested here.
  NotifyArgs args;
  args.app_name = "Korvel";
  args.summary = "Alert";
  args.actions = {"default", ""};
  args.hints = {{"sound-name", "bell"}};
  args.image_data = kImage;
  const GVariantPtr parameters = sink(notify_parameters(args));
  // Checked before any child is taken, since the lookups below rely on this shape. Counted from 0,
  // child 6 is the a{sv} of hints.
  ASSERT_TRUE(g_variant_is_of_type(parameters.get(), G_VARIANT_TYPE("(susssasa{sv}i)")));
  const GVariantPtr hints(g_variant_get_child_value(parameters.get(), 6));
  const GVariantPtr sound(g_variant_lookup_value(hints.get(), "sound-name", G_VARIANT_TYPE_STRING));
  ASSERT_TRUE(sound);
  EXPECT_STREQ(g_variant_get_string(sound.get(), nullptr), "bell");
  const GVariantPtr image(
      g_variant_lookup_value(hints.get(), "image-data", G_VARIANT_TYPE("(iiibiiay)")));
  ASSERT_TRUE(image);
  gint32 width = 0, height = 0, rowstride = 0, bits = 0, channels = 0;
  gboolean alpha = FALSE;
  GVariant* raw_pixels = nullptr;
  // The "@ay" hands the pixel array out as a GVariant with a reference of its own, which `pixels`
  // adopts so that it is released.
  g_variant_get(image.get(), "(iiibii@ay)", &width, &height, &rowstride, &alpha, &bits, &channels,
                &raw_pixels);
  const GVariantPtr pixels(raw_pixels);
  // The values are listed with the alpha flag left out: 2 wide, 2 high, 8 bytes a row, 8 bits a
  // sample, 4 channels.
  EXPECT_EQ(std::vector<gint32>({width, height, rowstride, bits, channels}),
            std::vector<gint32>({2, 2, 8, 8, 4}));
  EXPECT_TRUE(alpha);
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(
      g_variant_get_fixed_array(pixels.get(), &size, sizeof(std::uint8_t)));
  // All 16 bytes are compared, so neither the order of the channels nor the transparent pixel may
  // change on the way.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + size),
            std::vector<std::uint8_t>(std::begin(kPixels), std::end(kPixels)));

  // Without an image, no such hint.
  args.image_data.reset();
  // The same arguments are packed again with the image gone. The sound is still among them, which
  // is why one hint remains and not none.
  const GVariantPtr plain = sink(notify_parameters(args));
  const GVariantPtr plain_hints(g_variant_get_child_value(plain.get(), 6));
  EXPECT_EQ(g_variant_n_children(plain_hints.get()), 1u);
}

// The program's own icon, at the size sent: the copy compiled in.
TEST(FdoNotifyArgs, TheImageIsTheProgramsIconAtItsSize) {
  const settings::AppIcon icon = settings::app_icon();
  const auto image = icon_image(icon, kNotifyImageSize);
  ASSERT_TRUE(image);
  EXPECT_GE(kNotifyImageSize, 64u);
  EXPECT_LE(kNotifyImageSize, 128u);
  EXPECT_EQ(image->width, 128);
  EXPECT_EQ(image->height, 128);
  EXPECT_EQ(image->rowstride, 128 * 4);
  EXPECT_TRUE(image->has_alpha);
  EXPECT_EQ(image->bits_per_sample, 8);
  EXPECT_EQ(image->channels, 4);
  ASSERT_EQ(image->data.size(), 128u * 128u * 4u);
  // Compares addresses, not contents: the image must point into the icon's own 128 x 128 copy,
  // 65536 bytes that need no duplicate.
  EXPECT_EQ(image->data.data(), settings::copy_at(icon, 128)->rgba.data()) << "not copied";
  // A picture, not a blank square.
  std::set<std::array<std::uint8_t, 3>> colours;
  // Gathers the distinct colours of the pixels. Alpha is left out, so pixels that differ only in
  // transparency count once; stopping at i + 3 keeps the reads inside the data.
  for (std::size_t i = 0; i + 3 < image->data.size(); i += 4)
    colours.insert({image->data[i], image->data[i + 1], image->data[i + 2]});
  EXPECT_GT(colours.size(), 16u);
  // A size the program carries no copy of gives none.
  EXPECT_FALSE(icon_image(icon, 100));
}

// application_dirs gets the three values as arguments, so the cases need no change to the
// environment. A null pointer stands for a variable that is not set.
TEST(FdoNotifyArgs, ApplicationDirsFollowTheBaseDirectoryRules) {
  struct Case {
    const char* name;
    const char* data_home;
    const char* home;
    const char* data_dirs;
    std::vector<fs::path> dirs;
  };
  // The order of the result matters as well: the user's own directory first, then the system's in
  // the order given. In ":/a::rel/x:/b:" the pieces are "", "/a", "", "rel/x", "/b" and "", of
  // which only "/a" and "/b" are absolute and stay.
  const std::vector<Case> cases = {
      {"all unset",
       nullptr,
       nullptr,
       nullptr,
       {"/usr/local/share/applications", "/usr/share/applications"}},
      {"home only",
       nullptr,
       "/home/u",
       nullptr,
       {"/home/u/.local/share/applications", "/usr/local/share/applications",
        "/usr/share/applications"}},
      {"empty values count as unset",
       "",
       "/home/u",
       "",
       {"/home/u/.local/share/applications", "/usr/local/share/applications",
        "/usr/share/applications"}},
      {"both set",
       "/d/home",
       "/home/u",
       "/a:/b",
       {"/d/home/applications", "/a/applications", "/b/applications"}},
      {"relative and empty entries dropped",
       "/d/home",
       "/home/u",
       ":/a::rel/x:/b:",
       {"/d/home/applications", "/a/applications", "/b/applications"}},
      // Ignored, a relative data home leaves the default, as for every
      // base directory the program reads.
      {"relative data home",
       "rel",
       "/home/u",
       nullptr,
       {"/home/u/.local/share/applications", "/usr/local/share/applications",
        "/usr/share/applications"}},
      {"relative home",
       nullptr,
       "rel",
       nullptr,
       {"/usr/local/share/applications", "/usr/share/applications"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(application_dirs(c.data_home, c.home, c.data_dirs), c.dirs);
  }
}

// A fresh directory for one test, removed with its contents when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a string
    // that can be changed.
    std::string pattern = (fs::temp_directory_path() / "korvel-fdo-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Makes a minimal desktop entry. The file is named after the identity plus ".desktop", hence the
// doubled ending. The stream is a temporary, so the file is written and closed before the function
// returns.
void install_entry(const fs::path& applications) {
  fs::create_directories(applications);
  std::ofstream(applications / "com.korvel.desktop.desktop") << "[Desktop Entry]\nName=Korvel\n";
}

TEST(FdoNotifyArgs, FindsTheDesktopEntryInAnyApplicationDir) {
  TempDir tmp;
  const fs::path first = tmp.path() / "first/applications";
  const fs::path second = tmp.path() / "second/applications";
  fs::create_directories(first);
  fs::create_directories(second);
  // Both directories exist but are empty, which must give the same answer as having no entry.
  EXPECT_FALSE(desktop_entry_installed(kIdentity, {first, second}));
  // A directory of that name is not an entry.
  fs::create_directories(first / "com.korvel.desktop.desktop");
  EXPECT_FALSE(desktop_entry_installed(kIdentity, {first, second}));
  // The entry goes into the second directory while the first still holds the folder of that name,
  // so the search must go on past the folder.
  install_entry(second);
  EXPECT_TRUE(desktop_entry_installed(kIdentity, {first, second}));
  EXPECT_FALSE(desktop_entry_installed("com.other.app", {first, second}));
}

// Puts a file where an icon theme keeps a program's icon: "48x48" and ".png" give
// icons/hicolor/48x48/apps/com.korvel.desktop.png below the data directory. `extension` brings its
// own dot. The content is no image, so finding it can depend only on the path.
void install_icon(const fs::path& data_dir, const char* size, const char* extension) {
  const fs::path apps = data_dir / "icons/hicolor" / size / "apps";
  fs::create_directories(apps);
  std::ofstream(apps / (std::string(kIdentity) + extension)) << "an icon";
}

TEST(FdoNotifyArgs, FindsTheThemeIconAtAnySizeInAnyDataDir) {
  TempDir tmp;
  const fs::path first = tmp.path() / "first";
  const fs::path second = tmp.path() / "second";
  EXPECT_FALSE(theme_icon_installed(kIdentity, {first, second})) << "no such folders";
  // Another program's icon, another theme's, and a folder of the icon's name
  // are not the program's icon in the theme.
  fs::create_directories(first / "icons/hicolor/48x48/apps");
  std::ofstream(first / "icons/hicolor/48x48/apps/com.other.app.png") << "an icon";
  fs::create_directories(second / "icons/Adwaita/48x48/apps");
  std::ofstream(second / "icons/Adwaita/48x48/apps/com.korvel.desktop.png") << "an icon";
  fs::create_directories(second / "icons/hicolor/64x64/apps/com.korvel.desktop.png");
  EXPECT_FALSE(theme_icon_installed(kIdentity, {first, second}));
  // The first real match is an SVG in the "scalable" folder of the second directory, so neither
  // the size, the file type nor the place in the list may be presumed.
  install_icon(second, "scalable", ".svg");
  EXPECT_TRUE(theme_icon_installed(kIdentity, {first, second}));
  // The first directory alone still holds only the other program's icon, so the match above came
  // from the second.
  EXPECT_FALSE(theme_icon_installed(kIdentity, {first}));
  install_icon(first, "256x256", ".png");
  EXPECT_TRUE(theme_icon_installed(kIdentity, {first}));
  EXPECT_FALSE(theme_icon_installed("../com.korvel.desktop", {first / "icons/hicolor/256x256"}));
}

// What this process's XDG data directories hold decides the attribution.
TEST(FdoNotifyArgs, AttributionFollowsWhatIsInstalled) {
  // Declared before the two variables that point into it, so the environment is restored before
  // the directory is removed.
  TempDir tmp;
  const ScopedEnv data_home("XDG_DATA_HOME", (tmp.path() / "home").string());
  const ScopedEnv data_dirs("XDG_DATA_DIRS", (tmp.path() / "system").string());
  const auto own_image = icon_image(settings::app_icon(), kNotifyImageSize);
  ASSERT_TRUE(own_image);

  // The three checks follow one process while files appear. With nothing installed only the image
  // is there; the entry adds its flag and keeps the image; the theme icon then makes the image
  // needless. attribution_for therefore has to look at the disk on each call.
  EXPECT_EQ(attribution_for(kIdentity),
            (Attribution{.desktop_entry = false, .theme_icon = false, .image = own_image}))
      << "run from the build tree";
  install_entry(tmp.path() / "home/applications");
  EXPECT_EQ(attribution_for(kIdentity),
            (Attribution{.desktop_entry = true, .theme_icon = false, .image = own_image}));
  install_icon(tmp.path() / "system", "128x128", ".png");
  EXPECT_EQ(attribution_for(kIdentity),
            (Attribution{.desktop_entry = true, .theme_icon = true, .image = {}}))
      << "installed";
}

TEST(FdoNotifyArgs, UuidsAreVersionFourWithTheRfcVariant) {
  // All bits clear and all bits set show which bits are forced. In the first result only the 4 and
  // the 8 stand out; in the second, byte 6 goes from ff to 4f and byte 8 from ff to bf.
  std::array<std::byte, 16> zeros{};
  std::array<std::byte, 16> ones{};
  ones.fill(std::byte{0xff});
  EXPECT_EQ(format_uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");

  // The [89ab] follows from the variant: the top two bits of that digit are fixed at 10 and the
  // lower two are free, which leaves four values.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string uuid = random_uuid_v4();
    EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
    seen.insert(uuid);
  }
  // With 122 random bits in each, two equal values among 1000 would in practice mean a broken
  // source of randomness.
  EXPECT_EQ(seen.size(), 1000u);
}

// --- against the mock notification daemon ---------------------------------

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
using test::eventually;

// Iterates the global default main context on a thread of its own, as GTK's
// loop does on the UI thread of the program.
class DefaultContextLoop {
 public:
  DefaultContextLoop()
      : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_.get()); }) {}
  // Quits from inside the loop by way of an idle callback, then waits for the thread. The join has
  // to end before the members go, since the thread still uses loop_.
  ~DefaultContextLoop() {
    // Queued on the context, so it also works when the loop has not started yet.
    g_idle_add(
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          // Makes the callback run once and takes it off the context.
          return G_SOURCE_REMOVE;
        },
        loop_.get());
    thread_.join();
  }
  // The thread's function holds `this`, so the object must stay at one address; deleting the
  // copies rules out moves too.
  DefaultContextLoop(const DefaultContextLoop&) = delete;
  DefaultContextLoop& operator=(const DefaultContextLoop&) = delete;

 private:
  // Declared before thread_, whose function reads it as soon as the thread starts.
  GMainLoopPtr loop_;
  std::thread thread_;
};

// Opens a new connection each time instead of the one GLib shares within a process, so a centre
// and the test appear on the bus as separate clients. The address must be set, which SetUp checks
// first. Returns an empty pointer, with the failure recorded, when connecting fails.
GObjectPtr<GDBusConnection> private_bus_connection() {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  // Takes over the error only to free it at the end; the raw pointer stays readable for the
  // message below.
  const GErrorPtr owned(error);
  EXPECT_TRUE(bus) << (error ? error->message : "");
  return bus;
}

// One logged Notify call in plain types, with the fields in the order of the method's arguments
// (susssasa{sv}i).
struct NotifyCall {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;
  std::int32_t expire_timeout = 0;
};

class FdoNotificationCenterTest : public ::testing::Test {
 protected:
  // A skip or a fatal failure in here keeps the test body from running, while TearDown still runs
  // and finds no daemon to stop.
  void SetUp() override {
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a private session bus: run under dbus-run-session "
                      "--config-file=tests/support/session-bus.conf";
    }
    bus_ = private_bus_connection();
    ASSERT_TRUE(bus_);
    // The identity is decided from these; keep the machine's own dirs out.
    data_home_.emplace("XDG_DATA_HOME", (xdg_.path() / "home").string());
    // Both variables are set before a test makes a centre, and they lead to directories that do
    // not exist yet, so each test starts as a program that is not installed.
    data_dirs_.emplace("XDG_DATA_DIRS", (xdg_.path() / "system").string());
  }

  // Runs after the test body, whose local centres are gone by then.
  void TearDown() override { stop_daemon(); }

  // Ends the daemon, as a desktop shell that crashed; its name goes with it.
  void stop_daemon() {
    // Does nothing without a daemon, so a test may stop it itself and leave the second call to
    // TearDown.
    if (!daemon_) return;
    g_subprocess_force_exit(daemon_.get());
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
    daemon_.reset();
    // The bus frees the name only once it notices the closed connection, a little after the
    // process ended. Without this wait the next start_daemon could still find the name taken.
    EXPECT_TRUE(eventually([&] { return !name_has_owner(); }));
  }

  // Asks the bus itself and not the service, so the question cannot start a daemon. A failed call
  // counts as no owner.
  bool name_has_owner() {
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

  // Fatal failures in here return only from this method, so tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void start_daemon() {
    ASSERT_FALSE(name_has_owner()) << "another notification daemon is on the bus";
    GError* error = nullptr;
    daemon_.reset(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error, "/usr/bin/python3",
                                   "-m", "dbusmock", "--session", "--template",
                                   "notification_daemon", nullptr));
    const GErrorPtr owned(error);
    ASSERT_TRUE(daemon_) << error->message;
    // Ready once its mock interface answers, which is after it took the name.
    // (Its log is not cleared: a centre may have handed it what it kept.)
    ASSERT_TRUE(eventually([&] { return name_has_owner() && mock("GetCalls", nullptr); }))
        << "the mock notification daemon did not come up";
  }

  // A call to the mock daemon's control interface.
  GVariantPtr mock(const char* method, GVariant* parameters) {
    // No reply type is given because the control methods answer in different shapes; callers
    // unpack what they expect. A failed call gives an empty pointer, which start_daemon uses as
    // its sign that the mock is not ready.
    return GVariantPtr(g_dbus_connection_call_sync(
        bus_.get(), kService, kPath, "org.freedesktop.DBus.Mock", method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  }

  // The arguments of every logged call of `method`, oldest first.
  std::vector<std::vector<GVariantPtr>> calls_of(const char* method) {
    std::vector<std::vector<GVariantPtr>> calls;
    const GVariantPtr reply = mock("GetMethodCalls", g_variant_new("(s)", method));
    EXPECT_TRUE(reply);
    // The expectation above only records the failure, so an empty reply has to be turned away here
    // before it is unpacked.
    if (!reply) return calls;
    GVariantIter* raw_iter = nullptr;
    // The reply is an array of pairs: a timestamp, which is not used, and the call's arguments,
    // each boxed in a variant.
    g_variant_get(reply.get(), "(a(tav))", &raw_iter);
    const GVariantIterPtr iter(raw_iter);
    guint64 timestamp = 0;
    GVariantIter* raw_args = nullptr;
    while (g_variant_iter_next(iter.get(), "(tav)", &timestamp, &raw_args)) {
      // Each round hands out a new iterator, and adopting it at once frees it at the end of the
      // round. The unboxed arguments are owned by the row in the same way.
      const GVariantIterPtr args(raw_args);
      std::vector<GVariantPtr> row;
      GVariant* arg = nullptr;
      while (g_variant_iter_next(args.get(), "v", &arg)) row.emplace_back(arg);
      calls.push_back(std::move(row));
    }
    return calls;
  }

  std::vector<NotifyCall> notify_calls() {
    std::vector<NotifyCall> out;
    for (const auto& row : calls_of("Notify")) {
      EXPECT_EQ(row.size(), 8u);
      // A row of another length is already recorded as a failure; skipping it keeps the indexing
      // below in range.
      if (row.size() != 8) continue;
      NotifyCall call;
      call.app_name = g_variant_get_string(row[0].get(), nullptr);
      call.replaces_id = g_variant_get_uint32(row[1].get());
      call.app_icon = g_variant_get_string(row[2].get(), nullptr);
      call.summary = g_variant_get_string(row[3].get(), nullptr);
      call.body = g_variant_get_string(row[4].get(), nullptr);
      GVariantIter iter;
      // The "&s" format lends strings that belong to the row, so they are copied into the call,
      // which outlives it.
      g_variant_iter_init(&iter, row[5].get());
      const gchar* action = nullptr;
      while (g_variant_iter_next(&iter, "&s", &action)) call.actions.emplace_back(action);
      g_variant_iter_init(&iter, row[6].get());
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      // The key is borrowed but the value comes with a reference, which `owned` releases at the
      // end of the round.
      while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        const GVariantPtr owned(value);
        // Other values by their type, such as "[(iiibiiay)]".
        call.hints[key] = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                              ? std::string(g_variant_get_string(value, nullptr))
                              : "[" + std::string(g_variant_get_type_string(value)) + "]";
      }
      call.expire_timeout = g_variant_get_int32(row[7].get());
      out.push_back(std::move(call));
    }
    return out;
  }

  std::vector<std::uint32_t> close_calls() {
    std::vector<std::uint32_t> ids;
    for (const auto& row : calls_of("CloseNotification")) {
      EXPECT_EQ(row.size(), 1u);
      if (row.empty()) continue;
      // The mock declares the argument as int32; we send the uint32 of the protocol.
      GVariant* id = row[0].get();
      // Accepts either integer type, since g_variant_get_uint32 may only be used on a value of its
      // own type. The cast returns the same 32 bits as an unsigned id.
      ids.push_back(g_variant_is_of_type(id, G_VARIANT_TYPE_UINT32)
                        ? g_variant_get_uint32(id)
                        : static_cast<std::uint32_t>(g_variant_get_int32(id)));
    }
    return ids;
  }

  // Has the mock send a signal with two arguments. `signature` must name the types of `a` and `b`,
  // such as "us" for an id and an action key. The builder takes over the new values, so callers
  // free nothing.
  void emit(const char* signal, const char* signature, GVariant* a, GVariant* b) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", a);
    g_variant_builder_add(&args, "v", b);
    ASSERT_TRUE(mock("EmitSignal", g_variant_new("(sssav)", "", signal, signature, &args)));
  }

  // A notification of another program, shown by the daemon.
  std::uint32_t foreign_notification() {
    // Sent over the test's own connection and not through a centre, so no centre may count the id
    // as its own. The arrays of actions and hints stay empty.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), kService, kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", "other", 0u, "", "other", "", &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    EXPECT_TRUE(reply);
    // Stays 0 if the call failed, which is recorded above.
    guint32 id = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &id);
    return id;
  }

  // Numbered in the order raised, as the notification facility numbers them.
  DesktopNotification alert(const char* title, const char* text) {
    // The counter is atomic because the racing test calls this from two threads. The first
    // notification gets 1; icon and sound are left empty.
    return {kIdentity, title, text, {}, {}, ++raised_};
  }

  // The titles in the order in which the daemon logged them, which is what the tests of ordering
  // compare.
  std::vector<std::string> summaries() {
    std::vector<std::string> out;
    for (const auto& call : notify_calls()) out.push_back(call.summary);
    return out;
  }

  std::atomic<std::uint64_t> raised_{0};

  // First, so that it is stopped last, after the centres have let go.
  DefaultContextLoop loop_;
  // Members go in reverse order, so the environment is restored before this directory is deleted.
  // The variables are optional because SetUp sets them only after its check for a bus.
  TempDir xdg_;
  std::optional<ScopedEnv> data_home_;
  std::optional<ScopedEnv> data_dirs_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GSubprocess> daemon_;
};

TEST_F(FdoNotificationCenterTest, OneDeliveryArrivesAsOneNotify) {
  ASSERT_NO_FATAL_FAILURE(start_daemon());
  // Entry and icon are in place before the centre exists, so it sends the identity of an installed
  // program.
  install_entry(xdg_.path() / "system/applications");
  install_icon(xdg_.path() / "system", "48x48", ".png");
  // The temporary drops its reference at the end of this statement, so the centre has to hold one
  // of its own.
  FdoNotificationCenter center(private_bus_connection().get());

  center.deliver({kIdentity, "2330 TSMC", "Above 600.0", "https://korvel.tw/icon.png",
                  "NSUserNotificationDefaultSoundName"});

  // The delivery finishes on the loop's thread after deliver has returned, so the test polls. Once
  // it is counted, the daemon's log must hold the call.
  ASSERT_TRUE(eventually([&] { return center.notes().delivered == 1; }));
  const auto calls = notify_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].app_name, "Korvel");
  EXPECT_EQ(calls[0].replaces_id, 0u);
  EXPECT_EQ(calls[0].app_icon, "com.korvel.desktop");
  EXPECT_EQ(calls[0].summary, "2330 TSMC");
  EXPECT_EQ(calls[0].body, "Above 600.0");
  EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", ""}));
  // The whole map is compared: there is no image beside the theme icon, the page's icon address
  // appears nowhere, and the default sound has become a name from the sound theme.
  EXPECT_EQ(calls[0].hints,
            (std::map<std::string, std::string>{{"desktop-entry", "com.korvel.desktop"},
                                                {"sound-name", "message-new-instant"}}));
  EXPECT_EQ(calls[0].expire_timeout, -1);
  EXPECT_EQ(center.notes().shown.size(), 1u);
}

TEST_F(FdoNotificationCenterTest, IdentityIsDecidedOncePerRun) {
  ASSERT_NO_FATAL_FAILURE(start_daemon());
  FdoNotificationCenter center(private_bus_connection().get());

  center.deliver(alert("first", "no entry installed yet"));
  // Comes after the first delivery on purpose. A centre that looked again for the second one would
  // send the entry and the icon name, and the two calls would differ.
  install_entry(xdg_.path() / "home/applications");
  install_icon(xdg_.path() / "home", "48x48", ".png");
  center.deliver(alert("second", "entry installed now"));

  ASSERT_TRUE(eventually([&] { return center.notes().delivered == 2; }));
  const auto calls = notify_calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    SCOPED_TRACE(call.summary);
    EXPECT_FALSE(call.hints.contains("desktop-entry"));
    EXPECT_EQ(call.app_icon, "");
    // Both calls carry the image alone, shown here by its type because notify_calls keeps only
    // strings as they are.
    EXPECT_EQ(call.hints, (std::map<std::string, std::string>{{"image-data", "[(iiibiiay)]"}}));
  }
}

TEST_F(FdoNotificationCenterTest, TwoBackToBackDeliveriesBothArrive) {
  ASSERT_NO_FATAL_FAILURE(start_daemon());
  FdoNotificationCenter center(private_bus_connection().get());

  // Racing from two threads, as two task-pool tasks would.
  std::thread first([&] { center.deliver(alert("first", "1")); });
  std::thread second([&] { center.deliver(alert("second", "2")); });
  first.join();
  second.join();

  ASSERT_TRUE(eventually([&] { return center.notes().delivered == 2; }));
  // A set, since either thread may come first.
  std::set<std::string> summaries;
  for (const auto& call : notify_calls()) summaries.insert(call.summary);
  EXPECT_EQ(summaries, (std::set<std::string>{"first", "second"}));
  const auto shown = center.notes().shown;
  ASSERT_EQ(shown.size(), 2u);
  // Two equal ids would mean that one reply was recorded twice or that one notification replaced
  // the other.
  EXPECT_NE(shown[0], shown[1]);
}

TEST_F(FdoNotificationCenterTest, ClickOnOurNotificationClosesIt) {
  ASSERT_NO_FATAL_FAILURE(start_daemon());
  FdoNotificationCenter center(private_bus_connection().get());
  center.deliver(alert("2330", "Above 600.0"));
  center.deliver(alert("2317", "Below 100.0"));
  ASSERT_TRUE(eventually([&] { return center.notes().shown.size() == 2; }));
  // Which of the two titles has which id does not matter; the test only needs one id to click and
  // another to leave alone.
  const std::uint32_t other_action = center.notes().shown[0];
  const std::uint32_t clicked = center.notes().shown[1];
  const std::uint32_t theirs = foreign_notification();
  // If the ids were equal, the click meant for the other program's notification would be a click
  // on ours.
  ASSERT_NE(theirs, other_action);
  ASSERT_NE(theirs, clicked);

  // Neither a click on another program's notification nor another action on
  // ours is an activation. The centre handles signals in order and makes its
  // calls in order, so a wrong close would be logged before the right one.
  emit("ActionInvoked", "us", g_variant_new_uint32(theirs), g_variant_new_string("default"));
  emit("ActionInvoked", "us", g_variant_new_uint32(other_action), g_variant_new_string("other"));
  emit("ActionInvoked", "us", g_variant_new_uint32(clicked), g_variant_new_string("default"));

  ASSERT_TRUE(eventually([&] { return !close_calls().empty(); }));
  // A single close with the clicked id shows that both earlier signals were passed over.
  EXPECT_EQ(close_calls(), std::vector<std::uint32_t>{clicked});
  // The daemon answers with NotificationClosed, after which the id is forgotten.
  ASSERT_TRUE(eventually([&] { return center.notes().shown.size() == 1; }));
  const auto notes = center.notes();
  EXPECT_EQ(notes.shown, std::vector<std::uint32_t>{other_action});
  EXPECT_EQ(notes.activated, 1u);
  // The centre asked for this close itself, so the closing signal that follows must not count as a
  // dismissal by the user.
  EXPECT_EQ(notes.dismissed, 0u);
}

TEST_F(FdoNotificationCenterTest, DismissalIsNotedAndForgotten) {
  ASSERT_NO_FATAL_FAILURE(start_daemon());
  FdoNotificationCenter center(private_bus_connection().get());
  center.deliver(alert("first", "1"));
  center.deliver(alert("second", "2"));
  ASSERT_TRUE(eventually([&] { return center.notes().shown.size() == 2; }));
  // A copy taken before the signals: ids leave the centre's list as it handles them, so reading
  // index 1 afterwards could miss.
  const auto shown = center.notes().shown;

  // Closed as expired (1), then dismissed by the user (2).
  emit("NotificationClosed", "uu", g_variant_new_uint32(shown[0]), g_variant_new_uint32(1));
  emit("NotificationClosed", "uu", g_variant_new_uint32(shown[1]), g_variant_new_uint32(2));

  ASSERT_TRUE(eventually([&] { return center.notes().shown.empty(); }));
  const auto notes = center.notes();
  // Both ids are forgotten, but only the close with reason 2 is counted.
  EXPECT_EQ(notes.dismissed, 1u);
  EXPECT_EQ(notes.activated, 0u);
  // The daemon had already closed both, so the centre has nothing to close.
  EXPECT_TRUE(close_calls().empty());
}

TEST_F(FdoNotificationCenterTest, WithoutADaemonDeliveryReturns) {
  ASSERT_FALSE(name_has_owner());
  // A name without an owner may still be one the bus would start on demand. The list of such names
  // is checked too, as a call to Notify would otherwise bring up a real daemon.
  const GVariantPtr activatable(g_dbus_connection_call_sync(
      bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr));
  ASSERT_TRUE(activatable);
  const gchar** raw_names = nullptr;
  g_variant_get(activatable.get(), "(^a&s)", &raw_names);
  const GMemPtr<const gchar*> names(raw_names);  // the strings stay the reply's
  // scripts/test's bus starts nothing (tests/support/session-bus.conf).
  ASSERT_FALSE(g_strv_contains(names.get(), kService))
      << "the bus would start an installed notification daemon";

  FdoNotificationCenter center(private_bus_connection().get());
  center.deliver(alert("lost", "nobody listens"));
  center.deliver(alert("lost again", "still nobody"));
  // Read without waiting: whether or not the attempts have ended, nothing can have been delivered,
  // and reaching this line shows that deliver did not block.
  const auto notes = center.notes();
  EXPECT_EQ(notes.delivered, 0u);
  EXPECT_TRUE(notes.shown.empty());

  // Nor does a centre without any bus.
  FdoNotificationCenter unconnected(nullptr);
  unconnected.deliver(alert("lost", "no bus"));
  EXPECT_EQ(unconnected.notes().delivered, 0u);
}

// With no daemon on the bus, Notify finds nobody: the notifications wait,
// and the daemon that comes gets them, in the order raised, once.
TEST_F(FdoNotificationCenterTest, KeptWhileNoDaemonRunsAndShownInOrderWhenOneComes) {
  ASSERT_FALSE(name_has_owner());
  FdoNotificationCenter center(private_bus_connection().get());
  for (const char* title : {"first", "second", "third"}) center.deliver(alert(title, ""));
  // All three must have been refused before the daemon starts. Otherwise a late call could reach
  // it directly and the keeping would not be tested.
  ASSERT_TRUE(eventually([&] { return center.notes().kept == 3; }));

  ASSERT_NO_FATAL_FAILURE(start_daemon());
  ASSERT_TRUE(eventually([&] { return center.notes().delivered == 3; }));
  EXPECT_EQ(summaries(), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(center.notes().kept, 0u);
  // Sent once nothing is kept any more. The log must then hold four titles, so the earlier three
  // were not sent a second time.
  center.deliver(alert("fourth", ""));
  ASSERT_TRUE(eventually([&] { return center.notes().delivered == 4; }));
  EXPECT_EQ(summaries(), (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

// The ids are the daemon's: once it has gone, a click on an id a new one
// gave another program is not ours.
TEST_F(FdoNotificationCenterTest, TheIdsOfADaemonThatWentAreForgotten) {
  ASSERT_NO_FATAL_FAILURE(start_daemon());
  FdoNotificationCenter center(private_bus_connection().get());
  center.deliver(alert("first", ""));
  center.deliver(alert("second", ""));
  ASSERT_TRUE(eventually([&] { return center.notes().shown.size() == 2; }));
  // The centre lives on while its daemon goes, and must empty its list without any closing signal.
  stop_daemon();
  ASSERT_TRUE(eventually([&] { return center.notes().shown.empty(); }));

  ASSERT_NO_FATAL_FAILURE(start_daemon());
  const std::uint32_t theirs = foreign_notification();
  // The test rests on this number: the first daemon also began at 1, so the click below uses an id
  // the centre once held. Another number would be ignored for the wrong reason.
  ASSERT_EQ(theirs, 1u) << "the new daemon numbers from 1";
  emit("ActionInvoked", "us", g_variant_new_uint32(theirs), g_variant_new_string("default"));
  center.deliver(alert("third", ""));
  // The count runs on across daemons, 2 from the first and 1 here. The bus keeps one sender's
  // messages in order, so once this reply is in, the click sent before it has been handled.
  ASSERT_TRUE(eventually([&] { return center.notes().delivered == 3; }));
  EXPECT_TRUE(close_calls().empty());
  EXPECT_EQ(center.notes().activated, 0u);
}

// A service that owns the name a moment before it offers Notify: asked
// again shortly, and shows each notification once.
TEST_F(FdoNotificationCenterTest, AServiceNotReadyYetIsAskedAgainShortly) {
  ASSERT_FALSE(name_has_owner());
  // Plays the daemon from within the test, on a connection separate from the centre's.
  GObjectPtr<GDBusConnection> service = private_bus_connection();
  // Filled by the method handler and read by the test's own thread, hence the mutex.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> summaries;
  } seen;
  // Takes the name while no object is exported at the path. Notify thus meets an owner that
  // answers with an error, a different case from finding no owner at all.
  const GVariantPtr owned(g_dbus_connection_call_sync(
      service.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kService, 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  ASSERT_TRUE(owned);

  FdoNotificationCenter center(private_bus_connection().get());
  center.deliver(alert("early", ""));
  center.deliver(alert("earlier still waiting", ""));
  // Refused while nothing is exported at the path, and kept.
  ASSERT_TRUE(eventually([&] { return center.notes().kept == 2; }));

  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
      "<arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
      "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/>"
      "</method></interface></node>";
  // GDBus checks incoming calls against this description, so the argument types in the XML have to
  // match what the centre sends.
  const GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(kXml, nullptr));
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        // Handlers run in the main context of the thread that registered the object. Here that is
        // the default context, so this code runs on loop_'s thread.
        auto& s = *static_cast<Seen*>(data);
        const gchar* summary = nullptr;
        // Child 3 is the summary. The string is borrowed from the parameters, so it is copied into
        // the list before the call is answered.
        g_variant_get_child(parameters, 3, "&s", &summary);
        {
          const std::lock_guard lock(s.mutex);
          s.summaries.emplace_back(summary);
        }
        // Every call is answered with the same id, so the test goes by the number delivered and
        // not by the ids shown.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
      },
      nullptr,
      nullptr,
      {}};
  // From here on Notify succeeds. The owner of the name has not changed, so no bus signal tells
  // the centre; only its own next attempt can deliver what it kept.
  const guint object = g_dbus_connection_register_object(service.get(), kPath, node->interfaces[0],
                                                         &vtable, &seen, nullptr, nullptr);
  ASSERT_NE(object, 0u);

  ASSERT_TRUE(eventually([&] { return center.notes().delivered == 2; }));
  // Leaves time for a retry that should not happen. A notification sent twice would appear as an
  // extra title in the list below.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  {
    const std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.summaries, (std::vector<std::string>{"early", "earlier still waiting"}));
  }
  // The handler points at `seen`, which is destroyed before the connection, so the object has to
  // be withdrawn first.
  g_dbus_connection_unregister_object(service.get(), object);
}

}  // namespace
}  // namespace korvel::gtk
