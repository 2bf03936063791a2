// What the main window hands to each of its views.
import type { AppearanceState } from "../prefs/appearanceState";
import type { MainState } from "./mainState";

export interface MainViewProps {
  main: MainState;
  appearance: AppearanceState;
}
