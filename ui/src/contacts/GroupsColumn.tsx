// The first column: all contacts, then the local and the synchronised groups, each foldable,
// each group unfoldable into its members.
import { ChevronDown, ChevronRight, Users } from "lucide-react";
import type { ViewContact } from "../bridge/conversions";
import { isMenuKey } from "../kit/focus";
import { contactsTexts as T } from "../texts/contacts";
import { fill } from "../texts/format";
import { isLocal, memberCount, type AnyGroup } from "./groups";
import { memberCollator, memberLabel } from "./names";

export type SectionId = "local" | "carddav";

export interface GroupsColumnProps {
  total: number;
  local: readonly AnyGroup[];
  synced: readonly AnyGroup[];
  chosenId: string | null;
  expanded: ReadonlySet<string>;
  collapsed: ReadonlySet<SectionId>;
  contactsById: ReadonlyMap<string, ViewContact>;
  onChoose(groupId: string | null): void;
  onToggleGroup(groupId: string): void;
  onToggleSection(section: SectionId): void;
  onMenu(group: AnyGroup, at: { x: number; y: number }): void;
  onMember(group: AnyGroup, contactId: string): void;
  onAddress(group: AnyGroup, address: string): void;
}

interface Members {
  cards: Array<{ id: string; label: string }>;
  addresses: string[];
}

function membersOf(group: AnyGroup, byId: ReadonlyMap<string, ViewContact>): Members {
  const cards = [...new Set(group.memberIds)]
    .map((id) => byId.get(id))
    .filter((c): c is ViewContact => c !== undefined)
    .map((c) => ({ id: c.id, label: memberLabel(c) }))
    .sort((a, b) => memberCollator.compare(a.label, b.label));
  const addresses = [...new Set(group.memberAddresses ?? [])].sort((a, b) => memberCollator.compare(a, b));
  return { cards, addresses };
}

function GroupRow({ group, p }: { group: AnyGroup; p: GroupsColumnProps }) {
  const count = memberCount(group);
  const open = p.expanded.has(group.id) && count > 0;
  const unresolved = !isLocal(group) ? (group.unresolvedMembers ?? 0) : 0;
  const name = unresolved > 0 ? fill(T.unresolved, { name: group.name, n: unresolved }) : group.name;
  const members = open ? membersOf(group, p.contactsById) : null;
  const menuAt = (el: HTMLElement) => {
    const rect = el.getBoundingClientRect();
    return { x: rect.left + 8, y: rect.bottom };
  };
  return (
    <li className="contacts-group">
      <div className="contacts-group-line">
        <button
          type="button"
          className="contacts-unfold"
          disabled={count === 0}
          aria-expanded={open}
          aria-label={fill(open ? T.hideMembers : T.showMembers, { name: group.name })}
          onClick={() => p.onToggleGroup(group.id)}
        >
          {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        </button>
        <button
          type="button"
          className="contacts-group-button"
          aria-current={p.chosenId === group.id || undefined}
          title={isLocal(group) ? T.localTooltip : undefined}
          onClick={() => p.onChoose(group.id)}
          onContextMenu={(e) => {
            e.preventDefault();
            p.onMenu(group, { x: e.clientX, y: e.clientY });
          }}
          onKeyDown={(e) => {
            if (!isMenuKey(e)) return;
            e.preventDefault();
            p.onMenu(group, menuAt(e.currentTarget));
          }}
        >
          <span className="contacts-group-name">{name}</span>
          <span className="contacts-count">{count}</span>
        </button>
      </div>
      {members ? (
        <ul className="contacts-members">
          {members.cards.map((m) => (
            <li key={m.id}>
              <button type="button" className="contacts-member" onClick={() => p.onMember(group, m.id)}>
                {m.label}
              </button>
            </li>
          ))}
          {members.addresses.map((a) => (
            <li key={`@${a}`}>
              <button
                type="button"
                className="contacts-member contacts-member-address"
                title={T.addressTooltip}
                onClick={() => p.onAddress(group, a)}
              >
                {a}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </li>
  );
}

function Section({
  id,
  title,
  groups,
  empty,
  p,
}: {
  id: SectionId;
  title: string;
  groups: readonly AnyGroup[];
  empty: string;
  p: GroupsColumnProps;
}) {
  const open = !p.collapsed.has(id);
  return (
    <div className="contacts-subsection">
      <button
        type="button"
        className="contacts-section-toggle"
        aria-expanded={open}
        onClick={() => p.onToggleSection(id)}
      >
        {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <span>{title}</span>
        <span className="contacts-count">{groups.length}</span>
      </button>
      {open ? (
        groups.length === 0 ? (
          <p className="kit-muted contacts-section-empty">{empty}</p>
        ) : (
          <ul className="contacts-groups" aria-label={title}>
            {groups.map((g) => (
              <GroupRow key={g.id} group={g} p={p} />
            ))}
          </ul>
        )
      ) : null}
    </div>
  );
}

export function GroupsColumn(p: GroupsColumnProps) {
  const any = p.local.length + p.synced.length > 0;
  return (
    <nav className="contacts-column contacts-groups-column" aria-label={T.groupsColumn}>
      <h3 className="contacts-section-title">{T.sectionContacts}</h3>
      <button
        type="button"
        className="contacts-group-button"
        aria-current={p.chosenId === null || undefined}
        onClick={() => p.onChoose(null)}
      >
        <Users size={14} aria-hidden />
        <span className="contacts-group-name">{T.allContacts}</span>
        <span className="contacts-count">{p.total}</span>
      </button>
      <h3 className="contacts-section-title">{T.sectionGroups}</h3>
      {any ? (
        <>
          <Section id="local" title={T.localGroups} groups={p.local} empty={T.noLocalGroup} p={p} />
          <Section id="carddav" title={T.serverGroups} groups={p.synced} empty={T.noServerGroup} p={p} />
        </>
      ) : (
        <p className="kit-muted contacts-section-empty">{T.noGroupAtAll}</p>
      )}
    </nav>
  );
}
