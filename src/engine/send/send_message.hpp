#pragma once
// The body of mail_send: checks, admission of the send id, composition and its verification,
// the SMTP transaction, the result recorded, then the copy in the Sent folder.

#include <string>

#include "engine/imap/session_slots.hpp"
#include "engine/send/outgoing_message.hpp"
#include "engine/send/send_registry.hpp"
#include "engine/send/smtp/connection.hpp"

namespace mervok::send {

// What a send borrows of the Engine.
struct SendContext {
  imap::SessionContext imap;  // the account list, the passwords, the IMAP sessions, the TLS configuration
  SendRegistry& registry;
  smtp::SmtpLimits smtp_limits = {};
  runtime::Duration append_limit = std::chrono::seconds(90);
};

smtp::Task<Result<SendResult>> send_message(SendContext ctx, std::string account_id, OutgoingMessage message);

}  // namespace mervok::send
