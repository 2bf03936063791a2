// One recipient field: group chips, address chips, the input and its suggestions.
import { useMemo, useState, type KeyboardEvent } from "react";
import type { ViewContact } from "../bridge/conversions";
import { Dialog } from "../kit/Dialog";
import { fill, plural } from "../texts/format";
import { composerTexts as T } from "../texts/composer";
import {
  addTyped,
  contactLabel,
  countsAsRecipient,
  fieldLabel,
  initials,
  isValidAddress,
  lowerFr,
  normalise,
  recipientCount,
  recipientGroupFrom,
  suggest,
  type ContactIndex,
  type Field,
  type FieldState,
  type RecipientGroup,
  type Suggestion,
} from "./recipients";

const PASTELS = ["#f9d5d3", "#fde7c2", "#d8f0d2", "#d3e5f9", "#e5d8f5", "#f6d6ea"];

function colourOf(id: string): string {
  let hash = 0;
  for (const ch of id) hash = (hash * 31 + ch.charCodeAt(0)) | 0;
  return PASTELS[Math.abs(hash) % PASTELS.length] ?? "#d3e5f9";
}

export interface RecipientFieldProps {
  field: Field;
  state: FieldState;
  index: ContactIndex;
  readOnly?: boolean;
  inputId?: string;
  // `counts` is false for changes that are not the user's.
  onChange(next: FieldState, counts: boolean): void;
}

export function RecipientField({ field, state, index, readOnly, inputId, onChange }: RecipientFieldProps) {
  const [hidden, setHidden] = useState(false);
  const [active, setActive] = useState(0);
  const [dialog, setDialog] = useState<number | null>(null);
  const suggestions = useMemo(() => (hidden ? [] : suggest(index, state, state.typed)), [hidden, index, state]);
  const label = fieldLabel(field);
  const ownerName = (address: string): string => {
    const key = lowerFr(address);
    const owner = index.contacts.find((c) => c.emails.some((e) => lowerFr(e.value.trim()) === key));
    return owner && owner.displayName.trim() !== "" ? owner.displayName : address;
  };

  const commitTyped = () => {
    if (state.typed.trim() === "") return;
    onChange({ ...state, addresses: addTyped(state.addresses, state.typed), typed: "" }, true);
  };
  const take = (s: Suggestion) => {
    if (s.kind === "contact") onChange({ ...state, addresses: addTyped(state.addresses, s.address), typed: "" }, true);
    else
      onChange({ ...state, groups: [...state.groups, recipientGroupFrom(s.group, index.contacts)], typed: "" }, true);
    setActive(0);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (suggestions.length > 0) {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        const step = event.key === "ArrowDown" ? 1 : -1;
        setActive((a) => (a + step + suggestions.length) % suggestions.length);
        return;
      }
      if (event.key === "Enter" || event.key === "Tab") {
        if (event.ctrlKey || event.metaKey) return;
        event.preventDefault();
        const chosen = suggestions[Math.min(active, suggestions.length - 1)];
        if (chosen) take(chosen);
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        setHidden(true);
        return;
      }
    }
    if ((event.key === "Enter" && !event.ctrlKey && !event.metaKey) || event.key === "," || event.key === ";") {
      if (state.typed.trim() === "") return;
      event.preventDefault();
      commitTyped();
    } else if (event.key === "Backspace" && state.typed === "") {
      if (state.addresses.length > 0) onChange({ ...state, addresses: state.addresses.slice(0, -1) }, true);
      else if (state.groups.length > 0) onChange({ ...state, groups: state.groups.slice(0, -1) }, true);
    }
  };
  const setGroup = (i: number, group: RecipientGroup | null) => {
    const groups = [...state.groups];
    if (group) groups[i] = group;
    else groups.splice(i, 1);
    onChange({ ...state, groups }, true);
    if (!group) setDialog(null);
  };

  return (
    <div className="composer-field" data-field={field}>
      <label className="composer-field-label" htmlFor={inputId}>
        {label}
      </label>
      <div className="composer-chips">
        {state.groups.map((g, i) => {
          const count = recipientCount(g);
          return (
            <span
              key={`g-${g.groupId}-${i}`}
              className={count === 0 ? "composer-chip composer-chip-invalid" : "composer-chip composer-chip-group"}
            >
              <button
                type="button"
                className="composer-chip-main"
                title={count === 0 ? T.groupTitleEmpty : plural(T.groupTitle, count, { count })}
                onClick={() => setDialog(i)}
              >
                {fill(T.groupChip, { name: g.name, count })}
              </button>
              <button
                type="button"
                className="composer-chip-remove"
                aria-label={fill(T.removeGroup, { name: g.name })}
                disabled={readOnly}
                onClick={() => setGroup(i, null)}
              >
                ×
              </button>
            </span>
          );
        })}
        {state.addresses.map((a, i) => (
          <span
            key={`a-${a}-${i}`}
            className={isValidAddress(a) ? "composer-chip" : "composer-chip composer-chip-invalid"}
            title={a}
          >
            <span className="composer-chip-main">{ownerName(a)}</span>
            <button
              type="button"
              className="composer-chip-remove"
              aria-label={fill(T.removeAddress, { address: a })}
              disabled={readOnly}
              onClick={() => onChange({ ...state, addresses: state.addresses.filter((_, j) => j !== i) }, true)}
            >
              ×
            </button>
          </span>
        ))}
        <input
          id={inputId}
          className="composer-recipient-input"
          value={state.typed}
          readOnly={readOnly}
          autoComplete="off"
          aria-label={label}
          role="combobox"
          aria-expanded={suggestions.length > 0}
          onChange={(e) => {
            setHidden(false);
            setActive(0);
            onChange({ ...state, typed: e.target.value }, e.target.value !== "");
          }}
          onKeyDown={onKeyDown}
          onBlur={commitTyped}
        />
      </div>
      {suggestions.length > 0 ? (
        <ul className="composer-suggestions" role="listbox">
          {suggestions.map((s, i) => (
            <li
              key={s.kind === "group" ? `g-${s.group.id}` : `c-${s.contact.id}-${s.address}`}
              role="option"
              aria-selected={i === active}
              className={i === active ? "composer-suggestion composer-suggestion-active" : "composer-suggestion"}
              onMouseEnter={() => setActive(i)}
              onMouseDown={(e) => {
                e.preventDefault();
                take(s);
              }}
            >
              {s.kind === "group" ? <GroupSuggestion s={s} /> : <ContactSuggestion s={s} />}
            </li>
          ))}
        </ul>
      ) : null}
      {dialog !== null && state.groups[dialog] ? (
        <MemberDialog
          group={state.groups[dialog]}
          field={field}
          onChange={(g) => setGroup(dialog, g)}
          onClose={() => setDialog(null)}
        />
      ) : null}
    </div>
  );
}

function GroupSuggestion({ s }: { s: Extract<Suggestion, { kind: "group" }> }) {
  return (
    <>
      <span className="composer-avatar composer-avatar-group" aria-hidden="true">
        ⚇
      </span>
      <span className="composer-suggestion-text">
        <span>{fill(T.groupChip, { name: s.group.name, count: s.count })}</span>
        <span className="kit-muted">
          {T.groupSuggestion}
          {s.count > 0 ? plural(T.groupAddresses, s.count, { n: s.count }) : T.groupNoAddress}
        </span>
      </span>
    </>
  );
}

function ContactSuggestion({ s }: { s: Extract<Suggestion, { kind: "contact" }> }) {
  const c: ViewContact = s.contact;
  const name = contactLabel(c);
  return (
    <>
      <span className="composer-avatar" aria-hidden="true" style={{ background: colourOf(c.id) }}>
        {initials(c.displayName.trim() !== "" ? c.displayName : s.address)}
      </span>
      <span className="composer-suggestion-text">
        <span>{name !== "" ? name : s.address}</span>
        <span className="kit-muted">
          {s.address}
          {s.several && s.label ? ` · ${s.label}` : ""}
        </span>
      </span>
    </>
  );
}

const MEMBER_FILTER_FROM = 8;

function MemberDialog({
  group,
  field,
  onChange,
  onClose,
}: {
  group: RecipientGroup;
  field: Field;
  onChange(next: RecipientGroup | null): void;
  onClose(): void;
}) {
  const [filter, setFilter] = useState("");
  const count = recipientCount(group);
  const total = group.members.length;
  const query = normalise(filter);
  const shown = group.members.filter((m) => query === "" || normalise(`${m.name} ${m.email}`).includes(query));
  const toggle = (email: string, on: boolean) => {
    const key = lowerFr(email.trim());
    const excluded = on ? group.excluded.filter((x) => x !== key) : [...group.excluded.filter((x) => x !== key), key];
    onChange({ ...group, excluded });
  };
  return (
    <Dialog
      title={fill(T.memberTitle, { name: group.name, field: fieldLabel(field) })}
      onCancel={onClose}
      onConfirm={onClose}
      actions={
        <>
          <button
            type="button"
            className="kit-button"
            disabled={count === total}
            onClick={() => onChange({ ...group, excluded: [] })}
          >
            {T.checkAll}
          </button>
          <button
            type="button"
            className="kit-button"
            disabled={count === 0}
            onClick={() => onChange({ ...group, excluded: group.members.map((m) => lowerFr(m.email.trim())) })}
          >
            {T.uncheckAll}
          </button>
          <button type="button" className="kit-button kit-button-danger" onClick={() => onChange(null)}>
            {T.removeGroupButton}
          </button>
          <button type="button" className="kit-button kit-button-primary" data-autofocus onClick={onClose}>
            {T.close}
          </button>
        </>
      }
    >
      <p>{total === 0 ? T.memberNone : plural(T.memberStatus, count, { c: count, total })}</p>
      {total > MEMBER_FILTER_FROM ? (
        <input
          className="kit-input"
          aria-label={T.memberFilter}
          placeholder={T.memberFilter}
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
      ) : null}
      {shown.length === 0 && query !== "" ? <p>{fill(T.memberNoMatch, { text: filter })}</p> : null}
      <ul className="composer-members">
        {shown.map((m) => (
          <li key={m.email}>
            <label>
              <input
                type="checkbox"
                checked={countsAsRecipient(group, m)}
                onChange={(e) => toggle(m.email, e.target.checked)}
              />
              <span>{m.name !== "" ? m.name : m.email}</span>
              {m.name !== "" ? <span className="kit-muted"> {m.email}</span> : null}
            </label>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
