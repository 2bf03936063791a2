// The contacts and group commands against the real Radicale, which rewrites the cards it
// stores: the composer's refresh and its interval, new and changed cards, and server groups
// with their read-back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "contacts_test_support.hpp"
#include "dav_test_support.hpp"
#include "engine/dav/contact_groups.hpp"
#include "engine/dav/contact_writes.hpp"
#include "engine/dav/contacts_snapshot.hpp"
#include "engine/dav/content_lines.hpp"
#include "util/journal.hpp"

namespace mervok::dav::testing {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Unfolds first, so that cards folded at different places compare equal. The result owns its
// strings, since the unfolded text ends with this function.
std::vector<std::string> logical_lines(std::string_view text) {
  const std::string unfolded = unfold_lines(text);
  std::vector<std::string> out;
  for (auto line : content_lines(unfolded)) out.emplace_back(line);
  return out;
}

// One account on the given server with everything the contact commands need. The helpers each make
// a new context and block until the command has ended, so a context on their stack lives long
// enough. contacts is declared before account, whose initialiser uses it.
struct World {
  explicit World(Radicale& server, std::string password = "")
      : account(contacts.add_account("acc-" + server.user().name, server.user().name,
                                     password.empty() ? server.user().password : password, server.base())) {}

  DavCommandContext context() {
    DavClientOptions options{peers_tls()};
    // Counts the requests of the commands under test. Those made through Radicale use another
    // client and are not counted, so a test may change the server without disturbing the count.
    options.observer = [this](const http::HttpRequest&) { ++requests; };
    return contacts.context(options);
  }

  // A failed command is recorded and answered with an empty snapshot, so the caller can go on
  // without dereferencing an error. A refused login is no such failure: it comes back as a
  // snapshot with errors.
  ContactsSnapshot refresh() {
    auto ctx = context();
    auto got = run(contacts_refresh(ctx, account.id));
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : ContactsSnapshot{};
  }

  Status save(DavContactWrite contact) {
    auto ctx = context();
    return run(dav_contact_save(ctx, account.id, std::move(contact)));
  }

  Result<DavContactGroup> save_group(DavGroupWrite group) {
    auto ctx = context();
    return run(dav_group_save(ctx, account.id, std::move(group)));
  }

  Status delete_group(const std::string& book, const std::string& resource, const std::string& etag) {
    auto ctx = context();
    return run(dav_group_delete(ctx, account.id, book, resource, etag));
  }

  ContactsWorld contacts;
  AccountConfig account;
  std::atomic<int> requests{0};
};

// The pointer goes into the snapshot passed in, which must outlive it. Null when no contact has
// this display name, the first one when several do.
const DavContact* named(const ContactsSnapshot& s, std::string_view display) {
  for (const auto& c : s.contacts) {
    if (c.display_name == display) return &c;
  }
  return nullptr;
}

std::string path_of(const std::string& url) { return url.substr(url.find('/', std::string("https://").size())); }

// Stores a complete card as written by the test, where the member of Radicale makes a minimal one
// from a uid and a name. The name here is that of the file and has no link to the UID in the body.
void put_card(Radicale& server, std::string_view name, std::string body) {
  auto answer = server.request("PUT", "/" + server.user().name + "/contacts/" + std::string(name) + ".vcf",
                               std::move(body), {{"Content-Type", "text/vcard; charset=utf-8"}});
  ASSERT_TRUE(answer.status == 201u || answer.status == 204u) << answer.status << answer.body;
}

TEST(RadicaleContacts, RefreshAnswersTheCardsThenTheCacheUntilTheIntervalEnds) {
  Radicale server(test::test_peers().claim_user());
  World world(server);
  {
    // Before the first pass: the local answer is empty, with a null syncedAt, and is not an error.
    auto ctx = world.context();
    auto local = contacts_local(ctx, world.account.id);
    ASSERT_TRUE(local);
    EXPECT_EQ(contacts_snapshot_write_json(*local),
              R"({"contacts":[],"groups":[],"addressBooks":[],"errors":[],"syncedAt":null,"refreshed":false})");
  }
  put_card(server, "jean",
           "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:jean\r\nFN:jean Dupont\r\nN:Dupont;Jean;;;\r\n"
           "item1.EMAIL;TYPE=INTERNET,pref:jean@example.org\r\nitem1.X-ABLABEL:_$!<Work>!$_\r\n"
           "EMAIL;TYPE=INTERNET,HOME:jean.perso@example.org\r\nEND:VCARD\r\n");
  server.put_card("anne", "Anne");

  auto first = world.refresh();
  EXPECT_TRUE(first.refreshed);
  EXPECT_TRUE(first.errors.empty());
  ASSERT_TRUE(first.synced_at);
  ASSERT_EQ(first.contacts.size(), 2u);
  EXPECT_EQ(first.contacts[0].display_name, "Anne");
  const DavContact& jean = first.contacts[1];
  ASSERT_EQ(jean.emails.size(), 2u);
  EXPECT_EQ(jean.emails[0].value, "jean@example.org");
  // The address was sent with TYPE=INTERNET,pref. The preference becomes the primary flag and
  // leaves the label, so "INTERNET" remains; the X-ABLABEL of the same group is not used as label.
  // The second address has no preference and keeps both of its types.
  EXPECT_EQ(jean.emails[0].label, "INTERNET");
  EXPECT_TRUE(jean.emails[0].primary);
  EXPECT_EQ(jean.emails[1].label, "INTERNET,HOME");
  EXPECT_FALSE(jean.emails[1].primary);
  ASSERT_EQ(first.address_books.size(), 1u);

  // Within the interval: the cache, and not one request.
  server.put_card("zoe", "Zoé");
  // Reset after the first pass, so the check for 0 concerns the second call alone.
  world.requests = 0;
  // The clock belongs to the test and nothing waits. 899 s is one second short of the interval, so
  // Zoé, already on the server, must not show yet; one more second below reaches 900.
  world.contacts.now += 899s;
  auto cached = world.refresh();
  EXPECT_FALSE(cached.refreshed);
  EXPECT_TRUE(cached.errors.empty());
  EXPECT_EQ(cached.contacts.size(), 2u);
  EXPECT_EQ(cached.synced_at, first.synced_at);
  EXPECT_EQ(world.requests, 0);

  // 900 s after the last start: the server again.
  world.contacts.now += 1s;
  auto again = world.refresh();
  EXPECT_TRUE(again.refreshed);
  EXPECT_EQ(again.contacts.size(), 3u);
  EXPECT_GT(world.requests, 0);
}

TEST(RadicaleContacts, AWrongPasswordAnswersTheCacheWithTheErrorAndTriesAgainNextTime) {
  Radicale server(test::test_peers().claim_user());
  World world(server, "not the password");
  const auto journal = world.contacts.dir.path() / "mervok.log";
  // The file is in the world's own folder and must be set before the refresh, which is what writes
  // the entry checked below.
  journal_set_path(journal);
  auto failed = world.refresh();
  // The refusal arrives inside a snapshot: refreshed is false and the reason is in errors, while
  // the command itself succeeds.
  EXPECT_FALSE(failed.refreshed);
  EXPECT_EQ(failed.errors, (std::vector<std::string>{"Identifiant ou mot de passe refusé par le serveur."}));
  EXPECT_EQ(failed.synced_at, std::nullopt);
  EXPECT_THAT(util_test::slurp(journal),
              HasSubstr("compte " + world.account.id +
                        " : actualisation partielle : Identifiant ou mot de passe refusé par le serveur."));

  // The failed pass kept no entry: the next call goes to the server at once.
  world.contacts.keychain.put(world.account.id, server.user().password);
  // The right password goes to the credentials the commands hold as well as to the keychain. run()
  // hands back a value, hence the int. The lambda with its captures is a temporary that lives
  // until run() has returned.
  run([&]() -> asio::awaitable<int> {
    co_await world.contacts.credentials.put(world.account.id, server.user().password);
    co_return 0;
  }());
  // The clock has not moved since the failure, so a pass here shows that a failed one does not
  // start the interval.
  EXPECT_TRUE(world.refresh().refreshed);
}

TEST(RadicaleContacts, ANewContactIsAVcard3WithItsUidAsName) {
  Radicale server(test::test_peers().claim_user());
  World world(server);
  const auto before = world.refresh();
  ASSERT_EQ(before.address_books.size(), 1u);
  const DavAddressBook& book = before.address_books[0];

  DavContactWrite lea;
  lea.address_book_id = book.id;
  // Without a resource_id this is a new card, and its uid is chosen by the client: the one given
  // here must not appear.
  lea.uid = "ignored";
  lea.first_name = "Léa";
  lea.last_name = "Martin";
  lea.display_name = "Léa Martin";
  lea.emails = {DavContactValue{"email-0", "lea@example.org", "WORK", true}};
  ASSERT_TRUE(world.save(lea).has_value());

  // No refresh since the save: the command has put the new card into the cache itself.
  const DavCache cache = world.contacts.cache(world.account.id);
  ASSERT_EQ(cache.contact_resources.size(), 1u);
  // A reference into the local copy of the cache, so it stays valid after the card is deleted
  // below.
  const CachedResource& stored = cache.contact_resources.begin()->second;
  // The URL is the book's URL, the uid and ".vcf". Taking off the book's length and the 4
  // characters of the extension leaves the uid: 60 characters with a book of 30 give 26.
  const std::string uid = stored.resource_url.substr(book.url.size(), stored.resource_url.size() - book.url.size() - 4);
  EXPECT_THAT(stored.resource_url, StartsWith(book.url));
  EXPECT_THAT(uid, EndsWith("@mervok-desktop"));
  EXPECT_THAT(stored.resource_url, EndsWith(".vcf"));

  auto on_server = server.request("GET", path_of(stored.resource_url), "");
  ASSERT_EQ(on_server.status, 200u);
  const auto lines = logical_lines(on_server.body);
  EXPECT_THAT(lines, Contains("VERSION:3.0"));
  EXPECT_THAT(lines, Contains("UID:" + uid));
  // The label WORK and the primary flag are written together as the types of the address.
  EXPECT_THAT(lines, Contains("EMAIL;TYPE=WORK,PREF:lea@example.org"));
  EXPECT_THAT(lines, Contains("N:Martin;Léa;;;"));

  // The card deleted with a stale etag stays; with its etag it goes.
  auto ctx = world.context();
  const std::string resource = stored.resource_url;
  // The stale attempt comes first and must leave the card in place, since the second attempt needs
  // it for its success.
  auto stale = run(dav_contact_delete(ctx, world.account.id, book.id, resource, "\"stale\""));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, code::dav_conflict);
  auto removed = run(dav_contact_delete(ctx, world.account.id, book.id, resource, stored.etag));
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(server.request("GET", path_of(resource), "").status, 404u);
  // The deletion also clears the cached entry, without waiting for a pass.
  EXPECT_TRUE(world.contacts.cache(world.account.id).contact_resources.empty());
}

TEST(RadicaleContacts, ChangingTheNoteLeavesEveryOtherLineAsTheServerHasIt) {
  Radicale server(test::test_peers().claim_user());
  World world(server);
  // Rich in what DavContactWrite is not given below: middle name, prefix and suffix, a postal
  // address, a labelled group and a photo on a line long enough to be folded.
  put_card(server, "riche",
           "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:riche\r\nN:Dupont;Jean;Pierre;Dr.;Jr.\r\nFN:Jean Dupont\r\n"
           "ORG:Société;Service\r\nitem1.EMAIL;TYPE=INTERNET,pref:jean@example.org\r\n"
           "item1.X-ABLABEL:_$!<Work>!$_\r\nTEL;TYPE=CELL:+33 6 00 00 00 00\r\n"
           "ADR;TYPE=HOME:;;1 rue de la Paix;Paris;;75002;France\r\n"
           "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCg"
           "kICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/yQALCAABAAEBAREA\r\n"
           "NOTE:ancienne\r\nEND:VCARD\r\n");
  const auto snapshot = world.refresh();
  const DavContact* jean = named(snapshot, "Jean Dupont");
  ASSERT_NE(jean, nullptr);
  // Radicale rewrites cards as it stores them, so the reference is what the server holds before
  // the edit and not the text sent above.
  const auto server_before = logical_lines(server.request("GET", path_of(jean->resource_id), "").body);

  // The fields are sent back as they were read, so the note is the one difference between this
  // write and the stored card.
  DavContactWrite change;
  change.address_book_id = jean->address_book_id;
  change.resource_id = jean->resource_id;
  change.etag = jean->etag;
  change.first_name = jean->first_name;
  change.last_name = jean->last_name;
  change.display_name = jean->display_name;
  change.emails = jean->emails;
  change.phones = jean->phones;
  change.organization = jean->organization.value_or("");
  change.title = jean->title.value_or("");
  change.note = "nouvelle note";
  ASSERT_TRUE(world.save(change).has_value());

  auto after = logical_lines(server.request("GET", path_of(jean->resource_id), "").body);
  // Removes the one line meant to change. The rest is compared as a vector, so a line that moved
  // fails the test as well as one that was altered or lost.
  auto without_note = [](std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("NOTE:"); });
    return lines;
  };
  EXPECT_THAT(after, Contains("NOTE:nouvelle note"));
  EXPECT_EQ(without_note(after), without_note(server_before));
}

TEST(RadicaleContacts, AGroupIsWrittenReadBackRenamedAndDeleted) {
  Radicale server(test::test_peers().claim_user());
  World world(server);
  const std::string book_id = world.refresh().address_books.at(0).id;
  for (auto [first, mail] : {std::pair{"Ann", "ann@example.org"}, std::pair{"Bob", "bob@example.org"}}) {
    DavContactWrite c;
    c.address_book_id = book_id;
    c.first_name = first;
    c.display_name = first;
    c.emails = {DavContactValue{"e", mail, "other", false}};
    ASSERT_TRUE(world.save(c).has_value());
  }
  // Put on the server directly, so the cache does not know it yet; the clock then has to move by
  // 900 s for the refresh to ask the server.
  put_card(server, "plain", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:plain\r\nFN:Simple\r\nEND:VCARD\r\n");
  world.contacts.now += 900s;
  const auto snapshot = world.refresh();
  ASSERT_EQ(snapshot.contacts.size(), 3u);
  // Ann before Bob: the group must give its members back in this order.
  const std::vector<std::string> uids{named(snapshot, "Ann")->uid, named(snapshot, "Bob")->uid};

  world.requests = 0;
  // Without a resource and an etag a new group is made. The spaces around the name are to be
  // trimmed.
  auto made = world.save_group(DavGroupWrite{book_id, std::nullopt, std::nullopt, "  Amis  ", uids});
  ASSERT_TRUE(made) << made.error().message;
  // The PUT and one GET of the card written: the book is not walked when the card is there.
  EXPECT_EQ(world.requests, 2);
  EXPECT_EQ(made->name, "Amis");
  EXPECT_EQ(made->member_uids, uids);
  // The members are given as uids and come back as the addresses of those contacts.
  EXPECT_EQ(made->members, (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
  EXPECT_THAT(made->resource_id, EndsWith("-mervok-desktop.vcf"));
  EXPECT_FALSE(made->etag.empty());
  const auto on_server = logical_lines(server.request("GET", path_of(made->resource_id), "").body);
  EXPECT_THAT(on_server, Contains("KIND:group"));
  for (const auto& uid : uids) EXPECT_THAT(on_server, Contains("MEMBER:urn:uuid:" + uid));
  {
    const DavCache cache = world.contacts.cache(world.account.id);
    const DavAddressBook& book = cache.address_books.at(0);
    const auto entry = cache.contact_resources.find(dav_resource_key(book.url, made->resource_id));
    ASSERT_NE(entry, cache.contact_resources.end());
    // The etag read back from the server is also in the cache, where the following writes of this
    // group are checked against it.
    EXPECT_EQ(entry->second.etag, made->etag);
  }

  // The etag of the creation is the current one here. The member list replaces the former one as a
  // whole, so Bob leaves the group, and the uid stays because it is the same card.
  auto renamed = world.save_group(DavGroupWrite{book_id, made->resource_id, made->etag, "Proches", {uids[0]}});
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(renamed->name, "Proches");
  EXPECT_EQ(renamed->uid, made->uid);
  EXPECT_EQ(renamed->members, (std::vector<std::string>{"ann@example.org"}));

  // A plain card is not deleted as a group, and nothing is sent for it.
  const DavContact* plain = named(snapshot, "Simple");
  // Reset once for the two refusals that follow: the count is still 0 after the second, so neither
  // reached the server.
  world.requests = 0;
  auto refused = world.delete_group(book_id, plain->resource_id, plain->etag);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Cette fiche n’est pas un groupe : elle n’est pas supprimée.");
  EXPECT_EQ(world.requests, 0);
  // made->etag was replaced by the renaming, which makes it a genuine outdated etag. The conflict
  // is found by comparison with the cache, without a request.
  auto stale = world.delete_group(book_id, renamed->resource_id, made->etag);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, code::dav_conflict);
  EXPECT_EQ(world.requests, 0);

  // An account in read-only mode writes no group.
  world.contacts.set_read_only(world.account.id, true);
  auto read_only = world.save_group(DavGroupWrite{book_id, std::nullopt, std::nullopt, "Autre", {}});
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error(),
            error_new(code::account_read_only, "Ce compte est en lecture seule : aucune écriture sur le serveur."));
  auto read_only_delete = world.delete_group(book_id, renamed->resource_id, renamed->etag);
  ASSERT_FALSE(read_only_delete);
  EXPECT_EQ(read_only_delete.error().code, code::account_read_only);
  // Switched off again, since the same deletion has to succeed next.
  world.contacts.set_read_only(world.account.id, false);

  // The etag of the renaming still holds, because none of the refused calls changed the group.
  auto deleted = world.delete_group(book_id, renamed->resource_id, renamed->etag);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(server.request("GET", path_of(renamed->resource_id), "").status, 404u);
}

// contacts_local keeps its last answer: every change of the cache (a pass that changes a card,
// a contact saved or deleted, a group saved) is in the next answer, which is always what the
// cache file gives when read afresh.
TEST(RadicaleContacts, TheKeptLocalAnswerFollowsEveryChangeOfTheCache) {
  Radicale server(test::test_peers().claim_user());
  World world(server);
  // Gives the shared text itself and not a copy, so that two answers can be compared by address.
  // After a failure it points to an empty text and can still be dereferenced.
  const auto local = [&] {
    auto ctx = world.context();
    auto text = contacts_local_text(ctx, world.account.id);
    EXPECT_TRUE(text) << text.error().message;
    return text ? *text : std::make_shared<const std::string>();
  };
  // Builds the same JSON directly from the cache, bypassing the kept answer: it is the reference
  // for every step below.
  const auto afresh = [&] {
    return contacts_snapshot_write_json(contacts_snapshot_of(world.account.id, world.contacts.cache(world.account.id)));
  };

  server.put_card("anne", "Anne");
  const std::string book_id = world.refresh().address_books.at(0).id;
  const auto first = local();
  EXPECT_THAT(*first, HasSubstr(R"("displayName":"Anne")"));
  EXPECT_EQ(*first, afresh());
  // Compares two shared pointers: the same object must come back, not just equal text.
  EXPECT_EQ(local(), first);  // unchanged cache: the same text, not read again

  // The same uid replaces the card on the server. The local answer can change once a pass has
  // fetched it, hence the 900 s before the refresh.
  server.put_card("anne", "Anne Martin");
  world.contacts.now += 900s;
  ASSERT_TRUE(world.refresh().refreshed);
  const auto synced = local();
  EXPECT_THAT(*synced, HasSubstr(R"("displayName":"Anne Martin")"));
  EXPECT_EQ(*synced, afresh());

  DavContactWrite lea;
  lea.address_book_id = book_id;
  lea.first_name = "Léa";
  lea.display_name = "Léa";
  ASSERT_TRUE(world.save(lea).has_value());
  const auto saved = local();
  EXPECT_THAT(*saved, HasSubstr(R"("displayName":"Léa")"));
  EXPECT_EQ(*saved, afresh());

  // A copy from before the deletion; stored points into it and so remains valid while the command
  // changes the real cache.
  const DavCache cache = world.contacts.cache(world.account.id);
  const CachedResource* stored = nullptr;
  for (const auto& [key, resource] : cache.contact_resources) {
    // The file name comes from a generated uid, so the card is recognised by its FN line.
    if (resource.body.find("FN:Léa") != std::string::npos) stored = &resource;
  }
  ASSERT_NE(stored, nullptr);
  auto ctx = world.context();
  ASSERT_TRUE(run(dav_contact_delete(ctx, world.account.id, book_id, stored->resource_url, stored->etag)));
  const auto deleted = local();
  EXPECT_THAT(*deleted, Not(HasSubstr("Léa")));
  EXPECT_EQ(*deleted, afresh());

  // The clock has not moved since the last pass, so this is answered from the cache; it serves to
  // find the uid of the member.
  const auto snapshot = world.refresh();
  ASSERT_TRUE(named(snapshot, "Anne Martin"));
  auto group = world.save_group(
      DavGroupWrite{book_id, std::nullopt, std::nullopt, "Amis", {named(snapshot, "Anne Martin")->uid}});
  ASSERT_TRUE(group) << group.error().message;
  const auto grouped = local();
  EXPECT_THAT(*grouped, HasSubstr(R"("name":"Amis")"));
  EXPECT_EQ(*grouped, afresh());
}

}  // namespace
}  // namespace mervok::dav::testing
