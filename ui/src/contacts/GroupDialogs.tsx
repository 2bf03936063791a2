// The dialogs of the groups: members and name, publishing a local group, deletion.
import { useMemo, useState } from "react";
import type { ViewContact, ViewGroup } from "../bridge/conversions";
import { ConfirmDialog, Dialog } from "../kit/Dialog";
import { contactsTexts as T } from "../texts/contacts";
import { fill } from "../texts/format";
import {
  bookLabel,
  defaultPublishBook,
  isLocal,
  memberChoices,
  offeredForGroup,
  publishPlan,
  type AddressBook,
  type AnyGroup,
  type LocalGroup,
} from "./groups";
import { listedName } from "./names";

export const GROUP_NAME_MAX = 200;

export interface MembersDialogProps {
  group: AnyGroup;
  sorted: readonly ViewContact[];
  busy: boolean;
  onSave(name: string, chosen: ReadonlySet<string>): void;
  onCancel(): void;
}

export function MembersDialog({ group, sorted, busy, onSave, onCancel }: MembersDialogProps) {
  const [name, setName] = useState(group.name);
  const [query, setQuery] = useState("");
  const [ticked, setTicked] = useState<ReadonlySet<string>>(() => {
    const offered = new Set(offeredForGroup(group, sorted).map((c) => c.id));
    return new Set(group.memberIds.filter((id) => offered.has(id)));
  });
  const choices = useMemo(() => memberChoices(group, sorted, query), [group, sorted, query]);
  const blocked = busy || name.trim() === "";
  const save = () => {
    if (!blocked) onSave(name, ticked);
  };
  const lost = isLocal(group) ? 0 : new Set(group.memberAddresses ?? []).size;
  let note = T.membersNote;
  if (!isLocal(group)) note += T.membersServerNote;
  return (
    <Dialog
      title={fill(T.membersTitle, { name: group.name })}
      onCancel={onCancel}
      onConfirm={save}
      actions={
        <>
          <button type="button" className="kit-button" onClick={onCancel}>
            {T.cancel}
          </button>
          <button type="button" className="kit-button kit-button-primary" disabled={blocked} onClick={save}>
            {busy ? T.saving : fill(T.saveCount, { n: ticked.size })}
          </button>
        </>
      }
    >
      <label className="contacts-field">
        <span>{T.groupName}</span>
        <input
          className="kit-input"
          data-autofocus
          maxLength={GROUP_NAME_MAX}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <input
        type="search"
        className="kit-input"
        aria-label={T.searchCard}
        placeholder={T.searchCard}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <ul className="contacts-checklist">
        {choices.map((c) => (
          <li key={c.id}>
            <label>
              <input
                type="checkbox"
                checked={ticked.has(c.id)}
                onChange={(e) => {
                  const next = new Set(ticked);
                  if (e.target.checked) next.add(c.id);
                  else next.delete(c.id);
                  setTicked(next);
                }}
              />
              <span>{listedName(c)}</span>
              {c.emails[0] ? <span className="kit-muted"> {c.emails[0].value}</span> : null}
            </label>
          </li>
        ))}
      </ul>
      <p className="kit-muted">{note}</p>
      {lost > 0 ? <p className="kit-muted">{fill(T.membersLost, { n: lost })}</p> : null}
    </Dialog>
  );
}

export interface PublishDialogProps {
  group: LocalGroup;
  books: readonly AddressBook[];
  contacts: readonly ViewContact[];
  serverGroups: readonly ViewGroup[];
  busy: boolean;
  onPublish(book: AddressBook): void;
  onCancel(): void;
}

const bookKey = (b: AddressBook) => `${b.accountId}\n${b.id}`;

export function PublishDialog({ group, books, contacts, serverGroups, busy, onPublish, onCancel }: PublishDialogProps) {
  const [key, setKey] = useState(() => {
    const first = defaultPublishBook(group, books, contacts);
    return first ? bookKey(first) : "";
  });
  const book = books.find((b) => bookKey(b) === key);
  const plan = book ? publishPlan(group, book, contacts, serverGroups) : null;
  const blocked = busy || !book;
  const go = () => {
    if (!blocked && book) onPublish(book);
  };
  let summary = "";
  if (plan?.sameName) summary = T.publishLinkNote;
  else if (plan) {
    summary = fill(T.publishCount, { p: plan.publishable.length });
    if (plan.left > 0) summary += fill(T.publishLeft, { m: plan.left });
  }
  return (
    <Dialog
      title={fill(T.publishTitle, { name: group.name })}
      onCancel={onCancel}
      onConfirm={go}
      actions={
        <>
          <button type="button" className="kit-button" onClick={onCancel}>
            {T.cancel}
          </button>
          <button type="button" className="kit-button kit-button-primary" disabled={blocked} onClick={go}>
            {busy ? T.publishing : plan?.sameName ? T.link : T.publishAction}
          </button>
        </>
      }
    >
      <label className="contacts-field">
        <span>{T.serverBook}</span>
        <select className="kit-select" data-autofocus value={key} onChange={(e) => setKey(e.target.value)}>
          {books.map((b) => (
            <option key={bookKey(b)} value={bookKey(b)}>
              {bookLabel(b)}
            </option>
          ))}
        </select>
      </label>
      {summary ? <p>{summary}</p> : null}
      <p className="kit-muted">{T.publishNote}</p>
    </Dialog>
  );
}

export function DeleteGroupDialog({
  group,
  busy,
  onConfirm,
  onCancel,
}: {
  group: AnyGroup;
  busy: boolean;
  onConfirm(): void;
  onCancel(): void;
}) {
  return (
    <ConfirmDialog
      title={fill(T.deleteGroupTitle, { name: group.name })}
      text={(isLocal(group) ? T.deleteLocalText : T.deleteServerText) + T.keepCards}
      cancelLabel={T.cancel}
      confirmLabel={busy ? T.deleting : T.delete}
      danger
      onCancel={onCancel}
      onConfirm={() => {
        if (!busy) onConfirm();
      }}
    />
  );
}
