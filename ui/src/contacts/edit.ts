// The contact editor's fields and what a save sends.
import type { DavContactValue, ViewContact } from "../bridge/conversions";
import type { ValueKind } from "./names";

export interface ContactDraft {
  addressBookId: string;
  firstName: string;
  lastName: string;
  displayName: string;
  organization: string;
  title: string;
  emails: string;
  phones: string;
  note: string;
}

export function emptyDraft(addressBookId: string): ContactDraft {
  return {
    addressBookId,
    firstName: "",
    lastName: "",
    displayName: "",
    organization: "",
    title: "",
    emails: "",
    phones: "",
    note: "",
  };
}

export function draftOf(c: ViewContact): ContactDraft {
  return {
    addressBookId: c.addressBookId,
    firstName: c.firstName,
    lastName: c.lastName,
    displayName: c.displayName,
    organization: c.organization ?? "",
    title: c.title ?? "",
    emails: c.emails.map((e) => e.value).join("\n"),
    phones: c.phones.map((p) => p.value).join("\n"),
    note: c.note ?? "",
  };
}

// The lines of an address or telephone field as values. A line whose text is one of the old
// values keeps that value's id, type and preferred mark, wherever it now stands: deleting the
// work address above a home address must not turn the home address into a preferred work
// one. Only a line whose text changed takes what the old value at its position had, when no
// unchanged line kept that value; a line beyond them is a new "other" value.
export function editedValues(text: string, old: readonly DavContactValue[], kind: ValueKind): DavContactValue[] {
  const lines = text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  const used = new Set<number>();
  const matched = lines.map((line) => {
    const at = old.findIndex((v, i) => !used.has(i) && v.value.trim() === line);
    if (at >= 0) used.add(at);
    return at;
  });
  const keptPrimary = matched.some((at) => at >= 0 && old[at]?.primary === true);
  return lines.map((value, i) => {
    let at = matched[i] ?? -1;
    if (at < 0 && i < old.length && !used.has(i)) {
      at = i;
      used.add(i);
    }
    const source = at >= 0 ? old[at] : undefined;
    if (source) return { id: source.id, value, label: source.label, primary: source.primary };
    return { id: `${kind}-${i}`, value, label: "other", primary: i === 0 && !keptPrimary };
  });
}

export interface ContactWrite {
  addressBookId: string;
  resourceId?: string;
  etag?: string;
  uid?: string;
  firstName: string;
  lastName: string;
  displayName: string;
  organization: string;
  title: string;
  emails: DavContactValue[];
  phones: DavContactValue[];
  note: string;
}

export function contactWrite(draft: ContactDraft, editing: ViewContact | null): ContactWrite {
  const display = draft.displayName.trim() || `${draft.firstName} ${draft.lastName}`.trim();
  const write: ContactWrite = {
    addressBookId: editing ? editing.addressBookId : draft.addressBookId,
    firstName: draft.firstName,
    lastName: draft.lastName,
    displayName: display,
    organization: draft.organization,
    title: draft.title,
    emails: editedValues(draft.emails, editing?.emails ?? [], "email"),
    phones: editedValues(draft.phones, editing?.phones ?? [], "phone"),
    note: draft.note,
  };
  if (editing) {
    write.resourceId = editing.resourceId;
    write.etag = editing.etag;
    write.uid = editing.remoteId;
  }
  return write;
}
