// The main window's "contacts" view; it draws nothing yet.
import type { MainViewProps } from "../main/viewProps";

export function ContactsView(_props: MainViewProps) {
  return null;
}
