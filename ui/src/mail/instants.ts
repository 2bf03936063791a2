// The list's date texts read without the general date parser. A folder of 100,000 messages reads
// each date when it is built and again when it is grouped; nearly all of them have one RFC 3339
// shape, read here digit by digit. Anything else (another shape, a field out of range, a year
// the short forms cannot write) goes through Date, so both roads give the same instants and texts.

const DAY = 86_400_000;
const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const TWO = Array.from({ length: 100 }, (_, i) => String(i).padStart(2, "0"));

// The number written by the n digits at `at`, or -1 when one of them is not a digit.
function digits(s: string, at: number, n: number): number {
  let v = 0;
  for (let i = at; i < at + n; i += 1) {
    const c = s.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return -1;
    v = v * 10 + c;
  }
  return v;
}

// The instant of the "YYYY-MM-DDTHH:MM:SS" at the start of s, read as UTC; NaN when the text has
// another shape or a field is out of range (Date.parse leaves those to each engine).
function civil(s: string): number {
  if (
    s.charCodeAt(4) !== 45 ||
    s.charCodeAt(7) !== 45 ||
    s.charCodeAt(10) !== 84 ||
    s.charCodeAt(13) !== 58 ||
    s.charCodeAt(16) !== 58
  )
    return NaN;
  const y = digits(s, 0, 4);
  const mo = digits(s, 5, 2);
  const d = digits(s, 8, 2);
  const h = digits(s, 11, 2);
  const mi = digits(s, 14, 2);
  const sec = digits(s, 17, 2);
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59) return NaN;
  const leap = mo === 2 && y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0);
  if (d > (MONTH_DAYS[mo - 1] ?? 31) + (leap ? 1 : 0)) return NaN;
  return daysFromCivil(y, mo, d) * DAY + ((h * 60 + mi) * 60 + sec) * 1000;
}

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar, counted in eras of
// 400 years (from March, so that the leap day ends a year).
function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146_097 + doe - 719_468;
}

// The offset of a "Z", "+HH:MM" or "-HH:MM" ending at `at`, in ms to subtract; NaN otherwise.
function offsetAt(s: string, at: number): number {
  if (s.length === at + 1 && s.charCodeAt(at) === 90) return 0;
  if (s.length !== at + 6 || s.charCodeAt(at + 3) !== 58) return NaN;
  const sign = s.charCodeAt(at);
  if (sign !== 43 && sign !== 45) return NaN;
  const h = digits(s, at + 1, 2);
  const m = digits(s, at + 4, 2);
  if (h < 0 || h > 23 || m < 0 || m > 59) return NaN;
  const ms = (h * 60 + m) * 60_000;
  return sign === 43 ? ms : -ms;
}

// The ISO text of an instant of whole seconds, as toISOString writes it.
function isoText(t: number): string {
  const days = Math.floor(t / DAY);
  const rest = t - days * DAY;
  // The way back of daysFromCivil.
  const z = days + 719_468;
  const era = Math.floor(z / 146_097);
  const doe = z - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  const y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (y < 1000 || y > 9999) return new Date(t).toISOString();
  const sec = Math.floor(rest / 1000);
  return `${y}-${TWO[m]}-${TWO[d]}T${TWO[Math.floor(sec / 3600)]}:${TWO[Math.floor(sec / 60) % 60]}:${TWO[sec % 60]}.000Z`;
}

const EPOCH = new Date(0).toISOString();

// The instant of a summary's date in its usual form ("YYYY-MM-DDTHH:MM:SS" and an offset), NaN
// for any other.
const usualInstant = (date: string) => civil(date) - offsetAt(date, 19);

// A summary's RFC 3339 date as an instant (0 for an empty or unreadable date), read without
// building its text: what a list orders and groups by.
export function readInstant(date: string): number {
  if (!date) return 0;
  const t = usualInstant(date);
  if (!Number.isNaN(t)) return t;
  const parsed = Date.parse(date);
  return Number.isNaN(parsed) ? 0 : parsed;
}

// A summary's RFC 3339 date read once: the ISO 8601 UTC text of the same instant (the epoch for an
// empty or unreadable date) and the instant instantOf reads from that text.
export function readDate(date: string): [string, number] {
  if (!date) return [EPOCH, 0];
  const t = usualInstant(date);
  // Already in UTC, the text itself is the answer, with the milliseconds toISOString writes.
  if (!Number.isNaN(t)) return [offsetAt(date, 19) === 0 ? `${date.slice(0, 19)}.000Z` : isoText(t), t];
  const parsed = Date.parse(date);
  return Number.isNaN(parsed) ? [EPOCH, 0] : [new Date(parsed).toISOString(), parsed];
}

// The instant of an ISO text as readDate writes it ("YYYY-MM-DDTHH:MM:SS.sssZ"); Date.parse for any
// other; 0 when unparsable.
export function instantOf(iso: string): number {
  if (iso.length === 24 && iso.charCodeAt(19) === 46 && iso.charCodeAt(23) === 90) {
    const t = civil(iso);
    const ms = digits(iso, 20, 3);
    if (!Number.isNaN(t) && ms >= 0) return t + ms;
  }
  const parsed = Date.parse(iso);
  return Number.isNaN(parsed) ? 0 : parsed;
}
