#pragma once
// The credential store over the desktop keychain (the Secret Service, reached through
// libsecret). Items are generic passwords of our own schema, with the attributes
// service = the application identifier and user = the keychain user.

#include <memory>

#include "engine/accounts/credential_store.hpp"
#include "runtime/blocking_pool.hpp"

namespace mervok {

// Names of the schema and of its attributes: they are how our items are found again, in this
// run and every later one, so they never change.
inline constexpr std::string_view kKeychainSchemaName = "fr.mervok.desktop.Password";
inline constexpr std::string_view kKeychainServiceAttribute = "service";
inline constexpr std::string_view kKeychainUserAttribute = "user";

// Each call runs on `pool`, which must outlive the store. libsecret talks to the session bus
// named by DBUS_SESSION_BUS_ADDRESS when it first connects.
std::shared_ptr<CredentialStore> make_secret_service_store(runtime::BlockingPool& pool);

}  // namespace mervok
