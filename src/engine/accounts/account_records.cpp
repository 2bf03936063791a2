/*
 * Turns account records into JSON and back. When reading, accounts_from_text parses the text,
 * account_from_json takes each element, and the nested readers fill one record apiece, passing
 * field results through a JsonFields whose finish gives the record or an error. Writing builds one
 * Boost.JSON object per record, which the text functions then format compactly or indented. Both
 * directions spell the same keys separately, so a key renamed in a reader must be renamed in its
 * writer too. Whether a host, address or image is acceptable is left to the account checks.
 */
#include "engine/accounts/account_records.hpp"

#include <array>

#include <boost/json/array.hpp>

#include "util/json_write.hpp"

namespace mervok {
namespace {

namespace json = boost::json;

// The position is the meaning: index 0 is tls and index 1 is starttls. security_from_json and
// connection_security_name both rely on it, so a reordering here would swap the two modes in files
// already written.
constexpr std::array<std::string_view, 2> kSecurityNames = {"tls", "starttls"};

JsonResult<ConnectionSecurity> security_from_json(const json::object& o) {
  auto index = json_required_choice(o, "security", kSecurityNames);
  if (!index) return std::move(index).error();
  return *index == 0 ? ConnectionSecurity::tls : ConnectionSecurity::starttls;
}

// The key "security" sits beside the host in the same object, so security_from_json gets the whole
// object rather than a nested value. A port of 0 fits the type and is refused by account_validate,
// not here.
JsonResult<ImapSettings> read_imap(const json::object& o) {
  ImapSettings imap;
  JsonFields fields;
  fields.get(json_required<std::string>(o, "host"), imap.host);
  fields.get(json_required<std::uint16_t>(o, "port"), imap.port);
  fields.get(security_from_json(o), imap.security);
  fields.get(json_required<std::string>(o, "username"), imap.username);
  return fields.finish(std::move(imap));
}

// The last three keys may be missing, and a record without them means "log in with the IMAP
// credentials". With "sameCredentials" false and no "username" the record still reads, with an
// empty name; smtp_settings_check is what refuses that combination.
JsonResult<SmtpSettings> read_smtp(const json::object& o) {
  SmtpSettings smtp;
  JsonFields fields;
  fields.get(json_required<std::string>(o, "host"), smtp.host);
  fields.get(json_required<std::uint16_t>(o, "port"), smtp.port);
  fields.get(security_from_json(o), smtp.security);
  fields.get(json_or<bool>(o, "authenticate", true), smtp.authenticate);
  fields.get(json_or<bool>(o, "sameCredentials", true), smtp.same_credentials);
  fields.get(json_or<std::string>(o, "username", ""), smtp.username);
  return fields.finish(std::move(smtp));
}

// An empty object reads as a service that is off and has no address, the same value as
// DavSettings{}. The address is taken as it stands; accounts_read and account_validate pass it to
// dav_url_check.
JsonResult<DavSettings> read_dav(const json::object& o) {
  DavSettings dav;
  JsonFields fields;
  fields.get(json_or<bool>(o, "enabled", false), dav.enabled);
  fields.get(json_or<std::string>(o, "baseUrl", ""), dav.base_url);
  return fields.finish(std::move(dav));
}

// No member has a fallback, so a graphic is either complete or an error. The image stays Base64
// text in the record; graphic_signature_check decodes it for its tests.
JsonResult<GraphicSignature> read_graphic(const json::object& o) {
  GraphicSignature g;
  JsonFields fields;
  fields.get(json_required<std::string>(o, "fileName"), g.file_name);
  fields.get(json_required<std::string>(o, "mimeType"), g.mime_type);
  fields.get(json_required<std::string>(o, "data"), g.data);
  fields.get(json_required<std::uint32_t>(o, "width"), g.width);
  fields.get(json_required<std::uint32_t>(o, "height"), g.height);
  fields.get(json_required<std::uint32_t>(o, "pixelWidth"), g.pixel_width);
  fields.get(json_required<std::uint32_t>(o, "pixelHeight"), g.pixel_height);
  return fields.finish(std::move(g));
}

// These fallbacks repeat the member defaults of SignatureConfig. Keep the two in step: a missing
// "signature" gives SignatureConfig{}, while an empty object gives the values below, and both
// should mean the same.
JsonResult<SignatureConfig> read_signature(const json::object& o) {
  SignatureConfig s;
  JsonFields fields;
  fields.get(json_or<bool>(o, "enabled", false), s.enabled);
  fields.get(json_or<std::string>(o, "text", ""), s.text);
  fields.get(json_or<bool>(o, "insertOnNew", true), s.insert_on_new);
  fields.get(json_or<bool>(o, "insertOnReplies", true), s.insert_on_replies);
  fields.get(json_or<bool>(o, "insertOnForwards", false), s.insert_on_forwards);
  fields.get(json_optional_record(o, "graphic", read_graphic), s.graphic);
  return fields.finish(std::move(s));
}

// Members 2 to 9, shared by AccountConfig and NewAccount.
template <class Record>
void read_account_body(const json::object& o, Record& r, JsonFields& fields) {
  // Compiles for both record types because they use the same member names; a member added to one
  // must be added to the other before it is read here. The caller owns `fields` and calls finish.
  fields.get(json_required<std::string>(o, "displayName"), r.display_name);
  fields.get(json_required<std::string>(o, "email"), r.email);
  fields.get(json_required_record(o, "imap", read_imap), r.imap);
  fields.get(json_or<bool>(o, "readOnly", false), r.read_only);
  // No outgoing server is a valid state, so a missing or null "smtp" leaves the optional empty
  // instead of filling in defaults as the members below do.
  fields.get(json_optional_record(o, "smtp", read_smtp), r.smtp);
  fields.get(json_record_or(o, "signature", read_signature, SignatureConfig{}), r.signature);
  fields.get(json_record_or(o, "caldav", read_dav, DavSettings{}), r.caldav);
  fields.get(json_record_or(o, "carddav", read_dav, DavSettings{}), r.carddav);
}

JsonResult<AccountConfig> read_account(const json::object& o) {
  AccountConfig a;
  JsonFields fields;
  fields.get(json_required<std::string>(o, "id"), a.id);
  // The body reports into the same JsonFields as the id, so one finish settles the whole record.
  read_account_body(o, a, fields);
  return fields.finish(std::move(a));
}

JsonResult<NewAccount> read_new_account(const json::object& o) {
  NewAccount a;
  JsonFields fields;
  read_account_body(o, a, fields);
  return fields.finish(std::move(a));
}

// The address is written even when the service is off, so switching it off and on again does not
// lose what was typed.
json::object dav_to_value(const DavSettings& dav) {
  json::object o;
  o["enabled"] = dav.enabled;
  o["baseUrl"] = dav.base_url;
  return o;
}

json::object graphic_to_value(const GraphicSignature& g) {
  json::object o;
  o["fileName"] = g.file_name;
  o["mimeType"] = g.mime_type;
  o["data"] = g.data;
  o["width"] = g.width;
  o["height"] = g.height;
  o["pixelWidth"] = g.pixel_width;
  o["pixelHeight"] = g.pixel_height;
  return o;
}

json::object signature_to_value(const SignatureConfig& s) {
  json::object o;
  o["enabled"] = s.enabled;
  o["text"] = s.text;
  o["insertOnNew"] = s.insert_on_new;
  o["insertOnReplies"] = s.insert_on_replies;
  o["insertOnForwards"] = s.insert_on_forwards;
  // Both arms are wrapped in json::value because the conditional needs one common type. Writing
  // null keeps the key present when there is no graphic, and json_optional_record reads it back as
  // none.
  o["graphic"] = s.graphic ? json::value(graphic_to_value(*s.graphic)) : json::value(nullptr);
  return o;
}

}  // namespace

// The inverse of security_from_json. The view points at a string literal, so it stays valid for
// the whole run.
std::string_view connection_security_name(ConnectionSecurity security) {
  return security == ConnectionSecurity::tls ? kSecurityNames[0] : kSecurityNames[1];
}

JsonResult<ImapSettings> imap_settings_from_json(const json::value& v) { return json_as_record(v, read_imap); }
JsonResult<SmtpSettings> smtp_settings_from_json(const json::value& v) { return json_as_record(v, read_smtp); }
JsonResult<AccountConfig> account_from_json(const json::value& v) { return json_as_record(v, read_account); }
JsonResult<NewAccount> new_account_from_json(const json::value& v) { return json_as_record(v, read_new_account); }

// A syntax error and a record of the wrong shape both come back as a JsonResult error. One bad
// record fails the whole list, so a caller never receives a shortened list that it might save over
// the full one.
JsonResult<AccountList> accounts_from_text(std::string_view text) {
  auto document = json_parse(text, DuplicateKeys::refuse);
  if (!document) return document.error();
  return json_as_list<AccountConfig>(*document, [](const json::value& e) { return account_from_json(e); });
}

json::object imap_settings_to_value(const ImapSettings& imap) {
  json::object o;
  o["host"] = imap.host;
  o["port"] = imap.port;
  o["security"] = connection_security_name(imap.security);
  o["username"] = imap.username;
  return o;
}

json::object smtp_settings_to_value(const SmtpSettings& smtp) {
  json::object o;
  o["host"] = smtp.host;
  o["port"] = smtp.port;
  o["security"] = connection_security_name(smtp.security);
  o["authenticate"] = smtp.authenticate;
  o["sameCredentials"] = smtp.same_credentials;
  o["username"] = smtp.username;
  return o;
}

// Boost.JSON keeps keys in insertion order, so the order of these assignments is the key order in
// the file and in the replies.
json::object account_to_value(const AccountConfig& a) {
  json::object o;
  o["id"] = a.id;
  o["displayName"] = a.display_name;
  o["email"] = a.email;
  o["imap"] = imap_settings_to_value(a.imap);
  o["readOnly"] = a.read_only;
  o["smtp"] = a.smtp ? json::value(smtp_settings_to_value(*a.smtp)) : json::value(nullptr);
  o["signature"] = signature_to_value(a.signature);
  o["caldav"] = dav_to_value(a.caldav);
  o["carddav"] = dav_to_value(a.carddav);
  return o;
}

json::value accounts_to_value(const AccountList& accounts) {
  json::array list;
  list.reserve(accounts.size());
  for (const AccountConfig& a : accounts) list.push_back(account_to_value(a));
  return list;
}

std::string account_to_json(const AccountConfig& account) { return json_write_compact(account_to_value(account)); }

std::string accounts_to_compact_json(const AccountList& accounts) {
  return json_write_compact(accounts_to_value(accounts));
}

std::string accounts_to_pretty_json(const AccountList& accounts) {
  return json_write_pretty(accounts_to_value(accounts));
}

}  // namespace mervok
