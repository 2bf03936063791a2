// The custom theme's accent colour: sliders and fields per channel, a hexadecimal code and the
// system's colour chooser. Every change makes the theme custom with that accent.
import { useEffect, useState } from "react";
import { accentPalette } from "../prefs/accentPalette";
import { hexToRgb, parseHexColour, rgbToHex, type Rgb } from "../prefs/colour";
import { fill } from "../texts/format";
import { accentTexts as T } from "../texts/settings";

const FALLBACK: Rgb = { r: 60, g: 155, b: 230 };
const CHANNELS = [
  ["r", T.red],
  ["g", T.green],
  ["b", T.blue],
] as const;

export function channelValue(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? Math.min(255, Math.max(0, n)) : 0;
}

export interface AccentPickerProps {
  accent: string;
  onChange(accent: string): void;
}

export function AccentPicker({ accent, onChange }: AccentPickerProps) {
  const rgb = hexToRgb(accent) ?? FALLBACK;
  const hex = rgbToHex(rgb);
  const palette = accentPalette(hex);
  const [code, setCode] = useState(hex);
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setCode(hex);
  }, [hex, editing]);
  const setChannel = (channel: keyof Rgb, value: number) => onChange(rgbToHex({ ...rgb, [channel]: value }));
  return (
    <div className="accent-picker">
      <div className="accent-swatch" aria-label={T.swatch} role="img" style={{ background: hex }} />
      <div className="accent-preview" aria-label={T.previewTitle}>
        <span className="kit-muted">{T.previewTitle}</span>
        <span
          className="accent-sample"
          style={{ background: "#ffffff", color: palette.light.strong, borderColor: palette.light.border }}
        >
          {T.light}
        </span>
        <span
          className="accent-sample"
          style={{ background: "#23272b", color: palette.dark.strong, borderColor: palette.dark.border }}
        >
          {T.dark}
        </span>
      </div>
      {CHANNELS.map(([channel, name]) => {
        const low = rgbToHex({ ...rgb, [channel]: 0 });
        const high = rgbToHex({ ...rgb, [channel]: 255 });
        const label = fill(T.channelRange, { channel: name });
        return (
          <div key={channel} className="accent-channel">
            <span aria-hidden="true">{name}</span>
            <input
              type="range"
              min={0}
              max={255}
              value={rgb[channel]}
              aria-label={name}
              style={{ background: `linear-gradient(to right, ${low}, ${high})` }}
              onChange={(event) => setChannel(channel, channelValue(event.target.value))}
            />
            <input
              type="number"
              min={0}
              max={255}
              value={rgb[channel]}
              aria-label={label}
              onChange={(event) => setChannel(channel, channelValue(event.target.value))}
            />
          </div>
        );
      })}
      <label className="accent-code">
        <span>{T.code}</span>
        <input
          type="text"
          value={code}
          maxLength={7}
          aria-label={T.codeLabel}
          spellCheck={false}
          onFocus={() => setEditing(true)}
          onBlur={() => {
            setEditing(false);
            setCode(hex);
          }}
          onChange={(event) => {
            const text = event.target.value;
            setCode(text);
            const digits = text.replace(/^#/, "");
            if (/^[0-9a-fA-F]{6}$/.test(digits)) onChange(parseHexColour(digits) ?? hex);
          }}
        />
      </label>
      <label className="accent-system">
        <span>{T.systemPicker}</span>
        <input type="color" value={hex} onChange={(event) => onChange(parseHexColour(event.target.value) ?? hex)} />
      </label>
    </div>
  );
}
