// Three switches kept in storage; nothing sends notifications yet.
import { useState } from "react";
import { Switch } from "../kit/Switch";
import { readNotifications, writeNotifications, type NotificationPrefs } from "../prefs/notifications";
import { platformTexts } from "../platform";
import { notificationTexts as T } from "../texts/settings";

export function NotificationsSection() {
  const [prefs, setPrefs] = useState(readNotifications);
  const change = (key: keyof NotificationPrefs) => (on: boolean) => {
    const next = { ...prefs, [key]: on };
    writeNotifications(next);
    setPrefs(next);
  };
  return (
    <div className="settings-section">
      <section className="settings-block">
        <Switch
          label={T.mail}
          detail={platformTexts.mailNotificationDetail}
          checked={prefs.mail}
          onChange={change("mail")}
        />
        <Switch
          label={T.reminders}
          detail={T.remindersDetail}
          checked={prefs.reminders}
          onChange={change("reminders")}
        />
        <Switch
          label={platformTexts.stayInBackgroundTitle}
          detail={T.backgroundDetail}
          checked={prefs.menuBar}
          onChange={change("menuBar")}
        />
      </section>
      <p className="kit-muted">{T.note}</p>
    </div>
  );
}
