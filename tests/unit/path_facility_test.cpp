/*
 * Checks path commands and base-directory lookup against made-up environments, so that the
 * expected strings do not depend on the machine. A snapshot is built by hand, wrapped by fixed,
 * and then either queried directly through resolve or handed to a PathFacility that is sent JSON
 * commands. The parser for user-dirs text is also tested alone, on lines it has to skip. The last
 * test reads the real process environment: it changes HOME and XDG_CONFIG_HOME, takes a snapshot,
 * and puts both back before it checks anything.
 */
#include "facilities/path/path_facility.hpp"
#include "platform/gtk/xdg_directories.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/facility_call.hpp"

namespace korvel::facilities {
namespace {

// Becomes a path component of the per-application directories, and the expected strings below
// spell it out, so a change here has to be repeated in them.
constexpr std::string_view kId = "com.korvel.desktop";

using gtk::parse_user_dirs;
using test::call;
using test::value_of;

// A fixed snapshot in place of the process's own.
gtk::XdgDirectories fixed(gtk::XdgEnvironment env) {
  // The lambda owns the snapshot it was given and returns a copy at each call, so the result does
  // not depend on the argument of fixed staying alive.
  return gtk::XdgDirectories([env = std::move(env)] { return env; });
}

// Gives the lookup's answer without the JSON layer: the path on success, the error text otherwise.
// The snapshot is copied on the way in, so a caller can go on using its own.
std::expected<std::string, std::string> resolve(BaseDirectory directory,
                                                const gtk::XdgEnvironment& env) {
  return resolve_base_directory(directory, fixed(env), kId);
}

gtk::XdgEnvironment full_environment() {
  gtk::XdgEnvironment env;
  // The other XDG variables are left out on purpose of the defaults: with no XDG_CONFIG_HOME, for
  // instance, the configuration directory has to come out as /home/ann/.config.
  env.variables = {{"HOME", "/home/ann"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
  // The lines vary in form to exercise the parser. The escaped quotes give the folder name My
  // "Docs", /srv/public/ loses its last slash, and the music line has blanks before the name and
  // around the equals sign. Desk differs from the fallback name Desktop, so a test can tell which
  // of the two was used.
  env.user_dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
      "XDG_PUBLICSHARE_DIR=\"/srv/public/\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
      "  XDG_MUSIC_DIR = \"$HOME/Music\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  // Directory 11 is expected to be the folder that holds this file, /opt/korvel/bin.
  env.executable = "/opt/korvel/bin/korvel";
  // The starting point of the resolve command: the parts x and y give /work/dir/x/y, and no parts
  // give the directory itself.
  env.cwd = "/work/dir";
  return env;
}

// One command and its outcome. A refusal puts its message in the same value field as a result, so
// want holds the result when ok is true and the error text when it is false.
struct Case {
  std::string_view command;
  Json args;
  bool ok;
  Json want;
};

TEST(PathFacility, Commands) {
  // Declared before the facility and therefore destroyed after it.
  const auto directories = fixed(full_environment());
  PathFacility facility(std::string(kId), directories);
  // Normalizing works part by part. In /a//b/./c/../d/ the empty part and the dot vanish and the
  // double dot removes c, which leaves /a/b/d. A double dot with nothing to remove stays in a
  // relative path, so ../a/../../b gives ../../b, but disappears at the root. An absolute part is
  // just another part to join, while resolve drops what came before it.
  const Case cases[] = {
      // basename
      {"basename", {{"path", "/a/b/app.conf"}}, true, "app.conf"},
      {"basename", {{"path", "/a/b/app.conf"}, {"ext", ".conf"}}, true, "app"},
      {"basename", {{"path", "/a/b/app.conf"}, {"ext", "conf"}}, true, "app"},
      {"basename", {{"path", "/a/b/app.conf"}, {"ext", ".txt"}}, true, "app.conf"},
      {"basename", {{"path", "/a/b/.conf"}, {"ext", ".conf"}}, true, ".conf"},
      {"basename", {{"path", "a/b/"}}, true, "b"},
      {"basename", {{"path", "a/b/."}}, true, "b"},
      {"basename", {{"path", "/"}}, false, "path `/` has no file name"},
      {"basename", {{"path", "a/.."}}, false, "path `a/..` has no file name"},
      {"basename", {{"path", ""}}, false, "path `` has no file name"},
      // dirname
      {"dirname", {{"path", "/a/b/c.txt"}}, true, "/a/b"},
      {"dirname", {{"path", "/a/b/"}}, true, "/a"},
      {"dirname", {{"path", "/a"}}, true, "/"},
      {"dirname", {{"path", "a//b"}}, true, "a"},
      {"dirname", {{"path", "a"}}, true, ""},
      {"dirname", {{"path", "/"}}, false, "path `/` has no parent"},
      {"dirname", {{"path", ""}}, false, "path `` has no parent"},
      // extname
      {"extname", {{"path", "/a/b/c.tar.gz"}}, true, "gz"},
      {"extname", {{"path", "c.txt"}}, true, "txt"},
      {"extname", {{"path", "/a/.bashrc"}}, false, "path `/a/.bashrc` has no extension"},
      {"extname", {{"path", "/a/b"}}, false, "path `/a/b` has no extension"},
      {"extname", {{"path", "/a.d/b"}}, false, "path `/a.d/b` has no extension"},
      {"extname", {{"path", "b."}}, false, "path `b.` has no extension"},
      // is_absolute
      {"is_absolute", {{"path", "/a"}}, true, true},
      {"is_absolute", {{"path", "a/b"}}, true, false},
      {"is_absolute", {{"path", ""}}, true, false},
      // normalize
      {"normalize", {{"path", "/a//b/./c/../d/"}}, true, "/a/b/d"},
      {"normalize", {{"path", "/../a"}}, true, "/a"},
      {"normalize", {{"path", "../a/../../b"}}, true, "../../b"},
      {"normalize", {{"path", "a/.."}}, true, "."},
      {"normalize", {{"path", ""}}, true, "."},
      {"normalize", {{"path", "//"}}, true, "/"},
      // join
      {"join", {{"paths", {"/a", "b", "../c"}}}, true, "/a/c"},
      {"join", {{"paths", {"a", "", "/b"}}}, true, "a/b"},
      {"join", {{"paths", Json::array()}}, true, "."},
      // resolve: against the working directory; an absolute part starts over
      {"resolve", {{"paths", {"x", "y"}}}, true, "/work/dir/x/y"},
      {"resolve", {{"paths", {"x", "/etc", "../usr"}}}, true, "/usr"},
      {"resolve", {{"paths", Json::array()}}, true, "/work/dir"},
      // argument errors
      {"basename", Json::object(), false, "command basename missing required key path"},
      {"dirname",
       {{"path", 5}},
       false,
       "invalid args `path` for command `dirname`: invalid type: integer `5`, expected a string"},
      {"basename",
       {{"path", "a"}, {"ext", true}},
       false,
       "invalid args `ext` for command `basename`: invalid type: boolean `true`, expected a "
       "string"},
      {"join", Json::object(), false, "command join missing required key paths"},
      {"join",
       {{"paths", "a/b"}},
       false,
       "invalid args `paths` for command `join`: invalid type: string \"a/b\", expected a "
       "sequence"},
      {"resolve",
       {{"paths", {"a", 1}}},
       false,
       "invalid args `paths` for command `resolve`: invalid type: integer `1`, expected a string"},
      {"resolve_directory", Json::object(), false,
       "command resolve_directory missing required key directory"},
      {"resolve_directory",
       {{"directory", "Home"}},
       false,
       "invalid args `directory` for command `resolve_directory`: invalid type: string \"Home\", "
       "expected an integer"},
      {"resolve_directory",
       {{"directory", 0}},
       false,
       "invalid args `directory` for command `resolve_directory`: unknown directory 0, expected "
       "1 to 23"},
      {"resolve_directory",
       {{"directory", 24}},
       false,
       "invalid args `directory` for command `resolve_directory`: unknown directory 24, expected "
       "1 to 23"},
      {"resolve_directory",
       {{"directory", 21}, {"path", 3}},
       false,
       "invalid args `path` for command `resolve_directory`: invalid type: integer `3`, expected "
       "a string"},
      // resolve_directory with a path to join
      {"resolve_directory",
       {{"directory", 13}, {"path", "settings.json"}},
       true,
       "/home/ann/.config/com.korvel.desktop/settings.json"},
      {"resolve_directory", {{"directory", 21}, {"path", "a/../b"}}, true, "/home/ann/b"},
      {"resolve_directory", {{"directory", 21}, {"path", ""}}, true, "/home/ann"},
  };
  for (const auto& c : cases) {
    auto got = call(facility, c.command, c.args);
    // Must stop the test on failure, because the next two checks dereference got.
    ASSERT_TRUE(got) << c.command << " " << c.args.dump();
    EXPECT_EQ(got->ok, c.ok) << c.command << " " << c.args.dump() << " -> " << got->value.dump();
    EXPECT_EQ(got->value, c.want) << c.command << " " << c.args.dump();
  }
}

// Every directory number, with and without the variables that move them.
TEST(PathFacility, Directories) {
  const gtk::XdgEnvironment env = full_environment();
  gtk::XdgEnvironment moved = env;
  // insert leaves a key that is already present unchanged. It works here because the full
  // environment has none of these six; HOME could not be replaced this way.
  moved.variables.insert({{"XDG_CONFIG_HOME", "/cfg"},
                          {"XDG_DATA_HOME", "/data/"},
                          {"XDG_CACHE_HOME", "/cache"},
                          {"XDG_STATE_HOME", "/state"},
                          {"XDG_BIN_HOME", "/bin2"},
                          {"TMPDIR", "/var/tmp"}});
  gtk::XdgEnvironment relative = env;  // relative values are ignored
  relative.variables.insert({{"XDG_CONFIG_HOME", "cfg"}, {"TMPDIR", "tmp"}});

  // The directory is kept as a plain number because that is what a page sends in the directory
  // argument, so the table also pins the numbering of BaseDirectory.
  struct Row {
    int number;
    std::string_view plain;  // with `env`
    std::string_view with_variables;  // with `moved`
  };
  // The application directories add the identifier to their base, as in number 13, and number 17
  // adds logs after it. The user folders, such as 1 and 6, are the same in both columns although
  // XDG_CONFIG_HOME moves: their text comes with the snapshot and is not looked up again under
  // /cfg.
  const Row rows[] = {
      {1, "/home/ann/Music", "/home/ann/Music"},
      {2, "/home/ann/.cache", "/cache"},
      {3, "/home/ann/.config", "/cfg"},
      {4, "/home/ann/.local/share", "/data"},
      {5, "/home/ann/.local/share", "/data"},
      {6, "/home/ann/My \"Docs\"", "/home/ann/My \"Docs\""},
      {7, "/home/ann/Downloads", "/home/ann/Downloads"},
      {8, "/home/ann/Pictures", "/home/ann/Pictures"},
      {9, "/srv/public", "/srv/public"},
      {10, "/home/ann/Videos", "/home/ann/Videos"},
      {11, "/opt/korvel/bin", "/opt/korvel/bin"},
      {12, "/tmp", "/var/tmp"},
      {13, "/home/ann/.config/com.korvel.desktop", "/cfg/com.korvel.desktop"},
      {14, "/home/ann/.local/share/com.korvel.desktop", "/data/com.korvel.desktop"},
      {15, "/home/ann/.local/share/com.korvel.desktop", "/data/com.korvel.desktop"},
      {16, "/home/ann/.cache/com.korvel.desktop", "/cache/com.korvel.desktop"},
      {17, "/home/ann/.local/state/com.korvel.desktop/logs", "/state/com.korvel.desktop/logs"},
      {18, "/home/ann/Desk", "/home/ann/Desk"},
      {19, "/home/ann/.local/bin", "/bin2"},
      {20, "/home/ann/.local/share/fonts", "/data/fonts"},
      {21, "/home/ann", "/home/ann"},
      {22, "/run/user/1000", "/run/user/1000"},
      {23, "/home/ann/Templates", "/home/ann/Templates"},
  };
  for (const auto& row : rows) {
    // The cast skips the range check of the command, so the rows have to stay within the 1 to 23
    // that it accepts.
    auto dir = static_cast<BaseDirectory>(row.number);
    EXPECT_EQ(resolve(dir, env), std::string(row.plain)) << row.number;
    EXPECT_EQ(resolve(dir, moved), std::string(row.with_variables)) << row.number;
  }
  // The outcome equals that of an unset variable; the relative value is not joined to the working
  // directory, which would give /work/dir/cfg.
  EXPECT_EQ(resolve(BaseDirectory::Config, relative), "/home/ann/.config");
  EXPECT_EQ(resolve(BaseDirectory::Temp, relative), "/tmp");
}

TEST(PathFacility, DirectoriesTheSystemDoesNotDefine) {
  gtk::XdgEnvironment bare;  // no HOME, no user-dirs.dirs, no executable
  bare.cwd = "/";
  gtk::XdgEnvironment no_user_dirs = full_environment();
  // Takes away the file's text but keeps HOME, which separates the folders that need an entry in
  // the file from those that can be derived from the home directory.
  no_user_dirs.user_dirs.reset();

  EXPECT_EQ(resolve(BaseDirectory::Runtime, bare),
            std::unexpected(std::string("the Runtime directory is not defined on this system")));
  EXPECT_EQ(resolve(BaseDirectory::Home, bare),
            std::unexpected(std::string("the Home directory is not defined on this system")));
  EXPECT_EQ(resolve(BaseDirectory::AppConfig, bare),
            std::unexpected(std::string("the AppConfig directory is not defined on this system")));
  EXPECT_EQ(resolve(BaseDirectory::Resource, bare),
            std::unexpected(std::string("the Resource directory is not defined on this system")));
  // Needs nothing from the environment, so it still has an answer when HOME is missing.
  EXPECT_EQ(resolve(BaseDirectory::Temp, bare), "/tmp");
  EXPECT_EQ(resolve(BaseDirectory::Audio, no_user_dirs),
            std::unexpected(std::string("the Audio directory is not defined on this system")));
  // The desktop has a standard place when user-dirs.dirs names none.
  EXPECT_EQ(resolve(BaseDirectory::Desktop, no_user_dirs), "/home/ann/Desktop");

  const auto directories = fixed(bare);
  PathFacility facility(std::string(kId), directories);
  // The same failure through the command. The missing base has to end it before the path is
  // joined, or the answer could be a bare x.
  auto got = call(facility, "resolve_directory", {{"directory", 22}, {"path", "x"}});
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->value, "the Runtime directory is not defined on this system");
}

// Feeds the parser one line of each kind. The second argument is the home directory that stands in
// for $HOME.
TEST(PathFacility, UserDirsParsing) {
  const auto dirs = parse_user_dirs(
      "XDG_A_DIR=\"$HOME\"\n"
      "XDG_B_DIR=\"relative/path\"\n"   // neither $HOME/ nor absolute
      "XDG_C_DIR=\"$HOMEWORK/x\"\n"     // not $HOME
      "XDG_D_DIR=\"/open\n"             // no closing quote
      "XDG_E_DIR=/unquoted\n"
      "OTHER_DIR=\"/x\"\n"
      "# XDG_F_DIR=\"/commented\"\n"
      "XDG_G_DIR=\"/g\" # trailing remark\n",
      "/home/ann");
  // Comparing the whole map also proves that the other six lines left no entry, not even an empty
  // one.
  const std::map<std::string, std::string> want = {{"XDG_A_DIR", "/home/ann"}, {"XDG_G_DIR", "/g"}};
  EXPECT_EQ(dirs, want);
  // With an empty home, a $HOME entry is dropped rather than turned into /a.
  EXPECT_TRUE(parse_user_dirs("XDG_A_DIR=\"$HOME/a\"\n", "").empty());
}

// The process's own environment, read for real.
TEST(PathFacility, CurrentEnvironment) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const auto dir =
      std::filesystem::temp_directory_path() / ("korvel-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "cfg");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the snapshot reads the file.
  std::ofstream(dir / "cfg" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
  const char* old_home = std::getenv("HOME");
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the pointer from getenv may stop being valid once setenv changes
  // the variable. An empty optional records that it was not set at all, which differs from set to
  // nothing.
  const std::optional<std::string> saved_home = old_home ? std::optional<std::string>(old_home)
                                                         : std::nullopt;
  const std::optional<std::string> saved_config =
      old_config ? std::optional<std::string>(old_config) : std::nullopt;
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);

  // Has to be taken between setting the variables and restoring them. All checks wait until after
  // the clean-up, so a failed one cannot leave the process with a changed HOME.
  const gtk::XdgEnvironment env = gtk::XdgEnvironment::current();

  if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
  else ::unsetenv("HOME");
  if (saved_config) ::setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(dir);

  // The folder is already gone here, so this passes only if the snapshot holds the text of
  // user-dirs.dirs itself.
  EXPECT_EQ(resolve(BaseDirectory::Audio, env), "/home/tester/Tunes");
  ASSERT_TRUE(env.executable);
  // Ties the test to the name of its own executable: renaming the test program means changing this
  // string.
  EXPECT_EQ(std::filesystem::path(*env.executable).filename(), "korvel_unit");
  EXPECT_EQ(env.cwd, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace korvel::facilities
