// WHATWG URL parsing and serialisation, as the URL Standard defines them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vhx {

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;    // lower-case, without ':'
  std::string username;  // percent-encoded as serialised
  std::string password;
  HostKind host_kind = HostKind::None;
  std::string host;                // serialised host ("example.com", "127.0.0.1", "[::1]"); empty when none
  uint32_t ipv4 = 0;               // when host_kind == Ipv4
  std::array<uint16_t, 8> ipv6{};  // when host_kind == Ipv6
  std::optional<uint16_t> port;    // absent when default or not given
  bool opaque_path = false;
  std::string path;                     // serialised path ("/a/b", or the opaque path)
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  std::string href() const;    // the full serialisation
  std::string origin() const;  // "scheme://host[:port]" for special schemes, "null" otherwise
  bool is_special() const;
  std::string host_and_port() const;  // "host[:port]" (the URL's host as a browser shows it); empty when none
};

// Parses `input` (UTF-8) against an optional base. Nothing on failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The domain-to-ASCII step with the Standard's settings (beStrict false). Nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// Host serialisations: dotted decimal, and the compressed IPv6 form with its brackets.
std::string serialize_ipv4(uint32_t address);
std::string serialize_ipv6(const std::array<uint16_t, 8>& pieces);

}  // namespace vhx
