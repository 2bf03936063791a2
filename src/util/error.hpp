#pragma once
// The one error type of every back-end operation and command.

#include <array>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/system/result.hpp>

namespace mervok {

// The complete vocabulary of error codes. A code is always one of these constants,
// never text built at run time; the front end relies on a few of them verbatim.
namespace code {
inline constexpr std::string_view account_read_only = "account_read_only";
inline constexpr std::string_view accounts_changed = "accounts_changed";
inline constexpr std::string_view accounts_corrupt = "accounts_corrupt";
inline constexpr std::string_view accounts_unavailable = "accounts_unavailable";
inline constexpr std::string_view attachment_encoding = "attachment_encoding";
inline constexpr std::string_view attachment_invalid = "attachment_invalid";
inline constexpr std::string_view attachment_read = "attachment_read";
inline constexpr std::string_view auth_failed = "auth_failed";
inline constexpr std::string_view authentication_unsupported = "authentication_unsupported";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view credential_missing = "credential_missing";
inline constexpr std::string_view dav_cache_corrupt = "dav_cache_corrupt";
inline constexpr std::string_view dav_conflict = "dav_conflict";
inline constexpr std::string_view dav_group_unverified = "dav_group_unverified";
inline constexpr std::string_view dav_http = "dav_http";
inline constexpr std::string_view dav_incomplete = "dav_incomplete";
inline constexpr std::string_view dav_protocol = "dav_protocol";
inline constexpr std::string_view dav_read_only = "dav_read_only";
inline constexpr std::string_view dav_redirect_refused = "dav_redirect_refused";
inline constexpr std::string_view draft_attachment_missing = "draft_attachment_missing";
inline constexpr std::string_view draft_attachment_too_large = "draft_attachment_too_large";
inline constexpr std::string_view draft_corrupt = "draft_corrupt";
inline constexpr std::string_view draft_open = "draft_open";
inline constexpr std::string_view draft_storage = "draft_storage";
inline constexpr std::string_view folder_changed = "folder_changed";
inline constexpr std::string_view folder_exists = "folder_exists";
inline constexpr std::string_view folder_has_children = "folder_has_children";
inline constexpr std::string_view folder_missing = "folder_missing";
inline constexpr std::string_view folder_protected = "folder_protected";
inline constexpr std::string_view folder_read_only = "folder_read_only";
inline constexpr std::string_view invalid_address = "invalid_address";
inline constexpr std::string_view invalid_configuration = "invalid_configuration";
inline constexpr std::string_view invalid_task = "invalid_task";
inline constexpr std::string_view keychain = "keychain";
inline constexpr std::string_view keywords_unsupported = "keywords_unsupported";
inline constexpr std::string_view message_rejected = "message_rejected";
inline constexpr std::string_view message_too_large = "message_too_large";
inline constexpr std::string_view network = "network";
inline constexpr std::string_view not_found = "not_found";
inline constexpr std::string_view plan_expired = "plan_expired";
inline constexpr std::string_view protocol = "protocol";
inline constexpr std::string_view read_only = "read_only";
inline constexpr std::string_view read_only_task_list = "read_only_task_list";
inline constexpr std::string_view recipient_rejected = "recipient_rejected";
inline constexpr std::string_view rules_busy = "rules_busy";
inline constexpr std::string_view rules_corrupt = "rules_corrupt";
inline constexpr std::string_view rules_export_failed = "rules_export_failed";
inline constexpr std::string_view rules_import_invalid = "rules_import_invalid";
inline constexpr std::string_view rules_import_version = "rules_import_version";
inline constexpr std::string_view rules_none = "rules_none";
inline constexpr std::string_view rules_not_applicable = "rules_not_applicable";
inline constexpr std::string_view rules_storage = "rules_storage";
inline constexpr std::string_view send_in_progress = "send_in_progress";
inline constexpr std::string_view send_uncertain = "send_uncertain";
inline constexpr std::string_view sender_rejected = "sender_rejected";
inline constexpr std::string_view server_refused = "server_refused";
inline constexpr std::string_view smtp_not_configured = "smtp_not_configured";
inline constexpr std::string_view starttls_unavailable = "starttls_unavailable";
inline constexpr std::string_view storage = "storage";
inline constexpr std::string_view task_conflict = "task_conflict";
inline constexpr std::string_view task_missing = "task_missing";
inline constexpr std::string_view task_not_editable = "task_not_editable";
inline constexpr std::string_view timeout = "timeout";
inline constexpr std::string_view tls = "tls";
inline constexpr std::string_view tls_certificate = "tls_certificate";
inline constexpr std::string_view too_large = "too_large";
}  // namespace code

inline constexpr std::array<std::string_view, 66> all_codes = {
    code::account_read_only,
    code::accounts_changed,
    code::accounts_corrupt,
    code::accounts_unavailable,
    code::attachment_encoding,
    code::attachment_invalid,
    code::attachment_read,
    code::auth_failed,
    code::authentication_unsupported,
    code::cancelled,
    code::credential_missing,
    code::dav_cache_corrupt,
    code::dav_conflict,
    code::dav_group_unverified,
    code::dav_http,
    code::dav_incomplete,
    code::dav_protocol,
    code::dav_read_only,
    code::dav_redirect_refused,
    code::draft_attachment_missing,
    code::draft_attachment_too_large,
    code::draft_corrupt,
    code::draft_open,
    code::draft_storage,
    code::folder_changed,
    code::folder_exists,
    code::folder_has_children,
    code::folder_missing,
    code::folder_protected,
    code::folder_read_only,
    code::invalid_address,
    code::invalid_configuration,
    code::invalid_task,
    code::keychain,
    code::keywords_unsupported,
    code::message_rejected,
    code::message_too_large,
    code::network,
    code::not_found,
    code::plan_expired,
    code::protocol,
    code::read_only,
    code::read_only_task_list,
    code::recipient_rejected,
    code::rules_busy,
    code::rules_corrupt,
    code::rules_export_failed,
    code::rules_import_invalid,
    code::rules_import_version,
    code::rules_none,
    code::rules_not_applicable,
    code::rules_storage,
    code::send_in_progress,
    code::send_uncertain,
    code::sender_rejected,
    code::server_refused,
    code::smtp_not_configured,
    code::starttls_unavailable,
    code::storage,
    code::task_conflict,
    code::task_missing,
    code::task_not_editable,
    code::timeout,
    code::tls,
    code::tls_certificate,
    code::too_large,
};

struct EngineError {
  std::string_view code;  // one of the constants above
  std::string message;    // French sentence for the user, shown unchanged

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

EngineError error_new(std::string_view code, std::string_view message);

// {"code": ..., "message": ...}, keys in that order.
boost::json::object error_to_json(EngineError error);

// "{kind} introuvable." with code not_found; kind is the French name ("Compte", "Message").
EngineError error_not_found(std::string_view kind);

// True for failures of the connection itself: the session is dropped and may be retried.
bool is_retryable_error(const EngineError& error);

// The value of an operation or its error.
template <class T>
using Result = boost::system::result<T, EngineError>;
using Status = boost::system::result<void, EngineError>;

// Reading the value of a failed Result is a bug, never an expected failure.
[[noreturn]] void throw_exception_from_error(const EngineError& error, const boost::source_location& loc);

}  // namespace mervok
