#pragma once
// The task errors the task view tells apart, each with its one French message.

#include <string_view>

#include "util/error.hpp"

namespace mervok::dav {

inline constexpr std::string_view kInvalidTask =
    "Tâche invalide : un titre est nécessaire, et l’échéance doit être une date valide.";
inline constexpr std::string_view kTaskMissing =
    "Cette tâche n’existe plus sur le serveur (supprimée dans le webmail ou sur un autre appareil).";
inline constexpr std::string_view kTaskConflict =
    "Cette tâche a changé sur le serveur depuis la dernière synchronisation. Rien n’a été écrasé : la version du "
    "serveur est maintenant affichée.";
inline constexpr std::string_view kTaskNotEditable =
    "Cette tâche ne peut pas être modifiée depuis Mervok (tâche répétitive).";
inline constexpr std::string_view kReadOnlyTaskList =
    "Cette liste de tâches est en lecture seule : aucune modification n’est possible.";

// The error of that code with its message; a code that is none of task_missing, task_conflict,
// task_not_editable or read_only_task_list gets the invalid_task message.
inline EngineError task_error(ErrorCode which) {
  if (which == code::task_missing) return error_new(code::task_missing, kTaskMissing);
  if (which == code::task_conflict) return error_new(code::task_conflict, kTaskConflict);
  if (which == code::task_not_editable) return error_new(code::task_not_editable, kTaskNotEditable);
  if (which == code::read_only_task_list) return error_new(code::read_only_task_list, kReadOnlyTaskList);
  return error_new(which, kInvalidTask);
}

}  // namespace mervok::dav
