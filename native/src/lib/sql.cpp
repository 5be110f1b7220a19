// The SQL bridge: SQLite databases the front end loads by name and then runs statements on.
//
// Each loaded database has one connection that only its own worker thread touches; calls are
// queued to that thread and answered from it, in the order in which they arrived.
#include "sql.hpp"

#include "config.hpp"
#include "text.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vhx {
namespace {

constexpr std::string_view kDatabaseName = "sqlite:vhx.db";
constexpr const char* kDatabaseFile = "vhx.db";

// The file of "sqlite:vhx.db", resolved by the bridge itself (the data directory); no page names it.
std::string database_path() { return data_dir() + "/" + kDatabaseFile; }

using Done = std::function<void(Outcome)>;

// Functions a statement may not call. fts3_tokenizer answers the address of a tokenizer module
// inside the SQLite library, and given an address it installs one, so SQL could make the process
// jump anywhere. Of the library's other functions none hands out an address or process memory.
constexpr std::string_view kDeniedFunctions[] = {"fts3_tokenizer"};

bool denied_function(const char* name) {
  if (!name) return false;
  for (std::string_view d : kDeniedFunctions)
    if (ascii_iequals(name, d)) return true;
  return false;
}

// The denied functions are also replaced by ones that only fail, so that no path the authorizer
// does not see (a view's or a trigger's body compiled later) reaches the library's own.
void refuse_call(sqlite3_context* ctx, int, sqlite3_value**) {
  const auto* name = static_cast<const char*>(sqlite3_user_data(ctx));
  sqlite3_result_error(ctx, (std::string("not authorized to use function: ") + name).c_str(), -1);
}

void refuse_denied_functions(sqlite3* c) {
  for (std::string_view d : kDeniedFunctions)
    for (int args : {1, 2})
      sqlite3_create_function_v2(c, d.data(), args, SQLITE_UTF8, const_cast<char*>(d.data()), refuse_call, nullptr,
                                 nullptr, nullptr);
}

// Checked when a statement is prepared: ATTACH and DETACH are refused (the connection reaches
// only its own file), and so are the denied functions, wherever they appear (a view, a trigger).
int authorize(void*, int action, const char*, const char* arg2, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_FUNCTION && denied_function(arg2)) return SQLITE_DENY;
  return SQLITE_OK;
}

// Creates the file owner-only before SQLite opens it; SQLite gives the journal files the
// database file's mode.
std::optional<std::string> prepare_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("unable to open database file: ") + std::strerror(errno);
  int rc = ::fchmod(fd, 0600);
  int saved = errno;
  ::close(fd);
  if (rc != 0) return std::string("unable to restrict database file: ") + std::strerror(saved);
  return std::nullopt;
}

// Binds one JSON value: booleans as 1/0, arrays and objects as their JSON text.
int bind_value(sqlite3_stmt* stmt, int index, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return sqlite3_bind_null(stmt, index);
    case Json::value_t::boolean: return sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer: return sqlite3_bind_int64(stmt, index, v.get<int64_t>());
    case Json::value_t::number_unsigned: {
      uint64_t n = v.get<uint64_t>();
      if (n <= uint64_t(INT64_MAX)) return sqlite3_bind_int64(stmt, index, sqlite3_int64(n));
      return sqlite3_bind_double(stmt, index, double(n));
    }
    case Json::value_t::number_float: return sqlite3_bind_double(stmt, index, v.get<double>());
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: {
      std::string text = dump_json(v);
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

// The value number a parameter refers to: "$3", "?3", ":3" and "@3" all name the third value,
// whatever position SQLite gave the parameter; an anonymous "?" takes its own position.
std::optional<size_t> value_number(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_bind_parameter_name(stmt, index);
  if (!name) return size_t(index);
  std::string_view digits(name + 1);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  size_t n = std::stoul(std::string(digits));
  if (n == 0) return std::nullopt;
  return n;
}

// --- rows as JSON text ----------------------------------------------------------------------
// A select answers its rows as JSON text written straight from the statement, without a tree:
// [{"columns":[names…],"rows":[[values…],…]},…], one block per statement of the text that
// answered rows. The page's bridge module turns the blocks back into records keyed by column.

// Appends `s` as a JSON string. Text that is not well-formed UTF-8 is written as the JSON
// library writes it, each bad sequence replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t start = out.size();
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t bad = 0;
      size_t n = utf8_sequence_length(s, i, bad);
      if (n == 0) {
        out.resize(start);
        out += dump_json(Json(std::string(s)));
        return;
      }
      i += n;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    run = ++i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void append_number(std::string& out, sqlite3_int64 n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// A REAL keeps a fraction or an exponent in the text ("3.0", "1e+300"); infinities have no JSON
// form and become null.
void append_real(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, size_t(r.ptr - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Blobs are lists of byte values.
void append_column(std::string& out, sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return append_number(out, sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: return append_real(out, sqlite3_column_double(stmt, col));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      return append_json_string(out, std::string_view(p ? p : "", size_t(sqlite3_column_bytes(stmt, col))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      out.push_back('[');
      for (int i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        append_number(out, p[i]);
      }
      out.push_back(']');
      return;
    }
    default: out += "null";
  }
}

class Database {
 public:
  explicit Database(std::string name) : name_(std::move(name)) {}

  // Queues a job for the worker; jobs run one at a time in arrival order. Once the worker has
  // ended (the connection is closed) a job runs at once on the caller's thread, so every call
  // is still answered.
  void post(std::function<void(Database&)> job) {
    {
      std::lock_guard lock(mutex_);
      if (!finished_) {
        jobs_.push_back(std::move(job));
        cv_.notify_one();
        return;
      }
    }
    job(*this);
  }

  // Starts the worker, whose first job opens the connection.
  static void start(const std::shared_ptr<Database>& db, std::string path) {
    db->post([path = std::move(path)](Database& self) { self.open(path); });
    std::thread([db] { db->run(); }).detach();
  }

  void stop() {
    post([](Database& self) { self.stopping_ = true; });
  }

  sqlite3* connection() const { return conn_; }
  const std::string& open_error() const { return open_error_; }
  const std::string& name() const { return name_; }

  // Closes the connection without the checkpoint SQLite makes when the last connection to a
  // database in WAL mode closes: nothing is written into the file on the way out.
  void close_without_checkpoint() {
    if (conn_) sqlite3_db_config(conn_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    close_connection();
  }

  void close_connection() {
    if (conn_) sqlite3_close_v2(conn_);
    conn_ = nullptr;
    if (open_error_.empty()) open_error_ = "database " + name_ + " is closed";
  }

 private:
  void run() {
    for (;;) {
      std::function<void(Database&)> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job(*this);
      if (stopping_) break;
    }
    close_connection();
    std::deque<std::function<void(Database&)>> late;
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      late.swap(jobs_);
    }
    for (auto& job : late) job(*this);
  }

  void open(const std::string& path) {
    if (auto err = prepare_file(path)) {
      open_error_ = *err;
      return;
    }
    sqlite3* c = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      open_error_ = c ? sqlite3_errmsg(c) : sqlite3_errstr(rc);
      sqlite3_close_v2(c);
      return;
    }
    sqlite3_extended_result_codes(c, 1);
    sqlite3_db_config(c, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(c, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(c, authorize, nullptr);
    refuse_denied_functions(c);
    conn_ = c;
  }

  std::string name_;
  sqlite3* conn_ = nullptr;
  std::string open_error_;
  bool stopping_ = false;
  bool finished_ = false;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void(Database&)>> jobs_;
};

std::mutex g_registry_mutex;
std::map<std::string, std::shared_ptr<Database>, std::less<>>& registry() {
  static auto* map = new std::map<std::string, std::shared_ptr<Database>, std::less<>>();
  return *map;
}

std::shared_ptr<Database> find_database(std::string_view name) {
  std::lock_guard lock(g_registry_mutex);
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

// Takes the database out of the registry: the next load opens it anew. Answers it, or null when
// it was not loaded.
std::shared_ptr<Database> take_database(std::string_view name) {
  std::lock_guard lock(g_registry_mutex);
  auto it = registry().find(name);
  if (it == registry().end()) return nullptr;
  auto db = std::move(it->second);
  registry().erase(it);
  return db;
}

void forget_database(const std::shared_ptr<Database>& db) {
  std::lock_guard lock(g_registry_mutex);
  auto it = registry().find(db->name());
  if (it != registry().end() && it->second == db) registry().erase(it);
}

bool numbered_after(sqlite3_stmt* stmt, int index, int count) {
  for (int j = index + 1; j <= count; ++j)
    if (sqlite3_bind_parameter_name(stmt, j)) return true;
  return false;
}

// What one run of a statement text produced.
struct RunResult {
  std::optional<std::string> error;
  uint64_t rows_affected = 0;
  int64_t last_insert_id = 0;
  std::string rows = "[";  // the blocks written so far, without the closing bracket
};

// Runs every statement of `sql` in turn, each to its end, binding the values by number.
RunResult run_statements(sqlite3* db, const std::string& sql, const Json& values, bool keep_rows) {
  RunResult r;
  const char* tail = sql.c_str();
  const char* end = tail + sql.size();
  auto db_error = [&] { r.error = sqlite3_errmsg(db); };
  while (tail < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(db, tail, int(end - tail), &stmt, &next) != SQLITE_OK) {
      db_error();
      return r;
    }
    tail = next;
    if (!stmt) continue;  // white space or a comment
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);

    const int params = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= params; ++i) {
      const char* pname = sqlite3_bind_parameter_name(stmt, i);
      auto n = value_number(stmt, i);
      if (!n) {
        r.error = fmt("parameter {} is not numbered: values bind to $1, $2, ...", {pname ? pname : "?"});
        return r;
      }
      // "?5" also numbers the four parameters before it, which the text never names: a slot
      // without a name and without a value is one of them when a numbered parameter follows
      // (which then reports its own missing value).
      if (!pname && *n > values.size() && numbered_after(stmt, i, params)) continue;
      if (*n > values.size()) {
        r.error = fmt("parameter {} has no value: {} values were given",
                      {pname ? pname : "?", std::to_string(values.size())});
        return r;
      }
      if (bind_value(stmt, i, values[*n - 1]) != SQLITE_OK) {
        db_error();
        return r;
      }
    }

    const sqlite3_int64 before = sqlite3_total_changes64(db);
    const int cols = sqlite3_column_count(stmt);
    const size_t block_start = r.rows.size();
    size_t row_count = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!keep_rows) continue;
      if (row_count++ == 0) {
        if (block_start > 1) r.rows.push_back(',');
        r.rows += "{\"columns\":[";
        for (int c = 0; c < cols; ++c) {
          if (c) r.rows.push_back(',');
          const char* name = sqlite3_column_name(stmt, c);
          append_json_string(r.rows, name ? name : "");
        }
        r.rows += "],\"rows\":[";
      } else {
        r.rows.push_back(',');
      }
      r.rows.push_back('[');
      for (int c = 0; c < cols; ++c) {
        if (c) r.rows.push_back(',');
        append_column(r.rows, stmt, c);
      }
      r.rows.push_back(']');
    }
    if (row_count > 0) r.rows += "]}";
    if (rc != SQLITE_DONE) {
      db_error();
      return r;
    }
    // sqlite3_changes keeps the count of the last data change, so a statement that changed no
    // row (a SELECT, a CREATE) reports 0 rather than an earlier statement's count.
    if (sqlite3_total_changes64(db) != before) r.rows_affected += uint64_t(sqlite3_changes64(db));
    r.last_insert_id = sqlite3_last_insert_rowid(db);
  }
  return r;
}

std::string missing_key(const std::string& cmd, const char* key) {
  return fmt("invalid args `{}` for command `{}`: command {} missing required key {}", {key, cmd, cmd, key});
}
std::string wrong_type(const std::string& cmd, const char* key, const Json& v, const char* expected) {
  return fmt("invalid args `{}` for command `{}`: {}", {key, cmd, json_invalid_type(v, expected)});
}

// Takes a required text member out of the call's arguments; answers the error text on failure.
std::optional<std::string> text_arg(const std::string& cmd, Json& args, const char* key, std::string& out) {
  if (!args.is_object() || !args.contains(key)) return missing_key(cmd, key);
  Json& v = args[key];
  if (!v.is_string()) return wrong_type(cmd, key, v, "a string");
  out = std::move(v.get_ref<std::string&>());
  return std::nullopt;
}

void load(Json& args, const Done& done) {
  std::string name;
  if (auto err = text_arg("load", args, "db", name)) return done(fail(*err));
  if (name != kDatabaseName)
    return done(fail(fmt("unable to load database {}: only {} is available", {name, kDatabaseName})));
  std::shared_ptr<Database> db;
  {
    std::lock_guard lock(g_registry_mutex);
    auto& map = registry();
    auto it = map.find(name);
    if (it != map.end()) {
      db = it->second;
    } else {
      db = std::make_shared<Database>(name);
      map.emplace(name, db);
      Database::start(db, database_path());
    }
  }
  // Answered after the open job, so a failed open reaches every load waiting for it.
  db->post([db, done](Database& self) {
    if (self.connection()) return done(ok(self.name()));
    forget_database(db);
    done(fail(self.open_error()));
    self.stop();
  });
}

void run_query(const std::string& cmd, Json& args, const Done& done) {
  std::string name, query;
  if (auto err = text_arg(cmd, args, "db", name)) return done(fail(*err));
  if (auto err = text_arg(cmd, args, "query", query)) return done(fail(*err));
  Json values = Json::array();
  if (args.contains("values") && !args["values"].is_null()) {
    if (!args["values"].is_array()) return done(fail(wrong_type(cmd, "values", args["values"], "a sequence")));
    // the statement's values (a message of many megabytes) go to the database's thread as they came
    values = std::move(args["values"]);
  }
  auto db = find_database(name);
  if (!db) return done(fail(fmt("database {} not loaded", {name})));
  const bool select = cmd == "select";
  db->post([done, query = std::move(query), values = std::move(values), select](Database& self) {
    if (!self.connection()) return done(fail(self.open_error()));
    sqlite3* conn = self.connection();
    const bool was_autocommit = sqlite3_get_autocommit(conn) != 0;
    RunResult r = run_statements(conn, query, values, select);
    if (r.error) {
      // A transaction this call opened must not outlive its failure: the connection is shared by
      // every window, and another window's next statement would otherwise run inside it.
      if (was_autocommit && !sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
      return done(fail(*r.error));
    }
    if (select) {
      r.rows.push_back(']');
      return done(ok_raw(std::move(r.rows)));
    }
    done(ok(Json{{"rowsAffected", r.rows_affected}, {"lastInsertId", r.last_insert_id}}));
  });
}

void close(Json& args, const Done& done) {
  std::vector<std::shared_ptr<Database>> closing;
  const Json* db = args.is_object() && args.contains("db") && !args["db"].is_null() ? &args["db"] : nullptr;
  if (db) {
    if (!db->is_string()) return done(fail(wrong_type("close", "db", *db, "a string")));
    auto taken = take_database(db->get<std::string>());
    if (!taken) return done(fail(fmt("database {} not loaded", {db->get<std::string>()})));
    closing.push_back(std::move(taken));
  } else {
    std::lock_guard lock(g_registry_mutex);
    auto& map = registry();
    for (auto& [_, d] : map) closing.push_back(d);
    map.clear();
  }
  if (closing.empty()) return done(ok(true));
  // Each worker finishes what was queued before, closes its connection and ends; the answer
  // comes once every connection is closed.
  auto remaining = std::make_shared<std::atomic<size_t>>(closing.size());
  for (auto& d : closing) {
    d->post([remaining, done](Database& self) {
      self.close_connection();
      self.stop();
      if (remaining->fetch_sub(1) == 1) done(ok(true));
    });
  }
}

// The database file of a name the bridge knows; only vhx.db is available.
std::optional<std::string> known_database(const std::string& cmd, Json& args, std::string& name) {
  if (auto err = text_arg(cmd, args, "db", name)) return err;
  if (name != kDatabaseName) return fmt("unable to {} database {}: only {} is available", {cmd, name, kDatabaseName});
  return std::nullopt;
}

void path(Json& args, const Done& done) {
  std::string name;
  if (auto err = known_database("path", args, name)) return done(fail(*err));
  done(ok(database_path()));
}

// The companion files SQLite keeps beside a database, moved with it.
constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A free name beside the database for keeping it aside: "vhx-damaged-<UTC stamp>.db", then "-2" …
std::string aside_name(const std::string& dir) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  auto free = [&](const std::string& base) {
    for (const char* c : kCompanions)
      if (exists(base + c)) return false;
    return true;
  };
  std::string base = dir + "/vhx-damaged-" + stamp;
  if (free(base + ".db")) return base + ".db";
  for (int n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n) + ".db";
    if (free(candidate)) return candidate;
  }
}

// Renames the database file and its journal files to a free name in the same folder, all or none.
Outcome move_aside(const std::string& file) {
  const std::string dir = file.substr(0, file.rfind('/'));
  if (!exists(file)) return fail("unable to set aside database: " + file + " does not exist");
  const std::string target = aside_name(dir);
  std::vector<std::pair<std::string, std::string>> moved;
  for (const char* c : kCompanions) {
    const std::string from = file + c, to = target + c;
    if (!exists(from)) continue;
    if (::rename(from.c_str(), to.c_str()) != 0) {
      std::string reason = std::strerror(errno);
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) ::rename(it->second.c_str(), it->first.c_str());
      return fail("unable to set aside database: " + from + ": " + reason);
    }
    moved.emplace_back(from, to);
  }
  log_warn("sql", "the database " + file + " was kept aside as " + target);
  return ok(target);
}

// Closes the database's connection (every window's) without writing to the file and moves the
// file, with its journal files, aside under a time-stamped name in the same folder. The next load
// opens a new database. Answers the new name of the kept file.
void set_aside(Json& args, const Done& done) {
  std::string name;
  if (auto err = known_database("set_aside", args, name)) return done(fail(*err));
  auto db = take_database(name);
  const std::string file = database_path();
  if (!db) return done(move_aside(file));
  // after what was queued before, on the connection's own thread
  db->post([done, file](Database& self) {
    self.close_without_checkpoint();
    self.stop();
    done(move_aside(file));
  });
}

}  // namespace

void sql_invoke(const std::string& cmd, Json args, std::function<void(Outcome)> done) {
  if (cmd == "load") return load(args, done);
  if (cmd == "execute" || cmd == "select") return run_query(cmd, args, done);
  if (cmd == "close") return close(args, done);
  if (cmd == "path") return path(args, done);
  if (cmd == "set_aside") return set_aside(args, done);
  done(fail("Command plugin:sql|" + cmd + " not found"));
}

}  // namespace vhx
