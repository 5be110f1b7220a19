/*
 * Keeps the application to one running instance per user through a Unix socket. A new process
 * tries to connect and hand over its arguments and working folder; if that is acknowledged it
 * reports HandedOff. Otherwise it takes over the socket path and listens, and the GLib main loop
 * calls on_incoming for later processes. Both sides share one format: a length, then the encoded
 * body. Most failures are only logged or passed over, and the program then starts as First without
 * listening.
 */
#include "single_instance.hpp"

#include "core.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vhx {
namespace {

void put_u32(std::string& out, uint32_t v) {
  // Lowest byte first: 258 is stored as the bytes 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
bool get_u32(const std::string& in, size_t& pos, uint32_t& v) {
  if (pos + 4 > in.size()) return false;
  v = 0;
  // Without the unsigned cast a byte above 127 would turn negative and set all the higher bits.
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}
bool get_bytes(const std::string& in, size_t& pos, std::string& out) {
  uint32_t n;
  // When the bytes run short, `pos` has already passed the length, so a caller must give up after
  // false.
  if (!get_u32(in, pos, n) || pos + n > in.size()) return false;
  out.assign(in, pos, n);
  pos += n;
  return true;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool read_message(int fd, std::string& out) {
  std::string header(4, '\0');
  size_t got = 0;
  auto read_n = [&](char* buf, size_t n) {
    size_t have = 0;
    while (have < n) {
      ssize_t r = ::recv(fd, buf + have, n - have, 0);
      if (r < 0 && errno == EINTR) continue;
      // End of stream, an error and an expired receive timeout all end the read as a failure.
      if (r <= 0) return false;
      have += size_t(r);
    }
    return true;
  };
  if (!read_n(header.data(), 4)) return false;
  size_t pos = 0;
  uint32_t len;
  get_u32(header, pos, len);
  // The length comes from the other side, so it is limited to 16 MiB before memory is set aside
  // for it.
  if (len > (16u << 20)) return false;
  out.resize(len);
  (void)got;
  return read_n(out.data(), len);
}

sockaddr_un address_for(const std::string& path, bool& fits) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, because the terminating zero is copied too and needs its own byte.
  fits = path.size() < sizeof(addr.sun_path);
  if (fits) std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// The main loop holds a bare pointer to this for every connection, so it must live as long as the
// watch.
struct Server {
  int fd;
  std::function<void(InstanceMessage)> on_message;
};

// Every path returns G_SOURCE_CONTINUE; anything else would remove the watch and later processes
// would go unanswered.
gboolean on_incoming(gint fd, GIOCondition, gpointer data) {
  auto* server = static_cast<Server*>(data);
  int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only a process of this same user may hand us arguments.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    log_warn("instance", "refused a connection from another user");
    ::close(client);
    return G_SOURCE_CONTINUE;
  }
  // The read blocks the main loop, so a silent client may hold up each receive for two seconds at
  // most.
  timeval tv{2, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string bytes;
  InstanceMessage message;
  bool good = read_message(client, bytes) && decode_instance_message(bytes, message);
  // The acknowledgement goes out before the handler runs, so the other process need not wait for
  // its work.
  if (good) write_all(client, std::string(1, '\x06'));
  ::close(client);
  if (good) server->on_message(std::move(message));
  return G_SOURCE_CONTINUE;
}

}  // namespace

// One argument "a" and the folder "/" make a body of 4 + 4 + 1 + 4 + 1 = 14 bytes, and 18 with the
// length in front.
std::string encode_instance_message(const InstanceMessage& m) {
  std::string body;
  put_u32(body, uint32_t(m.args.size()));
  for (const auto& a : m.args) {
    put_u32(body, uint32_t(a.size()));
    body += a;
  }
  put_u32(body, uint32_t(m.cwd.size()));
  body += m.cwd;
  std::string framed;
  put_u32(framed, uint32_t(body.size()));
  return framed + body;
}

// Takes the body without its outer length, which read_message has already removed. Leftover bytes
// are a failure too, and `out` may be partly filled then.
bool decode_instance_message(const std::string& bytes, InstanceMessage& out) {
  size_t pos = 0;
  uint32_t count;
  if (!get_u32(bytes, pos, count) || count > 100000) return false;
  out.args.clear();
  for (uint32_t i = 0; i < count; ++i) {
    std::string a;
    if (!get_bytes(bytes, pos, a)) return false;
    out.args.push_back(std::move(a));
  }
  return get_bytes(bytes, pos, out.cwd) && pos == bytes.size();
}

std::string single_instance_socket_path(const std::string& identifier) {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string dir;
  // With user id 1000 and identifier "app" this gives "/run/user/1000/app" from a usual runtime
  // folder, else "/tmp/app-1000". The id keeps users apart in the shared folder.
  if (runtime && *runtime == '/') dir = std::string(runtime) + "/" + identifier;
  else dir = "/tmp/" + identifier + "-" + std::to_string(::getuid());
  return dir + "/instance.sock";
}

InstanceRole single_instance_claim(const std::string& identifier, const InstanceMessage& message,
                                   std::function<void(InstanceMessage)> on_message) {
  std::string path = single_instance_socket_path(identifier);
  std::string dir = path.substr(0, path.rfind('/'));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    log_warn("instance", "cannot create " + dir + ": " + std::strerror(errno));
    return InstanceRole::First;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the folder's place is turned down even when
  // it points to a folder of this user.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    log_warn("instance", dir + " is not a directory of this user; running without the single-instance rule");
    return InstanceRole::First;
  }
  bool fits;
  sockaddr_un addr = address_for(path, fits);
  if (!fits) return InstanceRole::First;

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return InstanceRole::First;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char ack = 0;
    // Connecting is not enough: only the byte that on_incoming sends after decoding proves the
    // hand-over. Both places must use the same value.
    bool handed = write_all(fd, encode_instance_message(message)) && ::recv(fd, &ack, 1, 0) == 1 && ack == '\x06';
    ::close(fd);
    if (handed) return InstanceRole::HandedOff;
    log_warn("instance", "a running instance did not answer; starting as the first instance");
  } else {
    ::close(fd);
  }
  // No reachable instance: take the socket over (a stale one is removed first).
  ::unlink(path.c_str());
  // Non-blocking, so that accept cannot freeze the main loop when a client has gone again before
  // it is reached.
  int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server < 0) return InstanceRole::First;
  // bind creates the socket file with the current mask, so this makes it accessible to the owner
  // only. The mask is process-wide and is put back at once.
  mode_t old = ::umask(0077);
  int bound = ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(server, 16) != 0) {
    log_warn("instance", "cannot listen on " + path + ": " + std::strerror(errno));
    ::close(server);
    return InstanceRole::First;
  }
  auto* s = new Server{server, std::move(on_message)};
  // Messages are served only while the default main loop runs. Until then connections wait in the
  // queue, and a second process stops waiting after five seconds.
  g_unix_fd_add(server, G_IO_IN, on_incoming, s);
  return InstanceRole::First;
}

}  // namespace vhx
