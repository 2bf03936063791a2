// The rules section; it draws nothing yet.
import type { MainViewProps } from "../main/viewProps";

export function RulesSection(_props: MainViewProps) {
  return null;
}
