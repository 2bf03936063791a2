/*
 * Sends one message over an open session, awaiting each reply before the next step. run carries
 * out the exchange and returns at the first step that settles the outcome; smtp_transaction then
 * ends the session according to that outcome. The dividing point is the final dot: a failure
 * before it is reported as what it is, while a lost connection from the dot onwards becomes
 * send_uncertain, because the server may already have the message.
 */
#include "engine/send/transaction.hpp"

namespace mervok::send {
namespace {

using smtp::reply_text;
using smtp::SmtpReply;
using smtp::with_reply;

EngineError message_rejected_error() {
  return error_new(code::message_rejected, "Le serveur d’envoi a refusé le message. Il n’a pas été envoyé.");
}

// Every step up to the server's acceptance.
smtp::Task<Status> run(smtp::SmtpSession& session, const Envelope& envelope, std::string_view message) {
  auto& connection = session.connection;
  const auto& caps = session.capabilities;
  // Nothing has been sent yet, so an oversized message costs no command; without an announced
  // maximum the check is left to the server.
  if (caps.maximum_size && message.size() > *caps.maximum_size) co_return message_too_large_error();

  std::string mail = "MAIL FROM:<" + envelope.sender + ">";
  // A message of 1200 bytes adds " SIZE=1200", which lets the server refuse with 552 before any
  // content is transferred.
  if (caps.keywords.contains("SIZE")) mail += " SIZE=" + std::to_string(message.size());
  if (envelope.smtputf8) {
    if (!caps.keywords.contains("SMTPUTF8")) {
      co_return error_new(code::invalid_address, "Le serveur n’accepte pas les adresses avec caractères accentués.");
    }
    mail += " SMTPUTF8";
  }
  auto from = co_await smtp::smtp_command(connection, mail);
  if (!from) co_return from.error();
  if (from->code == 552) co_return with_reply(message_too_large_error(), *from);
  if (from->code != 250) {
    co_return with_reply(error_new(code::sender_rejected, "Le serveur d’envoi a refusé l’adresse d’expéditeur."),
                         *from);
  }

  std::vector<std::string> refused;
  std::string detail;
  // A refusal does not stop the loop, so the error can name every refused address; detail keeps
  // the reply to the last one.
  for (const std::string& address : envelope.recipients) {
    std::string rcpt = "RCPT TO:<" + address + ">";
    auto reply = co_await smtp::smtp_command(connection, rcpt);
    if (!reply) co_return reply.error();
    if (reply->code == 250 || reply->code == 251) continue;
    refused.push_back(address);
    detail = reply_text(*reply);
  }
  if (!refused.empty()) {
    // Recipients accepted before or after a refused one are still pending on the server; RSET
    // discards them, so the message goes to all recipients or to none. The result is ignored
    // because the outcome is already decided.
    auto reset = co_await smtp::smtp_command(connection, "RSET");
    (void)reset;
    std::string joined;
    for (const std::string& address : refused) {
      if (!joined.empty()) joined += ", ";
      joined += address;
    }
    co_return with_server_detail(error_new(code::recipient_rejected, "Le serveur d’envoi a refusé : " + joined +
                                                                         ". Aucun message n’a été envoyé."),
                                 detail);
  }

  auto data = co_await smtp::smtp_command(connection, "DATA");
  if (!data) co_return data.error();
  if (data->code != 354) co_return with_reply(message_rejected_error(), *data);

  auto payload = co_await smtp::smtp_write_data(connection, message);
  // The end marker has not been sent, so the server has no complete message to accept and the
  // plain error is enough.
  if (!payload) co_return payload;
  // The dot must stand alone on its line, so the payload has to leave the stream at the start of
  // one.
  auto end = co_await smtp::smtp_write(connection, ".\r\n");
  // A failed write does not prove that the server missed the dot.
  if (!end) co_return send_uncertain_error();
  auto final_reply = co_await smtp::smtp_read_reply(connection, connection.limits().data_reply);
  if (!final_reply) co_return send_uncertain_error();
  if (final_reply->code == 250) co_return Status();
  if (final_reply->code == 552) co_return with_reply(message_too_large_error(), *final_reply);
  co_return with_reply(message_rejected_error(), *final_reply);
}

}  // namespace

EngineError message_too_large_error() {
  return error_new(code::message_too_large, "Le message dépasse la taille acceptée par le serveur d’envoi.");
}

EngineError send_uncertain_error() {
  return error_new(code::send_uncertain,
                   "La connexion a été coupée pendant la confirmation : le message est peut-être parti. Vérifiez "
                   "« Envoyés » ou auprès des destinataires avant de renvoyer.");
}

smtp::Task<Status> smtp_transaction(smtp::SmtpSession& session, const Envelope& envelope, std::string_view message) {
  auto outcome = co_await run(session, envelope, message);
  // After an unknown outcome the connection is dropped as it is: a QUIT could be read as the
  // end of a message the server is still deciding on.
  if (!outcome && outcome.error().code == code::send_uncertain) co_return outcome;
  co_await smtp::smtp_quit(smtp::smtp_quit_deadline(session.connection));
  co_return outcome;
}

}  // namespace mervok::send
