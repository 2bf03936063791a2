#pragma once
// The mail transaction on an open session: the size announced by the server, MAIL FROM,
// RCPT TO for every address, DATA, the payload, the final dot and its reply, then QUIT, except
// after a send whose outcome is unknown.

#include <string>
#include <vector>

#include "engine/send/smtp/client.hpp"

namespace mervok::send {

struct Envelope {
  std::string sender;
  std::vector<std::string> recipients;  // duplicates already removed
  bool smtputf8 = false;                // an address holds a byte of 0x80 or above
};

// Success once the server accepted the message (250 after the final dot). Failures:
// message_too_large, invalid_address (SMTPUTF8 needed and not offered), sender_rejected,
// recipient_rejected (after RSET), message_rejected, send_uncertain (the end of the data or its
// reply was lost: the message may have gone; no QUIT then), and the line operations' own.
smtp::Task<Status> smtp_transaction(smtp::SmtpSession& session, const Envelope& envelope, std::string_view message);

EngineError message_too_large_error();
EngineError send_uncertain_error();

}  // namespace mervok::send
