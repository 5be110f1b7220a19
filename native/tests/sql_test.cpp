// The SQL bridge on real database files in a temporary data directory.
#include "sql.hpp"
#include "config.hpp"
#include "text.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

namespace vhx {
namespace {

namespace fs = std::filesystem;
// Drives the SQL commands against real SQLite files, with every test in a fresh temporary data
// directory. A command goes through call(), which waits for the bridge's callback, and the
// fixture's load, exec, exec_error and select wrap that for the one permitted database name. Each
// test has to load before it runs a query, since the bridge answers "not loaded" otherwise. Some
// tests open the same file with a second, raw SQLite connection, to prepare it, to compete for its
// locks or to keep its WAL in place.
constexpr const char* kDb = "sqlite:vhx.db";

// The records of a select's answer, as the page's bridge module rebuilds them from the blocks
// of column names and values.
Json records(const Json& blocks) {
  Json out = Json::array();
  for (const auto& b : blocks) {
    const Json& cols = b.at("columns");
    for (const auto& values : b.at("rows")) {
      // A record is built by column name, so if two columns share a name the later value replaces
      // the earlier one. The trip through text turns it into the Json type that the expected
      // values are parsed into.
      nlohmann::ordered_json r = nlohmann::ordered_json::object();
      for (size_t i = 0; i < cols.size(); ++i) r[cols[i].get<std::string>()] = values.at(i);
      out.push_back(Json::parse(r.dump()));
    }
  }
  return out;
}

// Makes the callback interface synchronous: the callback fulfils a promise and the caller blocks
// on its future. The promise is shared so that the callback keeps it alive for as long as it
// exists. A command that never answered would hang the test here.
Outcome call(const std::string& cmd, const Json& args) {
  auto p = std::make_shared<std::promise<Outcome>>();
  auto f = p->get_future();
  sql_invoke(cmd, args, [p](Outcome o) { p->set_value(std::move(o)); });
  return f.get();
}

class SqlBridge : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's inside the string itself, so it needs a writable buffer.
  // XDG_DATA_HOME has to be set before data_dir() is asked, or file_ would point into the real
  // user's data.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vhx-sql-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    if (const char* v = std::getenv("XDG_DATA_HOME")) old_data_home_ = v;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    file_ = fs::path(data_dir()) / "vhx.db";
  }
  // The connection is closed before its files are deleted. The variable goes back to its former
  // value, or is unset if there was none, so that later tests in the process see the environment
  // they started with.
  void TearDown() override {
    call("close", Json::object());
    if (old_data_home_) ::setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The ASSERTs here end only this helper, not the test that called it. After a failed load the
  // test goes on, and its next calls fail as well.
  void load() {
    Outcome o = call("load", {{"db", kDb}});
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_EQ(o.value, kDb);
  }
  // Runs a query that has to succeed and returns the bridge's result object. A failure is recorded
  // with the query text but does not stop the test.
  Json exec(const std::string& query, Json values = Json::array()) {
    Outcome o = call("execute", {{"db", kDb}, {"query", query}, {"values", values}});
    EXPECT_TRUE(o.ok) << query << ": " << o.error;
    return o.value;
  }
  // The counterpart of exec for queries that have to fail; it returns the error text for the
  // caller to compare. Used without a comparison, it still checks that the query failed.
  std::string exec_error(const std::string& query, Json values = Json::array()) {
    Outcome o = call("execute", {{"db", kDb}, {"query", query}, {"values", values}});
    EXPECT_FALSE(o.ok) << query;
    return o.error;
  }
  // Parses the serialized answer instead of reading o.value, so the text that is sent out is what
  // gets tested. A failed query gives null, which equals no expected array.
  Json select(const std::string& query, Json values = Json::array()) {
    Outcome o = call("select", {{"db", kDb}, {"query", query}, {"values", values}});
    EXPECT_TRUE(o.ok) << query << ": " << o.error;
    return o.ok ? records(Json::parse(outcome_json(o))) : Json();
  }
  // Returns only the permission bits. A file that cannot be examined gives 0, so a comparison with
  // 0600 also fails when the file is missing.
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }
  std::string root_;
  fs::path file_;
  std::optional<std::string> old_data_home_;
};

TEST_F(SqlBridge, LoadsOnlyItsOneDatabaseIntoTheDataDirectoryOwnerOnly) {
  load();
  EXPECT_TRUE(fs::exists(file_));
  EXPECT_EQ(mode_of(file_), 0600u);
  // The table written in WAL mode makes SQLite create the -wal file beside the database. That file
  // holds row data too, so its mode matters as much as the main file's.
  exec("PRAGMA journal_mode = WAL");
  exec("CREATE TABLE t (x)");
  EXPECT_EQ(mode_of(fs::path(file_.string() + "-wal")), 0600u);
  // A second load answers the same database.
  ASSERT_TRUE(call("load", {{"db", kDb}}).ok);
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));

  // The name is matched exactly: another file, a path that climbs out, an absolute path, a missing
  // prefix and a different case are each refused, and the error repeats the name as given.
  for (const char* name : {"sqlite:other.db", "sqlite:../vhx.db", "sqlite:/tmp/vhx.db", "vhx.db", "sqlite:VHX.db"}) {
    SCOPED_TRACE(name);
    Outcome o = call("load", {{"db", name}});
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.error, std::string("unable to load database ") + name + ": only sqlite:vhx.db is available");
  }
  // Makes sure that the directory has entries, because the loop below would pass without checking
  // anything if it were empty.
  EXPECT_EQ(fs::directory_iterator(file_.parent_path()) != fs::directory_iterator(), true);
  for (const auto& e : fs::directory_iterator(file_.parent_path()))
    EXPECT_TRUE(e.path().filename().string().starts_with("vhx.db")) << e.path();
}

TEST_F(SqlBridge, AnExistingFileIsMadeOwnerOnly) {
  fs::create_directories(file_.parent_path());
  {
    // The file is made by plain SQLite before the bridge has seen it, with a row that must
    // survive. Its mode is then set to 0644 explicitly, so the test does not depend on the umask.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "CREATE TABLE kept (v); INSERT INTO kept VALUES ('old');", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  ::chmod(file_.c_str(), 0644);
  load();
  EXPECT_EQ(mode_of(file_), 0600u);
  EXPECT_EQ(select("SELECT v FROM kept"), Json::parse(R"([{"v":"old"}])"));
}

TEST_F(SqlBridge, ArgumentsAndUnloadedDatabases) {
  struct Case {
    const char* cmd;
    Json args;
    std::string error;
  };
  // Nothing is loaded in this test. The cases with a bad or missing argument still get the
  // argument error, which shows that arguments are checked before the database is looked up; only
  // the well-formed calls reach "not loaded".
  const std::vector<Case> cases = {
      {"load", Json::object(), "invalid args `db` for command `load`: command load missing required key db"},
      {"load", {{"db", 5}}, "invalid args `db` for command `load`: invalid type: integer `5`, expected a string"},
      {"execute",
       {{"db", kDb}},
       "invalid args `query` for command `execute`: command execute missing required key query"},
      {"select",
       {{"query", "SELECT 1"}},
       "invalid args `db` for command `select`: command select missing required key db"},
      {"select",
       {{"db", kDb}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `select`: invalid type: string \"x\", expected a sequence"},
      {"select", {{"db", kDb}, {"query", "SELECT 1"}}, "database sqlite:vhx.db not loaded"},
      {"close", {{"db", kDb}}, "database sqlite:vhx.db not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Outcome o = call(c.cmd, c.args);
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.error, c.error);
  }
  // None of the refused calls may have created the database as a side effect.
  EXPECT_FALSE(fs::exists(file_));
  // Closing without a name means whatever is open, so it succeeds with nothing open, while closing
  // the named database above fails. TearDown relies on this when a test never loaded.
  Outcome all = call("close", Json::object());
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.value, true);
}

TEST_F(SqlBridge, ParametersAreBoundByTheirNumberNotTheirPosition) {
  load();
  exec("CREATE TABLE t (a, b, c)");
  // SQLite numbers $3 as parameter 1 here; it must still receive the third value.
  exec("INSERT INTO t (a, b, c) VALUES ($3, $1, $2)", {"one", "two", "three"});
  // A number may repeat and come in any order: ?2, ?2, ?1 with the values x and y store y, y, x.
  exec("INSERT INTO t (a, b, c) VALUES (?2, ?2, ?1)", {"x", "y"});
  // The other prefixes follow the same rule: :3, :1, @2 with 1, 2, 3 store 3, 1, 2. Binding by
  // SQLite's own index would store 1, 2, 3.
  exec("INSERT INTO t (a, b, c) VALUES (:3, :1, @2)", {1, 2, 3});
  EXPECT_EQ(select("SELECT a, b, c FROM t ORDER BY rowid"), Json::parse(R"([
      {"a":"three","b":"one","c":"two"},
      {"a":"y","b":"y","c":"x"},
      {"a":3,"b":1,"c":2}])"));
  EXPECT_EQ(select("SELECT $2 AS second, $1 AS first, $2 || $1 AS both", {"a", "b"}),
            Json::parse(R"([{"second":"b","first":"a","both":"ba"}])"));
  // Anonymous placeholders take their position.
  EXPECT_EQ(select("SELECT ? AS p, ? AS q", {10, 20}), Json::parse(R"([{"p":10,"q":20}])"));
  // An absent list counts as empty; surplus values are ignored.
  Outcome no_values = call("select", {{"db", kDb}, {"query", "SELECT 1 AS one"}});
  ASSERT_TRUE(no_values.ok) << no_values.error;
  EXPECT_EQ(select("SELECT $1 AS v", {"used", "spare"}), Json::parse(R"([{"v":"used"}])"));

  // A number beyond the list is an error and not a silent NULL, which is what SQLite gives a
  // parameter left unbound. A named parameter is refused because a list has no names to match.
  EXPECT_EQ(exec_error("INSERT INTO t (a) VALUES ($3)", {1, 2}), "parameter $3 has no value: 2 values were given");
  EXPECT_EQ(exec_error("INSERT INTO t (a) VALUES (:name)", {1}),
            "parameter :name is not numbered: values bind to $1, $2, ...");
  // Still the three rows from above, so neither refused insert wrote anything.
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":3}])"));
}

TEST_F(SqlBridge, ValuesAndRowsKeepTheirTypes) {
  load();
  exec("CREATE TABLE v (id INTEGER PRIMARY KEY, x)");
  const Json values = Json::parse(R"([true, false, null, 42, -7, 9007199254740993, 0.1, 1e300,
      "text with \"quotes\" and æøå", "", {"k":[1,2]}, [1,"two",null]])");
  // Each value is wrapped in a list of its own, so the array [1,"two",null] arrives as one
  // parameter and is not spread over three.
  for (const auto& v : values) exec("INSERT INTO v (x) VALUES ($1)", Json::array({v}));
  exec("INSERT INTO v (x) VALUES (X'00FF10')");
  Json rows = select("SELECT x, typeof(x) AS t FROM v ORDER BY id");
  // Booleans come back as integers and a blob as a list of its byte values: X'00FF10' reads as
  // [0,255,16]. Objects and arrays are stored as their JSON text, so they come back as strings.
  const Json expected = Json::parse(R"([
      {"x":1,"t":"integer"}, {"x":0,"t":"integer"}, {"x":null,"t":"null"},
      {"x":42,"t":"integer"}, {"x":-7,"t":"integer"}, {"x":9007199254740993,"t":"integer"},
      {"x":0.1,"t":"real"}, {"x":1e300,"t":"real"},
      {"x":"text with \"quotes\" and æøå","t":"text"}, {"x":"","t":"text"},
      {"x":"{\"k\":[1,2]}","t":"text"}, {"x":"[1,\"two\",null]","t":"text"},
      {"x":[0,255,16],"t":"blob"}])");
  EXPECT_EQ(rows, expected);
  // This is 2^53 + 1, the first positive integer that a double cannot hold; going through one
  // would give 9007199254740992.
  EXPECT_EQ(rows[5]["x"].get<int64_t>(), 9007199254740993);  // not rounded through a double
  // Objects stored as text are usable by SQLite's JSON functions.
  EXPECT_EQ(select("SELECT json_extract(x, '$.k[1]') AS k FROM v WHERE id = 11"), Json::parse(R"([{"k":2}])"));
  // Columns keep the statement's order and are named once per statement that answered rows.
  Outcome o =
      call("select",
           {{"db", kDb},
            {"query", "SELECT 1 AS zeta, 2 AS alpha UNION ALL SELECT 3, 4; SELECT 5 AS z WHERE 0; SELECT 'a' AS s"}});
  // Compared as raw text, because records() drops the block structure and the column order. The
  // middle statement answers no rows and so has no block, not even one with its column names.
  EXPECT_EQ(outcome_json(o), R"([{"columns":["zeta","alpha"],"rows":[[1,2],[3,4]]},{"columns":["s"],"rows":[["a"]]}])");
}

// Texts are written straight into the answer: the text must be the JSON library's own, byte for
// byte, for any bytes a column holds (escapes, every script, bytes that are not UTF-8).
TEST_F(SqlBridge, TextIsWrittenAsTheJsonLibraryWritesIt) {
  load();
  const std::vector<std::string> pieces = {"a",
                                           "\"",
                                           "\\",
                                           "/",
                                           "\x01",
                                           "\x1f",
                                           "\x7f",
                                           "\t",
                                           "\n",
                                           "\r",
                                           "\b",
                                           "\f",
                                           "\xc3\xa6",
                                           "\xe6\x97\xa5",
                                           "\xf0\x9f\x99\x82",
                                           "\xe2\x80\xa8",
                                           "\xc3",
                                           "\xed\xa0\x80",
                                           "\xf4\x90\x80\x80",
                                           "\xc0\xaf",
                                           "\xff",
                                           "\x80",
                                           "\xe0\x80",
                                           "\xf0\x9f\x98"};
  // The fixed seed makes every run build the same 300 texts, so a failure can be repeated. The
  // trace below names the failing text in hex.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Between 0 and 11 pieces are joined, so the empty text occurs too, and pieces that are
    // incomplete alone can meet bytes that change how they read.
    const int n = int(rng() % 12);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    std::string hex;
    // The loop variable is unsigned so that bytes from 0x80 up give an index of 0 to 15; a signed
    // char would shift to a negative one. The byte 0xC3 becomes the digits C and 3.
    for (unsigned char c : text) {
      static const char* digits = "0123456789ABCDEF";
      hex.push_back(digits[c >> 4]);
      hex.push_back(digits[c & 15]);
    }
    SCOPED_TRACE(hex);
    // The bytes travel as a hex literal and become text only inside SQLite, so neither the query
    // nor the JSON arguments have to carry bytes that are not valid UTF-8.
    Outcome o = call("select", {{"db", kDb}, {"query", "SELECT CAST(X'" + hex + "' AS TEXT) AS s"}});
    ASSERT_TRUE(o.ok) << o.error;
    const std::string expected = dump_json(Json(text));
    ASSERT_EQ(outcome_json(o), R"([{"columns":["s"],"rows":[[)" + expected + "]]}]");
  }
}

TEST_F(SqlBridge, ExecuteReportsRowsAffectedAndLastInsertId) {
  load();
  Json created = exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  EXPECT_EQ(created["rowsAffected"], 0);
  Json inserted = exec("INSERT INTO t (v) VALUES ($1), ($2), ($3)", {"a", "b", "c"});
  // One statement with three value rows counts 3, and the last id is that of the third row.
  EXPECT_EQ(inserted, Json::parse(R"({"rowsAffected":3,"lastInsertId":3})"));
  EXPECT_EQ(exec("UPDATE t SET v = 'z' WHERE id >= $1", {2})["rowsAffected"], 2);
  // A statement that changes no row reports 0, not the count of the statement before it.
  EXPECT_EQ(exec("CREATE INDEX t_v ON t (v)")["rowsAffected"], 0);
  EXPECT_EQ(exec("DELETE FROM t WHERE id = 99")["rowsAffected"], 0);
  // Several statements in one text all run; their changes add up.
  Json several =
      exec("INSERT INTO t (v) VALUES ($1); INSERT INTO t (v) VALUES ($1); DELETE FROM t WHERE id = 1", {"n"});
  // Two inserts and one delete make 3. Both inserts use $1, so the value list serves every
  // statement in the text and is not used up by the first.
  EXPECT_EQ(several["rowsAffected"], 3);
  EXPECT_EQ(select("SELECT count(*) AS n FROM t WHERE v = 'n'"), Json::parse(R"([{"n":2}])"));
  // A statement that returns rows runs to its end under execute too.
  exec("UPDATE t SET v = 'r' RETURNING id");
  // Three rows, plus two inserted, minus one deleted leave 4. Stopping the UPDATE at its first
  // returned row could leave some of them unchanged.
  EXPECT_EQ(select("SELECT count(*) AS n FROM t WHERE v = 'r'"), Json::parse(R"([{"n":4}])"));
}

TEST_F(SqlBridge, PragmasAndSqliteErrorTexts) {
  load();
  // Setting the journal mode returns a row, yet execute still answers its usual result object.
  EXPECT_TRUE(exec("PRAGMA journal_mode = WAL").is_object());
  EXPECT_EQ(select("PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"wal"}])"));
  // SQLite enforces foreign keys per connection and normally leaves them off. The constraint error
  // below therefore also shows that the setting lasts from one call to the next.
  exec("PRAGMA foreign_keys = ON");
  exec("PRAGMA busy_timeout = 10000");
  EXPECT_EQ(select("PRAGMA busy_timeout"), Json::parse(R"([{"timeout":10000}])"));
  exec("CREATE TABLE p (id TEXT PRIMARY KEY)");
  exec("CREATE TABLE c (id TEXT PRIMARY KEY, p TEXT NOT NULL, FOREIGN KEY (p) REFERENCES p(id))");
  exec("INSERT INTO p (id) VALUES ('a')");
  // From here on the messages have to be SQLite's own, unchanged and without a prefix, so that
  // callers can recognise an error by its text.
  EXPECT_EQ(exec_error("INSERT INTO c (id, p) VALUES ('1', 'missing')"), "FOREIGN KEY constraint failed");
  EXPECT_EQ(exec_error("INSERT INTO p (id) VALUES ('a')"), "UNIQUE constraint failed: p.id");
  EXPECT_EQ(exec_error("SELEC 1"), "near \"SELEC\": syntax error");
  Outcome o = call("select", {{"db", kDb}, {"query", "SELECT * FROM nope"}});
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.error, "no such table: nope");
  EXPECT_EQ(exec_error("ALTER TABLE p ADD COLUMN id TEXT"), "duplicate column name: id");
}

TEST_F(SqlBridge, ACallThatFailsInsideItsOwnTransactionLeavesNoneOpen) {
  load();
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  // The first insert succeeds and the second breaks NOT NULL, so COMMIT is never reached. The
  // bridge has to roll back the transaction that this call opened.
  exec_error("BEGIN IMMEDIATE; INSERT INTO t (id, v) VALUES (1, 'a'); INSERT INTO t (id, v) VALUES (2, NULL); COMMIT");
  // the next call (another window, say) is not swallowed by a half-done transaction
  exec("INSERT INTO t (id, v) VALUES (3, 'c')");
  // ROLLBACK fails in SQLite when no transaction is open, so the expected error shows that the
  // failed call left none behind.
  exec_error("ROLLBACK");  // nothing left to roll back
  // Row 1 went with the rollback, and row 3 was committed on its own.
  EXPECT_EQ(select("SELECT id FROM t ORDER BY id"), Json::parse(R"([{"id":3}])"));
  // a transaction that was already open before the failing call stays the caller's to end
  exec("BEGIN");
  exec("INSERT INTO t (id, v) VALUES (4, 'd')");
  // Only the failing statement is undone here. If the bridge rolled back after every error, row 4
  // would be lost and the COMMIT below would fail.
  exec_error("INSERT INTO t (id, v) VALUES (5, NULL)");
  exec("COMMIT");
  EXPECT_EQ(select("SELECT id FROM t ORDER BY id"), Json::parse(R"([{"id":3},{"id":4}])"));
}

TEST_F(SqlBridge, AttachAndExtensionsAreRefused) {
  load();
  const fs::path other = fs::path(root_) / "other.db";
  // Both spellings of ATTACH are tried, with and without the DATABASE keyword, and DETACH as well.
  // Attaching would reach a file outside the one permitted database.
  for (const std::string q : {"ATTACH DATABASE '" + other.string() + "' AS o", "ATTACH '" + other.string() + "' AS o",
                              std::string("DETACH DATABASE main")}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(exec_error(q), "not authorized");
  }
  // ATTACH creates a missing file on use, so its absence confirms that the statement never took
  // effect.
  EXPECT_FALSE(fs::exists(other));
  // The extension function is called through select, which shows that the refusal covers reading
  // calls as well as execute.
  Outcome ext =
      call("select", {{"db", kDb}, {"query", "SELECT load_extension('/usr/lib/x86_64-linux-gnu/libm.so.6')"}});
  ASSERT_FALSE(ext.ok);
  EXPECT_EQ(ext.error, "not authorized");
}

TEST_F(SqlBridge, WalLetsASecondConnectionReadAndWriteAlongside) {
  load();
  exec("PRAGMA journal_mode = WAL");
  exec("PRAGMA busy_timeout = 10000");
  exec("CREATE TABLE w (n INTEGER)");
  exec("INSERT INTO w (n) VALUES (1)");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  // Finalizes its statement each time, so that a snapshot is held by the surrounding transaction
  // alone and ends at its COMMIT.
  auto count = [&] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(other, "SELECT count(*) FROM w", -1, &st, nullptr);
    sqlite3_step(st);
    int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  };
  // A reader that holds a snapshot does not block the bridge's writes.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  // A plain BEGIN takes no snapshot; the first read does. This count has to come before the
  // bridge's insert, or the reader would see the new row at once.
  EXPECT_EQ(count(), 1);
  exec("INSERT INTO w (n) VALUES (2)");
  // The row is committed by now, but the reader's snapshot dates from before it. Ending the
  // transaction lets the next count see 2.
  EXPECT_EQ(count(), 1);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(count(), 2);

  // While the other connection writes, the bridge waits out its busy timeout instead of failing.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO w (n) VALUES (3)", nullptr, nullptr, nullptr), SQLITE_OK);
  // The insert needs a thread of its own because call() blocks until the write lock is free, and
  // only this thread can free it with the COMMIT below.
  auto pending = std::async(std::launch::async, [&] {
    return call("execute", {{"db", kDb}, {"query", "INSERT INTO w (n) VALUES (4)"}, {"values", Json::array()}});
  });
  // No answer after 300 ms means that the bridge is waiting and has not failed as busy. The wait
  // is far below the 10-second timeout set above.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  Outcome written = pending.get();
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(select("SELECT group_concat(n) AS all_n FROM (SELECT n FROM w ORDER BY n)"),
            Json::parse(R"([{"all_n":"1,2,3,4"}])"));
  sqlite3_close(other);
}

TEST_F(SqlBridge, CallsRunOneAtATimeInArrivalOrder) {
  load();
  exec("CREATE TABLE q (n INTEGER)");
  constexpr int kCalls = 300;
  std::vector<std::future<Outcome>> answers;
  auto answered = std::make_shared<std::atomic<int>>(0);
  // The calls are sent without waiting for answers, so many can be pending at once. Waiting for
  // each in turn would force the order that the test is meant to check.
  for (int i = 0; i < kCalls; ++i) {
    auto p = std::make_shared<std::promise<Outcome>>();
    answers.push_back(p->get_future());
    sql_invoke("execute", {{"db", kDb}, {"query", "INSERT INTO q (n) VALUES ($1)"}, {"values", {i}}},
               [p, answered](Outcome o) {
                 // Counted before the promise is fulfilled, so the total is complete once every
                 // future is ready. In the other order the last increment could come after the
                 // check.
                 ++*answered;
                 p->set_value(std::move(o));
               });
  }
  for (auto& a : answers) ASSERT_TRUE(a.get().ok);
  EXPECT_EQ(answered->load(), kCalls);
  // The row ids grow with each insert into this table, so sorting by them gives the order in which
  // the calls ran.
  Json rows = select("SELECT n FROM q ORDER BY rowid");
  ASSERT_EQ(rows.size(), size_t(kCalls));
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(rows[size_t(i)]["n"], i);
}

TEST_F(SqlBridge, CloseEndsTheConnectionAndALaterLoadReopensTheFile) {
  load();
  exec("CREATE TABLE k (v TEXT)");
  exec("INSERT INTO k (v) VALUES ('kept')");
  Outcome closed = call("close", {{"db", kDb}});
  ASSERT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(closed.value, true);
  Outcome after = call("select", {{"db", kDb}, {"query", "SELECT 1"}});
  ASSERT_FALSE(after.ok);
  EXPECT_EQ(after.error, "database sqlite:vhx.db not loaded");
  load();
  EXPECT_EQ(select("SELECT v FROM k"), Json::parse(R"([{"v":"kept"}])"));
}

TEST_F(SqlBridge, AnUnusableDataDirectoryFailsTheLoadAndALaterLoadRetries) {
  fs::create_directories(file_);  // a directory where the database file belongs
  Outcome o = call("load", {{"db", kDb}});
  ASSERT_FALSE(o.ok);
  EXPECT_TRUE(o.error.starts_with("unable to open database file")) << o.error;
  // The directory is empty, so a plain remove clears it. The load that follows must succeed, which
  // means that the failed one left no broken state behind.
  fs::remove(file_);
  load();
  EXPECT_TRUE(exec("CREATE TABLE ok (x)").is_object());
}

// Reads the file unconverted. A file that cannot be opened gives an empty string and no error.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The kept-aside files in the data directory, by name.
std::vector<std::string> aside_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("vhx-damaged-")) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(SqlBridge, ADamagedFileIsReadNeverWrittenAndSetAsideWithItsJournalOnRequest) {
  // a database in WAL mode whose last rows are still in the WAL, its header then overwritten
  load();
  exec("PRAGMA journal_mode = WAL");
  // Without automatic checkpoints the new frames stay in the WAL and are not copied into the main
  // file.
  exec("PRAGMA wal_autocheckpoint = 0");
  exec("CREATE TABLE t (v TEXT)");
  exec("INSERT INTO t (v) VALUES ('in the wal')");
  call("close", Json::object());
  // the close checkpointed the WAL; write one more frame that stays in it
  load();
  exec("PRAGMA wal_autocheckpoint = 0");
  exec("INSERT INTO t (v) VALUES ('second')");
  sqlite3* other = nullptr;  // holds the WAL open, so the bridge's close leaves it as it is
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  // Opening a connection does not touch the file yet; the first read does. Without this query the
  // second connection would not count as a user of the WAL.
  ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  call("close", Json::object());
  // This connection is now the last one, and its close would normally checkpoint and delete the
  // WAL. The option prevents that, so the -wal file is still there for the test.
  sqlite3_db_config(other, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(other);
  const fs::path wal = file_.string() + "-wal";
  ASSERT_TRUE(fs::exists(wal));
  std::string damaged = bytes_of(file_);
  // The header of a SQLite file is its first 100 bytes, so the file is no longer recognised while
  // its length and the remaining pages stay as they were.
  damaged.replace(0, 100, std::string(100, 'x'));
  write_bytes(file_, damaged);
  const std::string wal_bytes = bytes_of(wal);

  // The load itself succeeds on the damaged file; the damage shows only when a statement has to
  // read it.
  load();
  EXPECT_EQ(exec_error("CREATE TABLE IF NOT EXISTS u (x)"), "file is not a database");
  EXPECT_FALSE(call("select", {{"db", kDb}, {"query", "SELECT * FROM t"}}).ok);
  // Neither the failed write nor the failed read may change the file, since its bytes are all that
  // is left to recover from.
  EXPECT_EQ(bytes_of(file_), damaged);

  Outcome where = call("path", {{"db", kDb}});
  ASSERT_TRUE(where.ok) << where.error;
  EXPECT_EQ(where.value, file_.string());

  // only the bridge's own database, whatever the page names
  for (const char* name : {"sqlite:other.db", "sqlite:../vhx.db", "/tmp/vhx.db"}) {
    SCOPED_TRACE(name);
    Outcome refused = call("set_aside", {{"db", name}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, std::string("unable to set_aside database ") + name + ": only sqlite:vhx.db is available");
  }
  // Refusing the other names must not have moved or changed the real database.
  EXPECT_EQ(bytes_of(file_), damaged);

  Outcome aside = call("set_aside", {{"db", kDb}});
  ASSERT_TRUE(aside.ok) << aside.error;
  const fs::path kept = aside.value.get<std::string>();
  EXPECT_EQ(kept.parent_path(), file_.parent_path());
  EXPECT_TRUE(kept.filename().string().starts_with("vhx-damaged-")) << kept;
  EXPECT_EQ(kept.extension(), ".db");
  EXPECT_EQ(bytes_of(kept), damaged);
  // The WAL moves along under the matching name, because SQLite looks for it at the database's
  // path plus -wal. Left behind, it would be separated from its rows and lie beside the next new
  // database.
  EXPECT_EQ(bytes_of(kept.string() + "-wal"), wal_bytes);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_FALSE(fs::exists(wal));
  EXPECT_FALSE(fs::exists(file_.string() + "-shm"));
  // the other window's connection was the same one: it is gone too
  Outcome gone = call("select", {{"db", kDb}, {"query", "SELECT 1"}});
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, "database sqlite:vhx.db not loaded");

  // the next load starts a new database; a second setting-aside in the same second takes a free name
  load();
  exec("CREATE TABLE fresh (x)");
  EXPECT_EQ(select("SELECT count(*) AS n FROM fresh"), Json::parse(R"([{"n":0}])"));
  // The names are derived so that they may collide within a second. The second call has to pick
  // another one, or it would overwrite the first kept copy, whose bytes are checked again below.
  Outcome again = call("set_aside", {{"db", kDb}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_NE(again.value, aside.value);
  EXPECT_TRUE(fs::exists(again.value.get<std::string>()));
  EXPECT_EQ(bytes_of(kept), damaged);
  std::vector<std::string> names = aside_files(file_.parent_path());
  // The -shm file is only an index that SQLite can rebuild from the WAL, so the test does not care
  // whether one was kept.
  std::erase_if(names, [](const std::string& n) { return n.ends_with("-shm"); });
  const std::string first = kept.filename().string();
  // Three names are expected: the first database, its WAL, and the second database, which never
  // entered WAL mode and so has no -wal file.
  std::vector<std::string> want = {first, first + "-wal", fs::path(again.value.get<std::string>()).filename().string()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);

  // with no database file there is nothing to keep aside
  Outcome none = call("set_aside", {{"db", kDb}});
  ASSERT_FALSE(none.ok);
  EXPECT_TRUE(none.error.starts_with("unable to set aside database: ")) << none.error;
}

// The case files that the front-end tests run against their stand-in for this bridge.
TEST_F(SqlBridge, AnswersTheSharedCases) {
  const fs::path dir = fs::path(VHX_SOURCE_DIR) / "testdata" / "sql-bridge";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  // An empty or misplaced directory has to fail here, or the loop would pass without running a
  // single case.
  ASSERT_FALSE(files.empty()) << dir;
  for (const auto& file : files) {
    std::ifstream in(file);
    const Json doc = Json::parse(in);
    ASSERT_FALSE(doc.at("cases").empty()) << file;
    for (const auto& c : doc.at("cases")) {
      SCOPED_TRACE(file.filename().string() + ": " + c.at("name").get<std::string>());
      // Each case starts on a new database. The connection is closed first so that it does not go
      // on using deleted files, and the error code absorbs files that are not there.
      call("close", Json::object());
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(file_.string() + suffix, ec);
      load();
      for (const auto& step : c.at("steps")) {
        // A step names its command by its key: "select" or "execute" holds the query text.
        const bool is_select = step.contains("select");
        const std::string query = step.at(is_select ? "select" : "execute").get<std::string>();
        SCOPED_TRACE(query);
        Json args = {{"db", kDb}, {"query", query}};
        // Values are passed only if the step has them, so cases can also cover a call without the
        // list.
        if (step.contains("values")) args["values"] = step["values"];
        Outcome o = call(is_select ? "select" : "execute", args);
        // A step that expects an error is finished once the text matches; there are no rows or
        // result to compare.
        if (step.contains("error")) {
          ASSERT_FALSE(o.ok) << outcome_json(o);
          EXPECT_EQ(o.error, step["error"].get<std::string>());
          continue;
        }
        ASSERT_TRUE(o.ok) << o.error;
        if (step.contains("rows")) EXPECT_EQ(records(Json::parse(outcome_json(o))), step["rows"]);
        // Only the listed keys are compared, so a case can state rowsAffected and leave out
        // lastInsertId.
        if (step.contains("result"))
          for (const auto& [key, want] : step["result"].items()) EXPECT_EQ(o.value.at(key), want) << key;
      }
    }
  }
}

}  // namespace
}  // namespace vhx
