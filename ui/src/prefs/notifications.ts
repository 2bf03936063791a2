// The notification switches: stored and shown; nothing else reads them yet.
import { PREF_KEYS, readPref, writePref } from "./storage";

export interface NotificationPrefs {
  mail: boolean;
  reminders: boolean;
  menuBar: boolean;
}

export const DEFAULT_NOTIFICATIONS: NotificationPrefs = { mail: true, reminders: true, menuBar: true };

export function normaliseNotifications(value: unknown): NotificationPrefs {
  const r = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const flag = (key: keyof NotificationPrefs) => (typeof r[key] === "boolean" ? (r[key] as boolean) : true);
  return { mail: flag("mail"), reminders: flag("reminders"), menuBar: flag("menuBar") };
}

export function readNotifications(): NotificationPrefs {
  return normaliseNotifications(readPref(PREF_KEYS.notifications, DEFAULT_NOTIFICATIONS));
}

export function writeNotifications(prefs: NotificationPrefs): void {
  writePref(PREF_KEYS.notifications, prefs);
}
