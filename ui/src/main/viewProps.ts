// What the main window hands to each of its views.
import type { DavDriver } from "../dav/driver";
import type { AppearanceState } from "../prefs/appearanceState";
import type { MailSource } from "../mail/mailSource";
import type { MainState } from "./mainState";

export interface MainViewProps {
  main: MainState;
  appearance: AppearanceState;
  // The window's live mail model, shared by the views that show mail.
  mail?: MailSource;
  // The window's calendar and contact driver, shared by the agenda, contacts and dashboard.
  dav?: DavDriver;
}
