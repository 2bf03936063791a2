// The third column: the shown contact's card, the panel of a multiple selection, or the editor.
import { useId, useState } from "react";
import type { ViewContact } from "../bridge/conversions";
import { EmptyState } from "../kit/Feedback";
import { contactsTexts as T } from "../texts/contacts";
import { fill } from "../texts/format";
import type { ContactDraft } from "./edit";
import { bookLabel, type AddressBook } from "./groups";
import { isDeletable } from "./model";
import { avatarOf, valueLabel } from "./names";

export function Avatar({ contact, large }: { contact: ViewContact; large?: boolean }) {
  const { initials, colour } = avatarOf(contact);
  return (
    <span
      className={large ? "contacts-avatar contacts-avatar-large" : "contacts-avatar"}
      style={{ background: colour }}
      aria-hidden="true"
    >
      {initials}
    </span>
  );
}

export interface CardProps {
  contact: ViewContact;
  groupNames: readonly string[];
  saving: boolean;
  onWrite(): void;
  onCopy(text: string): void;
  onEdit(): void;
  onDelete(): void;
}

export function ContactCard({ contact, groupNames, saving, onWrite, onCopy, onEdit, onDelete }: CardProps) {
  const email = contact.emails[0]?.value;
  const phone = contact.phones[0]?.value;
  const deletable = isDeletable(contact);
  const role = [contact.title, contact.organization].filter((x) => x && x.trim() !== "").join(" · ");
  const hasNames = contact.firstName.trim() !== "" || contact.lastName.trim() !== "";
  return (
    <article className="contacts-card" aria-label={contact.displayName}>
      <header className="contacts-card-head">
        <Avatar contact={contact} large />
        <div>
          {hasNames ? (
            <h2 className="contacts-card-name">
              <span>{contact.firstName}</span>{" "}
              <span className="contacts-card-last">{contact.lastName.toLocaleUpperCase("fr")}</span>
            </h2>
          ) : (
            <h2 className="contacts-card-name">{contact.displayName}</h2>
          )}
          {role ? <p className="kit-muted">{role}</p> : null}
        </div>
      </header>
      <div className="contacts-card-actions">
        {email ? (
          <button type="button" className="kit-button kit-button-primary" onClick={onWrite}>
            {T.write}
          </button>
        ) : null}
        {phone ? (
          <button type="button" className="kit-button" onClick={() => onCopy(phone)}>
            {T.copyNumber}
          </button>
        ) : null}
        {deletable ? (
          <>
            <button type="button" className="kit-button" disabled={saving} onClick={onEdit}>
              {T.edit}
            </button>
            <button type="button" className="kit-button" disabled={saving} onClick={onDelete}>
              {T.delete}
            </button>
          </>
        ) : null}
      </div>
      <section aria-label={T.details}>
        <h3 className="contacts-card-section">{T.details}</h3>
        <ul className="contacts-values">
          {contact.emails.map((e) => (
            <li key={`e-${e.id}-${e.value}`}>
              <span className="kit-muted contacts-value-label">{valueLabel(e.label, "email")}</span>
              <span className="contacts-value">{e.value}</span>
              <button type="button" className="kit-button contacts-copy" onClick={() => onCopy(e.value)}>
                {T.copyAddress}
              </button>
            </li>
          ))}
          {contact.phones.map((p) => (
            <li key={`p-${p.id}-${p.value}`}>
              <span className="kit-muted contacts-value-label">{valueLabel(p.label, "phone")}</span>
              <span className="contacts-value">{p.value}</span>
              <button type="button" className="kit-button contacts-copy" onClick={() => onCopy(p.value)}>
                {T.copyNumber}
              </button>
            </li>
          ))}
        </ul>
      </section>
      {groupNames.length > 0 ? (
        <section aria-label={T.groups}>
          <h3 className="contacts-card-section">{T.groups}</h3>
          <ul className="contacts-card-groups">
            {groupNames.map((n, i) => (
              <li key={`${i}-${n}`}>{n}</li>
            ))}
          </ul>
        </section>
      ) : null}
      {contact.note ? <p className="contacts-note">{contact.note}</p> : null}
      <p className="kit-muted contacts-book-line">
        {fill(contact.editable ? T.bookLine : T.bookLineReadOnly, { book: contact.addressBookName })}
      </p>
    </article>
  );
}

export function SelectionPanel({
  count,
  canWrite,
  deletable,
  saving,
  onWrite,
  onDelete,
}: {
  count: number;
  canWrite: boolean;
  deletable: number;
  saving: boolean;
  onWrite(): void;
  onDelete(): void;
}) {
  return (
    <div className="contacts-selection">
      <p className="contacts-selection-count">{count}</p>
      <p>{T.selectedTitle}</p>
      <div className="contacts-card-actions">
        <button type="button" className="kit-button kit-button-primary" disabled={!canWrite} onClick={onWrite}>
          {T.write}
        </button>
        <button
          type="button"
          className="kit-button"
          disabled={saving || deletable === 0}
          title={deletable === 0 ? T.readOnlyBook : undefined}
          onClick={onDelete}
        >
          {T.delete}
        </button>
      </div>
    </div>
  );
}

export const NoCard = () => <EmptyState title={T.noCard} />;

export interface EditorProps {
  editing: ViewContact | null;
  initial: ContactDraft;
  books: readonly AddressBook[];
  saving: boolean;
  onSave(draft: ContactDraft): void;
  onCancel(): void;
}

export function ContactEditor({ editing, initial, books, saving, onSave, onCancel }: EditorProps) {
  const [draft, setDraft] = useState(initial);
  const id = useId();
  const set =
    (key: keyof ContactDraft) => (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement>) =>
      setDraft((d) => ({ ...d, [key]: e.target.value }));
  const field = (key: keyof ContactDraft, label: string, rows?: number, required?: boolean) => (
    <div className="contacts-field">
      <label htmlFor={`${id}-${key}`}>{label}</label>
      {rows ? (
        <textarea id={`${id}-${key}`} rows={rows} value={draft[key]} disabled={saving} onChange={set(key)} />
      ) : (
        <input
          id={`${id}-${key}`}
          className="kit-input"
          value={draft[key]}
          disabled={saving}
          aria-required={required || undefined}
          onChange={set(key)}
        />
      )}
    </div>
  );
  const writable = books.filter((b) => !b.readOnly);
  return (
    <form
      className="contacts-editor"
      aria-label={editing ? T.editorEdit : T.editorNew}
      onSubmit={(e) => {
        e.preventDefault();
        onSave(draft);
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape" && !saving) {
          e.preventDefault();
          onCancel();
        }
      }}
    >
      <h2>{editing ? T.editorEdit : T.editorNew}</h2>
      <div className="contacts-field">
        <label htmlFor={`${id}-book`}>{T.book}</label>
        <select
          id={`${id}-book`}
          className="kit-select"
          required
          value={draft.addressBookId}
          disabled={saving || editing !== null}
          onChange={set("addressBookId")}
        >
          {(editing ? books.filter((b) => b.id === editing.addressBookId) : writable).map((b) => (
            <option key={`${b.accountId}/${b.id}`} value={b.id}>
              {bookLabel(b)}
            </option>
          ))}
          {editing && !books.some((b) => b.id === editing.addressBookId) ? (
            <option value={editing.addressBookId}>{editing.addressBookName}</option>
          ) : null}
        </select>
      </div>
      {field("firstName", T.firstName)}
      {field("lastName", T.lastName)}
      {field("displayName", T.displayName, undefined, true)}
      {field("organization", T.organization)}
      {field("title", T.title)}
      {field("emails", T.emails, 3)}
      {field("phones", T.phones, 3)}
      {field("note", T.note, 4)}
      <div className="contacts-card-actions">
        <button type="submit" className="kit-button kit-button-primary" disabled={saving}>
          {saving ? T.saving : T.save}
        </button>
        <button type="button" className="kit-button" disabled={saving} onClick={onCancel}>
          {T.cancel}
        </button>
      </div>
    </form>
  );
}
