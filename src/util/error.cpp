#include "util/error.hpp"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "util/text.hpp"

namespace mervok {

std::ostream& operator<<(std::ostream& out, ErrorCode code) { return out << error_code_name(code); }

EngineError error_new(ErrorCode code, std::string_view message) { return EngineError{code, std::string(message)}; }

boost::json::object error_to_json(EngineError error) {
  boost::json::object out;
  out.reserve(2);
  out.emplace("code", error_code_name(error.code));
  out.emplace("message", std::move(error.message));
  return out;
}

EngineError error_not_found(std::string_view kind) {
  std::string message(kind);
  message += " introuvable.";
  return EngineError{code::not_found, std::move(message)};
}

EngineError with_server_detail(EngineError error, std::string_view detail) {
  const std::string excerpt = printable_excerpt(detail, kServerDetailChars);
  const std::string_view trimmed = trim_white_space(excerpt);
  if (trimmed.empty()) return error;
  error.message += " (serveur : ";
  error.message += trimmed;
  error.message += ')';
  return error;
}

bool is_retryable_error(const EngineError& error) {
  return error.code == code::network || error.code == code::timeout || error.code == code::protocol;
}

void throw_exception_from_error(const EngineError& error, const boost::source_location& loc) {
  const std::string_view name = error_code_name(error.code);
  std::fprintf(stderr, "bug: value of a failed result read at %s:%u (code %.*s)\n", loc.file_name(),
               static_cast<unsigned>(loc.line()), static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace mervok
