// One running instance per user: a local socket keyed by the application identifier.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vhx {

struct InstanceMessage {
  std::vector<std::string> args;  // raw bytes, the program path first
  std::string cwd;
};

enum class InstanceRole { First, HandedOff };

// Tries to reach a running instance and hand it `message`. HandedOff: the caller should exit 0.
// First: this process is the instance now (or no instance could be reached or registered).
// `on_message` runs on the main loop for every later start, once the loop runs.
InstanceRole single_instance_claim(const std::string& identifier, const InstanceMessage& message,
                                   std::function<void(InstanceMessage)> on_message);

// The socket path for an identifier (in the user's runtime directory).
std::string single_instance_socket_path(const std::string& identifier);

// Wire format shared by both ends.
std::string encode_instance_message(const InstanceMessage& m);
bool decode_instance_message(const std::string& bytes, InstanceMessage& out);

}  // namespace vhx
