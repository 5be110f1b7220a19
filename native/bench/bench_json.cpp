// Reading the JSON text of large bridge messages, and writing a large answer's text, in one run:
//   anchor:   Json::parse(text, nullptr, false), the JSON library's own reader
//   lexer:    the library's reader without building a value (a SAX handler that keeps nothing),
//             the least any reader built on the library's lexer costs
//   read:     read_json, the reader that read_bridge_message uses
//   message:  read_bridge_message as the shell calls it, the command and arguments taken apart
// Messages of 1 MB and 4.6 MB of three kinds: a long text with Norwegian letters and emoji
// stored through the SQL bridge, a chat request (the request body is JSON text inside a string,
// so every quote is escaped) and a record list of many small values. Then the reply direction:
// dump_json of a long text and of many small values, beside the two readers of the same text,
// and the writer of the answers that come as text (fstext::append_json_string) with the shell's
// wrapping of such a text into its reply.
// Medians; a value read is freed outside the timing (that is the library's work, the same after
// either reader, and printed on its own). The load average is printed beside the figures.
#include "bridge_message.hpp"
#include "fs_text.hpp"
#include "json_reader.hpp"
#include "text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vhx;
using Clock = std::chrono::steady_clock;

namespace {

// The library's lexer and parser with nothing kept.
struct NullSax {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

const char* kProse =
    "Blåbærsyltetøy på brødskiva, «sa han» – og så gikk de ut i snøen. Ærlig talt: øya var større enn "
    "kartet viste 🗺️, og fjorden glitret 🌊✨. \"Hvorfor?\" spurte hun.\n\tNeste linje: 1 234,5 kr; "
    "tabulator og \\sti\\til\\fil. Emoji med skjøt: 👩‍💻👍🏽 🇳🇴.\n";

// A text of about `bytes` bytes of UTF-8.
std::string prose(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += kProse;
  while (s.size() > bytes && (static_cast<unsigned char>(s[s.size() - 1]) & 0xC0) == 0x80) s.pop_back();
  return s;
}

// The SQL bridge storing one long text.
std::string text_message(size_t json_bytes) {
  // JSON escapes grow the text by about 3 %
  const std::string text = prose(json_bytes * 100 / 103);
  return dump_json(Json{{"cmd", "plugin:sql|execute"},
                        {"args",
                         {{"db", "sqlite:vhx.db"},
                          {"query", "INSERT INTO messages (id, content, tokens, meta) VALUES ($1, $2, $3, $4)"},
                          {"values", Json::array({text, 1, nullptr})}}}});
}

// A chat request: the conversation so far, serialised into the request body.
std::string chat_message(size_t json_bytes) {
  Json messages = Json::array();
  // the escapes of the body, twice over (a quote becomes \" and then \\\"), grow it by about 7 %
  for (size_t size = 0; size * 107 / 100 < json_bytes;) {
    std::string content = prose(600 + (messages.size() % 7) * 150);
    size += content.size() + 40;
    messages.push_back({{"role", messages.size() % 2 ? "assistant" : "user"}, {"content", std::move(content)}});
  }
  std::string body = dump_json(Json{{"model", "gpt-4o"}, {"stream", true}, {"messages", messages}});
  return dump_json(Json{{"cmd", "stream_chat_request"},
                        {"args",
                         {{"req",
                           {{"url", "https://api.openai.com/v1/chat/completions"},
                            {"method", "POST"},
                            {"headers", {{"Content-Type", "application/json"}, {"X-Request-Id", "3f2a"}}},
                            {"body", body}}}}}});
}

// Many small records, as a batch of rows.
Json records(size_t json_bytes) {
  Json rows = Json::array();
  size_t size = 0;
  for (int i = 0; size < json_bytes; ++i) {
    Json row = {{"id", "5b0c7e1a-" + std::to_string(100000 + i)},
                {"position", i},
                {"score", 0.25 + i * 1e-3},
                {"balance", -1234567 + i},
                {"done", i % 3 == 0},
                {"parent", nullptr},
                {"tags", {"tag" + std::to_string(i % 10), "blå"}},
                {"title", "Rad nr. " + std::to_string(i)}};
    size += dump_json(row).size() + 1;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string records_message(size_t json_bytes) {
  return dump_json(Json{{"cmd", "plugin:sql|execute"},
                        {"args",
                         {{"db", "sqlite:vhx.db"},
                          {"query", "INSERT INTO rows SELECT * FROM json_each($1)"},
                          {"values", Json::array({records(json_bytes - 100)})}}}});
}

// The median time of `f` in milliseconds; what it answers is destroyed outside the timing.
template <typename F>
double median_ms(int rounds, F&& f) {
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    auto kept = f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  }
}

void print_load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("(load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
}

Json checked(Json v, const char* what) {
  require(!v.is_discarded(), what);
  return v;
}

void reading(const char* kind, const std::string& text) {
  const int rounds = text.size() > 2000000 ? 9 : 21;
  const Json expected = Json::parse(text);
  require(read_json(text, kMaxMessageDepth) == expected, "read_json gave another value");
  double anchor = median_ms(rounds, [&] { return checked(Json::parse(text, nullptr, false), "Json::parse"); });
  double lexer = median_ms(rounds, [&] {
    NullSax sax;
    require(Json::sax_parse(text, &sax), "lexer");
    return 0;
  });
  double read = median_ms(rounds, [&] {
    std::optional<Json> v = read_json(text, kMaxMessageDepth);
    require(v.has_value(), "read_json");
    return v;
  });
  double message = median_ms(rounds, [&] {
    auto m = read_bridge_message(text);
    require(std::holds_alternative<BridgeMessage>(m), "read_bridge_message");
    return m;
  });
  std::vector<double> freed;
  for (int r = 0; r < rounds; ++r) {
    std::optional<Json> v = read_json(text, kMaxMessageDepth);
    auto t0 = Clock::now();
    v.reset();
    freed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(freed.begin(), freed.end());
  const double mb = double(text.size()) / 1e6;
  std::printf(
      "%-8s %5.2f MB  Json::parse %6.2f ms (%4.0f MB/s) | lexer alone %6.2f ms | read_json %6.2f ms "
      "(%4.0f MB/s, %4.1fx) | read_bridge_message %6.2f ms | the value freed %6.2f ms\n",
      kind, mb, anchor, mb / anchor * 1e3, lexer, read, mb / read * 1e3, anchor / read, message,
      freed[freed.size() / 2]);
}

void writing(const char* kind, const Json& value) {
  const std::string text = dump_json(value);
  const int rounds = text.size() > 2000000 ? 9 : 21;
  double dump = median_ms(rounds, [&] {
    std::string t = dump_json(value);
    require(!t.empty(), "dump_json");
    return t;
  });
  double parse = median_ms(rounds, [&] { return checked(Json::parse(text, nullptr, false), "Json::parse"); });
  double read = median_ms(rounds, [&] {
    std::optional<Json> v = read_json(text, kMaxMessageDepth);
    require(v.has_value(), "read_json");
    return v;
  });
  const double mb = double(text.size()) / 1e6;
  std::printf(
      "%-8s %5.2f MB  dump_json %6.2f ms (%4.0f MB/s) | the same text read: Json::parse %6.2f ms, "
      "read_json %6.2f ms\n",
      kind, mb, dump, mb / dump * 1e3, parse, read);
}

}  // namespace

int main() {
  std::printf("reading bridge messages (medians)\n");
  print_load();
  for (size_t size : {size_t(1000000), size_t(4600000)}) {
    reading("text", text_message(size));
    reading("chat", chat_message(size));
    reading("records", records_message(size));
  }
  print_load();
  std::printf("\nwriting answers (medians)\n");
  for (size_t size : {size_t(1000000), size_t(4600000)}) {
    writing("text", Json(prose(size * 100 / 103)));
    writing("records", records(size));
  }
  // what most large answers take instead (files, HTTP bodies, query rows): their text written
  // by the commands themselves, then wrapped by the shell in place
  for (size_t size : {size_t(1000000), size_t(4600000)}) {
    const std::string text = prose(size * 100 / 103);
    const int rounds = size > 2000000 ? 9 : 21;
    std::vector<double> written, wrapped;
    size_t json_size = 0;
    for (int r = 0; r < rounds; ++r) {
      std::string out;
      auto t0 = Clock::now();
      fstext::append_json_string(out, text);
      auto t1 = Clock::now();
      out.insert(0, "{\"ok\":");
      out.push_back('}');
      auto t2 = Clock::now();
      written.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      wrapped.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      json_size = out.size();
    }
    std::sort(written.begin(), written.end());
    std::sort(wrapped.begin(), wrapped.end());
    const double mb = double(json_size) / 1e6, ms = written[written.size() / 2];
    std::printf("text     %5.2f MB  fstext::append_json_string %6.2f ms (%4.0f MB/s) | the reply's wrapping %5.2f ms\n",
                mb, ms, mb / ms * 1e3, wrapped[wrapped.size() / 2]);
  }
  print_load();
  return 0;
}
