#pragma once
// The account form's SMTP test: connect, log in when the settings ask for it, QUIT, and report
// what the server offered. Nothing is stored or changed.

#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "engine/send/smtp/client.hpp"

namespace mervok::send {

// {"authentication": "PLAIN"/"LOGIN"/null, "maximumSize": number/null, "starttls": bool}.
boost::json::object smtp_test_result(const smtp::SmtpSession& session);

// Settings check, credentials, connection, QUIT within 5 s. Every failure is the answer.
smtp::Task<Result<boost::json::object>> account_test_smtp(smtp::CredentialSources sources, smtp::TlsContextPtr tls,
                                                          std::optional<std::string> account_id, SmtpSettings settings,
                                                          std::string imap_user_name,
                                                          std::optional<std::string> password,
                                                          smtp::SmtpLimits limits = {});

}  // namespace mervok::send
