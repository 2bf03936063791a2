// The main window's "dashboard" view; it draws nothing yet.
import type { MainViewProps } from "../main/viewProps";

export function DashboardView(_props: MainViewProps) {
  return null;
}
