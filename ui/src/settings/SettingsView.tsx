// The settings view: a side navigation of sections and the current section.
import { useEffect, useState } from "react";
import type { MainViewProps } from "../main/viewProps";
import { platformTexts } from "../platform";
import { useStore } from "../prefs/store";
import { fill } from "../texts/format";
import { sectionLabels, settingsTexts } from "../texts/settings";
import { AboutSection } from "./AboutSection";
import { AccountsSection } from "./AccountsSection";
import { AppearanceSection } from "./AppearanceSection";
import { NotificationsSection } from "./NotificationsSection";
import { RulesSection } from "./RulesSection";
import { SECTIONS, firstSection, sectionNumber, type SectionId } from "./sections";
import { ShortcutsSection } from "./ShortcutsSection";

export function SettingsView(props: MainViewProps) {
  const { main, appearance } = props;
  const rulesRequested = useStore(main.rulesRequested);
  const [section, setSection] = useState<SectionId>(() =>
    firstSection(main.ruleSeed.get() !== null, main.rulesRequested.get()),
  );
  useEffect(() => {
    if (!rulesRequested) return;
    setSection("rules");
    main.rulesRequested.set(false);
  }, [rulesRequested, main]);
  const choose = (id: SectionId) => {
    if (id === section) return;
    main.guard(() => setSection(id));
  };
  const label = sectionLabels[section];
  return (
    <div className="settings-view">
      <nav className="settings-nav" aria-label={settingsTexts.navLabel} data-drag-region>
        <h2 className="settings-nav-title">{settingsTexts.title}</h2>
        <ul>
          {SECTIONS.map((id) => (
            <li key={id}>
              <button
                type="button"
                className={id === section ? "settings-nav-item settings-nav-active" : "settings-nav-item"}
                aria-current={id === section ? "page" : undefined}
                onClick={() => choose(id)}
              >
                {sectionLabels[id]}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <section className="settings-content" aria-label={fill(settingsTexts.contentLabel, { section: label })}>
        <p className="settings-kicker">
          <span>{platformTexts.appName}</span> <span>{sectionNumber(section)}</span>
        </p>
        <h1 className="settings-heading" data-drag-region>
          {label}
        </h1>
        {section === "appearance" ? <AppearanceSection appearance={appearance} /> : null}
        {section === "accounts" ? <AccountsSection {...props} /> : null}
        {section === "rules" ? <RulesSection {...props} /> : null}
        {section === "notifications" ? <NotificationsSection /> : null}
        {section === "shortcuts" ? <ShortcutsSection /> : null}
        {section === "about" ? <AboutSection /> : null}
      </section>
    </div>
  );
}
