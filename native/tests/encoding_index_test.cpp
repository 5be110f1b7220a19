// The CJK decoders against the web's indexes: every lead and trail byte pair (and every
// three- and four-byte form) is decoded and compared with the code point that the index text
// in testdata/encoding/ gives for its pointer, or with U+FFFD followed by the trail byte when
// that byte is ASCII and the sequence has no code point.
#include "encoding.hpp"
#include "utf8_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vhx {
namespace {

using Index = std::map<uint32_t, uint32_t>;  // pointer -> code point

// Each data line holds a decimal pointer and a 0x-prefixed code point; further fields are ignored.
// A malformed line is reported as a non-fatal failure and skipped, and a missing file ends in the
// empty-index failure below, so callers still get a map back and must check it for emptiness
// themselves.
Index read_index(const std::string& name) {
  const std::string path = std::string(VHX_SOURCE_DIR) + "/testdata/encoding/index-" + name + ".txt";
  std::ifstream in(path);
  Index index;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t pointer = 0;
    std::string cp;
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    if (!(fields >> pointer >> cp) || cp.rfind("0x", 0) != 0) {
      ADD_FAILURE() << path << ": unreadable line \"" << line << "\"";
      continue;
    }
    // In the gb18030-ranges index the key is the first pointer of a range, not a single character;
    // ranges_code_point relies on that.
    index[pointer] = static_cast<uint32_t>(std::stoul(cp.substr(2), nullptr, 16));
  }
  if (index.empty()) ADD_FAILURE() << "no index read from " << path;
  return index;
}

// Reads each index once per process. Map insertion leaves references to other elements valid, so a
// test can hold the jis0208 and jis0212 indexes together. An empty index is cached as well, which
// is why each test asserts that its index is not empty.
const Index& index_named(const std::string& name) {
  static std::map<std::string, Index> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, read_index(name)).first;
  return it->second;
}

// The pointer is signed so that callers can pass -1 for a trail byte outside the valid ranges and
// get the same "no code point" as for a gap in the index.
std::optional<uint32_t> at(const Index& index, long pointer) {
  if (pointer < 0) return std::nullopt;
  auto it = index.find(static_cast<uint32_t>(pointer));
  if (it == index.end()) return std::nullopt;
  return it->second;
}

using enctest::utf8;

const std::string kR = utf8(0xFFFD);

// A failed sequence: one U+FFFD, then the byte that ended it when that byte is ASCII.
std::string error_then(unsigned byte) { return byte < 0x80 ? kR + static_cast<char>(byte) : kR; }

std::string or_error(std::optional<uint32_t> cp, unsigned last_byte) { return cp ? utf8(*cp) : error_then(last_byte); }

// The loop variable is unsigned char so that E9 prints as "e9" and not as a sign-extended int. The
// buffer fits two digits, a space and the terminating NUL.
std::string hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string bytes_of(std::initializer_list<unsigned> list) {
  std::string out;
  for (unsigned b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Decodes each sequence behind an ASCII byte (which keeps FE FF and FF FE from reading as a
// byte-order mark) and keeps the first few that decode otherwise than expected.
class Sweep {
 public:
  explicit Sweep(std::string label) : label_(std::move(label)) {}

  // The expected text is given without the leading "a", which is added here on both sides of the
  // comparison and cut off again in the report.
  void check(const std::string& bytes, const std::string& expected) {
    ++checked_;
    const std::string got = decode_to_utf8("a" + bytes, label_);
    if (got == "a" + expected) return;
    // Only the first 20 differences are spelled out, but failed_ goes on counting, so the total
    // stays exact when a whole table is off.
    if (++failed_ <= 20) shown_ += hex(bytes) + ": got [" + hex(got.substr(1)) + "], want [" + hex(expected) + "]\n";
  }

  // Checking the number of sequences as well as the failures keeps a loop with wrong bounds from
  // passing because it tested too little.
  void expect_all_match(int expected_count) const {
    EXPECT_EQ(checked_, expected_count) << label_;
    EXPECT_EQ(failed_, 0) << label_ << ", first differences (UTF-8 bytes):\n" << shown_;
  }

  const std::string& differences() const { return shown_; }

 private:
  std::string label_;
  int checked_ = 0;
  int failed_ = 0;
  std::string shown_;
};

// Both bounds are inclusive.
bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

TEST(EncodingIndexes, Big5EveryPair) {
  const Index& index = index_named("big5");
  ASSERT_FALSE(index.empty());
  Sweep sweep("big5");
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      // Stays -1 for a trail byte that can't end a pair, so the lookup finds nothing and the error
      // text is expected.
      long pointer = -1;
      // A lead byte has 157 trails: 63 in 40..7E and 94 in A1..FE. Subtracting 62 from the upper
      // block closes the gap, so 7E gives 62 and A1 gives 63. For A4 A4 the pointer is 35 * 157 +
      // 66 = 5561.
      if (in(trail, 0x40, 0x7E) || in(trail, 0xA1, 0xFE))
        pointer = static_cast<long>((lead - 0x81) * 157 + trail - (trail < 0x7F ? 0x40 : 0x62));
      std::string expected;
      // These four pointers decode to two code points each, which the one-to-one index can't hold.
      // Pointer 1133 is 7 * 157 + 34, the bytes 88 62.
      switch (pointer) {  // a letter and a combining mark
        case 1133: expected = utf8(0xCA) + utf8(0x304); break;
        case 1135: expected = utf8(0xCA) + utf8(0x30C); break;
        case 1164: expected = utf8(0xEA) + utf8(0x304); break;
        case 1166: expected = utf8(0xEA) + utf8(0x30C); break;
        default: expected = or_error(at(index, pointer), trail);
      }
      sweep.check(bytes_of({lead, trail}), expected);
    }
  }
  sweep.expect_all_match(126 * 256);
}

TEST(EncodingIndexes, EucKrEveryPair) {
  const Index& index = index_named("euc-kr");
  ASSERT_FALSE(index.empty());
  Sweep sweep("euc-kr");
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      // The trails 41..FE are one unbroken block of 190, so no gap needs closing. B0 A1 gives 47 *
      // 190 + 96 = 9026.
      const long pointer = in(trail, 0x41, 0xFE) ? static_cast<long>((lead - 0x81) * 190 + trail - 0x41) : -1;
      sweep.check(bytes_of({lead, trail}), or_error(at(index, pointer), trail));
    }
  }
  sweep.expect_all_match(126 * 256);
}

TEST(EncodingIndexes, ShiftJisEveryPair) {
  const Index& index = index_named("jis0208");
  ASSERT_FALSE(index.empty());
  Sweep sweep("shift_jis");
  int leads = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    // Bytes A0..DF do not start a pair in Shift_JIS, which leaves 60 lead bytes.
    if (in(lead, 0xA0, 0xDF)) continue;
    ++leads;
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      long pointer = -1;
      // 7F is no trail byte, hence 188 trails per lead. The lead offset changes from 81 to C1 to
      // skip A0..DF: 9F gives row 30 and E0 gives row 31. For 82 A0 the pointer is 188 + 95 = 283.
      if (in(trail, 0x40, 0x7E) || in(trail, 0x80, 0xFC))
        pointer = static_cast<long>((lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41));
      std::optional<uint32_t> cp = at(index, pointer);
      // Pointer 8836 is F0 40 and maps to U+E000; 10715 is F9 FC and maps to U+E757. The formula
      // takes precedence over whatever the index returned.
      if (pointer >= 8836 && pointer <= 10715) cp = 0xE000 - 8836 + static_cast<uint32_t>(pointer);  // user-defined
      sweep.check(bytes_of({lead, trail}), or_error(cp, trail));
    }
  }
  sweep.expect_all_match(leads * 256);
}

TEST(EncodingIndexes, EucJpEveryPairAndTriple) {
  const Index& jis0208 = index_named("jis0208");
  const Index& jis0212 = index_named("jis0212");
  ASSERT_FALSE(jis0208.empty());
  ASSERT_FALSE(jis0212.empty());
  Sweep sweep("euc-jp");
  int count = 0;
  for (unsigned lead = 0x8E; lead <= 0xFE; ++lead) {
    // Of the bytes from 8E up, only 8E, 8F and A1..FE are leads here. The inner loop header keeps
    // the running count, so it also covers the branches below.
    if (in(lead, 0x90, 0xA0)) continue;
    for (unsigned trail = 0; trail <= 0xFF; ++trail, ++count) {
      std::string expected;
      if (lead == 0x8E && in(trail, 0xA1, 0xDF)) {
        expected = utf8(0xFF61 - 0xA1 + trail);  // half-width katakana
      } else if (lead == 0x8F && in(trail, 0xA1, 0xFE)) {
        expected = kR;  // the third byte is missing
      } else {
        std::optional<uint32_t> cp;
        // A4 A2 gives 3 * 94 + 1 = 283, the same jis0208 pointer as 82 A0 in Shift_JIS. For the
        // leads 8E and 8F cp stays empty, so the error text is expected.
        if (in(lead, 0xA1, 0xFE) && in(trail, 0xA1, 0xFE)) cp = at(jis0208, (lead - 0xA1) * 94 + trail - 0xA1);
        expected = or_error(cp, trail);
      }
      sweep.check(bytes_of({lead, trail}), expected);
    }
  }
  // Three-byte forms: 8F, a valid second byte and every possible third byte. An ASCII third byte
  // must survive the error, while a non-ASCII one is swallowed.
  for (unsigned second = 0xA1; second <= 0xFE; ++second) {
    for (unsigned third = 0; third <= 0xFF; ++third, ++count) {
      std::optional<uint32_t> cp;
      if (in(third, 0xA1, 0xFE)) cp = at(jis0212, (second - 0xA1) * 94 + third - 0xA1);
      sweep.check(bytes_of({0x8F, second, third}), or_error(cp, third));
    }
  }
  sweep.expect_all_match(count);
}

TEST(EncodingIndexes, Iso2022JpEveryPair) {
  const Index& index = index_named("jis0208");
  ASSERT_FALSE(index.empty());
  // Both escapes select the same two-byte set, so both are held against jis0208. Each gets its own
  // Sweep so that the count of 94 * 94 applies per escape.
  for (const char* escape : {"\x1B$B", "\x1B$@"}) {
    Sweep sweep("iso-2022-jp");
    for (unsigned lead = 0x21; lead <= 0x7E; ++lead) {
      for (unsigned trail = 0x21; trail <= 0x7E; ++trail) {
        const auto cp = at(index, (lead - 0x21) * 94 + trail - 0x21);
        // The trail is always ASCII here, yet a pair without a code point must give U+FFFD alone,
        // because in two-byte mode the trail is consumed. That is why or_error is not used.
        sweep.check(escape + bytes_of({lead, trail}), cp ? utf8(*cp) : kR);
      }
    }
    // The label is the same for both escapes, so the trace is what tells them apart in a failure.
    SCOPED_TRACE(hex(escape));
    sweep.expect_all_match(94 * 94);
  }
}

TEST(EncodingIndexes, Gb18030AndGbkEveryPair) {
  const Index& index = index_named("gb18030");
  ASSERT_FALSE(index.empty());
  for (const char* label : {"gb18030", "gbk"}) {
    Sweep sweep(label);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0; trail <= 0xFF; ++trail) {
        std::string expected;
        if (in(trail, 0x30, 0x39)) {
          expected = kR;  // the start of a four-byte form, cut off
        } else {
          long pointer = -1;
          // 63 trails in 40..7E and 127 in 80..FE make 190 per lead. C4 E3 gives 67 * 190 + 162 =
          // 12892.
          if (in(trail, 0x40, 0x7E) || in(trail, 0x80, 0xFE))
            pointer = static_cast<long>((lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41));
          expected = or_error(at(index, pointer), trail);
        }
        sweep.check(bytes_of({lead, trail}), expected);
      }
    }
    sweep.expect_all_match(126 * 256);
  }
}

// The code point of a four-byte form by its pointer, through the ranges index.
std::optional<uint32_t> ranges_code_point(const Index& ranges, uint32_t pointer) {
  // Pointer 39419 (84 31 A4 39) is U+FFFF and 189000 (90 30 81 30) is U+10000; nothing lies
  // between them. 1237575 (E3 32 9A 35) is U+10FFFF, the last code point.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
  if (pointer == 7457) return 0xE7C7;
  // upper_bound finds the first range that starts after the pointer, so the one before it contains
  // the pointer, and the distance from its start is added to its code point.
  auto it = ranges.upper_bound(pointer);
  if (it == ranges.begin()) return std::nullopt;
  --it;
  return it->second + (pointer - it->first);
}

// All 1,587,600 four-byte forms, decoded in runs of 1,260 that share their first two bytes; a
// run that differs is decoded again form by form to name the forms.
TEST(EncodingIndexes, Gb18030AndGbkEveryFourByteForm) {
  const Index& ranges = index_named("gb18030-ranges");
  ASSERT_FALSE(ranges.empty());
  for (const char* label : {"gb18030", "gbk"}) {
    Sweep sweep(label);
    int differing_runs = 0;
    for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
      for (unsigned b2 = 0x30; b2 <= 0x39; ++b2) {
        std::vector<std::pair<std::string, std::string>> forms;  // bytes, expected text
        std::string run, expected_run;
        for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3) {
          for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) {
            // The four bytes act as digits of a mixed-radix number: 10 values for b4, 126 for b3
            // and 10 for b2. 81 35 F4 37 gives 5 * 1260 + 115 * 10 + 7 = 7457.
            const uint32_t pointer = (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
            const auto cp = ranges_code_point(ranges, pointer);
            forms.emplace_back(bytes_of({b1, b2, b3, b4}), cp ? utf8(*cp) : kR);  // a form fails whole
            run += forms.back().first;
            expected_run += forms.back().second;
          }
        }
        // A matching run settles 1,260 forms with one decoder call, so the slow path below runs
        // only for a run that differs.
        if (decode_to_utf8("a" + run, label) == "a" + expected_run) continue;
        ++differing_runs;
        for (const auto& [bytes, expected] : forms) sweep.check(bytes, expected);
      }
    }
    // The verdict rests on the runs, not on the sweep's own counters: a run can differ although
    // each form decodes correctly alone, and then the list of differences is empty.
    EXPECT_EQ(differing_runs, 0) << label << ", first differences (UTF-8 bytes):\n" << sweep.differences();
  }
}

}  // namespace
}  // namespace vhx
