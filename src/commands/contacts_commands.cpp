// Rows of the contacts and contact-group commands: the composer's contacts (from the cache,
// or after an address-book pass) and the contact and group writes of the contacts view.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/dav/contact_groups.hpp"
#include "engine/dav/contact_writes.hpp"
#include "engine/dav/contacts_snapshot.hpp"

namespace mervok {

namespace {

// The credential store goes in as a raw pointer, so the engine keeps ownership and has to outlive
// the context and the DAV calls that use it.
dav::DavCommandContext dav_context(Engine& engine) {
  return dav::DavCommandContext{engine.accounts.accounts, engine.accounts.credentials_cache,
                                engine.accounts.credential_store.get(), engine.dav,
                                dav::DavClientOptions{engine.tls_config}};
}

// Megabytes for a large address book: carried to the page as written.
CommandAnswer snapshot_answer(Result<dav::ContactsSnapshot> snapshot) {
  // The writer goes in as a lambda because the result may hold an error instead of a snapshot; it
  // is written for the snapshot alone.
  return text_answer_from(std::move(snapshot),
                          [](const dav::ContactsSnapshot& s) { return dav::contacts_snapshot_write_json(s); });
}

// Awaits nothing, but as a coroutine it can be registered as an asynchronous row, so the cache is
// read in a task on the worker pool and not inside dispatch.
boost::asio::awaitable<CommandAnswer> contacts_local_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  const dav::DavCommandContext ctx = dav_context(**engine);
  auto text = dav::contacts_local_text(ctx, *account_id);
  if (!text) co_return CommandAnswer(std::in_place_type<EngineError>, std::move(text).error());
  // The first star opens the Result, the second reaches the text it refers to, so a success has to
  // come with a text.
  co_return json_text_answer(**text);
}

// ctx is a local of this coroutine, and the frame stays alive while the refresh is awaited, so it
// remains valid across suspensions.
boost::asio::awaitable<CommandAnswer> contacts_refresh_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  dav::DavCommandContext ctx = dav_context(**engine);
  auto snapshot = co_await dav::contacts_refresh(ctx, std::move(*account_id));
  co_return snapshot_answer(std::move(snapshot));
}

boost::asio::awaitable<CommandAnswer> dav_contact_save_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  // A contact that cannot be read ends the row here, before the DAV context is built, so a
  // malformed one starts no DAV work.
  auto contact = call.args().record(
      "contact", [](const boost::json::value& v) { return json_as_record(v, dav::contact_write_read); });
  if (!contact) co_return std::move(contact).error();
  dav::DavCommandContext ctx = dav_context(**engine);
  auto saved = co_await dav::dav_contact_save(ctx, std::move(*account_id), std::move(*contact));
  co_return answer_from(std::move(saved));
}

// The four texts of a card deletion, all required.
struct CardTarget {
  std::string account_id;
  std::string book_id;
  std::string resource_id;
  // HTTP entity tag: names the version of the card that the caller means to delete.
  std::string etag;
};

// Shared by the card and the group deletion. The order of the list decides which failure is
// reported: a call lacking both "addressBookId" and "etag" is told about "addressBookId".
ArgResult<CardTarget> card_target(const CommandContext& call) {
  CardTarget out;
  // std::pair deduces const char* from each literal, whatever its length, so the four pairs have
  // one type, as the braced list requires. field points into out, which is filled in place.
  for (auto [key, field] : {std::pair{"accountId", &out.account_id}, std::pair{"addressBookId", &out.book_id},
                            std::pair{"resourceId", &out.resource_id}, std::pair{"etag", &out.etag}}) {
    auto text = call.args().text(key);
    if (!text) return std::move(text).error();
    *field = std::move(*text);
  }
  return out;
}

boost::asio::awaitable<CommandAnswer> dav_contact_delete_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto target = card_target(call);
  if (!target) co_return std::move(target).error();
  dav::DavCommandContext ctx = dav_context(**engine);
  // All four values are strings, so the compiler would accept them in a wrong order: account,
  // book, resource, etag.
  auto deleted = co_await dav::dav_contact_delete(ctx, std::move(target->account_id), std::move(target->book_id),
                                                  std::move(target->resource_id), std::move(target->etag));
  co_return answer_from(std::move(deleted));
}

boost::asio::awaitable<CommandAnswer> dav_group_save_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto group =
      call.args().record("group", [](const boost::json::value& v) { return json_as_record(v, dav::group_write_read); });
  if (!group) co_return std::move(group).error();
  dav::DavCommandContext ctx = dav_context(**engine);
  auto saved = co_await dav::dav_group_save(ctx, std::move(*account_id), std::move(*group));
  // The group is written straight to text, unlike the saved contact, which goes through
  // answer_from. group_write_json writes into the string it is given.
  co_return text_answer_from(std::move(saved), [](const dav::DavContactGroup& g) {
    std::string out;
    dav::group_write_json(out, g);
    return out;
  });
}

// A group deletion takes the same four arguments as a card deletion, so card_target reads them;
// "resourceId" then names the group.
boost::asio::awaitable<CommandAnswer> dav_group_delete_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto target = card_target(call);
  if (!target) co_return std::move(target).error();
  dav::DavCommandContext ctx = dav_context(**engine);
  auto deleted = co_await dav::dav_group_delete(ctx, std::move(target->account_id), std::move(target->book_id),
                                                std::move(target->resource_id), std::move(target->etag));
  co_return answer_from(std::move(deleted));
}

}  // namespace

// The names have to match the catalogue exactly, and its kind for them has to be asynchronous, or
// the program stops while the table is built.
void add_contacts_command_rows(CommandTable& table) {
  table.add_async("contacts_local", contacts_local_row);
  table.add_async("contacts_refresh", contacts_refresh_row);
  table.add_async("dav_contact_save", dav_contact_save_row);
  table.add_async("dav_contact_delete", dav_contact_delete_row);
  table.add_async("dav_group_save", dav_group_save_row);
  table.add_async("dav_group_delete", dav_group_delete_row);
}

}  // namespace mervok
