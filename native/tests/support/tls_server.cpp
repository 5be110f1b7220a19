/*
 * Runs an acceptor thread that starts one thread per accepted connection; that thread does the TLS
 * handshake, reads HTTP/1.1 requests in a loop and passes them to the handler, whose Conn writes
 * the answer through the same SSL object. A connection that opens with a plain-text CONNECT gets a
 * 200 first and then takes the same path. The threads share one State, whose mutex guards the
 * request log, open descriptors, thread list and connection count. Teardown relies on order: stop
 * flag, acceptor, open sockets, connection threads, then the SSL contexts.
 */
#include "tls_server.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vhx::testsupport {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Leaves out the blank line that ends a head, so that response() and chunked_head() can add their
// own framing header after the caller's.
std::string head_text(int status, const Headers& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
  return out;
}

SSL_CTX* make_context(const std::string& cert, const std::string& key) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("test server: cannot load " + cert);
  return ctx;
}

}  // namespace

bool in_test_namespace() {
  if (!std::getenv("VHX_NETNS_DIR")) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo("vhx-netns.test", nullptr, &hints, &res) != 0 || !res) return false;
  bool loopback = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr) == 0x7F000001u;
  freeaddrinfo(res);
  return loopback;
}

std::string certificate_dir() {
  const char* d = std::getenv("VHX_NETNS_DIR");
  return d ? d : "";
}

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

void Gate::open() {
  std::lock_guard lock(m_);
  open_ = true;
  cv_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  // The predicate covers an open() that came before the wait as well as spurious wake-ups; on
  // time-out its last value is the result.
  return cv_.wait_for(lock, limit, [&] { return open_; });
}

struct Conn::Impl {
  int fd = -1;
  SSL* ssl = nullptr;
};

bool Conn::send(std::string_view bytes) {
  // An empty send writes nothing and just reports whether the connection is still open; SSL_write
  // is not defined for a length of zero.
  if (closed_ || bytes.empty()) return !closed_;
  size_t off = 0;
  while (off < bytes.size()) {
    // 16384 bytes is the most one TLS record holds, so 40000 bytes leave as writes of 16384, 16384
    // and 7232.
    int n = SSL_write(impl_->ssl, bytes.data() + off, int(std::min<size_t>(bytes.size() - off, 16384)));
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    off += size_t(n);
  }
  return true;
}

void Conn::pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

void Conn::close() {
  if (closed_) return;
  // The close_notify must go out before the FIN, since nothing can be written after SHUT_WR.
  // Setting closed_ then ends the request loop in serve().
  SSL_shutdown(impl_->ssl);
  ::shutdown(impl_->fd, SHUT_WR);
  closed_ = true;
}

void Conn::drop() {
  if (closed_) return;
  // Lingering for zero seconds makes the later ::close discard unsent data instead of delivering
  // it. Setting closed_ also keeps serve() from sending a close_notify.
  linger l{1, 0};
  setsockopt(impl_->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::shutdown(impl_->fd, SHUT_RDWR);
  closed_ = true;
}

struct TlsServer::State {
  Handler handler;
  SSL_CTX* ctx = nullptr;
  SSL_CTX* rogue = nullptr;  // a certificate no trusted CA signed, for "rogue.vhx.test"
  int listen_fd = -1;
  std::atomic<bool> stopping{false};
  mutable std::mutex m;
  std::vector<SeenRequest> seen;
  std::vector<int> live_fds;
  std::vector<std::thread> threads;
  int accepted = 0;
  std::thread acceptor;

  void serve(int fd);
};

namespace {

int on_servername(SSL* ssl, int*, void* arg) {
  auto* st = static_cast<TlsServer::State*>(arg);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  // Swapping the context during the handshake changes the certificate presented. Other names, and
  // clients that send none, stay on the default one.
  if (name && std::string_view(name) == "rogue.vhx.test") SSL_set_SSL_CTX(ssl, st->rogue);
  return SSL_TLSEXT_ERR_OK;
}

// Reads up to the end of a head ("\r\n\r\n") with `read`, keeping any surplus in `buf`.
template <class Read>
bool read_head(Read read, std::string& buf, std::string& head) {
  for (;;) {
    size_t end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The head keeps the CRLF of its last line, so parse_head() finds a line end for each
      // header; the blank line itself is dropped from both strings.
      head = buf.substr(0, end + 2);
      buf.erase(0, end + 4);
      return true;
    }
    char tmp[4096];
    int n = read(tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, size_t(n));
    // A peer that sends no blank line is cut off once more than 1 MiB has piled up.
    if (buf.size() > (1 << 20)) return false;
  }
}

void parse_head(const std::string& head, SeenRequest& req) {
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  // The target is what lies between the first and the last space: "POST /a?b HTTP/1.1" has them at
  // 4 and 9, which gives the four characters "/a?b". With fewer than two spaces the target is
  // empty.
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  req.method = first.substr(0, sp1);
  req.target = sp2 > sp1 ? first.substr(sp1 + 1, sp2 - sp1 - 1) : "";
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    std::string line = head.substr(pos, e - pos);
    pos = e + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    req.headers.emplace_back(line.substr(0, colon), trim(std::string_view(line).substr(colon + 1)));
  }
}

}  // namespace

void TlsServer::State::serve(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  bool via_proxy = false;
  std::string buf;
  unsigned char first = 0;
  // A TLS connection starts with a handshake record, whose type byte is 0x16. Peeking leaves that
  // byte in the socket, where SSL_accept still needs it.
  if (recv(fd, &first, 1, MSG_PEEK) == 1 && first != 0x16) {
    // plain text: a CONNECT through the proxy side
    std::string head;
    auto raw_read = [fd](char* p, int n) { return int(::recv(fd, p, size_t(n), 0)); };
    if (!read_head(raw_read, buf, head) || !head.starts_with("CONNECT ")) return;
    const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (::send(fd, ok, sizeof ok - 1, MSG_NOSIGNAL) < 0) return;
    via_proxy = true;
    // Bytes already in buf could not reach the handshake, because SSL reads from the socket
    // itself.
    if (!buf.empty()) return;  // the client spoke before the tunnel stood
  }
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  Conn::Impl impl{fd, ssl};
  Conn conn(&impl);
  auto tls_read = [ssl](char* p, int n) { return SSL_read(ssl, p, n); };
  buf.clear();
  // One round per request on a kept-alive connection. The flag is looked at between requests; a
  // read that is blocking ends when the destructor shuts the socket down.
  while (!stopping && !conn.is_closed()) {
    std::string head;
    if (!read_head(tls_read, buf, head)) break;
    SeenRequest req;
    parse_head(head, req);
    req.sni = sni ? sni : "";
    req.via_proxy = via_proxy;
    size_t length = 0;
    if (auto cl = req.header("Content-Length")) length = std::strtoull(cl->c_str(), nullptr, 10);
    // Part of the body may have arrived with the head and is already in buf. Whatever lies beyond
    // Content-Length stays there as the start of the next request.
    while (buf.size() < length) {
      char tmp[16384];
      int n = SSL_read(ssl, tmp, sizeof tmp);
      if (n <= 0) break;
      buf.append(tmp, size_t(n));
    }
    if (buf.size() < length) break;
    req.body = buf.substr(0, length);
    buf.erase(0, length);
    {
      std::lock_guard lock(m);
      // Logged before the handler runs, so a test can see the request through requests() while the
      // handler is still waiting on a Gate. The lock is released first, as a handler may take
      // long.
      seen.push_back(req);
    }
    handler(req, conn);
  }
  if (!conn.is_closed()) SSL_shutdown(ssl);
  SSL_free(ssl);
}

TlsServer::TlsServer(Handler handler, uint16_t port) : state_(std::make_shared<State>()) {
  // Applies to the whole process: without it, writing to a connection the peer has closed would
  // kill the process instead of making SSL_write fail.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dir = certificate_dir();
  state_->handler = std::move(handler);
  state_->ctx = make_context(dir + "/server.crt", dir + "/server.key");
  state_->rogue = make_context(dir + "/rogue.crt", dir + "/rogue.key");
  SSL_CTX_set_tlsext_servername_callback(state_->ctx, on_servername);
  // The raw pointer stays valid because handshakes run on threads that hold the State and are
  // joined before the contexts are freed.
  SSL_CTX_set_tlsext_servername_arg(state_->ctx, state_.get());

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(0x7F000001u);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(errno));
  }
  state_->listen_fd = fd;
  auto st = state_;
  st->acceptor = std::thread([st] {
    for (;;) {
      int c = accept4(st->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        // The destructor sets the flag before it shuts the listening socket down, so the accept
        // that fails for that reason ends the loop here.
        if (st->stopping) return;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::lock_guard lock(st->m);
      if (st->stopping) {
        ::close(c);
        return;
      }
      ++st->accepted;
      st->live_fds.push_back(c);
      // The new thread cannot remove its descriptor until this lock is released, so the entry is
      // in live_fds and the handle in threads by then.
      st->threads.emplace_back([st, c] {
        st->serve(c);
        std::lock_guard lock(st->m);
        // Removing and closing under one lock keeps the destructor from shutting down a descriptor
        // number that has been closed and given to something else.
        std::erase(st->live_fds, c);
        ::close(c);
      });
    }
  });
}

TlsServer::~TlsServer() {
  state_->stopping = true;
  ::shutdown(state_->listen_fd, SHUT_RDWR);
  // Once the acceptor has ended, no thread can be added, so the list taken below is complete.
  state_->acceptor.join();
  ::close(state_->listen_fd);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->m);
    for (int fd : state_->live_fds) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out and joined without the lock, because each one needs it to finish.
    threads.swap(state_->threads);
  }
  for (auto& t : threads) t.join();
  SSL_CTX_free(state_->ctx);
  SSL_CTX_free(state_->rogue);
}

std::vector<SeenRequest> TlsServer::requests() const {
  std::lock_guard lock(state_->m);
  return state_->seen;
}

int TlsServer::connections() const {
  std::lock_guard lock(state_->m);
  return state_->accepted;
}

std::string response(int status, const Headers& headers, std::string_view body) {
  return head_text(status, headers) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string chunked_head(int status, const Headers& headers) {
  return head_text(status, headers) + "Transfer-Encoding: chunked\r\n\r\n";
}

std::string chunk(std::string_view data) {
  char size[32];
  // The size is in hexadecimal: 26 bytes start with "1a". Empty data gives "0\r\n\r\n", which ends
  // the body.
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return std::string(size) + std::string(data) + "\r\n";
}

}  // namespace vhx::testsupport
