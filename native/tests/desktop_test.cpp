// Desktop integration commands against the real desktop parts: the Secret Service (run these
// through scripts/with-keyring), xdg-open as found on PATH, bookmark files on disk and the X
// screen (run through xvfb-run).
#include "desktop.hpp"
#include "build_constants.hpp"
#include "dispatch.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace vhx {
// Fills the X root window with one colour (x11_paint.cpp); true when the screen is 24-bit TrueColor.
bool test_paint_root_window(unsigned long rgb);

namespace {

namespace fs = std::filesystem;

// A temporary directory, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    // The template string has to be writable, because mkdtemp replaces the trailing XXXXXX in
    // place and creates the directory under the resulting name.
    std::string tmpl = (fs::temp_directory_path() / "vhx-desktop-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing, which inside a destructor
    // would end the whole test process.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path at(const std::string& rel) const { return path / rel; }
};

// Parent directories are made first, so a test can name a deep profile path directly. The stream
// is a temporary that closes at the end of its statement, so the text has been flushed before the
// caller runs the code under test.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string rather than an error.
// LinkOpeners::launched relies on that when no record has appeared.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets an environment variable for one scope and puts the old value back afterwards.
struct ScopedEnv {
  std::string name;
  // nullopt means the variable was not set at all, which is kept apart from set but empty, so the
  // destructor knows whether to set or unset it.
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    // The old value is copied before the variable changes, since the pointer from getenv may not
    // stay valid after setenv or unsetenv.
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// ---------------------------------------------------------------------------------------------
// Credentials

// True when a Secret Service owns its name on the session bus; nothing is activated.
bool secret_service_running() {
  // Without this address GLib may look for a bus elsewhere or try to launch one, so the check
  // stops before asking for a connection.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    g_clear_error(&err);
    return false;
  }
  // The question goes to the bus daemon, not to the secrets service, because a call to the
  // service's own name could make the bus start it. The wait is capped at 5000 milliseconds, and a
  // failed call leaves reply null, which counts as not running.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  bool owned = false;
  if (reply) {
    gboolean b = FALSE;
    g_variant_get(reply, "(b)", &b);
    owned = b;
    g_variant_unref(reply);
  }
  g_clear_error(&err);
  // g_bus_get_sync hands out a shared connection, so this gives back one reference and does not
  // close the bus for other users in the process.
  g_object_unref(bus);
  return owned;
}

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before key_ is set. The test body is then left out but TearDown
    // still runs, and the empty key_ tells it there is nothing to delete.
    if (!secret_service_running())
      GTEST_SKIP() << "no Secret Service on a D-Bus session: run through scripts/with-keyring";
    // The process id and the test name keep entries apart when several test processes share one
    // keyring.
    key_ = "vhx-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    // This also runs after a failed test and after tests that have already deleted the entry,
    // which works because deleting a missing entry is expected to succeed.
    if (!key_.empty()) delete_credential(key_);
  }
  // How another program finds the entry: by the two attributes, through the Secret Service.
  static std::optional<std::string> lookup_by_attributes(const std::string& service, const std::string& account) {
    GError* err = nullptr;
    // The result belongs to the caller and is released with secret_password_free once copied. The
    // copy stops at the first NUL byte, so this helper suits only secrets that contain none.
    gchar* value = secret_password_lookup_sync(&kGeneric, nullptr, &err, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
    g_clear_error(&err);
    if (!value) return std::nullopt;
    std::string out = value;
    secret_password_free(value);
    return out;
  }
  static size_t items_for(const std::string& account) {
    // The table is made without destroy functions and merely borrows its keys and values, so
    // account must stay alive until the search is over.
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, (gpointer) "service", (gpointer)build::kCredentialService);
    g_hash_table_insert(attrs, (gpointer) "account", (gpointer)account.c_str());
    GError* err = nullptr;
    // Without SECRET_SEARCH_ALL the search would stop at one match and a duplicate entry would go
    // unnoticed. A failed search gives a null list, which counts as 0 items.
    GList* items = secret_service_search_sync(nullptr, &kGeneric, attrs, SECRET_SEARCH_ALL, nullptr, &err);
    g_clear_error(&err);
    size_t n = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);
    return n;
  }
  // DONT_MATCH_NAME makes searches compare only the two attributes and not the schema name, so an
  // entry is found whichever schema it was stored under.
  static inline const SecretSchema kGeneric = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  std::string key_;
};

// Walks one entry through its whole life: absent, stored, overwritten, deleted and deleted again.
// Absence is a successful answer with a null value, not an error, and the second delete has to
// succeed in the same way.
TEST_F(Credentials, RoundTripReplaceAndDelete) {
  Outcome missing = get_credential(key_);
  ASSERT_TRUE(missing.ok) << missing.error;
  EXPECT_TRUE(missing.value.is_null());

  ASSERT_TRUE(store_credential(key_, "first").ok);
  ASSERT_TRUE(store_credential(key_, "second").ok);
  Outcome got = get_credential(key_);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.value, "second");
  EXPECT_EQ(items_for(key_), 1u) << "storing again must replace the secret, not add an item";
  // The service name is a literal here, while items_for takes it from build::kCredentialService.
  // Changing that constant would make stored entries unreachable under the old name, and this line
  // would show it.
  EXPECT_EQ(lookup_by_attributes("varn-halcor", key_), "second");

  ASSERT_TRUE(delete_credential(key_).ok);
  EXPECT_TRUE(get_credential(key_).value.is_null());
  EXPECT_EQ(items_for(key_), 0u);
  Outcome again = delete_credential(key_);
  EXPECT_TRUE(again.ok) << again.error;
  EXPECT_TRUE(again.value.is_null());
}

TEST_F(Credentials, ValuesComeBackByteForByteAndKeysStaySeparate) {
  const std::string other = key_ + "-other";
  // The last value is given its length of 10 explicitly, because a plain C string would end at the
  // NUL after "nul". The others cover the empty secret, a line break, multi-byte UTF-8 with quotes
  // and a backslash, and 4000 bytes.
  const std::vector<std::string> values = {"", "line one\nline two", "æøå \xF0\x9F\x94\x91 \"quoted\" \\",
                                           std::string(4000, 'x'), std::string("nul\0inside", 10)};
  for (const auto& v : values) {
    SCOPED_TRACE(v.size());
    ASSERT_TRUE(store_credential(key_, v).ok);
    ASSERT_TRUE(store_credential(other, "unrelated").ok);
    Outcome got = get_credential(key_);
    ASSERT_TRUE(got.ok) << got.error;
    ASSERT_TRUE(got.value.is_string()) << "an empty secret is a value, not a missing entry";
    EXPECT_EQ(got.value.get<std::string>(), v);
  }
  ASSERT_TRUE(delete_credential(key_).ok);
  // The second key merely extends the first, so this fails if deleting matched by prefix instead
  // of by the exact account.
  EXPECT_EQ(get_credential(other).value, "unrelated");
  // TearDown knows only key_, so the second entry has to be removed here.
  delete_credential(other);
}

// The page reads the gateway key for every request it sends, so a read must leave nothing behind:
// the heap holds as much after some hundred reads as before them (a read that kept the store's
// reply would hold over a kilobyte more each time).
TEST_F(Credentials, ReadsLeaveNothingBehind) {
  ASSERT_TRUE(store_credential(key_, "the gateway key").ok);
  auto read_many = [&](int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(get_credential(key_).value, "the gateway key");
  };
  // One-time allocations would otherwise be counted as growth, so they are made before the first
  // measurement.
  read_many(50);  // the connection, the session and the library's caches are made
  const size_t before = mallinfo2().uordblks;
  read_many(400);
  // Both readings are cast to long because the heap may also have shrunk, and an unsigned
  // difference would then wrap to a huge number. The limit is 400 * 100 = 40000 bytes, while one
  // kilobyte kept per read would come to about 400000.
  const long grown = long(mallinfo2().uordblks) - long(before);
  EXPECT_LT(grown, 400 * 100) << grown / 400 << " bytes kept per read";
}

TEST_F(Credentials, ThroughTheBridgeAMissingEntryAnswersNull) {
  std::promise<Outcome> answer;
  Invocation inv;
  inv.name = "get_credential";
  inv.args = Json{{"key", key_}};
  inv.window_label = "main";
  inv.emit = [](const std::string&, const Json&) {};
  // A promise can be set only once, so a second answer to the same call would throw here instead
  // of passing unnoticed.
  inv.respond = [&](const Outcome& o) { answer.set_value(o); };
  ASSERT_TRUE(dispatch_command(std::move(inv)));
  // The answer may come from another thread, so the test blocks until it arrives. Waiting makes
  // sense only because the assertion above established that the command was accepted.
  Outcome o = answer.get_future().get();
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(outcome_json(o), "null");
}

// Through the bridge the store's calls answer from a thread of their own, so the caller's thread
// is free while they wait, and in the order they were made: a read after two writes, all sent
// at once, sees the second write, and the answers come back in that order.
TEST_F(Credentials, ThroughTheBridgeCallsAnswerInTheirOrderOffTheCallersThread) {
  std::mutex m;
  std::vector<std::pair<std::string, Outcome>> answers;
  std::vector<std::thread::id> threads;
  std::promise<void> all;
  // Sends one command without waiting for its answer. The four calls below are therefore queued
  // back to back, and what the test sees is the order in which the bridge works them off.
  auto send = [&](const std::string& name, Json args) {
    Invocation inv;
    inv.name = name;
    inv.args = std::move(args);
    inv.window_label = "main";
    inv.emit = [](const std::string&, const Json&) {};
    // name is captured by copy because it is a reference to send's argument, which is gone by the
    // time the answer arrives. The captured locals of the test are shared with the answering
    // thread and guarded by m.
    inv.respond = [&, name](Outcome o) {
      std::lock_guard lock(m);
      answers.emplace_back(name, std::move(o));
      threads.push_back(std::this_thread::get_id());
      // The fourth answer releases the test. It is counted under the lock, so exactly one callback
      // sees the size reach 4 and sets the promise.
      if (answers.size() == 4) all.set_value();
    };
    ASSERT_TRUE(dispatch_command(std::move(inv)));
  };
  send("store_credential", Json{{"key", key_}, {"value", "first"}});
  send("store_credential", Json{{"key", key_}, {"value", "second"}});
  send("get_credential", Json{{"key", key_}});
  send("delete_credential", Json{{"key", key_}});
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The last callback still holds the mutex when it sets the promise, so taking the lock here
  // waits for that callback to finish with the vectors.
  std::lock_guard lock(m);
  std::vector<std::string> order;
  for (const auto& [name, o] : answers) {
    EXPECT_TRUE(o.ok) << name << ": " << o.error;
    order.push_back(name);
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"store_credential", "store_credential", "get_credential", "delete_credential"}));
  // Index 2 is the read. It has to see the second write, but still come before the delete that was
  // already queued behind it.
  EXPECT_EQ(outcome_json(answers[2].second), "\"second\"");
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(items_for(key_), 0u);
}

// Without any D-Bus session the store cannot be reached: every command fails at opening the
// entry, and nothing is written anywhere else.
TEST(NoSecretService, EveryCommandFailsAtOpeningTheEntry) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // GLib can reach a bus in more ways than the address variable: through the bus socket in the
  // runtime directory, or by launching one when an X display is present. The test is meaningful
  // only when none of these is available.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") || std::getenv("DISPLAY") ||
      (runtime && fs::exists(fs::path(runtime) / "bus")))
    GTEST_SKIP() << "a D-Bus session may be reachable here";
  TempDir home;
  // Both places where a fallback file might plausibly be written are pointed into the temporary
  // directory, so the scan at the end would find it.
  ScopedEnv h("HOME", home.path.string()), x("XDG_DATA_HOME", home.at("data").string());
  for (Outcome o : {get_credential("k"), store_credential("k", "v"), delete_credential("k")}) {
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.starts_with("Failed to open keyring entry: ")) << o.error;
    // The prefix alone is not enough: some text giving the cause has to follow it.
    EXPECT_GT(o.error.size(), std::string("Failed to open keyring entry: ").size());
  }
  // Directories may be created along the way; only other entries count as a failure.
  for (const auto& e : fs::recursive_directory_iterator(home.path))
    if (!e.is_directory()) ADD_FAILURE() << "no fallback file may be written: " << e.path();
}

// ---------------------------------------------------------------------------------------------
// Link openers: a stand-in xdg-open on PATH records the arguments it was started with.

class LinkOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path script = dir_.at("bin/xdg-open");
    // The script writes the argument count and then one argument per line, so one link gives "1"
    // followed by the link. It writes to args.tmp and renames it at the end, so a reader that sees
    // the record sees it complete.
    write_file(script, "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                           dir_.at("args.tmp").string() + "' && mv '" + dir_.at("args.tmp").string() + "' '" +
                           record_.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    path_.emplace("PATH", dir_.at("bin").string() + ":" + (old ? old : "/usr/bin:/bin"));
  }
  // The arguments of the one start since the last call (one per line after the count).
  std::vector<std::string> launched() {
    // The opener may return before the script has run, so this polls for up to 500 * 10
    // milliseconds, or five seconds.
    for (int i = 0; i < 500 && !fs::exists(record_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream in(read_file(record_));
    // The record is removed so that the next case cannot mistake it for its own launch.
    fs::remove(record_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The first line must equal the number of lines after it. No record, or an argument that
    // itself contains a line break, breaks that equality and yields a marker that matches no
    // expected link.
    if (lines.empty() || std::to_string(lines.size() - 1) != lines[0]) return {"<no clean record>"};
    return {lines.begin() + 1, lines.end()};
  }
  // A launch would show up only after a delay, so the check gives the script 50 milliseconds to
  // leave a record before it looks.
  bool launched_nothing() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !fs::exists(record_);
  }
  TempDir dir_;
  // This initializer uses dir_, so dir_ has to stay declared above it.
  fs::path record_ = dir_.at("args");
  // Declared last and so destroyed first: PATH is restored before the directory it points into is
  // deleted.
  std::optional<ScopedEnv> path_;
};

struct OpenCase {
  const char* url;
  const char* error;  // nullptr: launched with the text exactly as given
};

TEST_F(LinkOpeners, SignInPageChecks) {
  // The cases keep only a pointer into this string, so it has to live as long as the table.
  const std::string authority = std::string("Only ") + build::kMakerWebHost + " is allowed as OIDC authority";
  const std::vector<OpenCase> cases = {
      {"https://tolmar.example/oauth/authorize?client_id=vhx-desktop&scope=openid%20email", nullptr},
      {"https://TOLMAR.Example/Authorize?A=B", nullptr},
      {"https://www.tolmar.example/authorize", nullptr},
      {"https://tolmar.example:8443/authorize", nullptr},
      {"http://tolmar.example/authorize", "Only https URLs are allowed"},
      {"ftp://tolmar.example/", "Only https URLs are allowed"},
      {"http://tolmar.example/'", "Only https URLs are allowed"},
      {"https://login.tolmar.example/", authority.c_str()},
      {"https://tolmar.example.evil.test/", authority.c_str()},
      {"https://eviltolmar.example/", authority.c_str()},
      {"https://tolmar.example@evil.test/", authority.c_str()},
      {"https://evil.test/?next=https://tolmar.example/", authority.c_str()},
      {"https://tolmar.example/cb?state='x'", "Refusing to open URL containing unsafe character '''"},
      {"https://tolmar.example/cb?a=1;b=(2)", "Refusing to open URL containing unsafe character ';'"},
      {"https://tolmar.example/cb?a=(1);b", "Refusing to open URL containing unsafe character '('"},
      {"https://tolmar.example/cb?a=x)", "Refusing to open URL containing unsafe character ')'"},
      {"https://tolmar.example/cb?a=$HOME", "Refusing to open URL containing unsafe character '$'"},
      {"https://tolmar.example/cb?a=`id`", "Refusing to open URL containing unsafe character '`'"},
      {"https://tolmar.example/cb\\x", "Refusing to open URL containing unsafe character '\\'"},
      {"https://tolmar.example/cb?\"x\"", "Refusing to open URL containing unsafe character '\"'"},
      // The parser drops tabs and line breaks, the check looks at the text as given.
      {"https://tolmar.example/cb?a=1\nb=2", "Refusing to open URL containing unsafe character '\n'"},
      {"https://tolmar.example/cb?a=1\rb", "Refusing to open URL containing unsafe character '\r'"},
      {"tolmar.example/authorize", "Invalid URL: relative URL without a base"},
      {"", "Invalid URL: relative URL without a base"},
      {"https://", "Invalid URL: empty host"},
      {"https://tolmar.example:99999/", "Invalid URL: invalid port number"},
      {"https://[::1/", "Invalid URL: invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome o = oidc_open_browser(c.url);
    if (!c.error) {
      ASSERT_TRUE(o.ok) << o.error;
      EXPECT_TRUE(o.value.is_null());
      // The launcher must get the original text, not a normalized form, so the upper-case host in
      // the second case has to arrive unchanged.
      EXPECT_EQ(launched(), std::vector<std::string>{c.url});
    } else {
      ASSERT_FALSE(o.ok);
      EXPECT_EQ(o.error, c.error);
      EXPECT_TRUE(launched_nothing());
    }
  }
}

TEST_F(LinkOpeners, ExternalLinkChecks) {
  const std::vector<OpenCase> cases = {
      {"https://example.com/docs?a=1&b=%20x#part", nullptr},
      {"HTTP://Example.COM/Path", nullptr},
      {"http://192.168.1.10:8080/", nullptr},
      {"https://xn--bcher-kva.example/", nullptr},
      {"mailto:someone@example.com", "Only http(s) URLs are allowed, got 'mailto'"},
      {"file:///etc/passwd", "Only http(s) URLs are allowed, got 'file'"},
      {"javascript:alert(1)", "Only http(s) URLs are allowed, got 'javascript'"},
      {"tolmar-vhx://oauth/callback?code=1", "Only http(s) URLs are allowed, got 'tolmar-vhx'"},
      {"https://example.com/$(touch /tmp/x)", "Refusing to open URL containing unsafe character '$'"},
      {"https://example.com/a;b", "Refusing to open URL containing unsafe character ';'"},
      {"//example.com/", "Invalid URL: relative URL without a base"},
      {"https://exa mple.com/", "Invalid URL: invalid domain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome o = open_external_url(c.url);
    if (!c.error) {
      ASSERT_TRUE(o.ok) << o.error;
      EXPECT_EQ(launched(), std::vector<std::string>{c.url});
    } else {
      ASSERT_FALSE(o.ok);
      EXPECT_EQ(o.error, c.error);
      EXPECT_TRUE(launched_nothing());
    }
  }
}

TEST_F(LinkOpeners, ALauncherThatCannotStartIsReported) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path.string());
  for (Outcome o : {open_external_url("https://example.com/"), oidc_open_browser("https://tolmar.example/")}) {
    ASSERT_FALSE(o.ok);
    EXPECT_TRUE(o.error.starts_with("Failed to open browser: ")) << o.error;
    EXPECT_GT(o.error.size(), std::string("Failed to open browser: ").size());
  }
}

// ---------------------------------------------------------------------------------------------
// Bookmarks

constexpr const char* kChromeFile = R"json({
  "checksum": "ignored",
  "roots": {
    "bookmark_bar": {"type": "folder", "name": "Bar", "children": [
      {"type": "url", "name": "Docs", "url": "https://docs.example/"},
      {"type": "url", "name": "Script", "url": "javascript:alert(1)"},
      {"type": "url", "name": "Shouting", "url": "HTTP://LOUD.example/"},
      {"type": "url", "name": "Local", "url": "file:///home/u/a.html"},
      {"type": "url", "name": "Settings", "url": "chrome://settings"},
      {"type": "folder", "name": "Work", "children": [
        {"type": "url", "url": "http://intranet.example/"},
        {"type": "folder", "children": [
          {"type": "url", "name": "Deep", "url": "https://deep.example/"}
        ]},
        {"type": "url", "name": 7, "url": "https://typed.example/"}
      ]},
      {"type": "separator", "name": "x", "url": "https://never.example/"},
      {"name": "untyped", "url": "https://never.example/2"},
      {"type": "url", "name": "Case", "url": "https://Case.example/"}
    ]},
    "synced": {"type": "folder", "name": "Mobile", "children": [
      {"type": "url", "name": "Phone", "url": "https://phone.example/"}
    ]},
    "other": {"type": "folder", "name": "Other", "children": [
      {"type": "url", "name": "Shared", "url": "https://shared.example/"}
    ]}
  },
  "version": 1
})json";

constexpr const char* kEdgeFile = R"({"roots": {
  "bookmark_bar": {"type": "folder", "name": "Favorites bar", "children": [
    {"type": "url", "name": "Shared in Edge", "url": "https://shared.example/"},
    {"type": "url", "name": "Case in Edge", "url": "https://case.example/"},
    {"type": "url", "name": "Edge only", "url": "https://edge.example/"}
  ]}
}})";

class BrowserBookmarks : public ::testing::Test {
 protected:
  fs::path chrome_windows() const { return dir_.at("local/Google/Chrome/User Data/Default/Bookmarks"); }
  fs::path edge_windows() const { return dir_.at("local/Microsoft/Edge/User Data/Default/Bookmarks"); }
  fs::path chrome_linux() const { return dir_.at("home/.config/google-chrome/Default/Bookmarks"); }
  fs::path edge_linux() const { return dir_.at("home/.config/microsoft-edge/Default/Bookmarks"); }
  // emplace first destroys the old guard, which restores the original value, and the new guard
  // then saves that value again. The original therefore survives the switch.
  void use_local_app_data() { local_.emplace("LOCALAPPDATA", dir_.at("local").string()); }
  Json read() {
    Outcome o = read_browser_bookmarks();
    EXPECT_TRUE(o.ok) << o.error;
    return Json::parse(outcome_json(o));
  }
  TempDir dir_;
  ScopedEnv home_{"HOME", dir_.at("home").string()};
  // LOCALAPPDATA starts out unset, which selects the Linux profile paths. Tests of the Windows
  // layout switch over with use_local_app_data.
  std::optional<ScopedEnv> local_ = std::optional<ScopedEnv>(std::in_place, "LOCALAPPDATA", std::nullopt);
};

TEST_F(BrowserBookmarks, BothBrowsersInOrderWithFoldersAndDuplicatesRemoved) {
  use_local_app_data();
  write_file(chrome_windows(), kChromeFile);
  write_file(edge_windows(), kEdgeFile);
  Outcome o = read_browser_bookmarks();
  ASSERT_TRUE(o.ok) << o.error;
  // Members in their fixed order; roots in the order bar, other, mobile; Chrome before Edge.
  const std::string expected =
      R"([{"title":"Docs","url":"https://docs.example/","folder":"Bookmarks bar / Bar","browser":"Chrome"},)"
      R"({"title":"","url":"http://intranet.example/","folder":"Bookmarks bar / Bar / Work","browser":"Chrome"},)"
      R"({"title":"Deep","url":"https://deep.example/","folder":"Bookmarks bar / Bar / Work / ","browser":"Chrome"},)"
      R"({"title":"","url":"https://typed.example/","folder":"Bookmarks bar / Bar / Work","browser":"Chrome"},)"
      R"({"title":"Case","url":"https://Case.example/","folder":"Bookmarks bar / Bar","browser":"Chrome"},)"
      R"({"title":"Shared","url":"https://shared.example/","folder":"Other bookmarks / Other","browser":"Chrome"},)"
      R"({"title":"Phone","url":"https://phone.example/","folder":"Mobile bookmarks / Mobile","browser":"Chrome"},)"
      R"({"title":"Case in Edge","url":"https://case.example/","folder":"Bookmarks bar / Favorites bar","browser":"Edge"},)"
      R"({"title":"Edge only","url":"https://edge.example/","folder":"Bookmarks bar / Favorites bar","browser":"Edge"}])";
  EXPECT_EQ(outcome_json(o), expected);
}

TEST_F(BrowserBookmarks, WithoutLocalAppDataTheLinuxProfilesAreRead) {
  write_file(chrome_linux(), kChromeFile);
  write_file(edge_linux(), kEdgeFile);
  // This file lies where the Windows layout would look, so its link would show up if those paths
  // were read while LOCALAPPDATA is unset.
  write_file(chrome_windows(), R"({"roots":{"other":{"type":"folder","name":"W","children":[
      {"type":"url","name":"win","url":"https://windows-layout.example/"}]}}})");
  Json list = read();
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0]["browser"], "Chrome");
  EXPECT_EQ(list[8]["url"], "https://edge.example/");
  for (const auto& b : list) EXPECT_NE(b["url"], "https://windows-layout.example/");
}

TEST_F(BrowserBookmarks, AnUnusableFileContributesNothing) {
  use_local_app_data();
  const std::vector<std::pair<const char*, std::string>> chrome_files = {
      {"missing", ""},
      {"not JSON", "{\"roots\": {"},
      {"not UTF-8", std::string(R"({"roots":{"other":{"type":"folder","name":"O)") + "\xFF\xFE" +
                        R"(","children":[{"type":"url","name":"x","url":"https://bad.example/"}]}}})"},
      {"no roots", R"({"other":{"type":"folder","children":[]}})"},
      {"roots not an object", R"({"roots":[1,2]})"},
      {"a directory", "<dir>"},
  };
  write_file(edge_windows(), kEdgeFile);
  for (const auto& [what, content] : chrome_files) {
    SCOPED_TRACE(what);
    // remove_all clears both a plain file and the directory left in the file's place, so the cases
    // do not depend on their order.
    fs::remove_all(chrome_windows());
    if (content == "<dir>") fs::create_directories(chrome_windows());
    else if (!content.empty()) write_file(chrome_windows(), content);
    Json list = read();
    // All three Edge entries are present, including the shared link, because no Chrome entry
    // claims it here.
    ASSERT_EQ(list.size(), 3u);
    for (const auto& b : list) EXPECT_EQ(b["browser"], "Edge");
  }
  // With both profiles gone and LOCALAPPDATA still set, the answer is an empty list and not an
  // error.
  fs::remove_all(dir_.at("local"));
  EXPECT_EQ(outcome_json(read_browser_bookmarks()), "[]");
}

TEST_F(BrowserBookmarks, LocalAppDataThatIsNotUnicodeIsAnError) {
  // The byte 0xFF never occurs in valid UTF-8. Such a value has to end in an error and not in a
  // quiet switch to the Linux profiles that an unset variable leads to.
  local_.emplace("LOCALAPPDATA", dir_.at("local\xFF").string());
  Outcome o = read_browser_bookmarks();
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.error, "LOCALAPPDATA env var not set");
}

TEST_F(BrowserBookmarks, DeeplyNestedFoldersAreWalkedWithoutExhaustingTheStack) {
  // Deep enough that one call frame per folder would overflow a usual stack, in the JSON parser as
  // well as in the walk over the folders.
  constexpr int kDepth = 200000;
  std::string file = R"({"roots":{"bookmark_bar":)";
  for (int i = 0; i < kDepth; ++i) file += R"({"type":"folder","name":"f","children":[)";
  file += R"({"type":"url","name":"bottom","url":"https://bottom.example/"})";
  for (int i = 0; i < kDepth; ++i) file += "]}";
  file += "}}";
  write_file(chrome_linux(), file);
  Json list = read();
  ASSERT_EQ(list.size(), 1u);
  const std::string folder = list[0]["folder"];
  // "Bookmarks bar" has 13 characters and each level adds the 4 of " / f", so the expected length
  // is 13 + 200000 * 4 = 800013.
  EXPECT_EQ(folder.size(), std::string("Bookmarks bar").size() + size_t(kDepth) * std::string(" / f").size());
  EXPECT_TRUE(folder.ends_with(" / f / f"));
}

// ---------------------------------------------------------------------------------------------
// Screen capture (needs an X display: the CTest entry runs these under xvfb-run)

TEST(Screenshot, CapturesThePrimaryScreenAsBase64Png) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display: run under xvfb-run";
  ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
  // Paint the root window one colour, so the capture can be checked for the screen's content.
  const bool truecolor = test_paint_root_window(0x3366CC);
  Outcome o = take_screenshot();
  ASSERT_TRUE(o.ok) << o.error;
  ASSERT_TRUE(o.value.is_string());
  const std::string b64 = o.value.get<std::string>();
  ASSERT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  gsize len = 0;
  guchar* png = g_base64_decode(b64.c_str(), &len);
  ASSERT_GT(len, 8u);
  // The first eight bytes are the fixed PNG signature. It contains no NUL, so the literal converts
  // to a string of exactly that length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(png), 8), "\x89PNG\r\n\x1a\n");

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png, len, nullptr));
  // Closing ends the decoding and reports a truncated image, so it has to come before the pixbuf
  // is fetched.
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  g_free(png);
  // The loader keeps ownership of this pixbuf, so it is released only after the last pixel has
  // been read.
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(image, nullptr);
  GdkMonitor* primary = gdk_display_get_primary_monitor(gdk_display_get_default());
  // A display need not name a primary monitor; the first one then sets the expected size.
  if (!primary) primary = gdk_display_get_monitor(gdk_display_get_default(), 0);
  GdkRectangle area{};
  gdk_monitor_get_geometry(primary, &area);
  const int scale = gdk_monitor_get_scale_factor(primary);
  // The geometry is in logical units and the capture in device pixels. At scale 2, a monitor of
  // 800 by 600 has to give an image of 1600 by 1200.
  EXPECT_EQ(gdk_pixbuf_get_width(image), area.width * scale);
  EXPECT_EQ(gdk_pixbuf_get_height(image), area.height * scale);
  if (truecolor) {
    // Picks the pixel in row 10, column 10. Rows can be padded, so the row step uses the rowstride
    // and not width times channels.
    const guchar* px =
        gdk_pixbuf_get_pixels(image) + 10 * gdk_pixbuf_get_rowstride(image) + 10 * gdk_pixbuf_get_n_channels(image);
    EXPECT_EQ(px[0], 0x33);
    EXPECT_EQ(px[1], 0x66);
    EXPECT_EQ(px[2], 0xCC);
  }
  g_object_unref(loader);
}

TEST(ScreenshotWithoutDisplay, FailsWithTheScreenshotText) {
  // The failure can be provoked only while GDK has no display, and an earlier test in the same
  // process may have opened one.
  if (gdk_display_get_default()) GTEST_SKIP() << "a display is open in this process";
  Outcome o = take_screenshot();
  ASSERT_FALSE(o.ok);
  EXPECT_TRUE(o.error.starts_with("Screenshot failed: ")) << o.error;
}

}  // namespace
}  // namespace vhx
