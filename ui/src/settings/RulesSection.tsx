// The rules section of the settings.
import type { MainViewProps } from "../main/viewProps";
import { RulesScreen } from "./rules/RulesScreen";

export function RulesSection(props: MainViewProps) {
  return <RulesScreen {...props} />;
}
