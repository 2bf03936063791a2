// How contacts are named, ordered, headed, labelled and searched in the contacts view.
import type { ViewContact } from "../bridge/conversions";
import { normalise } from "../composer/recipients";
import { initialsOf, senderColour } from "../mail/model";
import { contactsTexts as T, valueLabelWords } from "../texts/contacts";

const upperFr = (text: string): string => text.toLocaleUpperCase("fr");

// "DUPONT Éric"; the display name when the card has neither name.
export function listedName(c: Pick<ViewContact, "firstName" | "lastName" | "displayName">): string {
  const first = c.firstName.trim();
  const last = c.lastName.trim();
  if (first === "" && last === "") return c.displayName.trim();
  return [upperFr(last), first].filter((p) => p !== "").join(" ");
}

// French order that ignores case, accents and punctuation and reads digit runs as numbers.
export const contactCollator = new Intl.Collator("fr", { sensitivity: "base", ignorePunctuation: true, numeric: true });

function sortKey(c: ViewContact): [string, string] {
  const last = c.lastName.trim();
  const first = c.firstName.trim();
  return last === "" && first === "" ? [c.displayName.trim(), ""] : [last, first];
}

export function compareContacts(a: ViewContact, b: ViewContact): number {
  const [al, af] = sortKey(a);
  const [bl, bf] = sortKey(b);
  return (
    contactCollator.compare(al, bl) ||
    contactCollator.compare(af, bf) ||
    contactCollator.compare(a.displayName, b.displayName)
  );
}

// The keys are computed once per contact: the list can hold thousands.
export function sortContacts(contacts: readonly ViewContact[]): ViewContact[] {
  const keyed = contacts.map((c) => ({ c, k: sortKey(c) }));
  keyed.sort(
    (a, b) =>
      contactCollator.compare(a.k[0], b.k[0]) ||
      contactCollator.compare(a.k[1], b.k[1]) ||
      contactCollator.compare(a.c.displayName, b.c.displayName),
  );
  return keyed.map((x) => x.c);
}

// The first character of the listed name without its accent, in capitals; "#" for no name.
export function headingLetter(name: string): string {
  const first = [...name.trim()][0];
  if (first === undefined) return "#";
  return upperFr(first.normalize("NFD").replace(/\p{M}/gu, "")) || "#";
}

// The label of a member in an unfolded group.
export function memberLabel(c: ViewContact): string {
  const display = c.displayName.trim();
  if (display !== "") return display;
  const names = `${c.firstName} ${c.lastName}`.trim();
  if (names !== "") return names;
  return c.emails[0]?.value ?? T.noName;
}

export const memberCollator = new Intl.Collator("fr", { sensitivity: "base" });

export type ValueKind = "email" | "phone";

// "INTERNET,WORK,pref" → "Travail"; "x-school" → "School"; nothing known → "E-mail" or "Téléphone".
export function valueLabel(label: string, kind: ValueKind): string {
  const whole = label.trim().toLocaleLowerCase("fr");
  const parts = whole
    .split(/[\s,;]+/)
    .map((p) => p.replace(/^(x-|type=)/, ""))
    .filter((p) => p !== "" && p !== "internet" && p !== "pref" && (p !== "voice" || whole === "voice"));
  const known: string[] = [];
  for (const part of parts) {
    const text = valueLabelWords[part];
    if (text !== undefined && !known.includes(text)) known.push(text);
  }
  if (known.length > 0) return known.join(" · ");
  const first = parts[0];
  if (first !== undefined && first !== "internet" && first !== "other")
    return upperFr(first.charAt(0)) + first.slice(1);
  return kind === "email" ? T.email : T.phone;
}

// Every query word must occur in the contact's names, organisation, title, addresses or numbers.
export function searchTerms(query: string): string[] {
  return normalise(query)
    .split(/\s+/)
    .filter((w) => w !== "");
}

export function searchText(c: ViewContact): string {
  return normalise(
    [
      c.displayName,
      c.organization ?? "",
      c.title ?? "",
      ...c.emails.map((e) => e.value),
      ...c.phones.map((p) => p.value),
    ].join(" "),
  );
}

export function matchesTerms(text: string, terms: readonly string[]): boolean {
  return terms.every((t) => text.includes(t));
}

// The line under the name in a row: the title, else the organisation, else the first address.
export function rowDetail(c: ViewContact): string {
  return c.title?.trim() || c.organization?.trim() || c.emails[0]?.value || "";
}

// The avatar takes the mail view's initials and colours.
export function avatarOf(c: ViewContact): { initials: string; colour: string } {
  const source = c.displayName.trim() || listedName(c) || (c.emails[0]?.value ?? "");
  return { initials: initialsOf(source), colour: senderColour(c.id) };
}
