// The main window's "agenda" view; it draws nothing yet.
import type { MainViewProps } from "../main/viewProps";

export function AgendaView(_props: MainViewProps) {
  return null;
}
