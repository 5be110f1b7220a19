// A scripted HTTPS server for the network tests. It listens on 127.0.0.1:443 inside the test
// network namespace (scripts/netns-run), where the real host names resolve to loopback and the
// system trust store holds the namespace's throw-away test CA. It also acts as a plain HTTP
// CONNECT proxy on the same port, so the program's proxy path can be exercised.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vhx::testsupport {

using Headers = std::vector<std::pair<std::string, std::string>>;

// True inside the test namespace: the namespace's marker name resolves to loopback and its
// certificate directory is known.
bool in_test_namespace();
// The namespace's certificate directory (server.crt, server.key, rogue.crt, rogue.key).
std::string certificate_dir();

struct SeenRequest {
  std::string method;
  std::string target;  // the request target as sent ("/path?query")
  Headers headers;     // in the order sent
  std::string body;
  std::string sni;                                                 // the TLS server name the client asked for
  bool via_proxy = false;                                          // the connection arrived through CONNECT
  std::optional<std::string> header(std::string_view name) const;  // first value, any letter case
};

// One accepted connection, as a handler sees it.
class Conn {
 public:
  // Sends bytes as one TLS record (one write); false once the peer has gone.
  bool send(std::string_view bytes);
  void pause(std::chrono::milliseconds d);
  void close();  // orderly close (close_notify, then FIN)
  void drop();   // abrupt close (TCP reset, no close_notify)
  bool is_closed() const { return closed_; }

  struct Impl;
  explicit Conn(Impl* impl) : impl_(impl) {}

 private:
  Impl* impl_;
  bool closed_ = false;
  friend class TlsServer;
};

// A one-shot latch a handler can wait on while the test does something.
class Gate {
 public:
  void open();
  // Waits until opened; false on time-out.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

using Handler = std::function<void(const SeenRequest&, Conn&)>;

class TlsServer {
 public:
  // Starts listening at once; the handler runs on the connection's own thread.
  explicit TlsServer(Handler handler, uint16_t port = 443);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::vector<SeenRequest> requests() const;
  int connections() const;  // accepted so far (TLS or proxy)

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A complete answer with Content-Length.
std::string response(int status, const Headers& headers, std::string_view body);
// A head for a chunked body; send chunk() pieces after it and chunk("") at the end.
std::string chunked_head(int status, const Headers& headers);
std::string chunk(std::string_view data);

}  // namespace vhx::testsupport
