// Recipient fields of the composer: addresses, whole contact groups, suggestions from the
// address books, the expansion into the final lists and what changed in a saved group.
import type { DavAddressBookLike, DavContact, DavContactGroup, ViewContact, ViewGroup } from "../bridge/conversions";
import { addressBookGroups, toViewContact, toViewGroup } from "../bridge/conversions";
import { fill, plural } from "../texts/format";
import { composerTexts as T } from "../texts/composer";

export type Field = "to" | "cc" | "bcc";
export const FIELDS: readonly Field[] = ["to", "cc", "bcc"];

export interface GroupMember {
  email: string;
  name: string;
}

export interface RecipientGroup {
  groupId: string;
  accountId?: string;
  name: string;
  members: GroupMember[];
  excluded: string[];
}

export interface DraftGroup extends RecipientGroup {
  field: Field;
}

export interface FieldState {
  addresses: string[];
  groups: RecipientGroup[];
  typed: string;
}

export type Fields = Record<Field, FieldState>;

export const emptyField = (): FieldState => ({ addresses: [], groups: [], typed: "" });

export const lowerFr = (text: string): string => text.toLocaleLowerCase("fr");

// Lower case, no diacritical marks, trimmed: the form every compared text takes.
export function normalise(text: string): string {
  return lowerFr(text).normalize("NFD").replace(/\p{M}/gu, "").trim();
}

const ADDRESS = /^[^\s@<>]+@[^\s@<>]+\.[^\s@<>]+$/;

export function isValidAddress(address: string): boolean {
  return ADDRESS.test(address);
}

// The part between "<" and ">" when present, trimmed.
export function bareAddress(text: string): string {
  const m = /<([^>]*)>/.exec(text);
  return (m ? (m[1] ?? "") : text).trim();
}

export function countsAsRecipient(group: RecipientGroup, member: GroupMember): boolean {
  return !group.excluded.includes(lowerFr(member.email.trim()));
}

export function recipientCount(group: RecipientGroup): number {
  return group.members.filter((m) => countsAsRecipient(group, m)).length;
}

// Typed text as an address: trimmed, one final "," or ";" removed; null when nothing is left.
export function typedAddress(text: string): string | null {
  let value = text.trim();
  if (value.endsWith(",") || value.endsWith(";")) value = value.slice(0, -1);
  value = value.trim();
  return value === "" ? null : value;
}

export function addTyped(addresses: readonly string[], text: string): string[] {
  const value = typedAddress(text);
  if (value === null || addresses.includes(value)) return [...addresses];
  return [...addresses, value];
}

// The members a composer sends to for an address-book group, computed from all contacts.
export function recipientGroupFrom(group: ViewGroup, contacts: readonly ViewContact[]): RecipientGroup {
  const byId = new Map(contacts.map((c) => [c.id, c]));
  const emails = group.memberEmails ?? [];
  const candidates =
    emails.length > 0
      ? emails
      : [
          ...(group.memberAddresses ?? []),
          ...group.memberIds.flatMap((id) => {
            const first = byId.get(id)?.emails[0]?.value;
            return first ? [first] : [];
          }),
        ];
  const members: GroupMember[] = [];
  const seen = new Set<string>();
  for (const candidate of candidates) {
    const email = candidate.trim();
    const key = lowerFr(email);
    if (!isValidAddress(email) || seen.has(key)) continue;
    seen.add(key);
    const owner = contacts.find(
      (c) =>
        (!group.accountId || !c.accountId || c.accountId === group.accountId) &&
        c.emails.some((e) => lowerFr(e.value.trim()) === key),
    );
    members.push({ email, name: owner ? owner.displayName.trim() : "" });
  }
  const result: RecipientGroup = { groupId: group.id, name: group.name, members, excluded: [] };
  if (group.accountId) result.accountId = group.accountId;
  return result;
}

// Groups of a prefill or a draft, keeping only well-formed entries.
export function readGroups(value: unknown): DraftGroup[] {
  if (!Array.isArray(value)) return [];
  const groups: DraftGroup[] = [];
  for (const entry of value as unknown[]) {
    if (!entry || typeof entry !== "object") continue;
    const g = entry as Record<string, unknown>;
    if (!FIELDS.includes(g.field as Field) || typeof g.groupId !== "string" || typeof g.name !== "string") continue;
    const members = (Array.isArray(g.members) ? (g.members as unknown[]) : []).flatMap((m) => {
      if (!m || typeof m !== "object") return [];
      const r = m as Record<string, unknown>;
      return typeof r.email === "string" ? [{ email: r.email, name: typeof r.name === "string" ? r.name : "" }] : [];
    });
    const excluded = (Array.isArray(g.excluded) ? (g.excluded as unknown[]) : []).filter(
      (x): x is string => typeof x === "string",
    );
    const group: DraftGroup = { field: g.field as Field, groupId: g.groupId, name: g.name, members, excluded };
    if (typeof g.accountId === "string") group.accountId = g.accountId;
    groups.push(group);
  }
  return groups;
}

export interface Expanded {
  to: string[];
  cc: string[];
  bcc: string[];
  emptyGroups: Array<{ field: Field; group: RecipientGroup }>;
}

export function expandRecipients(fields: Fields): Expanded {
  const seen = new Set<string>();
  const result: Expanded = { to: [], cc: [], bcc: [], emptyGroups: [] };
  const push = (field: Field, address: string) => {
    const value = address.trim();
    const key = lowerFr(value);
    if (seen.has(key)) return;
    seen.add(key);
    result[field].push(value);
  };
  for (const field of FIELDS) {
    for (const address of fields[field].addresses) push(field, address);
    for (const group of fields[field].groups) {
      const usable = group.members.filter((m) => countsAsRecipient(group, m) && isValidAddress(m.email.trim()));
      if (usable.length === 0) result.emptyGroups.push({ field, group });
      for (const m of usable) push(field, m.email);
    }
  }
  return result;
}

export function emptyGroupText(group: RecipientGroup): string {
  return fill(T.emptyGroup, { name: group.name, removed: group.members.length > 0 ? T.emptyGroupRemoved : "" });
}

// ---- suggestions ----

const collator = new Intl.Collator("fr", { sensitivity: "base", ignorePunctuation: true, numeric: true });
const words = (text: string): string[] => text.split(/[^\p{L}\p{N}]+/u).filter((w) => w !== "");

function score(texts: readonly string[], query: string, queryWords: readonly string[]): number | null {
  if (!queryWords.every((w) => texts.some((t) => t.includes(w)))) return null;
  if (texts.some((t) => t.startsWith(query))) return 0;
  const starts = texts.map((t) => words(t));
  if (queryWords.every((w) => starts.some((list) => list.some((x) => x.startsWith(w))))) return 1;
  return 2;
}

interface IndexedContact {
  contact: ViewContact;
  texts: string[];
  sortName: string;
  addresses: Array<{ address: string; key: string; normalised: string; label: string }>;
}

interface IndexedGroup {
  group: ViewGroup;
  normalised: string;
  count: number;
}

// Contacts and groups with their compared texts normalised once, so typing stays quick.
export interface ContactIndex {
  contacts: readonly ViewContact[];
  groups: readonly ViewGroup[];
  indexedContacts: IndexedContact[];
  indexedGroups: IndexedGroup[];
}

export function contactSortName(c: ViewContact): string {
  const name = `${c.lastName} ${c.firstName}`.trim();
  return name === "" ? c.displayName : name;
}

export function buildIndex(contacts: readonly ViewContact[], groups: readonly ViewGroup[]): ContactIndex {
  const indexedContacts = contacts.map((contact) => {
    const base = [contact.firstName, contact.lastName, contact.displayName, contact.organization ?? ""].map(normalise);
    return {
      contact,
      texts: base,
      sortName: contactSortName(contact),
      addresses: contact.emails
        .map((e) => ({ address: e.value.trim(), label: e.label }))
        .filter((e) => e.address !== "")
        .map((e) => ({ ...e, key: lowerFr(e.address), normalised: normalise(e.address) })),
    };
  });
  const indexedGroups = groups.map((group) => ({
    group,
    normalised: normalise(group.name),
    count: recipientGroupFrom(group, contacts).members.length,
  }));
  return { contacts, groups, indexedContacts, indexedGroups };
}

export function indexFromSnapshots(
  snapshots: ReadonlyArray<{ contacts: DavContact[]; groups: DavContactGroup[]; addressBooks: DavAddressBookLike[] }>,
): ContactIndex {
  const contacts = snapshots.flatMap((s) => s.contacts.map(toViewContact));
  const groups = [
    ...snapshots.flatMap((s) => s.groups.map((g) => toViewGroup(g, contacts))),
    ...addressBookGroups(
      snapshots.flatMap((s) => s.addressBooks),
      contacts,
    ),
  ];
  return buildIndex(contacts, groups);
}

export type Suggestion =
  | { kind: "group"; group: ViewGroup; count: number }
  | { kind: "contact"; contact: ViewContact; address: string; label: string; several: boolean };

export const MAX_GROUP_SUGGESTIONS = 3;
export const MAX_SUGGESTIONS = 8;

export function suggest(index: ContactIndex, field: FieldState, typed: string): Suggestion[] {
  const query = normalise(typed);
  if (query === "") return [];
  const queryWords = query.split(/\s+/);
  const inField = new Set(field.groups.map((g) => g.groupId));
  const groups = index.indexedGroups
    .filter((g) => !inField.has(g.group.id))
    .flatMap((g) => {
      const s = score([g.normalised], query, queryWords);
      return s === null ? [] : [{ s, g }];
    })
    .sort((a, b) => a.s - b.s || collator.compare(a.g.group.name, b.g.group.name))
    .slice(0, MAX_GROUP_SUGGESTIONS);
  const taken = new Set(field.addresses.map((a) => lowerFr(a.trim())));
  const found: Array<{ s: number; c: IndexedContact; address: string; label: string }> = [];
  const suggested = new Set<string>();
  for (const c of index.indexedContacts) {
    for (const a of c.addresses) {
      if (taken.has(a.key) || suggested.has(a.key)) continue;
      const s = score([...c.texts, a.normalised], query, queryWords);
      if (s === null) continue;
      suggested.add(a.key);
      found.push({ s, c, address: a.address, label: a.label });
    }
  }
  found.sort(
    (a, b) =>
      a.s - b.s ||
      collator.compare(a.c.sortName, b.c.sortName) ||
      collator.compare(a.c.contact.displayName, b.c.contact.displayName) ||
      collator.compare(a.address, b.address),
  );
  return [
    ...groups.map(({ g }): Suggestion => ({ kind: "group", group: g.group, count: g.count })),
    ...found.slice(0, MAX_SUGGESTIONS - groups.length).map((f): Suggestion => ({
      kind: "contact",
      contact: f.c.contact,
      address: f.address,
      label: f.label,
      several: f.c.addresses.length > 1,
    })),
  ];
}

export function initials(text: string): string {
  return text
    .split(/[\s-]+/)
    .filter((w) => w !== "")
    .slice(0, 2)
    .map((w) => w.charAt(0).toLocaleUpperCase("fr"))
    .join("");
}

export function contactLabel(c: ViewContact): string {
  const name =
    c.lastName || c.firstName ? `${c.lastName.toLocaleUpperCase("fr")} ${c.firstName}`.trim() : c.displayName;
  return name;
}

// ---- notices about the groups of a reopened draft ----

export type GroupNotice =
  | { kind: "missing"; field: Field; index: number; text: string }
  | { kind: "changed"; field: Field; index: number; text: string; current: RecipientGroup };

export const fieldLabel = (field: Field): string => ({ to: T.to, cc: T.cc, bcc: T.bcc })[field];

export function groupNotices(fields: Fields, index: ContactIndex, loadedAccounts: ReadonlySet<string>): GroupNotice[] {
  if (loadedAccounts.size === 0) return [];
  const notices: GroupNotice[] = [];
  for (const field of FIELDS) {
    fields[field].groups.forEach((group, i) => {
      if (group.accountId && !loadedAccounts.has(group.accountId)) return;
      const label = fieldLabel(field);
      const current = index.groups.find((g) => g.id === group.groupId);
      if (!current) {
        notices.push({
          kind: "missing",
          field,
          index: i,
          text: fill(T.groupMissing, { name: group.name, field: label, n: recipientCount(group) }),
        });
        return;
      }
      const built = recipientGroupFrom(current, index.contacts);
      const saved = new Map(group.members.map((m) => [lowerFr(m.email), m]));
      const now = new Map(built.members.map((m) => [lowerFr(m.email), m]));
      const added = [...now.keys()].filter((k) => !saved.has(k)).length;
      const removed = [...saved.keys()].filter((k) => !now.has(k)).length;
      const renamed = current.name !== group.name;
      const parts: string[] = [];
      if (added > 0) parts.push(plural(added > 1 ? T.addedMany : T.addedOne, added, { n: added }));
      if (removed > 0) parts.push(plural(removed > 1 ? T.removedMany : T.removedOne, removed, { n: removed }));
      if (renamed) parts.push(T.renamed);
      if (parts.length === 0) return;
      notices.push({
        kind: "changed",
        field,
        index: i,
        current: built,
        text: fill(T.groupChanged, { name: group.name, field: label, changes: parts.join(", ") }),
      });
    });
  }
  return notices;
}

// "Mettre à jour depuis le carnet": the current name, account and members, the exclusions kept.
export function updateFromBook(saved: RecipientGroup, current: RecipientGroup): RecipientGroup {
  const next: RecipientGroup = { ...saved, name: current.name, members: current.members };
  if (current.accountId) next.accountId = current.accountId;
  return next;
}
