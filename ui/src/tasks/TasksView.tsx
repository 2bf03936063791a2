// The main window's "tasks" view; it draws nothing yet.
import type { MainViewProps } from "../main/viewProps";

export function TasksView(_props: MainViewProps) {
  return null;
}
