// The list's date texts read digit by digit give what Date gives for the same texts.
import { describe, expect, it } from "vitest";
import { instantOf, readDate, readInstant } from "./instants";

// What the general parser makes of a summary's date and of an item's ISO text.
const dateIso = (date: string) => {
  const t = date ? Date.parse(date) : NaN;
  return new Date(Number.isNaN(t) ? 0 : t).toISOString();
};
const dateInstant = (iso: string) => {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? 0 : t;
};

describe("date texts", () => {
  it.each([
    "2026-11-26T10:30:00Z",
    "2026-11-26T10:30:00+00:00",
    "2026-11-26T10:30:00-00:00",
    "2026-12-31T23:30:00-01:00",
    "2027-01-01T00:15:00+02:00",
    "2024-02-29T12:00:00+05:30",
    "2023-02-29T12:00:00Z",
    "2026-04-31T12:00:00Z",
    "2026-13-01T12:00:00Z",
    "2026-11-26T24:00:00Z",
    "2026-11-26T10:60:00Z",
    "2026-11-26T10:30:60Z",
    "2026-11-26T10:30:00+24:00",
    "2026-11-26T10:30:00.250Z",
    "2026-11-26t10:30:00z",
    "2026-11-26 10:30:00Z",
    "2026-11-26T10:30:00",
    "2026-11-26T10:30:00+0100",
    "0999-06-15T08:00:00Z",
    "0001-01-01T00:30:00+01:00",
    "1900-02-28T23:59:59-12:00",
    "2000-02-29T00:00:00Z",
    "9999-12-31T23:00:00-05:00",
    "Thu, 26 Nov 2026 10:30:00 +0100",
    "",
    "n'importe quoi",
  ])("%s", (date) => {
    const [iso, instant] = readDate(date);
    expect(iso).toBe(dateIso(date));
    expect(instantOf(iso)).toBe(dateInstant(iso));
    expect(instant).toBe(dateInstant(iso));
    expect(readInstant(date)).toBe(instant);
  });

  it("agrees with Date across four centuries of dates and a spread of offsets", () => {
    const mismatches: string[] = [];
    const two = (n: number) => String(n).padStart(2, "0");
    let k = 0;
    for (let t = Date.UTC(1890, 0, 1); t < Date.UTC(2290, 0, 1); t += 5 * 86_400_000 + 3_723_000) {
      const d = new Date(t);
      k += 1;
      const offset = (k % 27) - 13;
      const sign = offset < 0 ? "-" : "+";
      const text = `${d.toISOString().slice(0, 19)}${sign}${two(Math.abs(offset))}:${k % 2 ? "30" : "00"}`;
      const [read, at] = readDate(text);
      if (read !== dateIso(text) || at !== dateInstant(read) || readInstant(text) !== at) mismatches.push(text);
      const iso = d.toISOString();
      if (instantOf(iso) !== t) mismatches.push(iso);
    }
    expect(mismatches).toEqual([]);
  });
});
