/*
 * Tries an account's SMTP settings and describes the session as JSON, without sending a message.
 * The steps run in a fixed order and the first failure is the answer, so settings that fail their
 * check are refused before credentials are looked up or a connection is opened. The result is
 * built from the session after QUIT, from what was recorded while connecting.
 */
#include "engine/send/account_smtp.hpp"

#include "engine/accounts/account_validation.hpp"

namespace mervok::send {

boost::json::object smtp_test_result(const smtp::SmtpSession& session) {
  boost::json::object out;
  if (session.authentication) {
    out["authentication"] = *session.authentication;
  } else {
    out["authentication"] = nullptr;
  }
  if (session.capabilities.maximum_size) {
    out["maximumSize"] = *session.capabilities.maximum_size;
  } else {
    out["maximumSize"] = nullptr;
  }
  out["starttls"] = session.starttls;
  return out;
}

smtp::Task<Result<boost::json::object>> account_test_smtp(smtp::CredentialSources sources, smtp::TlsContextPtr tls,
                                                          std::optional<std::string> account_id, SmtpSettings settings,
                                                          std::string imap_user_name,
                                                          std::optional<std::string> password,
                                                          smtp::SmtpLimits limits) {
  auto checked = smtp_settings_check(settings);
  if (!checked) co_return checked.error();
  auto target = co_await smtp::smtp_credentials(sources, std::move(account_id), settings, std::move(imap_user_name),
                                                std::move(password));
  if (!target) co_return target.error();
  auto session = co_await smtp::smtp_connect(std::move(*target), std::move(tls), limits);
  if (!session) co_return session.error();
  // The outcome of QUIT is not looked at: the connection has already succeeded, and that is what
  // the test reports.
  co_await smtp::smtp_quit(smtp::smtp_quit_deadline(session->connection));
  co_return smtp_test_result(*session);
}

}  // namespace mervok::send
