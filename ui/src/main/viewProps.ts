// What the main window hands to each of its views.
import type { AppearanceState } from "../prefs/appearanceState";
import type { MailSource } from "../mail/mailSource";
import type { MainState } from "./mainState";

export interface MainViewProps {
  main: MainState;
  appearance: AppearanceState;
  // The window's live mail model, shared by the views that show mail.
  mail?: MailSource;
}
