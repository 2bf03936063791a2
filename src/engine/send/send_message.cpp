/*
 * Carries one message from the composer's request to the SMTP server and then to the Sent folder.
 * The send id is admitted first, so that a repeated request gets the stored result or a refusal
 * instead of a second delivery. Credentials, the forwarded attachments, the checks and the
 * composition all come before the SMTP connection, so a failure in them sends nothing. Once the
 * server has accepted the message the send counts as done, and trouble with the Sent copy is
 * reported inside the result, not as an error.
 */
#include "engine/send/send_message.hpp"

#include "engine/accounts/account_validation.hpp"
#include "engine/imap/message_fetch.hpp"
#include "engine/message/attachment_file.hpp"
#include "engine/mime/attachment_name.hpp"
#include "engine/mime/part_content.hpp"
#include "engine/mime/part_tree.hpp"
#include "engine/send/compose.hpp"
#include "engine/send/send_checks.hpp"
#include "engine/send/sent_copy.hpp"
#include "engine/send/transaction.hpp"
#include "util/text.hpp"

namespace mervok::send {
namespace {

// Every attachment of the forwarded message: its name (not yet cleaned), type and bytes.
Result<std::vector<AttachmentPayload>> forwarded_attachments(const std::string& raw) {
  auto parsed = mime::mime_message_parse(raw);
  if (!parsed) {
    return error_new(code::attachment_read,
                     "Impossible de lire les pièces jointes du message transféré; aucun envoi n’a été effectué.");
  }
  std::vector<AttachmentPayload> out;
  for (std::size_t i = 0; i < parsed->attachments().size(); ++i) {
    const mime::MimePart* part = parsed->attachment(i);
    // A skipped entry still uses up its number, so the fallback name gives the position in the
    // message: an unnamed third attachment becomes "piece-jointe-3" even if the second was
    // skipped.
    if (part == nullptr) continue;
    auto name = mime::attachment_name_get(part->object);
    out.push_back(AttachmentPayload{name ? *name : "piece-jointe-" + std::to_string(i + 1), mime::part_mime_type(*part),
                                    mime::part_bytes(*part)});
  }
  return out;
}

}  // namespace

// The id and the message are taken by value so that they live in the coroutine frame; references
// could dangle once the caller moves on during a co_await.
smtp::Task<Result<SendResult>> send_message(SendContext ctx, std::string account_id, OutgoingMessage message) {
  auto account = account_find(ctx.imap.accounts, account_id);
  if (!account) co_return account.error();
  if (!account->smtp) {
    co_return error_new(code::smtp_not_configured,
                        "Le serveur d’envoi (SMTP) de ce compte n’est pas configuré : complétez-le dans Réglages › "
                        "Comptes.");
  }
  auto send_id = check_send_id(message.send_id);
  if (!send_id) co_return send_id.error();

  // Three outcomes are possible: a stored result, answered at once without connecting; a send
  // still running under this id, refused; or an admission, which this call then holds until it
  // ends.
  auto admitted = ctx.registry.admit(*send_id);
  if (auto* stored = std::get_if<SendResult>(&admitted)) co_return std::move(*stored);
  if (std::holds_alternative<SendInProgress>(admitted)) {
    co_return error_new(code::send_in_progress, "Ce message est déjà en cours d’envoi.");
  }
  // From here every return before acceptance frees the id through the admission's end.
  SendAdmission admission = std::get<SendAdmission>(std::move(admitted));

  smtp::CredentialSources sources{ctx.imap.accounts, ctx.imap.credentials_cache, ctx.imap.credential_store};
  auto target =
      co_await smtp::smtp_credentials(sources, account->id, *account->smtp, account->imap.username, std::nullopt);
  if (!target) co_return target.error();

  std::vector<AttachmentPayload> forwarded;
  if (message.forward) {
    auto raw = co_await imap::fetch_raw_message(ctx.imap, account->id, message.forward->folder, message.forward->uid);
    if (!raw) co_return raw.error();
    auto found = forwarded_attachments(raw->bytes);
    if (!found) co_return found.error();
    forwarded = std::move(*found);
  }

  CompositionInput input;
  // A from_name that is present wins even when empty; the account's name is used only when there
  // is none.
  input.display_name = clean_display_name(message.from_name ? *message.from_name : account->display_name);
  input.sender = std::string(trim_white_space(account->email));
  if (!email_is_valid(input.sender)) {
    co_return error_new(code::invalid_address, "Renseignez l’adresse électronique du compte dans Réglages › Comptes.");
  }
  auto to = parse_address_list(message.to);
  if (!to) co_return to.error();
  auto cc = parse_address_list(message.cc);
  if (!cc) co_return cc.error();
  auto bcc = parse_address_list(message.bcc);
  if (!bcc) co_return bcc.error();
  // Must run while the three lists are still filled, since they are moved into the input further
  // down.
  auto envelope = build_envelope(*to, *cc, *bcc);
  if (!envelope) co_return envelope.error();
  input.subject = clean_subject(message.subject);

  // One total covers own attachments, forwarded ones and the signature, in that order. With 10 MiB
  // attached and 14 MiB forwarded, 1 MiB of the 25 is left for the image.
  std::uint64_t total = 0;
  auto own = decode_attachments(message.attachments, total);
  if (!own) co_return own.error();
  // The message stays in the coroutine frame until the end, so the Base64 text is dropped now that
  // its decoded bytes exist.
  message.attachments.clear();
  input.attachments = std::move(*own);
  for (AttachmentPayload& payload : forwarded) {
    // The size has to be read before the payload is moved into the input.
    auto added = add_to_total(total, payload.bytes.size());
    if (!added) co_return added.error();
    payload.name = message::attachment_name_clean(payload.name);
    input.attachments.push_back(std::move(payload));
  }
  forwarded.clear();
  auto image = check_signature_image(message.signature_image, total);
  if (!image) co_return image.error();
  message.signature_image.reset();

  input.to = std::move(*to);
  input.cc = std::move(*cc);
  input.bcc = std::move(*bcc);
  input.envelope = std::move(*envelope);
  input.text = std::move(message.text);
  input.signature = std::move(*image);
  input.in_reply_to = std::move(message.in_reply_to);
  input.references = std::move(message.references);
  auto prepared = compose_message(std::move(input));
  if (!prepared) co_return prepared.error();

  auto session = co_await smtp::smtp_connect(std::move(*target), ctx.imap.tls, ctx.smtp_limits);
  if (!session) co_return session.error();
  Envelope smtp_envelope{prepared->sender, prepared->envelope, prepared->smtputf8};
  auto sent = co_await smtp_transaction(*session, smtp_envelope, prepared->bytes);
  if (!sent) co_return sent.error();

  // Accepted before the next suspension: the message has left, so an interruption or failure while
  // the copy is filed must not free the id and allow a second delivery.
  admission.accept(prepared->message_id);
  // The header block starts at the first byte, so prepending the line makes Bcc the first header
  // of the copy. The bytes given to the server were sent without it.
  std::string copy = std::move(prepared->bcc_line);
  copy += prepared->bytes;
  // The copy now holds the whole text, so the first buffer is released instead of being kept
  // through the upload. Only the bytes are emptied; message_id is still needed for the result.
  prepared->bytes.clear();
  prepared->bytes.shrink_to_fit();
  SentCopyOutcome outcome = co_await file_sent_copy(ctx.imap, *account, std::move(copy), ctx.append_limit);
  // Built whatever the outcome of the copy, whose status and sentence tell the user whether it was
  // saved.
  SendResult result{prepared->message_id, std::move(outcome)};
  admission.record(result);
  co_return result;
}

}  // namespace mervok::send
