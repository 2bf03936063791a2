// gnome-keyring on its private bus stores, returns and deletes a password through libsecret's
// default collection.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "peers/test_peers.hpp"

namespace mervok::test {
namespace {

// Frees the GError that a failed libsecret call hands to its caller. unique_ptr skips the deleter
// for null, so success needs no special case.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct PasswordFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;
using OwnedPassword = std::unique_ptr<gchar, PasswordFree>;

// Items are found by the single attribute "user"; the entry with a null name ends the attribute
// list.
const SecretSchema kSchema = {"fr.mervok.desktop.test-peers",
                              SECRET_SCHEMA_NONE,
                              {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

std::string message_of(const OwnedError& e) { return e ? e->message : "no error"; }

TEST(KeyringPeer, StoreReadDeleteThroughLibsecret) {
  const TestPeers& peers = test_peers();
  // Must precede the first libsecret call, which connects to the session bus.
  use_keyring_bus(peers.keyring());
  const std::string user = "smoke-" + peers.claim_user().name;

  GError* raw = nullptr;
  // The attribute pairs are variadic and end with a nullptr. The quote and the accented letter
  // check that the password returns unchanged.
  const gboolean stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Mervok smoke test",
                                                     "s3cret \"é\"", nullptr, &raw, "user", user.c_str(), nullptr);
  OwnedError error(raw);
  ASSERT_TRUE(stored) << message_of(error);

  // GLib expects the error slot to be null on entry. Clearing it also keeps reset() from being
  // given the pointer that error already owns.
  raw = nullptr;
  OwnedPassword read(secret_password_lookup_sync(&kSchema, nullptr, &raw, "user", user.c_str(), nullptr));
  error.reset(raw);
  ASSERT_NE(read, nullptr) << message_of(error);
  EXPECT_STREQ(read.get(), "s3cret \"é\"");

  raw = nullptr;
  const gboolean cleared = secret_password_clear_sync(&kSchema, nullptr, &raw, "user", user.c_str(), nullptr);
  error.reset(raw);
  EXPECT_TRUE(cleared) << message_of(error);

  raw = nullptr;
  OwnedPassword gone(secret_password_lookup_sync(&kSchema, nullptr, &raw, "user", user.c_str(), nullptr));
  error.reset(raw);
  EXPECT_EQ(gone, nullptr);
  // A lookup returns null both for no match and for failure; only the null error shows that the
  // item is really gone.
  EXPECT_EQ(error, nullptr) << message_of(error);
}

}  // namespace
}  // namespace mervok::test
