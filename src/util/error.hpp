#pragma once
// The one error type of every back-end operation and command.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/system/result.hpp>

namespace mervok {

// The complete vocabulary of error codes, written once: the enumerators of ErrorCode and the
// texts sent to the front end (each enumerator's own name) both come from this list. The front
// end relies on a few of them verbatim.
#define MERVOK_ERROR_CODES(X)   \
  X(account_read_only)          \
  X(accounts_changed)           \
  X(accounts_corrupt)           \
  X(accounts_unavailable)       \
  X(attachment_encoding)        \
  X(attachment_invalid)         \
  X(attachment_read)            \
  X(auth_failed)                \
  X(authentication_unsupported) \
  X(cancelled)                  \
  X(credential_missing)         \
  X(dav_cache_corrupt)          \
  X(dav_conflict)               \
  X(dav_group_unverified)       \
  X(dav_http)                   \
  X(dav_incomplete)             \
  X(dav_protocol)               \
  X(dav_read_only)              \
  X(dav_redirect_refused)       \
  X(draft_attachment_missing)   \
  X(draft_attachment_too_large) \
  X(draft_corrupt)              \
  X(draft_open)                 \
  X(draft_storage)              \
  X(folder_changed)             \
  X(folder_exists)              \
  X(folder_has_children)        \
  X(folder_missing)             \
  X(folder_protected)           \
  X(folder_read_only)           \
  X(invalid_address)            \
  X(invalid_configuration)      \
  X(invalid_task)               \
  X(keychain)                   \
  X(keywords_unsupported)       \
  X(message_rejected)           \
  X(message_too_large)          \
  X(network)                    \
  X(not_found)                  \
  X(plan_expired)               \
  X(protocol)                   \
  X(read_only)                  \
  X(read_only_task_list)        \
  X(recipient_rejected)         \
  X(rules_busy)                 \
  X(rules_corrupt)              \
  X(rules_export_failed)        \
  X(rules_import_invalid)       \
  X(rules_import_version)       \
  X(rules_none)                 \
  X(rules_not_applicable)       \
  X(rules_storage)              \
  X(send_in_progress)           \
  X(send_uncertain)             \
  X(sender_rejected)            \
  X(server_refused)             \
  X(smtp_not_configured)        \
  X(starttls_unavailable)       \
  X(storage)                    \
  X(task_conflict)              \
  X(task_missing)               \
  X(task_not_editable)          \
  X(timeout)                    \
  X(tls)                        \
  X(tls_certificate)            \
  X(too_large)

enum class ErrorCode : std::uint8_t {
#define MERVOK_ERROR_CODE_ENUMERATOR(name) name,
  MERVOK_ERROR_CODES(MERVOK_ERROR_CODE_ENUMERATOR)
#undef MERVOK_ERROR_CODE_ENUMERATOR
};

// code::network and the like, as every caller writes them.
namespace code {
using enum ErrorCode;
}  // namespace code

inline constexpr std::array<ErrorCode, 66> all_codes = {
#define MERVOK_ERROR_CODE_VALUE(name) ErrorCode::name,
    MERVOK_ERROR_CODES(MERVOK_ERROR_CODE_VALUE)
#undef MERVOK_ERROR_CODE_VALUE
};

// The code's text in replies: "auth_failed", "network", ...
constexpr std::string_view error_code_name(ErrorCode code) {
  constexpr std::array<std::string_view, all_codes.size()> names = {
#define MERVOK_ERROR_CODE_NAME(name) #name,
      MERVOK_ERROR_CODES(MERVOK_ERROR_CODE_NAME)
#undef MERVOK_ERROR_CODE_NAME
  };
  const auto index = static_cast<std::size_t>(code);
  return index < names.size() ? names[index] : std::string_view("unknown");
}

// A code compared with its text, as tests and JSON readers write it: code == "network".
constexpr bool operator==(ErrorCode code, std::string_view name) { return error_code_name(code) == name; }

// For test output and diagnostics: the code's name.
std::ostream& operator<<(std::ostream& out, ErrorCode code);

struct EngineError {
  ErrorCode code;
  std::string message;  // French sentence for the user, shown unchanged

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

EngineError error_new(ErrorCode code, std::string_view message);

// {"code": ..., "message": ...}, keys in that order.
boost::json::object error_to_json(EngineError error);

// "{kind} introuvable." with code not_found; kind is the French name ("Compte", "Message").
EngineError error_not_found(std::string_view kind);

// The error with a short excerpt of a server's words added: "{message} (serveur : {excerpt})",
// the excerpt being the detail's first 200 characters that are not control characters, trimmed.
// An empty excerpt leaves the error as it is; the code never changes.
inline constexpr std::size_t kServerDetailChars = 200;
EngineError with_server_detail(EngineError error, std::string_view detail);

// True for failures of the connection itself: the session is dropped and may be retried.
bool is_retryable_error(const EngineError& error);

// The value of an operation or its error.
template <class T>
using Result = boost::system::result<T, EngineError>;
using Status = boost::system::result<void, EngineError>;

// Reading the value of a failed Result is a bug, never an expected failure.
[[noreturn]] void throw_exception_from_error(const EngineError& error, const boost::source_location& loc);

}  // namespace mervok
