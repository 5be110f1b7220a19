// Text decoding as the web does it: the WHATWG Encoding Standard's labels and decoders with
// byte-order-mark sniffing, and the charset parameter of a Content-Type value.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vhx {

// The encoding's name for a label ("latin1" -> "windows-1252", " UTF8 " -> "UTF-8"); letter
// case and surrounding white space are ignored. Nothing for a label the table does not know.
std::optional<std::string> encoding_for_label(std::string_view label);

// Decodes `bytes` to UTF-8. A byte-order mark (EF BB BF, FF FE, FE FF) takes precedence over
// the label and is removed; an empty or unknown label means UTF-8. Each malformed sequence
// becomes U+FFFD; decoding never fails.
std::string decode_to_utf8(std::string_view bytes, std::string_view label_or_empty);

// `bytes` read as UTF-8, each malformed sequence replaced by U+FFFD; a byte-order mark is
// kept as it is.
std::string utf8_decode_lossy(std::string_view bytes);

// The value of the "charset" parameter of a Content-Type header value, when the value
// consists only of visible ASCII and tabs and parses as a MIME type that has one.
std::optional<std::string> charset_from_content_type(std::string_view content_type);

// A response body as text: the charset of its first Content-Type value (absent: none) as
// the label, "utf-8" otherwise, then decode_to_utf8.
std::string decode_body_for_content_type(std::string_view body, std::optional<std::string_view> content_type);

}  // namespace vhx
