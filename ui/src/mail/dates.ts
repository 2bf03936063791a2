// Date texts of the list and the reading pane, in French and local time, against a given now.
const DAY_MS = 24 * 3600 * 1000;

const time = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit" });
const weekday = new Intl.DateTimeFormat("fr-FR", { weekday: "long" });
const dayMonth = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short" });
const dayMonthYear = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });
const long = new Intl.DateTimeFormat("fr-FR", {
  weekday: "long",
  day: "numeric",
  month: "long",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});
const dayMonthLong = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" });

function startOfDay(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

function dayDiff(date: Date, now: Date): number {
  return Math.round((startOfDay(now) - startOfDay(date)) / DAY_MS);
}

export function shortDate(iso: string, now: Date): string {
  const d = new Date(iso);
  const days = dayDiff(d, now);
  if (days === 0) return time.format(d);
  if (days === 1) return "Hier";
  if (now.getTime() - d.getTime() < 6 * DAY_MS && days > 0) return weekday.format(d);
  if (d.getFullYear() === now.getFullYear()) return dayMonth.format(d);
  return dayMonthYear.format(d);
}

export function longDate(iso: string): string {
  return long.format(new Date(iso));
}

export type DateGroup = "Aujourd’hui" | "Hier" | "Cette semaine" | "Plus ancien";

export function dateGroup(iso: string, now: Date): DateGroup {
  const d = new Date(iso);
  const days = dayDiff(d, now);
  if (days <= 0) return "Aujourd’hui";
  if (days === 1) return "Hier";
  if (now.getTime() - d.getTime() < 7 * DAY_MS) return "Cette semaine";
  return "Plus ancien";
}

export type HistoryPeriod = "3months" | "6months" | "september" | "all";

const pad = (n: number) => String(n).padStart(2, "0");

// The first day a history download asks for, as YYYY-MM-DD, or null for everything.
export function historyStart(period: HistoryPeriod, today: Date): string | null {
  if (period === "all") return null;
  if (period === "september") return `${today.getFullYear() - 1}-09-01`;
  const back = period === "3months" ? 3 : 6;
  const first = new Date(today.getFullYear(), today.getMonth() - back, 1);
  const length = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  const day = Math.min(today.getDate(), length);
  return `${first.getFullYear()}-${pad(first.getMonth() + 1)}-${pad(day)}`;
}

export function historyDateText(start: string): string {
  const [y, m, d] = start.split("-").map(Number);
  return dayMonthLong.format(new Date(y ?? 1970, (m ?? 1) - 1, d ?? 1, 12));
}
