// File-command throughput over a generated tree of 50,000 files: listing, name search and
// content search (entries per second), plus reading a 20 MiB file into its JSON answer and
// replacing a file as the writers do.
// Figures are for a warm page cache; the tree is removed afterwards. First, how the path
// commands answer a path of 100 MB.
#include "core.hpp"
#include "fs.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTop = 50, kSub = 10, kFiles = 100;  // 50 x 10 x 100 = 50,000 files
constexpr int kRounds = 5;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void write_file(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

std::string file_text(int n) {
  std::string s;
  for (int line = 0; line < 12; ++line)
    s += "Line " + std::to_string(line) + " of document " + std::to_string(n) +
         ": lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
  return s;
}

size_t array_size(const vhx::Outcome& o) {
  if (!o.ok) {
    std::fprintf(stderr, "command failed: %s\n", o.error.c_str());
    std::exit(1);
  }
  return vhx::Json::parse(vhx::outcome_json(o)).size();
}

// Runs `body` kRounds times and prints the median rate. `body` collects the answers of the
// commands it runs; `units` turns them into the count per run, outside the timing.
template <typename Body, typename Units>
void measure(const char* what, const char* unit, Body body, Units units) {
  std::vector<double> rates;
  size_t count = 0;
  for (int r = 0; r < kRounds; ++r) {
    std::vector<vhx::Outcome> answers;
    auto start = Clock::now();
    body(answers);
    double s = seconds_since(start);
    count = units(answers);
    rates.push_back(double(count) / s);
  }
  std::sort(rates.begin(), rates.end());
  std::printf("%-44s %8zu %-8s %12.0f %s/s (median of %d)\n", what, count, unit, rates[rates.size() / 2], unit,
              kRounds);
}

size_t answered(const std::vector<vhx::Outcome>& answers) {
  size_t total = 0;
  for (const auto& o : answers) total += array_size(o);
  return total;
}

long peak_rss_kib() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A path far beyond what the system takes, given to a few path commands: the time each takes
// to answer and how far the process's peak memory rises.
void long_path_answers() {
  const size_t size = size_t(100) << 20;
  std::string path = "/tmp/";
  path.reserve(size);
  while (path.size() + 2 <= size) path += "a/";
  for (auto [what, run] :
       {std::pair<const char*, vhx::Outcome (*)(const std::string&)>{"fs_get_info", vhx::fs_get_info},
        {"fs_delete_path", vhx::fs_delete_path},
        {"read_file_content", vhx::read_file_content}}) {
    long before = peak_rss_kib();
    auto t0 = Clock::now();
    vhx::Outcome o = run(path);
    double s = seconds_since(t0);
    std::printf("%-20s on a %zu MB path: %8.1f ms, peak memory +%ld MB (%s)\n", what, size >> 20, s * 1e3,
                (peak_rss_kib() - before) / 1024, o.ok ? "answered" : "refused");
  }
  std::printf("\n");
}

}  // namespace

int main() {
  long_path_answers();

  std::string root = (std::filesystem::temp_directory_path() / "vhx-bench-fs-XXXXXX").string();
  if (!mkdtemp(root.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  auto start = Clock::now();
  std::vector<std::string> leaves;
  uint64_t bytes = 0;
  int n = 0;
  for (int a = 0; a < kTop; ++a) {
    std::string top = root + "/dir" + std::to_string(a);
    std::filesystem::create_directory(top);
    for (int b = 0; b < kSub; ++b) {
      std::string leaf = top + "/sub" + std::to_string(b);
      std::filesystem::create_directory(leaf);
      leaves.push_back(leaf);
      for (int f = 0; f < kFiles; ++f, ++n) {
        std::string text = file_text(n);
        bytes += text.size();
        write_file(leaf + "/note" + std::to_string(f) + (f % 2 ? ".md" : ".txt"), text);
      }
    }
  }
  const size_t entries = size_t(n) + leaves.size() + kTop;
  std::printf("generated %d files (%zu entries, %.1f MB) in %.2f s under %s\n\n", n, entries, bytes / 1e6,
              seconds_since(start), root.c_str());

  using Answers = std::vector<vhx::Outcome>;
  auto fixed = [](size_t count) {
    return [count](const Answers& answers) {
      for (const auto& o : answers) array_size(o);  // fails loudly on an error answer
      return count;
    };
  };
  measure(
      "fs_list_directory, each leaf folder", "entries",
      [&](Answers& out) {
        for (const auto& leaf : leaves) out.push_back(vhx::fs_list_directory(leaf, false, 1));
      },
      answered);
  measure(
      "fs_list_directory, recursive (5,000 cap)", "entries",
      [&](Answers& out) { out.push_back(vhx::fs_list_directory(root, true, 5)); }, answered);
  measure(
      "fs_search_files, no match (whole tree)", "entries",
      [&](Answers& out) { out.push_back(vhx::fs_search_files(root, "no-such-name", 1000000)); }, fixed(entries));
  measure(
      "fs_search_content, no match (whole tree)", "files",
      [&](Answers& out) { out.push_back(vhx::fs_search_content(root, "no such words", 1000000, std::nullopt)); },
      fixed(size_t(n)));
  measure(
      "fs_search_content, .md only, no match", "files",
      [&](Answers& out) {
        out.push_back(vhx::fs_search_content(root, "no such words", 1000000, std::vector<std::string>{"md"}));
      },
      fixed(size_t(n / 2)));
  std::printf("  content search scanned %.1f MB per whole-tree pass\n\n", bytes / 1e6);

  // One 20 MiB file, read into the JSON text the bridge sends.
  std::string big = root + "/big.txt";
  std::string content;
  while (content.size() < 20971520) content += file_text(int(content.size()));
  content.resize(20971520);
  write_file(big, content);
  for (auto [what, run] :
       {std::pair<const char*, vhx::Outcome (*)(const std::string&)>{"read_file_bytes", vhx::read_file_bytes},
        {"fs_read_file", vhx::fs_read_file},
        {"read_file_content", vhx::read_file_content}}) {
    std::vector<double> rates;
    size_t answer = 0;
    for (int r = 0; r < kRounds; ++r) {
      auto t0 = Clock::now();
      vhx::Outcome o = run(big);
      double s = seconds_since(t0);
      if (!o.ok) {
        std::fprintf(stderr, "%s failed: %s\n", what, o.error.c_str());
        return 1;
      }
      answer = vhx::outcome_json(o).size();
      rates.push_back(20.971520 / s);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("%-20s 20 MiB file -> %6.1f MB JSON answer: %8.1f MB/s of file (median of %d)\n", what, answer / 1e6,
                rates[rates.size() / 2], kRounds);
  }

  // Replacing a file as an export does (a new file beside it, flushed, renamed over it), beside a
  // plain open, write and close of the same bytes in the same folder.
  std::printf("\n");
  for (size_t size : {size_t(64) << 10, size_t(1) << 20, size_t(20) << 20}) {
    const std::string text = content.substr(0, size), target = root + "/export.csv", plain = root + "/plain.csv";
    std::vector<double> replaced, written;
    for (int r = 0; r < kRounds; ++r) {
      auto t0 = Clock::now();
      vhx::Outcome o = vhx::write_text_file(target, text);
      replaced.push_back(seconds_since(t0) * 1e3);
      if (!o.ok) {
        std::fprintf(stderr, "write_text_file failed: %s\n", o.error.c_str());
        return 1;
      }
      t0 = Clock::now();
      write_file(plain, text);
      written.push_back(seconds_since(t0) * 1e3);
    }
    std::sort(replaced.begin(), replaced.end());
    std::sort(written.begin(), written.end());
    std::printf(
        "write_text_file of %5zu KiB over an existing file: %7.2f ms; plain open, write, close: %7.2f ms "
        "(medians of %d)\n",
        size >> 10, replaced[replaced.size() / 2], written[written.size() / 2], kRounds);
  }

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
