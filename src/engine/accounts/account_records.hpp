#pragma once
// An account as stored in accounts.json and as exchanged with the front end, with its JSON
// readers and writers. Passwords are never part of these records: they live in the keychain.
//
// Both JSON forms (the pretty file and the compact replies) carry the same keys in the same
// order, every member included, so a record read from one form and written to the other
// differs only in white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "util/json.hpp"

namespace mervok {

enum class ConnectionSecurity {
  tls,       // TLS from the first byte
  starttls,  // plain connection upgraded before anything else; a refused upgrade is an error
};

struct ImapSettings {
  std::string host;
  std::uint16_t port = 0;
  ConnectionSecurity security = ConnectionSecurity::tls;
  std::string username;

  friend bool operator==(const ImapSettings&, const ImapSettings&) = default;
};

struct SmtpSettings {
  std::string host;
  std::uint16_t port = 0;
  ConnectionSecurity security = ConnectionSecurity::tls;
  bool authenticate = true;
  // The SMTP login uses the IMAP username and password; no separate SMTP password is kept.
  bool same_credentials = true;
  std::string username;  // only when authenticate and not same_credentials

  friend bool operator==(const SmtpSettings&, const SmtpSettings&) = default;
};

struct DavSettings {
  bool enabled = false;
  std::string base_url;  // stored as typed; checked by dav_url_check

  friend bool operator==(const DavSettings&, const DavSettings&) = default;
};

struct GraphicSignature {
  std::string file_name;
  std::string mime_type;  // "image/png" or "image/jpeg"
  std::string data;       // strict standard Base64 of the image bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;

  friend bool operator==(const GraphicSignature&, const GraphicSignature&) = default;
};

struct SignatureConfig {
  bool enabled = false;
  std::string text;
  bool insert_on_new = true;
  bool insert_on_replies = true;
  bool insert_on_forwards = false;
  std::optional<GraphicSignature> graphic;

  friend bool operator==(const SignatureConfig&, const SignatureConfig&) = default;
};

struct AccountConfig {
  std::string id;  // "acc-" + nanoseconds since the epoch at creation; never changes
  std::string display_name;
  std::string email;
  ImapSettings imap;
  bool read_only = false;
  std::optional<SmtpSettings> smtp;  // none: no outgoing server
  SignatureConfig signature;
  DavSettings caldav;
  DavSettings carddav;

  friend bool operator==(const AccountConfig&, const AccountConfig&) = default;
};

// An account as the front end submits it: AccountConfig without its id.
struct NewAccount {
  std::string display_name;
  std::string email;
  ImapSettings imap;
  bool read_only = false;
  std::optional<SmtpSettings> smtp;
  SignatureConfig signature;
  DavSettings caldav;
  DavSettings carddav;

  friend bool operator==(const NewAccount&, const NewAccount&) = default;
};

// The account list, in file order.
using AccountList = std::vector<AccountConfig>;

std::string_view connection_security_name(ConnectionSecurity security);

// ---- Reading --------------------------------------------------------------------------------
// Unknown keys are skipped; a null is accepted only for "smtp" and "graphic". Repeated keys
// are refused by json_parse, which every text handed to these readers goes through.

JsonResult<ImapSettings> imap_settings_from_json(const boost::json::value& v);
JsonResult<SmtpSettings> smtp_settings_from_json(const boost::json::value& v);
JsonResult<AccountConfig> account_from_json(const boost::json::value& v);
// The "account" argument of account_add and account_update; an "id" key is ignored.
JsonResult<NewAccount> new_account_from_json(const boost::json::value& v);

// The whole accounts.json text: one array of records, white space around it allowed.
JsonResult<AccountList> accounts_from_text(std::string_view text);

// ---- Writing --------------------------------------------------------------------------------

boost::json::object imap_settings_to_value(const ImapSettings& imap);
boost::json::object smtp_settings_to_value(const SmtpSettings& smtp);
boost::json::object account_to_value(const AccountConfig& account);
boost::json::value accounts_to_value(const AccountList& accounts);

// The compact record: the reply of account_add, account_update and account_set_read_only.
std::string account_to_json(const AccountConfig& account);
// The compact list: the reply of accounts_list ("[]" when empty).
std::string accounts_to_compact_json(const AccountList& accounts);
// The accounts.json text: two-space indentation, no line break after the final "]".
std::string accounts_to_pretty_json(const AccountList& accounts);

}  // namespace mervok
