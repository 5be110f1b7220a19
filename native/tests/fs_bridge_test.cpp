// The readers and writers, and all eighteen file commands reached through the bridge's
// invoke handler with JSON arguments.
#include "dispatch.hpp"
#include "fs.hpp"
#include "fs_fixture.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vhx {
namespace {

using fstest::error_of;
using fstest::TempDir;
using fstest::value_of;

// The outcome starts as a failure, so a dispatcher that takes the command but gives no answer
// shows up as "no answer". `respond` writes into the local `out` by reference, so the answer must
// arrive before dispatch_command returns.
Outcome invoke(const std::string& name, Json args) {
  Outcome out = fail("no answer");
  Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.window_label = "main";
  inv.emit = [](const std::string&, const Json&) {};
  inv.respond = [&out](const Outcome& o) { out = o; };
  // The message uses `name`, because `inv` has been moved from by then.
  EXPECT_TRUE(dispatch_command(std::move(inv))) << name;
  return out;
}

// --- readers -------------------------------------------------------------------------------------

TEST(Readers, BytesComeBackInOrder) {
  // The name ends in .txt so that the text readers get past their extension check and refuse the
  // file for its contents, which hold NUL and bytes above 0x7F.
  TempDir t;
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  std::string path = t.write("all.bin.txt", all);
  Json bytes = value_of(read_file_bytes(path));
  // Asserted rather than expected, so that the loop indexes only elements that exist.
  ASSERT_EQ(bytes.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(bytes[i], i);
  // Compared as text: an empty file must answer an empty list, and neither null nor an empty
  // string would match.
  EXPECT_EQ(outcome_json(read_file_bytes(t.write("empty.txt", ""))), "[]");
  // bytes are not text: the text readers refuse the same file
  EXPECT_EQ(error_of(read_file_content(path)), "Failed to read file " + path + ": stream did not contain valid UTF-8");
  EXPECT_EQ(error_of(read_text_file_for_chat(path)),
            "Failed to read file " + path + ": stream did not contain valid UTF-8");
}

TEST(Readers, ErrorsNameThePathAsSent) {
  TempDir t;
  // The folder carries an admitted extension, so the error comes from the read itself and not from
  // the allowlist.
  std::string dir = t.dir("folder.md");
  EXPECT_EQ(error_of(read_file_content(dir)), "Failed to read file " + dir + ": Is a directory");
  EXPECT_EQ(error_of(read_text_file_for_chat(dir)), "Failed to read file " + dir + ": Is a directory");
  // Folding the text would cancel the missing folder against "..", but the system walks the path
  // and stops at the first part. The message must show the relative form unchanged, not an
  // absolute one.
  std::string relative = "no-such-dir-for-vhx/../missing.txt";
  EXPECT_EQ(error_of(read_file_bytes(relative)), "Cannot resolve path " + relative + ": No such file or directory");
  EXPECT_EQ(error_of(read_text_file_for_chat(t.write("tool", "x"))), "File extension '' is not in the allowlist");
}

// Runs a command on a named pipe. Should the command wait in the pipe's open, the other end
// is opened after a grace period, so that the test fails rather than hangs: for a reader, a
// writer that goes at once (the blocked read then ends at the end of the pipe); for a writer,
// a reader that stays until the command has answered (the blocked write then goes into the
// pipe). `rescued` tells whether that was needed.
struct PipeRun {
  Outcome outcome = fail("no answer");
  bool rescued = false;
};

// Names the end the helper thread opens, which is the opposite of the one the command would wait
// with: kWriter for commands that read, kReader for commands that write.
enum class Rescue { kWriter, kReader };

// The command runs on the calling thread while `rescuer` watches the clock. `m` guards `done`.
// `run.rescued` is written without the lock, which is sound only because it is read after the
// join.
PipeRun run_on_pipe(const std::string& fifo, const std::function<Outcome()>& command, Rescue rescue = Rescue::kWriter) {
  PipeRun run;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread rescuer([&] {
    std::unique_lock lock(m);
    // The normal way out: the command answers within two seconds and `rescued` stays false. The
    // predicate also covers a command that finished before this wait began, whose notification
    // would otherwise be missed.
    if (cv.wait_for(lock, std::chrono::seconds(2), [&] { return done; })) return;
    int held = -1;
    while (!done) {
      // The lock is released around the open so that the main thread can set `done` meanwhile, and
      // is taken again before the loop reads it.
      lock.unlock();
      if (rescue == Rescue::kWriter) {
        // With O_NONBLOCK a write-only open of a pipe fails at once while nobody has the reading
        // end, so this thread cannot get stuck itself. `rescued` is set only when an open
        // succeeds, and a failed try is repeated after the 20 ms pause below.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          close(fd);
          run.rescued = true;
        }
      } else if (held < 0) {
        // A non-blocking open for reading succeeds without a writer, so one success is enough and
        // `held` keeps later rounds from opening another descriptor.
        held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (held >= 0) run.rescued = true;
      }
      lock.lock();
      cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
    }
    // Closed only after `done`: dropping the last reader while the command still writes would end
    // that write with SIGPIPE or EPIPE.
    if (held >= 0) close(held);
  });
  // Runs without holding `m`, since the helper needs the mutex to leave its timed wait and start
  // the rescue.
  Outcome o = command();
  {
    std::lock_guard lock(m);
    done = true;
    run.outcome = std::move(o);
  }
  cv.notify_all();
  // The helper refers to `run`, `m`, `cv` and `done` on this stack frame, so it must have ended
  // before the function returns.
  rescuer.join();
  return run;
}

TEST(Readers, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  TempDir t;
  // The .txt ending takes the pipe through the extension check of the text readers, so the file
  // type is what gets it refused.
  const std::string fifo = t.at("notes.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string copy = t.at("copy.txt");
  struct Case {
    const char* command;
    std::function<Outcome()> run;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"read_file_content", [&] { return read_file_content(fifo); },
       "Failed to read file " + fifo + ": not a regular file"},
      {"read_text_file_for_chat", [&] { return read_text_file_for_chat(fifo); },
       "Failed to read file " + fifo + ": not a regular file"},
      {"read_file_bytes", [&] { return read_file_bytes(fifo); },
       "Failed to read file " + fifo + ": not a regular file"},
      {"fs_read_file", [&] { return fs_read_file(fifo); }, "Failed to read " + fifo + ": not a regular file"},
      {"fs_edit_block", [&] { return fs_edit_block(fifo, "a", "b"); },
       "Failed to read " + fifo + ": not a regular file"},
      {"fs_copy", [&] { return fs_copy(fifo, copy); },
       "Failed to copy " + fifo + " → " + copy + ": the source path is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    PipeRun r = run_on_pipe(fifo, c.run);
    // Checked apart from the error text, because a command could wait in the open, be rescued and
    // still report a plausible error afterwards.
    EXPECT_FALSE(r.rescued) << "waited in the pipe's open";
    EXPECT_EQ(error_of(r.outcome), c.error);
  }
  // The copy must be refused before its destination is created, so not even an empty file may
  // remain.
  EXPECT_FALSE(TempDir::exists(copy));
}

// --- writers -------------------------------------------------------------------------------------

// A writer opening a named pipe would wait for a reader, and with one it would pour the
// content into the pipe; a device is no file either. Each is refused, nothing is written, and
// nothing waits.
TEST(Writers, APipeOrADeviceIsRefusedWithoutWaitingForAReader) {
  TempDir t;
  const std::string fifo = t.at("notes.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The type check has to follow links: looked at by itself, this name is a link and not a pipe.
  // The error must still name the link, as it was sent.
  const std::string link = t.link("to-notes.txt", fifo);
  const std::string src = t.write("src.txt", "copied");
  struct Writer {
    const char* command;
    std::function<Outcome(const std::string&)> run;
    // A function of the path, because the same writer is run against several targets and its
    // message repeats the path it was given.
    std::function<std::string(const std::string&)> error;
  };
  const std::vector<Writer> writers = {
      {"fs_write_file", [](const std::string& p) { return fs_write_file(p, "x"); },
       [](const std::string& p) { return "Failed to write " + p + ": not a regular file"; }},
      {"fs_append_file", [](const std::string& p) { return fs_append_file(p, "x"); },
       [](const std::string& p) { return "Failed to open " + p + ": not a regular file"; }},
      {"write_text_file", [](const std::string& p) { return write_text_file(p, "x"); },
       [](const std::string& p) { return "Failed to write " + p + ": not a regular file"; }},
      {"write_binary_file", [](const std::string& p) { return write_binary_file(p, {0x78}); },
       [](const std::string& p) { return "Failed to write " + p + ": not a regular file"; }},
      {"write_text_file_with_dirs", [](const std::string& p) { return write_text_file_with_dirs(p, "x"); },
       [](const std::string& p) { return "Failed to write " + p + ": not a regular file"; }},
      {"fs_copy", [&](const std::string& p) { return fs_copy(src, p); },
       [&](const std::string& p) {
         return "Failed to copy " + src + " → " + p + ": the destination path is not a regular file";
       }},
  };
  struct Target {
    const char* name;
    std::string path;
    bool reader;  // a reader holds the pipe open while the command runs
  };
  std::vector<Target> targets = {
      {"pipe without a reader", fifo, false},
      {"pipe with a reader", fifo, true},
      {"link to the pipe", link, false},
  };
  struct stat dev;
  // The device joins the list only where /dev/null really is a character device. With it there are
  // four targets, and six writers on each make 24 runs.
  if (stat("/dev/null", &dev) == 0 && S_ISCHR(dev.st_mode)) targets.push_back({"device", "/dev/null", false});
  for (const Target& target : targets) {
    SCOPED_TRACE(target.name);
    // O_NONBLOCK lets this open succeed without a writer and keeps the read further down from
    // waiting. With a reader present, a writer's open would not block, so this target catches
    // content written into the pipe rather than a wait.
    int reader = target.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (target.reader) ASSERT_GE(reader, 0);
    for (const Writer& w : writers) {
      SCOPED_TRACE(w.command);
      PipeRun r = run_on_pipe(
          fifo, [&] { return w.run(target.path); }, Rescue::kReader);
      EXPECT_FALSE(r.rescued) << "waited in the pipe's open";
      EXPECT_EQ(error_of(r.outcome), w.error(target.path));
      if (reader >= 0) {
        char buf[16];
        // An empty pipe gives 0 when no writer has it open and -1 when one does. A positive count
        // means that the command's bytes arrived.
        EXPECT_LE(read(reader, buf, sizeof buf), 0) << "content went into the pipe";
      }
    }
    if (reader >= 0) close(reader);
  }
  struct stat st;
  // Uses lstat so that the name itself is examined: it must still be the pipe and not a regular
  // file put in its place.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(TempDir::read(src), "copied");
}

// A move renames the file over the pipe's name and never opens the pipe: nothing waits.
TEST(Writers, AMoveOntoAPipeReplacesItsNameWithoutWaiting) {
  TempDir t;
  const std::string fifo = t.at("notes.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string src = t.write("src.txt", "moved");
  PipeRun r = run_on_pipe(
      fifo, [&] { return fs_move(src, fifo); }, Rescue::kReader);
  EXPECT_FALSE(r.rescued) << "waited in the pipe's open";
  EXPECT_TRUE(value_of(r.outcome).is_null());
  // The name now leads to the regular file that was src.txt, so this open meets no pipe.
  EXPECT_EQ(TempDir::read(fifo), "moved");
  EXPECT_FALSE(TempDir::exists(src));
}

// Through the one open every writer now shares, a new file is still made as the umask allows,
// an existing one is truncated, and an append lands at the end.
TEST(Writers, ARegularFileIsCreatedTruncatedAndAppendedAsBefore) {
  TempDir t;
  const std::string path = t.at("plain.txt");
  // The umask can only be read by setting it, so it is set to a passing value and put back on the
  // next line. It belongs to the whole process.
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_TRUE(value_of(fs_write_file(path, "long first text")).is_null());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // With a umask of 022 this is 0666 & ~022 = 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // "short" covers the first five bytes of "long first text". Without truncation the file would
  // read "shortfirst text", and the append below would land after that.
  EXPECT_TRUE(value_of(write_text_file(path, "short")).is_null());
  EXPECT_TRUE(value_of(fs_append_file(path, "+end")).is_null());
  EXPECT_EQ(TempDir::read(path), "short+end");
  const std::string copy = t.write("copy.txt", "a much longer text than the source");
  // The answer is the number of bytes copied: 5 for "short" and 4 for "+end". The destination was
  // longer, so a copy that did not truncate would leave a tail.
  EXPECT_EQ(value_of(fs_copy(path, copy)), 9);
  EXPECT_EQ(TempDir::read(copy), "short+end");
  const std::string dir = t.dir("folder");
  EXPECT_EQ(error_of(write_text_file(dir, "x")), "Failed to write " + dir + ": Is a directory");
}

TEST(Writers, PlainWritersCreateNoDirectories) {
  TempDir t;
  std::string path = t.at("report.csv");
  EXPECT_TRUE(value_of(write_text_file(path, "a,b\n")).is_null());
  EXPECT_TRUE(value_of(write_text_file(path, "c")).is_null());
  EXPECT_EQ(TempDir::read(path), "c");
  // The NUL and the 0xFF show that the contents are written by length and not as a C string or as
  // UTF-8 text.
  std::vector<uint8_t> bytes{0x25, 0x50, 0x44, 0x46, 0x00, 0xFF};
  EXPECT_TRUE(value_of(write_binary_file(t.at("r.pdf"), bytes)).is_null());
  // The length is given because the literal contains a NUL, at which the plain constructor would
  // stop.
  EXPECT_EQ(TempDir::read(t.at("r.pdf")), std::string("%PDF\0\xFF", 6));

  std::string nested = t.at("missing/report.csv");
  EXPECT_EQ(error_of(write_text_file(nested, "x")), "Failed to write " + nested + ": No such file or directory");
  EXPECT_EQ(error_of(write_binary_file(nested, bytes)), "Failed to write " + nested + ": No such file or directory");
}

TEST(Writers, WithDirsCreatesTheParents) {
  TempDir t;
  std::string path = t.at("answers/2024/varn-svar.md");
  EXPECT_TRUE(value_of(write_text_file_with_dirs(path, "# answer")).is_null());
  EXPECT_EQ(TempDir::read(path), "# answer");
  // A regular file stands where a folder is needed, so making the parents fails. The message names
  // that parent and not the file to be written.
  std::string file = t.write("file.txt", "x");
  EXPECT_EQ(error_of(write_text_file_with_dirs(file + "/sub/a.md", "x")),
            "Failed to create parent directory " + file + "/sub: Not a directory");
  // The system folder is recognised whatever its letter case, and the refusal repeats the path as
  // sent.
  EXPECT_EQ(error_of(write_text_file_with_dirs("/ETC/cron.d/x", "x")),
            "Refusing to write into system path: /ETC/cron.d/x");
}

// --- through the bridge --------------------------------------------------------------------------

TEST(Bridge, EveryFileCommandIsRouted) {
  TempDir t;
  const std::string a = t.at("a.md");
  const std::string b = t.at("b.md");
  const std::string c = t.at("sub/c.md");
  struct Step {
    const char* command;
    Json args;
    // Null for commands that answer no value. The listing and the file info also have null here,
    // but the loop checks chosen fields of theirs instead, since details such as the modification
    // time are not known beforehand.
    Json expected;  // the answer's value
  };
  // The order matters, as each step works on what earlier ones left. a.md grows to
  // "alpha\ngamma\n", 6 + 6 = 12 bytes, which is the count the copy answers. The copy is moved
  // into "sub" once that exists, is found there by both searches, and goes with the folder in the
  // last step. `maxResults` is null in one search and absent in the other, and both forms must be
  // accepted.
  const Step steps[] = {
      {"write_text_file", {{"path", a}, {"contents", "alpha\n"}}, nullptr},
      {"fs_append_file", {{"path", a}, {"contents", "beta\n"}}, nullptr},
      {"fs_edit_block", {{"path", a}, {"oldText", "beta"}, {"newText", "gamma"}}, nullptr},
      {"fs_read_file", {{"path", a}}, "alpha\ngamma\n"},
      {"read_file_content", {{"path", a}}, "alpha\ngamma\n"},
      {"read_text_file_for_chat", {{"path", a}}, "alpha\ngamma\n"},
      {"read_file_bytes", {{"path", a}}, Json::array({97, 108, 112, 104, 97, 10, 103, 97, 109, 109, 97, 10})},
      {"fs_copy", {{"src", a}, {"dst", b}}, 12},
      {"fs_create_directory", {{"path", t.at("sub")}}, nullptr},
      {"fs_move", {{"src", b}, {"dst", c}}, nullptr},
      {"fs_write_file", {{"path", t.at("w/x.txt")}, {"contents", "w"}}, nullptr},
      {"write_text_file_with_dirs", {{"path", t.at("v/y.txt")}, {"contents", "v"}}, nullptr},
      {"write_binary_file", {{"path", t.at("z.bin")}, {"contents", Json::parse("[1,2,3]")}}, nullptr},
      {"fs_search_files", {{"root", t.root()}, {"pattern", "c.md"}, {"maxResults", nullptr}}, Json::array({c})},
      {"fs_search_content",
       {{"root", t.at("sub")}, {"query", "GAMMA"}, {"extensions", {"md"}}},
       Json::array({{{"path", c}, {"line", 2}, {"content", "gamma"}}})},
      {"fs_list_directory", {{"path", t.at("sub")}, {"recursive", true}}, nullptr},
      {"fs_get_info", {{"path", c}}, nullptr},
      {"fs_delete_path", {{"path", t.at("sub")}}, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    Outcome o = invoke(s.command, s.args);
    // Stops at the first failure, because the later steps would then fail only for want of its
    // result.
    ASSERT_TRUE(o.ok) << o.error;
    Json v = Json::parse(outcome_json(o));
    if (std::string(s.command) == "fs_list_directory") {
      ASSERT_EQ(v.size(), 1u);
      EXPECT_EQ(v[0]["path"], c);
    } else if (std::string(s.command) == "fs_get_info") {
      EXPECT_TRUE(v["exists"]);
      EXPECT_EQ(v["size"], 12);
    } else {
      EXPECT_EQ(v, s.expected);
    }
  }
  EXPECT_FALSE(TempDir::exists(t.at("sub")));
  // The JSON list must arrive as three raw bytes and not as its text.
  EXPECT_EQ(TempDir::read(t.at("z.bin")), "\x01\x02\x03");
}

TEST(Bridge, BinaryContentsAsAnObjectAreRefusedAndNothingIsWritten) {
  TempDir t;
  const std::string path = t.at("typed.bin");
  // This is the shape JSON.stringify gives a JavaScript typed array: an object keyed by index
  // instead of a list. The arguments must be refused before the file is opened.
  Outcome o = invoke("write_binary_file", {{"path", path}, {"contents", {{"0", 37}, {"1", 80}}}});
  EXPECT_EQ(error_of(o),
            "invalid args `contents` for command `write_binary_file`: invalid type: map, expected a sequence");
  EXPECT_FALSE(TempDir::exists(path));
}

}  // namespace
}  // namespace vhx
