#pragma once
// Task writes: a new task, a change and a deletion, each written straight to the server and
// guarded by the cached etag, so a task changed elsewhere is never overwritten; a refusal
// fetches the server's version into the cache instead. Nothing is queued.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "engine/dav/dav_client.hpp"
#include "engine/dav/dav_exchanges.hpp"
#include "engine/dav_tasks/task_cache.hpp"
#include "engine/dav_tasks/task_sync.hpp"
#include "engine/dav_tasks/vtodo_write.hpp"
#include "util/json.hpp"

namespace mervok::dav {

inline constexpr std::size_t kTaskTitleMax = 500;          // characters
inline constexpr std::size_t kTaskNotesMax = 20000;        // characters
inline constexpr std::uint64_t kTaskObjectMax = 33554432;  // bytes of a task read back
inline constexpr std::string_view kTaskListNotFound = "Liste de tâches";
inline constexpr std::string_view kTaskListUrlInvalid = "Adresse de la liste invalide.";

// Where a new task goes: <list url>/<uid>.ics, a "/" added to a list path that lacks one.
Result<std::string> task_new_url(std::string_view list_url, std::string_view uid);

// The `task` argument, in its object or array form; keys not listed are skipped.
JsonResult<DavTaskWrite> dav_task_write_read(const boost::json::value& v);

// A blank due becomes none; then the title, the notes and the due are checked (invalid_task).
Status dav_task_validate(DavTaskWrite& write);

// A copy of the list; not_found when unknown, read_only_task_list when read-only.
Result<TaskListState> task_list_writable(const std::vector<TaskListState>& lists, std::string_view list_id);
void task_list_forget_ctag(std::vector<TaskListState>& lists, std::string_view list_id);

struct TaskWriteAnswer {
  unsigned status = 0;
  std::string etag;  // "" when none or unprintable
};

// PUT or DELETE under If-Match (the etag as given) or If-None-Match "*"; the answer's body is
// not read. A redirect is refused.
Task<Result<TaskWriteAnswer>> task_write_request(DavClient& client, std::string method, std::string_view url,
                                                 std::optional<std::string_view> etag, std::optional<std::string> body);
Status task_status_check(unsigned status);

// The object at url, none when the server answers 404.
Task<Result<std::optional<DavFetched>>> task_object_get(DavClient& client, std::string_view url);

// After a 404 or 412: the server's version (or its absence) into the cache, which is saved;
// answers task_missing or task_conflict, or the save's failure.
Task<EngineError> task_reread_after_refusal(DavClient& client, const std::filesystem::path& dav_dir,
                                            std::string_view account_id, TaskCache& cache, const TaskListState& list,
                                            const std::string& url, unsigned refused);

// The two commands' work once the account's DAV lock is held; the write was validated.
Task<Result<std::string>> dav_task_save(const std::filesystem::path& dav_dir, const TaskAccount& account,
                                        DavTaskWrite write, std::chrono::system_clock::time_point now);
Task<Status> dav_task_delete(const std::filesystem::path& dav_dir, const TaskAccount& account, std::string_view list_id,
                             std::string_view resource_id, std::optional<std::string> etag);

}  // namespace mervok::dav
