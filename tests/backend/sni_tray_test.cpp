// The tray icon on a real private session bus: this process plays the tray
// host (a watcher and a client) on connections of its own.

#include "platform/gtk/sni_tray.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "settings/settings.hpp"
#include "support/eventually.hpp"

namespace {

using korvel::gtk::GCharPtr;
using korvel::gtk::GDBusNodeInfoPtr;
using korvel::gtk::GErrorPtr;
using korvel::gtk::GObjectPtr;
using korvel::gtk::out;
using korvel::gtk::SniTray;
using korvel::gtk::SourceId;
namespace platform = korvel::platform;
namespace settings = korvel::settings;
namespace test = korvel::test;

constexpr const char* kTooltip = "柯維爾 台股到價提醒";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
// Compared with Reply::error_name, which call() fills with the name the other side sent, so these
// checks pin the kind of the refusal and leave its wording free.
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

using Variant = korvel::gtk::GVariantPtr;

// GLib represents a type as its type string in memory, so the cast needs no allocation and nothing
// has to be freed. It checks nothing either: text must be a valid type string and stay alive while
// the type is in use.
const GVariantType* vtype(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

// GLib hands out a new reference here, and the returned Variant owns it. In nested uses such as
// str(child(v, 0).get()) that temporary lives until the end of the full expression, which is long
// enough to copy a value out of it. The index must be below the number of children.
Variant child(GVariant* v, gsize i) { return Variant(g_variant_get_child_value(v, i)); }

// Works on an a{sv} dictionary and returns the value with its variant box already removed. The
// null type accepts a value of whatever type, and a missing key gives a null Variant; the tests
// use that to check that a property is absent.
Variant lookup(GVariant* dict, const char* key) {
  return Variant(g_variant_lookup_value(dict, key, nullptr));
}

// Copies the text, so the result outlives the variant it came from. The variant must be of a
// string-like type: a string, an object path or a signature.
std::string str(GVariant* v) { return g_variant_get_string(v, nullptr); }

// Iterates the default main context until `done` holds, waking now and then
// so that a predicate that polls gets evaluated.
bool pump_until(const std::function<bool()>& done) {
  // The iteration below blocks until some source is ready. With a predicate that asks about
  // something outside this loop, nothing might ever wake it; this timer ends each wait after about
  // 10 ms so that the predicate is evaluated again.
  const SourceId tick(
      g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr));
  // The step dispatches whatever is ready on the default context, and that includes the tray and
  // the fake watcher, since both answer from it. Tray handlers can therefore run during a wait,
  // and a test must expect chosen_, events_ or even tray_ to change there.
  return test::eventually(done, [] { g_main_context_iteration(nullptr, TRUE); });
}

// A private connection to the session bus.
class Bus {
 public:
  // Resolves the session bus address and opens a fresh connection to it, where g_bus_get_sync
  // would return one shared by the whole process. A failure is recorded as a test failure and
  // leaves conn_ null, because the fatal gtest assertions cannot be used in a constructor.
  Bus() {
    GErrorPtr error;
    const GCharPtr address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
    if (!address) {
      ADD_FAILURE() << error->message;
      return;
    }
    // The client flag selects the client side of authentication. The message bus flag makes GDBus
    // send the opening Hello call, which gives the connection its unique name; a bus accepts no
    // other calls before it.
    conn_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, out(error)));
    if (!conn_) ADD_FAILURE() << error->message;
  }
  ~Bus() {
    // Closes explicitly instead of only dropping the reference, so the connection ends even if
    // something else still holds it. The bus then releases every name the connection owned, which
    // is how a vanished watcher is simulated.
    if (conn_) g_dbus_connection_close_sync(conn_.get(), nullptr, nullptr);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  GDBusConnection* get() const { return conn_.get(); }

 private:
  GObjectPtr<GDBusConnection> conn_;
};

// The outcome of one call. On success value holds the tuple of results, which is non-null even for
// a method that returns nothing, since that gives an empty tuple. On failure value is null and the
// error text is set.
struct Reply {
  Variant value;
  std::string error_name;  // the D-Bus error name when the call failed
  std::string error_message;
  explicit operator bool() const { return value != nullptr; }
};

// Calls a method and iterates the main context until the answer is in (the
// tray answers from this very context, so a blocking call would deadlock).
Reply call(GDBusConnection* bus, const std::string& dest, const char* path, const char* iface,
           const char* method, GVariant* params) {
  // Lives on the stack and is written by the callback through a raw pointer, so this function must
  // not return before done is set.
  struct Pending {
    bool done = false;
    GVariant* value = nullptr;
    GError* error = nullptr;
  } pending;
  // The null reply type accepts results of whatever signature, leaving type checks to the tests.
  // If params is a floating variant, as g_variant_new returns, the call takes it over and the
  // caller has nothing to free.
  g_dbus_connection_call(
      bus, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // Yields either a value or an error, and the caller owns whichever it is. Both are handed
        // to owning pointers once the wait is over.
        p->value = g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result,
                                                 &p->error);
        p->done = true;
      },
      &pending);
  // The call's own timeout ends it well inside the pump's limit.
  pump_until([&] { return pending.done; });
  Reply reply;
  reply.value.reset(pending.value);
  const GErrorPtr error(pending.error);
  if (error) {
    // The name has to be read before the prefix is stripped, because for an error GLib has no
    // mapping for it is parsed out of that prefix. A local failure, such as a timeout, has no
    // remote name, so error_name stays empty while error_message is still filled.
    const GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
    if (remote) reply.error_name = remote.get();
    g_dbus_error_strip_remote_error(error.get());
    reply.error_message = error->message;
  }
  return reply;
}

// Asks the bus itself, so it works for names of either connection. It goes through call() and so
// iterates the main context, even when it is used as a predicate inside pump_until. A failed query
// counts as a test failure and returns false.
bool name_has_owner(GDBusConnection* bus, const std::string& name) {
  Reply r = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", g_variant_new("(s)", name.c_str()));
  EXPECT_TRUE(r) << r.error_message;
  return r && g_variant_get_boolean(child(r.value.get(), 0).get()) != FALSE;
}

// GDBus checks incoming calls against this description before it runs on_call, so an argument of
// the wrong type never gets there. The property types must agree with what on_property builds, and
// the constructor registers the first interface in the node.
constexpr const char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// A minimal org.kde.StatusNotifierWatcher on a connection of its own, which
// records every item that tries to register, and accepts or refuses it.
// Destroying it closes the connection, as a host that quits would.
class FakeWatcher {
 public:
  enum class Answer { Accept, Refuse };
  // Sent as the D-Bus error message and looked for in the captured log. It must stay on one line,
  // because ARefusedRegistrationIsLoggedOnce counts newlines to count log entries.
  static constexpr const char* kRefusal = "this panel has no room";

  // The object is exported before the name is requested. A tray that reacts to the name appearing
  // can call at once, and by then there is an object to answer it. Each step that fails records a
  // test failure and ends the setup.
  explicit FakeWatcher(Answer answer = Answer::Accept) : answer_(answer) {
    GErrorPtr error;
    node_.reset(g_dbus_node_info_new_for_xml(kWatcherXml, out(error)));
    if (!node_) {
      ADD_FAILURE() << error->message;
      return;
    }
    // The empty third slot is the property setter, which is not needed because each property in
    // the XML is read-only.
    static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), "/StatusNotifierWatcher",
                                                      node_->interfaces[0], &vtable, this, nullptr,
                                                      out(error));
    if (registration_ == 0) {
      ADD_FAILURE() << error->message;
      return;
    }
    // Blocking is fine here, unlike in call(): the answer comes from the bus daemon and is read by
    // the GDBus worker thread, so the default context does not have to run.
    const Variant reply(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), vtype("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out(error)));
    if (!reply) {
      ADD_FAILURE() << error->message;
      return;
    }
    std::uint32_t result = 0;
    g_variant_get(reply.get(), "(u)", &result);
    // Any other result means this connection did not become the owner, and the tray would then be
    // talking to some other watcher.
    EXPECT_EQ(result, 1u) << "the watcher name is taken";
  }
  // The registration carries a raw pointer to this object, so it has to go first. The members are
  // destroyed after this body, so bus_ is still open here; its own destructor then closes the
  // connection and gives up the watcher name.
  ~FakeWatcher() {
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  const std::vector<std::string>& items() const { return items_; }
  bool has(const std::string& service) const {
    for (const auto& i : items_)
      if (i == service) return true;
    return false;
  }

 private:
  // Runs from the default main context, thus only while a test is iterating it. The item is
  // recorded before the answer is chosen, so items() also lists refused ones and repeats an item
  // that registers twice. The early return matters because an invocation must be answered exactly
  // once. Registering a host is accepted without being recorded.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      self->items_.push_back(str(child(params, 0).get()));
      if (self->answer_ == Answer::Refuse)
        return g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.Failed", kRefusal);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // What is left after the two named properties is the list of registered items. The builder is
  // given its type up front, so an empty list still produces a valid as value. GDBus takes over
  // the returned variant.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    const std::string property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder b;
    g_variant_builder_init(&b, vtype("as"));
    for (const auto& i : self->items_) g_variant_builder_add(&b, "s", i.c_str());
    return g_variant_builder_end(&b);
  }

  Answer answer_;
  // Opened before the constructor body runs, which needs it to export the object and request the
  // name.
  Bus bus_;
  GDBusNodeInfoPtr node_;
  guint registration_ = 0;
  std::vector<std::string> items_;
};

// Sends this process's standard error to a scratch file until destroyed.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    if (file_ == nullptr) {
      ADD_FAILURE() << "no scratch file";
      return;
    }
    // Text still buffered from before the capture goes to the old destination; otherwise it would
    // land in the scratch file and be counted as the tray's output.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    // Redirects the descriptor and not the stdio stream, so output is caught whichever library
    // writes it.
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    if (file_ == nullptr) return;
    // The order matters: flush while the descriptor still points at the scratch file, then restore
    // it, then close the saved copy and the file. Flushing later would send captured text to the
    // real standard error.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far; reading leaves the write position alone.
  std::string text() const {
    std::string out;
    if (file_ == nullptr) return out;
    char buffer[4096];
    // The redirected descriptor shares its file position with file_, so an ordinary read or a seek
    // would move the place where the next log line is written. pread takes its own offset instead.
    // With 5000 bytes logged it reads 4096, then 904, then 0, which ends the loop.
    for (off_t at = 0;;) {
      const ssize_t n = pread(fileno(file_), buffer, sizeof buffer, at);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

// Over D-Bus the items are addressed by position, counted from 1: open is 1, mini is 2, quit is 3,
// and 0 is the root. The tests use these numbers directly, so reordering or adding entries here
// changes what they click.
std::vector<platform::MenuItemSpec> tray_menu() {
  return {{"open", "開啟主視窗", true, ""},
          {"mini", "迷你看盤視窗", true, ""},
          {"quit", "結束", true, ""}};
}

// A 512 x 512 icon whose even columns are an opaque colour and odd columns
// fully transparent: averaging must keep the colour and halve the alpha.
struct StripedIcon {
  static constexpr std::uint8_t r = 200, g = 100, b = 50;
  std::vector<std::uint8_t> rgba;
  // The buffer starts as transparent black and only even columns are written. A plain average of
  // two neighbours would give red (200 + 0) / 2 = 100, while an average weighted by alpha keeps
  // 200 and halves only the alpha, so the two methods are easy to tell apart.
  StripedIcon() : rgba(512 * 512 * 4, 0) {
    for (std::size_t y = 0; y < 512; ++y)
      for (std::size_t x = 0; x < 512; x += 2) {
        // Rows follow each other without padding, four bytes to a pixel: y = 1, x = 2 starts at
        // (512 + 2) * 4 = 2056.
        std::uint8_t* p = &rgba[(y * 512 + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      }
  }
  settings::AppIcon icon() const { return {512, 512, rgba}; }
};

// One decoded entry of an icon array. The bytes are in the order alpha, red, green, blue; that
// their number equals width * height * 4 is left for the tests to check.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// Decodes an a(iiay) array of width, height and bytes, keeping the order the tray sent, which the
// size test relies on.
std::vector<Pixmap> pixmaps_of(GVariant* array) {
  std::vector<Pixmap> out;
  for (gsize i = 0; i < g_variant_n_children(array); ++i) {
    Variant entry = child(array, i);
    Pixmap p;
    p.width = g_variant_get_int32(child(entry.get(), 0).get());
    p.height = g_variant_get_int32(child(entry.get(), 1).get());
    Variant bytes = child(entry.get(), 2);
    gsize n = 0;
    const auto* data =
        static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.get(), &n, 1));
    // The data pointer belongs to the bytes variant, which goes away at the end of this round, so
    // the pixels are copied.
    p.argb.assign(data, data + n);
    out.push_back(std::move(p));
  }
  return out;
}

// Gives each test two connections: the tray lives on tray_bus_, and the client calls come from
// host_, so they cross the real bus. The watcher and the tray are created by the test itself, in
// whichever order it is about. gtest makes a new fixture for each test, so chosen_ and events_
// start empty.
class SniTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, but TearDown still runs; it only resets
    // pointers, which does nothing when they are null.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "no session bus: run the backend tests under dbus-run-session "
                      "--config-file=tests/support/session-bus.conf";
    tray_bus_ = std::make_unique<Bus>();
    host_ = std::make_unique<Bus>();
  }
  void TearDown() override {
    // The tray goes first, while its connection and the vectors its handlers write to still exist.
    // Left to member destruction it would outlive chosen_ and events_, which are declared after
    // it.
    tray_.reset();
    watcher_.reset();
  }

  platform::TraySpec spec(std::vector<platform::MenuItemSpec> menu = tray_menu()) {
    platform::TraySpec s;
    s.icon = settings::app_icon();
    s.tooltip = kTooltip;
    s.menu = std::move(menu);
    // Both handlers only record what arrived, so a test can wait for the vector to fill and then
    // compare the whole contents. Tests that need other behaviour replace the handler before
    // calling build().
    s.on_menu = [this](const std::string& id) { chosen_.push_back(id); };
    s.on_event = [this](const platform::TrayEvent& e) { events_.push_back(e); };
    return s;
  }

  // For tests that expect creation to succeed; those that expect an error call SniTray::create
  // themselves and look at error().
  void build(platform::TraySpec s) {
    auto made = SniTray::create(tray_bus_->get(), std::move(s));
    ASSERT_TRUE(made) << made.error();
    tray_ = std::move(*made);
  }
  void build() { build(spec()); }

  // Replaces the watcher once the bus has seen the old one go.
  void restart_watcher(FakeWatcher::Answer answer) {
    watcher_.reset();
    // The bus may notice the closed connection only after a new one has asked for the name, and
    // the new watcher would then not become the owner. So wait until the bus reports the name as
    // free.
    ASSERT_TRUE(
        pump_until([&] { return !name_has_owner(host_->get(), "org.kde.StatusNotifierWatcher"); }));
    watcher_ = std::make_unique<FakeWatcher>(answer);
  }

  // Looks up the name through tray_, so the tray must exist. Tests that destroy it copy the name
  // first and use call().
  Reply item(const char* method, GVariant* params = nullptr) {
    return call(host_->get(), tray_->bus_name(), "/StatusNotifierItem", kItemIface, method, params);
  }
  Reply menu(const char* method, GVariant* params) {
    return call(host_->get(), tray_->bus_name(), "/MenuBar", kMenuIface, method, params);
  }
  // All properties of one interface, as a{sv}.
  Variant properties(const char* path, const char* iface) {
    Reply r = call(host_->get(), tray_->bus_name(), path, "org.freedesktop.DBus.Properties",
                   "GetAll", g_variant_new("(s)", iface));
    EXPECT_TRUE(r) << r.error_message;
    // GetAll returns a one-element tuple around the dictionary. The null on failure lets the
    // caller stop with an assertion before any lookup.
    return r ? child(r.value.get(), 0) : nullptr;
  }
  // The answer only says whether the tray accepted the event. The menu handler may run after the
  // answer has been sent, so tests pump the loop before they look at chosen_.
  Reply click_item(int id, const char* event = "clicked") {
    return menu("Event", g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u));
  }
  // The one layout node (ia{sv}av) that GetLayout returns.
  Variant layout(int parent, int depth, std::vector<const char*> names = {}) {
    // The ^as format reads a null-terminated array, hence the extra entry. With no names given the
    // list sent is empty, which asks for all properties.
    names.push_back(nullptr);
    Reply r = menu("GetLayout", g_variant_new("(ii^as)", parent, depth, names.data()));
    EXPECT_TRUE(r) << r.error_message;
    if (!r) return nullptr;
    // The first result is the layout revision. It is expected to stay at 1 because the menu is
    // fixed when the tray is built.
    EXPECT_EQ(g_variant_get_uint32(child(r.value.get(), 0).get()), 1u);
    return child(r.value.get(), 1);
  }

  std::unique_ptr<Bus> tray_bus_;
  std::unique_ptr<Bus> host_;
  std::unique_ptr<FakeWatcher> watcher_;
  std::unique_ptr<SniTray> tray_;
  std::vector<std::string> chosen_;
  std::vector<platform::TrayEvent> events_;
};

// --- registration ----------------------------------------------------------

TEST_F(SniTrayTest, OwnsAnItemNameForThisProcess) {
  build();
  const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
  // Searching backwards from position 0 can only match at the very start, so this is a starts-with
  // test. The end of the name is left open.
  EXPECT_EQ(tray_->bus_name().rfind(prefix, 0), 0u) << tray_->bus_name();
  EXPECT_TRUE(name_has_owner(host_->get(), tray_->bus_name()));
}

TEST_F(SniTrayTest, RegistersWithAWatcherAlreadyOnTheBus) {
  watcher_ = std::make_unique<FakeWatcher>();
  build();
  ASSERT_TRUE(pump_until([&] { return !watcher_->items().empty(); }));
  // Comparing the whole list also catches an item that has already registered twice by this point.
  EXPECT_EQ(watcher_->items(), std::vector<std::string>{tray_->bus_name()});
}

// The tray must build without a watcher and keep watching for the name; looking for it once at
// creation would fail here.
TEST_F(SniTrayTest, RegistersWhenTheWatcherAppearsLater) {
  build();
  // Built and on the bus without any watcher.
  ASSERT_TRUE(name_has_owner(host_->get(), tray_->bus_name()));
  watcher_ = std::make_unique<FakeWatcher>();
  ASSERT_TRUE(pump_until([&] { return watcher_->has(tray_->bus_name()); }));
}

TEST_F(SniTrayTest, RegistersAgainWhenTheWatcherRestarts) {
  watcher_ = std::make_unique<FakeWatcher>();
  build();
  ASSERT_TRUE(pump_until([&] { return watcher_->has(tray_->bus_name()); }));
  watcher_.reset();
  // Wait until the bus has seen the old watcher go before starting the next.
  ASSERT_TRUE(
      pump_until([&] { return !name_has_owner(host_->get(), "org.kde.StatusNotifierWatcher"); }));
  watcher_ = std::make_unique<FakeWatcher>();
  ASSERT_TRUE(pump_until([&] { return watcher_->has(tray_->bus_name()); }));
  // This restart happens without iterating the main context in between, so the tray learns of the
  // loss and the new owner one right after the other. It must still register with the new watcher.
  watcher_.reset();
  watcher_ = std::make_unique<FakeWatcher>();
  ASSERT_TRUE(pump_until([&] { return watcher_->has(tray_->bus_name()); }));
}

TEST_F(SniTrayTest, ARefusedRegistrationIsLoggedOnce) {
  // Declared before the tray is built, so that the first refusal is captured too.
  const StderrCapture log;
  watcher_ = std::make_unique<FakeWatcher>(FakeWatcher::Answer::Refuse);
  build();
  // Waiting for the newline, and not just for some text, makes sure the entry is complete.
  ASSERT_TRUE(pump_until([&] { return log.text().find('\n') != std::string::npos; }));
  for (auto answer :
       {FakeWatcher::Answer::Refuse, FakeWatcher::Answer::Refuse, FakeWatcher::Answer::Accept}) {
    // A fatal assertion only leaves the function it is in. The wrapper turns a failure inside
    // restart_watcher into one that ends this test as well.
    ASSERT_NO_FATAL_FAILURE(restart_watcher(answer));
    ASSERT_TRUE(pump_until([&] { return watcher_->has(tray_->bus_name()); }));
  }
  // The tray reads its connection in order: by the time the last watcher
  // heard from it, it had read both later refusals.
  const std::string text = log.text();
  // Three watchers have refused by now, the first one and two in the loop, yet only a single line
  // may have been written.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.rfind("korvel: ", 0), 0u) << text;
  EXPECT_NE(text.find(FakeWatcher::kRefusal), std::string::npos) << text;
}

TEST_F(SniTrayTest, DestroyingTheTrayTakesItsNameOffTheBus) {
  build();
  const std::string name = tray_->bus_name();
  ASSERT_TRUE(name_has_owner(host_->get(), name));
  tray_.reset();
  EXPECT_TRUE(pump_until([&] { return !name_has_owner(host_->get(), name); }));
  // The name has no owner any more, so the call must come back as an error.
  Reply r = call(host_->get(), name, "/StatusNotifierItem", kItemIface, "Activate",
                 g_variant_new("(ii)", 0, 0));
  EXPECT_FALSE(r);
}

// An interface can be exported only once at a given path of a connection, so the second tray fails
// at that step. Its cleanup must not remove the objects of the first, which the last call checks.
TEST_F(SniTrayTest, ASecondTrayOnTheSameConnectionCannotExport) {
  build();
  auto second = SniTray::create(tray_bus_->get(), spec());
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("cannot export"), std::string::npos) << second.error();
  // The first one is untouched.
  EXPECT_TRUE(item("Activate", g_variant_new("(ii)", 0, 0)));
}

TEST_F(SniTrayTest, AnIconWhosePixelsDoNotMatchItsSizeIsRefused) {
  // One row short: 511 * 512 * 4 = 1046528 bytes, where a 512 x 512 icon needs 1048576.
  const std::vector<std::uint8_t> short_pixels(511 * 512 * 4, 255);
  auto s = spec();
  s.icon = settings::AppIcon{512, 512, short_pixels};
  auto made = SniTray::create(tray_bus_->get(), std::move(s));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "the tray icon's pixels do not match its size");
}

// --- the item --------------------------------------------------------------

TEST_F(SniTrayTest, ItemPropertiesDescribeTheIcon) {
  build();
  Variant props = properties("/StatusNotifierItem", kItemIface);
  ASSERT_TRUE(props);
  const std::pair<const char*, const char*> strings[] = {{"Category", "ApplicationStatus"},
                                                         {"Id", "com.korvel.desktop"},
                                                         {"Title", "Korvel"},
                                                         {"Status", "Active"},
                                                         {"IconName", ""},
                                                         {"OverlayIconName", ""},
                                                         {"AttentionIconName", ""},
                                                         {"Menu", "/MenuBar"}};
  for (const auto& [key, want] : strings) {
    Variant v = lookup(props.get(), key);
    ASSERT_TRUE(v) << key;
    EXPECT_EQ(str(v.get()), want) << key;
  }
  EXPECT_EQ(g_variant_get_int32(lookup(props.get(), "WindowId").get()), 0);
  EXPECT_FALSE(g_variant_get_boolean(lookup(props.get(), "ItemIsMenu").get()));
  for (const char* key : {"OverlayIconPixmap", "AttentionIconPixmap"}) {
    Variant v = lookup(props.get(), key);
    ASSERT_TRUE(v) << key;
    EXPECT_EQ(g_variant_n_children(v.get()), 0u) << key;
  }

  Variant tip = lookup(props.get(), "ToolTip");
  ASSERT_TRUE(tip);
  // The type is asserted first because the fields are then read by position: icon name, icon
  // pixmaps, title, text. The tooltip is expected as the title, with the others empty.
  ASSERT_STREQ(g_variant_get_type_string(tip.get()), "(sa(iiay)ss)");
  EXPECT_EQ(str(child(tip.get(), 0).get()), "");
  EXPECT_EQ(g_variant_n_children(child(tip.get(), 1).get()), 0u);
  EXPECT_EQ(str(child(tip.get(), 2).get()), kTooltip);
  EXPECT_EQ(str(child(tip.get(), 3).get()), "");
}

TEST_F(SniTrayTest, IconPixmapCarriesTheAppIconAsArgb) {
  build();
  Reply r = call(host_->get(), tray_->bus_name(), "/StatusNotifierItem",
                 "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", kItemIface, "IconPixmap"));
  ASSERT_TRUE(r) << r.error_message;
  // Get wraps its result twice: a tuple holding a variant, which in turn holds the array.
  Variant boxed = child(r.value.get(), 0);
  Variant array(g_variant_get_variant(boxed.get()));
  const auto maps = pixmaps_of(array.get());

  const auto icon = settings::app_icon();
  const Pixmap* full = nullptr;
  for (const auto& m : maps) {
    EXPECT_EQ(m.argb.size(), static_cast<std::size_t>(m.width) * m.height * 4);
    if (m.width == 512 && m.height == 512) full = &m;
  }
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->argb.size(), 512u * 512u * 4u);
  ASSERT_EQ(icon.rgba.size(), full->argb.size());
  // Matches are counted and compared once at the end, so a wrong channel order shows up as two
  // numbers and not as up to 262144 separate failures.
  std::size_t opaque = 0, same_colour = 0;
  for (std::size_t i = 0; i < full->argb.size(); i += 4) {
    opaque += full->argb[i] == 255;
    // The alpha byte comes first on the bus and last in the app icon, so the colours are one place
    // apart: argb[i + 1] is red and matches rgba[i].
    same_colour += full->argb[i + 1] == icon.rgba[i] && full->argb[i + 2] == icon.rgba[i + 1] &&
                   full->argb[i + 3] == icon.rgba[i + 2];
  }
  EXPECT_EQ(opaque, 512u * 512u);
  EXPECT_EQ(same_colour, 512u * 512u);
}

TEST_F(SniTrayTest, SmallerPixmapsAverageTheIconWithoutDarkeningIt) {
  const StripedIcon striped;
  auto s = spec();
  s.icon = striped.icon();
  build(std::move(s));
  Variant props = properties("/StatusNotifierItem", kItemIface);
  ASSERT_TRUE(props);
  const auto maps = pixmaps_of(lookup(props.get(), "IconPixmap").get());
  std::vector<int> sizes;
  for (const auto& m : maps) {
    sizes.push_back(m.width);
    ASSERT_EQ(m.width, m.height);
    ASSERT_EQ(m.argb.size(), static_cast<std::size_t>(m.width) * m.height * 4);
    if (m.width == 512) {
      // Unscaled: every other column opaque.
      for (std::size_t x = 0; x < 4; ++x) EXPECT_EQ(m.argb[x * 4], x % 2 == 0 ? 255 : 0) << x;
      continue;
    }
    for (std::size_t i = 0; i < m.argb.size(); i += 4) {
      // The tolerance is for sizes that do not divide 512 evenly. At 22 pixels a box is about 23
      // columns wide and may hold 11 or 12 opaque ones, giving an alpha of about 122 or 133. At 32
      // and 64 the boxes are 16 and 8 columns wide, exactly half opaque. The colours allow no
      // deviation.
      ASSERT_NEAR(m.argb[i], 128, 8) << "size " << m.width << " pixel " << i / 4;
      ASSERT_EQ(m.argb[i + 1], StripedIcon::r);
      ASSERT_EQ(m.argb[i + 2], StripedIcon::g);
      ASSERT_EQ(m.argb[i + 3], StripedIcon::b);
    }
  }
  EXPECT_EQ(sizes, (std::vector<int>{22, 32, 64, 512}));
}

TEST_F(SniTrayTest, IconMethodsReachTheEventHandlerAsClicks) {
  build();
  const std::pair<const char*, platform::MouseButton> cases[] = {
      {"Activate", platform::MouseButton::Left},
      {"SecondaryActivate", platform::MouseButton::Middle},
      {"ContextMenu", platform::MouseButton::Right},
  };
  for (const auto& [method, button] : cases) {
    // Cleared for each method, so the size check below shows that this one call produced exactly
    // one event.
    events_.clear();
    ASSERT_TRUE(item(method, g_variant_new("(ii)", 10, 20))) << method;
    ASSERT_TRUE(pump_until([&] { return !events_.empty(); })) << method;
    ASSERT_EQ(events_.size(), 1u) << method;
    const auto* click = std::get_if<platform::TrayClick>(&events_[0]);
    ASSERT_NE(click, nullptr) << method;
    EXPECT_EQ(click->button, button) << method;
    EXPECT_EQ(click->state, platform::ButtonState::Up) << method;
  }
}

TEST_F(SniTrayTest, ScrollAndActivationTokensAreAnsweredButNotDelivered) {
  build();
  ASSERT_TRUE(item("Scroll", g_variant_new("(is)", 120, "vertical")));
  ASSERT_TRUE(item("ProvideXdgActivationToken", g_variant_new("(s)", "token")));
  // The handler runs in order of the calls, so one event means only the click came through.
  ASSERT_TRUE(item("Activate", g_variant_new("(ii)", 0, 0)));
  ASSERT_TRUE(pump_until([&] { return !events_.empty(); }));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(std::get<platform::TrayClick>(events_[0]).button, platform::MouseButton::Left);
}

TEST_F(SniTrayTest, TheHostsActivationTokenIsKeptForTheClickThatTakesIt) {
  std::vector<std::string> tokens;
  auto s = spec();
  // What the program does: the click's handler takes the token.
  s.on_event = [&](const platform::TrayEvent&) {
    tokens.push_back(tray_->take_activation_token());
  };
  s.on_menu = [&](const std::string&) { tokens.push_back(tray_->take_activation_token()); };
  build(std::move(s));
  const std::string too_long(1025, 'x');
  struct Case {
    const char* token;  // nullptr: none provided before the click
    std::string taken;
  };
  // The order matters. The second case provides no token and relies on the first click having used
  // its token up. Each refused token likewise follows a click that left nothing behind, so an
  // empty result means it was not stored.
  const Case cases[] = {
      {"kwin-1234", "kwin-1234"},
      {nullptr, ""},  // taken by the click before: used once only
      {"gnome-shell/Korvel/1-42_TIME99", "gnome-shell/Korvel/1-42_TIME99"},
      {too_long.c_str(), ""},  // more than a Wayland message holds
      {"line\nbreak", ""},
      {"", ""},
  };
  // The same cases run for clicks on the icon and on a menu item, since both handlers take the
  // token from the same place.
  for (const bool menu_click : {false, true}) {
    for (const auto& c : cases) {
      tokens.clear();
      if (c.token) {
        ASSERT_TRUE(item("ProvideXdgActivationToken", g_variant_new("(s)", c.token)));
      }
      ASSERT_TRUE(menu_click ? click_item(1) : item("Activate", g_variant_new("(ii)", 0, 0)));
      ASSERT_TRUE(pump_until([&] { return !tokens.empty(); }));
      EXPECT_EQ(tokens, std::vector<std::string>{c.taken}) << (c.token ? c.token : "none");
    }
  }
  // A newer token replaces one no click has taken.
  ASSERT_TRUE(item("ProvideXdgActivationToken", g_variant_new("(s)", "old")));
  ASSERT_TRUE(item("ProvideXdgActivationToken", g_variant_new("(s)", "new")));
  tokens.clear();
  ASSERT_TRUE(item("Activate", g_variant_new("(ii)", 0, 0)));
  ASSERT_TRUE(pump_until([&] { return !tokens.empty(); }));
  EXPECT_EQ(tokens, std::vector<std::string>{"new"});
}

// --- the menu --------------------------------------------------------------

TEST_F(SniTrayTest, MenuPropertiesFollowDbusmenu) {
  build();
  Variant props = properties("/MenuBar", kMenuIface);
  ASSERT_TRUE(props);
  EXPECT_EQ(g_variant_get_uint32(lookup(props.get(), "Version").get()), 3u);
  EXPECT_EQ(str(lookup(props.get(), "TextDirection").get()), "ltr");
  EXPECT_EQ(str(lookup(props.get(), "Status").get()), "normal");
  Variant paths = lookup(props.get(), "IconThemePath");
  ASSERT_TRUE(paths);
  EXPECT_EQ(g_variant_n_children(paths.get()), 0u);
}

TEST_F(SniTrayTest, LayoutHoldsTheThreeItemsInOrder) {
  build();
  Variant root = layout(0, -1);
  ASSERT_TRUE(root);
  EXPECT_EQ(g_variant_get_int32(child(root.get(), 0).get()), 0);
  Variant root_props = child(root.get(), 1);
  EXPECT_EQ(str(lookup(root_props.get(), "children-display").get()), "submenu");

  Variant children = child(root.get(), 2);
  const char* labels[] = {"開啟主視窗", "迷你看盤視窗", "結束"};
  ASSERT_EQ(g_variant_n_children(children.get()), 3u);
  // Each child is a node boxed in a variant and has to be unwrapped before it can be read. Its id
  // is its position plus one.
  for (gsize k = 0; k < 3; ++k) {
    Variant boxed = child(children.get(), k);
    Variant node(g_variant_get_variant(boxed.get()));
    ASSERT_STREQ(g_variant_get_type_string(node.get()), "(ia{sv}av)");
    EXPECT_EQ(g_variant_get_int32(child(node.get(), 0).get()), static_cast<int>(k + 1));
    Variant props = child(node.get(), 1);
    EXPECT_EQ(str(lookup(props.get(), "label").get()), labels[k]);
    EXPECT_TRUE(g_variant_get_boolean(lookup(props.get(), "enabled").get()));
    EXPECT_TRUE(g_variant_get_boolean(lookup(props.get(), "visible").get()));
    EXPECT_FALSE(lookup(props.get(), "shortcut"));
    EXPECT_FALSE(lookup(props.get(), "toggle-type"));
    EXPECT_FALSE(lookup(props.get(), "icon-name"));
    EXPECT_FALSE(lookup(props.get(), "children-display"));
    // The type may be left out, because standard is what dbusmenu assumes when it is missing.
    Variant type = lookup(props.get(), "type");
    if (type) {
      EXPECT_EQ(str(type.get()), "standard");
    }
    EXPECT_EQ(g_variant_n_children(child(node.get(), 2).get()), 0u);
  }
}

TEST_F(SniTrayTest, LayoutHonoursParentDepthAndPropertyNames) {
  build();
  // Depth 0 asks for the node alone, so the root must come back without its three children. A
  // depth of -1 sets no limit.
  Variant shallow = layout(0, 0);
  ASSERT_TRUE(shallow);
  EXPECT_EQ(g_variant_n_children(child(shallow.get(), 2).get()), 0u);

  Variant mini = layout(2, -1, {"label"});
  ASSERT_TRUE(mini);
  EXPECT_EQ(g_variant_get_int32(child(mini.get(), 0).get()), 2);
  Variant props = child(mini.get(), 1);
  EXPECT_EQ(g_variant_n_children(props.get()), 1u);
  EXPECT_EQ(str(lookup(props.get(), "label").get()), "迷你看盤視窗");

  const char* no_names[] = {nullptr};
  // Id 4 is the first one past the three items. This goes through menu() because layout() would
  // report the refusal as a test failure.
  Reply missing = menu("GetLayout", g_variant_new("(ii^as)", 4, -1, no_names));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error_name, kInvalidArgs);
}

TEST_F(SniTrayTest, GroupPropertiesAndSingleProperties) {
  build();
  // Id 42 does not exist and is dropped from the answer without failing the call. Two entries
  // remain, in the order asked for, so the one at index 1 is id 3.
  const gint32 ids[] = {1, 3, 42};
  const char* names[] = {"label", nullptr};
  Reply group =
      menu("GetGroupProperties",
           g_variant_new("(@ai^as)", g_variant_new_fixed_array(vtype("i"), ids, 3, sizeof(gint32)),
                         names));
  ASSERT_TRUE(group) << group.error_message;
  Variant entries = child(group.value.get(), 0);
  ASSERT_EQ(g_variant_n_children(entries.get()), 2u);
  Variant last = child(entries.get(), 1);
  EXPECT_EQ(g_variant_get_int32(child(last.get(), 0).get()), 3);
  EXPECT_EQ(str(lookup(child(last.get(), 1).get(), "label").get()), "結束");

  const char* no_names[] = {nullptr};
  // An empty id list asks for every node, and an empty name list for every property.
  Reply all = menu(
      "GetGroupProperties",
      g_variant_new("(@ai^as)", g_variant_new_fixed_array(vtype("i"), nullptr, 0, sizeof(gint32)),
                    no_names));
  ASSERT_TRUE(all) << all.error_message;
  EXPECT_EQ(g_variant_n_children(child(all.value.get(), 0).get()), 4u);  // root and three items

  Reply label = menu("GetProperty", g_variant_new("(is)", 1, "label"));
  ASSERT_TRUE(label) << label.error_message;
  Variant boxed = child(label.value.get(), 0);
  Variant value(g_variant_get_variant(boxed.get()));
  EXPECT_EQ(str(value.get()), "開啟主視窗");

  // Covers a known item that lacks the property, an id past the end and a negative id. Each must
  // be refused, not answered with an empty value.
  const std::pair<int, const char*> refused[] = {{1, "shortcut"}, {9, "label"}, {-1, "label"}};
  for (const auto& [id, name] : refused) {
    Reply r = menu("GetProperty", g_variant_new("(is)", id, name));
    EXPECT_FALSE(r) << id << " " << name;
    EXPECT_EQ(r.error_name, kInvalidArgs) << id << " " << name;
  }
}

TEST_F(SniTrayTest, ClickedItemsReachTheMenuHandlerWithTheirIds) {
  build();
  const std::pair<int, const char*> cases[] = {{1, "open"}, {2, "mini"}, {3, "quit"}};
  for (const auto& [id, want] : cases) {
    chosen_.clear();
    ASSERT_TRUE(click_item(id)) << id;
    ASSERT_TRUE(pump_until([&] { return !chosen_.empty(); })) << id;
    EXPECT_EQ(chosen_, std::vector<std::string>{want}) << id;
  }
}

TEST_F(SniTrayTest, OnlyClicksOnItemsChooseThem) {
  build();
  // The first four must be accepted but choose nothing, including a click on the root, id 0.
  // Events are handled in the order sent, so when the last click arrives, anything chosen wrongly
  // would already be in front of it.
  ASSERT_TRUE(click_item(1, "hovered"));
  ASSERT_TRUE(click_item(0, "opened"));
  ASSERT_TRUE(click_item(0, "clicked"));
  ASSERT_TRUE(click_item(2, "closed"));
  ASSERT_TRUE(click_item(3, "clicked"));
  ASSERT_TRUE(pump_until([&] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, std::vector<std::string>{"quit"});
}

TEST_F(SniTrayTest, EventsForUnknownItemsAreRefused) {
  build();
  for (int id : {4, -1, 1000}) {
    Reply r = click_item(id);
    EXPECT_FALSE(r) << id;
    EXPECT_EQ(r.error_name, kInvalidArgs) << id;
  }
  // Nothing was chosen: a later click is the first to arrive.
  ASSERT_TRUE(click_item(1));
  ASSERT_TRUE(pump_until([&] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, std::vector<std::string>{"open"});
}

TEST_F(SniTrayTest, EventGroupsReportUnknownIds) {
  build();
  auto group = [&](std::vector<std::pair<int, const char*>> events) {
    GVariantBuilder b;
    g_variant_builder_init(&b, vtype("a(isvu)"));
    for (const auto& [id, event] : events)
      g_variant_builder_add(&b, "(isvu)", id, event, g_variant_new_int32(0), 0u);
    // The builder is passed by address, and g_variant_new ends and clears it, so it needs no
    // cleanup.
    return menu("EventGroup", g_variant_new("(a(isvu))", &b));
  };
  // One unknown id does not fail the group: 9 is reported back, while the click on 2 still takes
  // effect and the hover on 3 is ignored. Only a group without a single known id is refused as a
  // whole, as the second call shows.
  Reply mixed = group({{2, "clicked"}, {9, "clicked"}, {3, "hovered"}});
  ASSERT_TRUE(mixed) << mixed.error_message;
  Variant errors = child(mixed.value.get(), 0);
  ASSERT_EQ(g_variant_n_children(errors.get()), 1u);
  EXPECT_EQ(g_variant_get_int32(child(errors.get(), 0).get()), 9);
  ASSERT_TRUE(pump_until([&] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, std::vector<std::string>{"mini"});

  Reply none = group({{7, "clicked"}, {8, "clicked"}});
  EXPECT_FALSE(none);
  EXPECT_EQ(none.error_name, kInvalidArgs);
}

TEST_F(SniTrayTest, AboutToShowNeverAsksForAnUpdate) {
  build();
  Reply root = menu("AboutToShow", g_variant_new("(i)", 0));
  ASSERT_TRUE(root) << root.error_message;
  EXPECT_FALSE(g_variant_get_boolean(child(root.value.get(), 0).get()));
  Reply unknown = menu("AboutToShow", g_variant_new("(i)", 5));
  EXPECT_EQ(unknown.error_name, kInvalidArgs);

  // The answer has two lists: the ids that need an update, which is empty here, and the ids that
  // were not found, which is just 8. The root counts as known.
  const gint32 ids[] = {0, 1, 8};
  Reply group =
      menu("AboutToShowGroup",
           g_variant_new("(@ai)", g_variant_new_fixed_array(vtype("i"), ids, 3, sizeof(gint32))));
  ASSERT_TRUE(group) << group.error_message;
  EXPECT_EQ(g_variant_n_children(child(group.value.get(), 0).get()), 0u);
  Variant errors = child(group.value.get(), 1);
  ASSERT_EQ(g_variant_n_children(errors.get()), 1u);
  EXPECT_EQ(g_variant_get_int32(child(errors.get(), 0).get()), 8);
}

TEST_F(SniTrayTest, ItemsKeepTheirTextAndEnabledState) {
  build(spec({{"a", "snake_case", true, ""}, {"b", "off", false, ""}}));
  Variant root = layout(0, -1);
  ASSERT_TRUE(root);
  Variant children = child(root.get(), 2);
  ASSERT_EQ(g_variant_n_children(children.get()), 2u);
  Variant first(g_variant_get_variant(child(children.get(), 0).get()));
  // In a dbusmenu label a single underscore marks the access key and is not shown, so a literal
  // one has to be sent doubled.
  EXPECT_EQ(str(lookup(child(first.get(), 1).get(), "label").get()), "snake__case");
  Variant second(g_variant_get_variant(child(children.get(), 1).get()));
  EXPECT_FALSE(g_variant_get_boolean(lookup(child(second.get(), 1).get(), "enabled").get()));

  // A click on the disabled item chooses nothing; the next click is the first to arrive.
  ASSERT_TRUE(click_item(2));
  ASSERT_TRUE(click_item(1));
  ASSERT_TRUE(pump_until([&] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, std::vector<std::string>{"a"});
}

TEST_F(SniTrayTest, AMenuHandlerMayDestroyTheTray) {
  auto s = spec();
  s.on_menu = [this](const std::string& id) {
    chosen_.push_back(id);
    // Destroys the tray from inside a callback the tray is running, so the tray must not touch its
    // own members once the handler has returned.
    tray_.reset();
  };
  build(std::move(s));
  const std::string name = tray_->bus_name();
  // Uses the copied name because tray_ may already be gone when the answer arrives. The call must
  // still succeed: the click that removes the tray gets its answer too.
  Reply r = call(host_->get(), name, "/MenuBar", kMenuIface, "Event",
                 g_variant_new("(isvu)", 3, "clicked", g_variant_new_int32(0), 0u));
  EXPECT_TRUE(r) << r.error_message;
  // The handler may have run during the call above or may still be waiting its turn, and this
  // condition covers both.
  ASSERT_TRUE(pump_until([&] { return tray_ == nullptr; }));
  EXPECT_EQ(chosen_, std::vector<std::string>{"quit"});
  EXPECT_TRUE(pump_until([&] { return !name_has_owner(host_->get(), name); }));
}

}  // namespace
