#include "engine/accounts/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "util/app_identity.hpp"

namespace mervok {
namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using UniqueGError = std::unique_ptr<GError, GErrorFree>;

// secret_password_free also wipes the memory the password sat in.
struct SecretPasswordFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};
using UniqueSecretPassword = std::unique_ptr<gchar, SecretPasswordFree>;

enum class KeychainFault {
  missing,  // no such item
  failed,   // the keychain refused or could not be reached; its own text is not reported
};

const std::string kSchemaName(kKeychainSchemaName);
const std::string kServiceAttribute(kKeychainServiceAttribute);
const std::string kUserAttribute(kKeychainUserAttribute);
const std::string kService(kAppIdentifier);

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema built{};
    built.name = kSchemaName.c_str();
    built.flags = SECRET_SCHEMA_NONE;
    built.attributes[0].name = kServiceAttribute.c_str();
    built.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    built.attributes[1].name = kUserAttribute.c_str();
    built.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return built;
  }();
  return &s;
}

// libsecret takes C strings: a text with a NUL inside would be cut short silently and the
// item would name another user or hold another password.
bool c_string_safe(const std::string& text) { return text.find('\0') == std::string::npos; }

boost::system::result<void, KeychainFault> store_blocking(const std::string& user, const std::string& password) {
  if (!c_string_safe(user) || !c_string_safe(password) || !g_utf8_validate(password.data(), -1, nullptr)) {
    return KeychainFault::failed;
  }
  const std::string label = fmt::format("{} : {}", kProductName, user);
  GError* raw = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                           nullptr, &raw, kServiceAttribute.c_str(), kService.c_str(),
                                           kUserAttribute.c_str(), user.c_str(), nullptr);
  UniqueGError error(raw);
  if (!ok || error) return KeychainFault::failed;
  return {};
}

boost::system::result<std::string, KeychainFault> lookup_blocking(const std::string& user) {
  if (!c_string_safe(user)) return KeychainFault::failed;
  GError* raw = nullptr;
  UniqueSecretPassword found(secret_password_lookup_sync(schema(), nullptr, &raw, kServiceAttribute.c_str(),
                                                         kService.c_str(), kUserAttribute.c_str(), user.c_str(),
                                                         nullptr));
  UniqueGError error(raw);
  if (error) return KeychainFault::failed;
  if (!found) return KeychainFault::missing;
  if (!g_utf8_validate(found.get(), -1, nullptr)) return KeychainFault::failed;
  return std::string(found.get());
}

boost::system::result<void, KeychainFault> clear_blocking(const std::string& user) {
  if (!c_string_safe(user)) return KeychainFault::failed;
  GError* raw = nullptr;
  // FALSE without an error means there was nothing to delete, which is what the caller wants.
  secret_password_clear_sync(schema(), nullptr, &raw, kServiceAttribute.c_str(), kService.c_str(),
                             kUserAttribute.c_str(), user.c_str(), nullptr);
  UniqueGError error(raw);
  if (error) return KeychainFault::failed;
  return {};
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(runtime::BlockingPool& pool) : pool_(pool) {}

  boost::asio::awaitable<Status> keychain_password_set(std::string user, std::string password) override {
    auto done = co_await pool_.run([&] { return store_blocking(user, password); });
    if (!done) co_return keychain_error();
    co_return Status{};
  }

  boost::asio::awaitable<Result<std::string>> keychain_password_get(std::string user) override {
    auto found = co_await pool_.run([&] { return lookup_blocking(user); });
    if (!found) co_return found.error() == KeychainFault::missing ? credential_missing_error() : keychain_error();
    co_return Result<std::string>(boost::system::in_place_value, std::move(*found));
  }

  boost::asio::awaitable<Status> keychain_password_delete(std::string user) override {
    auto done = co_await pool_.run([&] { return clear_blocking(user); });
    if (!done) co_return keychain_error();
    co_return Status{};
  }

 private:
  runtime::BlockingPool& pool_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(runtime::BlockingPool& pool) {
  return std::make_shared<SecretServiceStore>(pool);
}

}  // namespace mervok
