// Theme, colour scheme, typeface, display size, message preview, grouping and sounds.
import { useRef, useState } from "react";
import {
  FIXED_THEME_IDS,
  FONT_FAMILIES,
  FONT_IDS,
  MAX_DISPLAY_LEVEL,
  MIN_DISPLAY_LEVEL,
  SCHEMES,
  THEME_SWATCHES,
  displayLevelText,
} from "../prefs/appearance";
import type { AppearanceState } from "../prefs/appearanceState";
import { PREF_KEYS, readPref, writePref } from "../prefs/storage";
import { useStore } from "../prefs/store";
import { Switch } from "../kit/Switch";
import { platformTexts } from "../platform";
import { fontTexts, schemeLabels, themeLabels } from "../texts/appearance";
import { fill } from "../texts/format";
import { appearanceTexts as T } from "../texts/settings";
import { AccentPicker } from "./AccentPicker";

// Read again by the mail view, in this window at once and in the others through storage.
export const MAIL_PREFERENCES_EVENT = "mervok:mail-preferences";

function readThreading(): boolean {
  return readPref(PREF_KEYS.mailThreading, true) !== false;
}

export function AppearanceSection({ appearance }: { appearance: AppearanceState }) {
  const current = useStore(appearance);
  const [threading, setThreading] = useState(readThreading);
  const normalButton = useRef<HTMLButtonElement>(null);
  const setLevel = (level: number) => {
    appearance.update({ displayLevel: level });
    if (level === MIN_DISPLAY_LEVEL || level === MAX_DISPLAY_LEVEL) normalButton.current?.focus();
  };
  const schemeNote =
    current.scheme === "auto"
      ? platformTexts.colorSchemeNote
      : fill(T.modeFixed, { scheme: current.scheme === "dark" ? T.modeDark : T.modeLight });
  return (
    <div className="settings-section">
      <section className="settings-block" aria-label={T.theme}>
        <h3 className="settings-block-title">{T.theme}</h3>
        <div className="theme-choices">
          {FIXED_THEME_IDS.map((id) => (
            <button
              key={id}
              type="button"
              className="theme-choice"
              aria-pressed={current.theme === id}
              onClick={() => appearance.update({ theme: id })}
            >
              <span className="theme-swatch" aria-hidden="true" style={{ background: THEME_SWATCHES[id] }} />
              {themeLabels[id]}
            </button>
          ))}
          <button
            type="button"
            className="theme-choice"
            aria-pressed={current.theme === "custom"}
            onClick={() => appearance.update({ theme: "custom" })}
          >
            <span className="theme-swatch" aria-hidden="true" style={{ background: current.accent }} />
            {themeLabels.custom}
          </button>
        </div>
        {current.theme === "custom" ? (
          <>
            <AccentPicker
              accent={current.accent}
              onChange={(accent) => appearance.update({ theme: "custom", accent })}
            />
            <p className="kit-muted">{T.customNote}</p>
          </>
        ) : null}
      </section>

      <section className="settings-block" aria-label={T.mode}>
        <h3 className="settings-block-title">{T.mode}</h3>
        <p className="kit-muted">{schemeNote}</p>
        <div className="segmented" role="group" aria-label={T.modeSelect}>
          {SCHEMES.map((scheme) => (
            <button
              key={scheme}
              type="button"
              aria-pressed={current.scheme === scheme}
              onClick={() => appearance.update({ scheme })}
            >
              {schemeLabels[scheme]}
            </button>
          ))}
        </div>
      </section>

      <section className="settings-block" aria-label={T.typography}>
        <h3 className="settings-block-title">{T.typography}</h3>
        <div className="font-cards" role="radiogroup" aria-label={T.typography}>
          {FONT_IDS.map((font) => (
            <label key={font} className="font-card" style={{ fontFamily: FONT_FAMILIES[font] }}>
              <input
                type="radio"
                name="appearance-font"
                value={font}
                checked={current.font === font}
                onChange={() => appearance.update({ font })}
              />
              <span className="font-card-glyphs" aria-hidden="true">
                {T.typographySampleGlyphs}
              </span>
              <span className="font-card-label">{fontTexts[font].label}</span>
              <span className="font-card-sample">{T.typographySample}</span>
              <span className="kit-muted">{fontTexts[font].detail}</span>
            </label>
          ))}
        </div>
      </section>

      <section className="settings-block" aria-label={T.display}>
        <h3 className="settings-block-title">{T.display}</h3>
        <div className="settings-row">
          <div className="settings-row-text">
            <span className="settings-row-label">{T.displaySize}</span>
            <span className="kit-muted" aria-live="polite">
              {fill(T.displayLevel, { level: displayLevelText(current.displayLevel) })}
            </span>
          </div>
          <div className="segmented">
            <button
              type="button"
              disabled={current.displayLevel <= MIN_DISPLAY_LEVEL}
              onClick={() => setLevel(current.displayLevel - 1)}
            >
              {T.smaller}
            </button>
            <button
              ref={normalButton}
              type="button"
              title={T.normalTitle}
              aria-pressed={current.displayLevel === 0}
              onClick={() => setLevel(0)}
            >
              {T.normal}
            </button>
            <button
              type="button"
              disabled={current.displayLevel >= MAX_DISPLAY_LEVEL}
              onClick={() => setLevel(current.displayLevel + 1)}
            >
              {T.larger}
            </button>
          </div>
        </div>
        <div className="settings-row">
          <div className="settings-row-text">
            <span className="settings-row-label">{T.preview}</span>
            <span className="kit-muted">{T.previewDetail}</span>
          </div>
          <div className="segmented" role="group" aria-label={T.preview}>
            {([1, 2] as const).map((lines) => (
              <button
                key={lines}
                type="button"
                aria-pressed={current.previewLines === lines}
                onClick={() => appearance.update({ previewLines: lines })}
              >
                {lines === 1 ? T.previewOne : T.previewTwo}
              </button>
            ))}
          </div>
        </div>
        <Switch
          label={T.threading}
          detail={T.threadingDetail}
          checked={threading}
          onChange={(on) => {
            writePref(PREF_KEYS.mailThreading, on);
            setThreading(on);
            window.dispatchEvent(new Event(MAIL_PREFERENCES_EVENT));
          }}
        />
        <Switch
          label={T.sounds}
          detail={T.soundsDetail}
          checked={current.sounds}
          onChange={(sounds) => appearance.update({ sounds })}
        />
      </section>
    </div>
  );
}
