#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "shell/app_context.hpp"
#include "shell/asset_codec.hpp"
#include "shell/assets.hpp"

namespace mervok::shell {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Every file of the front end's build comes back byte for byte through compression, lookup and
// decompression, and the table holds nothing else.
TEST(Assets, EveryFileOfTheBuildRoundTrips) {
  const fs::path dist = MERVOK_UI_DIST;
  const AssetTable& table = embedded_assets();
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    files.insert(path);
    std::string data = read_all(entry.path());

    auto compressed = brotli_compress(data);
    ASSERT_TRUE(compressed) << path;
    EXPECT_EQ(brotli_decompress(bytes(*compressed), data.size()), data) << path;

    const Asset* asset = asset_find(table, path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->size, data.size()) << path;
    EXPECT_EQ(asset_body(*asset), data) << path;
  }
  EXPECT_EQ(files.size(), table.assets.size());
  EXPECT_TRUE(files.count("/index.html"));
  EXPECT_TRUE(files.count("/splash.js"));
}

TEST(Assets, RequestPathsIgnoreTheQueryAndServeTheIndexAtTheRoot) {
  const struct {
    std::string_view request;
    std::string_view path;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/?window=compose&draft=e30", "/index.html"},
      {"/index.html?window=compose", "/index.html"},
      {"/index.html#top", "/index.html"},
      {"/splash.js?v=2", "/splash.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_request_path(c.request), c.path) << c.request;

  const AssetTable& table = embedded_assets();
  EXPECT_NE(asset_find(table, asset_request_path("/?window=compose")), nullptr);
  EXPECT_EQ(asset_find(table, "/missing.js"), nullptr);
  EXPECT_EQ(asset_find(table, "/INDEX.HTML"), nullptr);
  EXPECT_EQ(asset_find(table, "index.html"), nullptr);
}

TEST(Assets, TypesAreNamedForEveryKindOfFile) {
  const AssetTable& table = embedded_assets();
  EXPECT_EQ(asset_find(table, "/index.html")->mime_type, "text/html; charset=utf-8");
  EXPECT_EQ(asset_find(table, "/splash.js")->mime_type, "text/javascript; charset=utf-8");
  for (const Asset& a : table.assets) {
    if (a.path.ends_with(".css")) {
      EXPECT_EQ(a.mime_type, "text/css; charset=utf-8") << a.path;
    }
    if (a.path.ends_with(".js")) {
      EXPECT_EQ(a.mime_type, "text/javascript; charset=utf-8") << a.path;
    }
  }
}

TEST(Assets, DamagedOrMisSizedDataDoesNotDecompress) {
  const std::string data(5000, 'm');
  auto compressed = brotli_compress(data);
  ASSERT_TRUE(compressed);
  EXPECT_FALSE(brotli_decompress(bytes(compressed->substr(0, compressed->size() / 2)), data.size()));
  EXPECT_FALSE(brotli_decompress(bytes(*compressed), data.size() - 1));
  EXPECT_FALSE(brotli_decompress(bytes(*compressed), data.size() + 1));
  EXPECT_FALSE(brotli_decompress(bytes(*compressed + "x"), data.size()));
  EXPECT_EQ(brotli_decompress(bytes(*brotli_compress("")), 0), "");
}

TEST(SecurityPolicy, SevenDirectivesWithOneHashPerScriptAndNoNonce) {
  const AssetTable& table = embedded_assets();
  std::string policy = security_policy_build(table);
  std::size_t scripts = 0;
  for (const Asset& a : table.assets) {
    if (!a.path.ends_with(".js") && !a.path.ends_with(".mjs")) continue;
    ++scripts;
    EXPECT_NE(policy.find("'sha256-" + std::string(a.sha256_base64) + "'"), std::string::npos) << a.path;
    EXPECT_EQ(a.sha256_base64.size(), 44u);
  }
  EXPECT_GE(scripts, 2u);
  std::size_t hashes = 0;
  for (std::size_t at = policy.find("'sha256-"); at != std::string::npos; at = policy.find("'sha256-", at + 1))
    ++hashes;
  EXPECT_EQ(hashes, scripts);
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self' 'sha256-"));
  EXPECT_TRUE(policy.ends_with(
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; media-src 'self'; "
      "connect-src 'self'"));
  EXPECT_EQ(policy.find("nonce"), std::string::npos);
}

TEST(AppContext, MainWindowAndIdentity) {
  AppContext context = app_context_build();
  EXPECT_EQ(context.identity.product_name, "Mervok");
  EXPECT_EQ(context.identity.version, "1.1.0");
  EXPECT_EQ(context.identity.identifier, "fr.mervok.desktop");
  EXPECT_EQ(context.main_window.label, "main");
  EXPECT_EQ(context.main_window.title, "Mervok");
  EXPECT_EQ(context.main_window.width, 1360);
  EXPECT_EQ(context.main_window.height, 860);
  EXPECT_EQ(context.main_window.min_width, 980);
  EXPECT_EQ(context.main_window.min_height, 620);
  EXPECT_EQ(context.assets, &embedded_assets());
  EXPECT_EQ(context.security_policy, security_policy_build(embedded_assets()));
}

}  // namespace
}  // namespace mervok::shell
