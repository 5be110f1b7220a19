// The built configuration: policy, permission table, embedded assets and their hashes.
#include "config.hpp"
#include "assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

namespace vhx {
namespace {

// Hashes the bytes in one call and encodes the raw digest, not its hex form, as padded base64. The
// policy test below builds its expected script hashes from this, independently of the code that
// makes the policy.
std::string sha256_b64(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
  // hence the extra byte: a 32-byte digest gives 4 * 11 + 1 = 45.
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, int(len));
  // The returned length leaves out the NUL, so the string ends up with 44 characters.
  out.resize(size_t(n));
  return out;
}

TEST(Policy, DirectivesInOrder) {
  std::string csp = content_security_policy();
  std::vector<std::string> names;
  // A name counts only at the start of the policy or after "; ", and only with a space behind it.
  // Sources inside a directive are therefore not taken for names, and a directive without a value
  // would not be listed.
  std::regex directive(R"((?:^|; )([a-z-]+) )");
  for (auto it = std::sregex_iterator(csp.begin(), csp.end(), directive); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "connect-src", "script-src", "style-src", "font-src",
                                             "img-src", "object-src", "base-uri", "frame-ancestors"}));
  // The closing semicolon is part of the match, so a source added at the end of the list fails the
  // test too.
  EXPECT_NE(csp.find("connect-src 'self' ipc: http://ipc.localhost https://tolmar.example https://api.orvek.example;"),
            std::string::npos);
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  // The policy as configured holds no hashes; they come in when a page is served.
  EXPECT_EQ(csp.find("sha256"), std::string::npos);
}

TEST(Policy, HashesAreAppendedToScriptSrcOnly) {
  std::string csp = "default-src 'self'; script-src 'self'; style-src 'self'";
  // The hashes go in before the semicolon that ends script-src, each with one space in front, and
  // the directive after it stays as it was.
  EXPECT_EQ(csp_with_hashes(csp, {"'sha256-a'", "'sha256-b'"}),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self'");
  // a directive whose name merely ends in script-src is not the one
  EXPECT_EQ(csp_with_hashes("x-script-src a; script-src b", {"h"}), "x-script-src a; script-src b h");
}

// NotFound is for a name whose facility is unknown or that has no '|' part. A known facility with
// a command or window that has no grant gives NotAllowed.
TEST(Permissions, TableAndVerdicts) {
  AppContext ctx = build_app_context(embedded_asset_index());
  struct Case {
    const char* command;
    const char* window;
    AclVerdict verdict;
  } cases[] = {
      {"plugin:sql|execute", "main", AclVerdict::Allowed},
      {"plugin:sql|execute", "quickchat", AclVerdict::Allowed},
      {"plugin:sql|execute", "other", AclVerdict::NotAllowed},
      {"plugin:shell|execute", "main", AclVerdict::NotAllowed},
      {"plugin:shell|open", "quickchat", AclVerdict::Allowed},
      {"plugin:window|maximize", "main", AclVerdict::NotAllowed},
      {"plugin:window|toggle_maximize", "main", AclVerdict::Allowed},
      {"plugin:window|set_title", "main", AclVerdict::NotAllowed},
      {"plugin:global-shortcut|register", "main", AclVerdict::NotAllowed},
      {"plugin:event|listen", "quickchat", AclVerdict::Allowed},
      {"plugin:webview|create_webview_window", "main", AclVerdict::Allowed},
      {"plugin:webview|set_webview_size", "main", AclVerdict::NotAllowed},
      {"plugin:unknown|x", "main", AclVerdict::NotFound},
      {"plugin:sql", "main", AclVerdict::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.window);
    EXPECT_EQ(check_permission(ctx, c.command, c.window, true), c.verdict);
  }
  // The last argument tells whether the caller is the program's own content; without that even the
  // main window is refused.
  EXPECT_EQ(check_permission(ctx, "plugin:sql|load", "main", false), AclVerdict::NotAllowed);
}

TEST(Context, WindowsAndPackage) {
  AppContext ctx = build_app_context(embedded_asset_index());
  // Fatal on a mismatch, because the next line indexes the list. The quickchat window is not in
  // it.
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  // it opens no smaller than it may be made
  ASSERT_TRUE(w.min_width && w.min_height);
  EXPECT_GE(w.width, *w.min_width);
  EXPECT_GE(w.height, *w.min_height);
  EXPECT_TRUE(w.center && w.maximized && !w.decorations && w.resizable);
  EXPECT_EQ(ctx.version, "1.53.111");
  EXPECT_EQ(ctx.package.version, (std::array<int, 3>{1, 53, 111}));
  EXPECT_EQ(ctx.package.description, "Vuro Zerore \u2014 LLM traffic control through ORVEK");
  EXPECT_EQ(ctx.plugin_settings.dump(), R"({"sql":{"preload":["sqlite:vhx.db"]}})");
  // the shell takes the icon as 32 x 32 RGBA pixels, all opaque
  ASSERT_EQ(ctx.default_icon_rgba.size(), 32u * 32u * 4u);
  // Alpha is the fourth byte of each pixel, so the walk starts at 3 and steps by 4.
  for (size_t i = 3; i < ctx.default_icon_rgba.size(); i += 4) ASSERT_EQ(ctx.default_icon_rgba[i], 0xFF);
}

TEST(Assets, LookupAndFallbackChain) {
  const AssetIndex& index = embedded_asset_index();
  const std::string csp = content_security_policy();
  auto page = serve_asset(index, "/", csp);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->key, "/index.html");
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
  // "/%71uickchat" decodes to "/quickchat", and "/%ff%fe" decodes to bytes that are not UTF-8;
  // both still get the page.
  for (const char* path : {"", "/quickchat", "/quickchat/", "/chat/123", "/icon.gif", "/%71uickchat", "/%ff%fe"}) {
    SCOPED_TRACE(path);
    auto r = serve_asset(index, path, csp);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, "/index.html");
  }
  // the icon that notifications show is shipped as a PNG of its own
  auto icon = serve_asset(index, "/icon.png", csp);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->key, "/icon.png");
  EXPECT_EQ(icon->mime, "image/png");
  EXPECT_EQ(icon->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // keys are case-sensitive: a differently cased asset path falls back to the page
  for (size_t i = 0; i < index.file_count; ++i) {
    std::string key = index.files[i].key;
    if (!key.starts_with("/assets/")) continue;
    auto r = serve_asset(index, key, csp);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, key);
    EXPECT_EQ(r->body.size(), index.files[i].size);
    // The policy travels with the page, not with the files under /assets/.
    EXPECT_FALSE(r->csp);
    std::string upper = key;
    for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The prefix itself turns into "/ASSETS/", so the changed path differs from the key even if
    // the file name has no letters.
    EXPECT_EQ(serve_asset(index, upper, csp)->key, "/index.html");
  }
  // The bare lookup has no fallback to the page, unlike serve_asset.
  EXPECT_FALSE(asset_get(index, "/nope.js"));
}

TEST(Assets, PolicyCarriesOneHashPerScriptMatchingTheServedBytes) {
  const AssetIndex& index = embedded_asset_index();
  auto page = serve_asset(index, "/index.html", content_security_policy());
  ASSERT_TRUE(page && page->csp);
  std::vector<std::string> expected;
  std::vector<std::string> keys;
  for (size_t i = 0; i < index.file_count; ++i) {
    std::string key = index.files[i].key;
    if (key.ends_with(".js") || key.ends_with(".mjs")) keys.push_back(key);
  }
  ASSERT_FALSE(keys.empty());
  // The final comparison is of whole strings, so the order of the hashes counts: keys sort by
  // their lower-case form. The parameters are copies because the comparison lowers them in place.
  std::sort(keys.begin(), keys.end(), [](std::string a, std::string b) {
    for (auto* s : {&a, &b})
      for (auto& c : *s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a < b;
  });
  for (const auto& k : keys) expected.push_back("'sha256-" + sha256_b64(*asset_get(index, k)) + "'");
  std::string script_src = page->csp->substr(page->csp->find("script-src"));
  // Cuts at the directive's end; were script-src the last one, find would give npos and the whole
  // rest would stay.
  script_src = script_src.substr(0, script_src.find(';'));
  std::string want = "script-src 'self'";
  for (const auto& h : expected) {
    // 8 characters for the opening quote and "sha256-", 44 of base64 and the closing quote make
    // 53.
    EXPECT_EQ(h.size(), 53u);
    want += " " + h;
  }
  EXPECT_EQ(script_src, want);
}

}  // namespace
}  // namespace vhx
