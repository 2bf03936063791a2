#pragma once
// Task-list synchronisation: the calendars of the account's calendar homes that take tasks,
// one list state each, and for every list whose collection tag moved (or when forced) the
// members listed, what is new or changed fetched in multigets of 40, and what the server no
// longer has dropped. Only "auth_failed" and discovery failures end the synchronisation; a
// list's other failures are recorded on it and in the errors.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/dav/dav_client.hpp"
#include "engine/dav/dav_exchanges.hpp"
#include "engine/dav/ical_time.hpp"
#include "engine/dav_tasks/task_cache.hpp"
#include "engine/dav_tasks/task_snapshot.hpp"

namespace mervok::dav {

// What a task command needs of the account once it is found and its password read.
struct TaskAccount {
  std::string account_id;
  std::string user;      // the IMAP user name
  std::string password;  // the IMAP password
  std::string base_url;  // the CalDAV address
  DavClientOptions client;
  const date::time_zone* local_zone = &local_time_zone();  // the snapshot's and the writer's
};

// What one synchronisation sent, for tests and benchmarks.
struct TaskSyncStats {
  http::HttpStats http;
};

// True when the listed object must be fetched: no etag, not cached, or cached under another.
bool task_changed(const TaskCache& cache, const ListedResource& listed);

// Loads the tasks cache, synchronises and saves it, and answers the snapshot with the list
// errors. The caller holds the account's DAV lock throughout.
Task<Result<TaskSnapshot>> dav_tasks_sync(const std::filesystem::path& dav_dir, const TaskAccount& account, bool force,
                                          TaskSyncStats* stats = nullptr);

}  // namespace mervok::dav
