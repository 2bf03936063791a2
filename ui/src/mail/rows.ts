// The message list's rows: one per message or conversation, date headings between groups,
// and the footer; each kind has a fixed height from the preview lines and display level.
import { Alone, groupConversations, messageRowKey, type Conversation } from "./conversations";
import { dateGroup, type DateGroup } from "./dates";
import type { MessageItem } from "./model";

export const ROW_PAGE = 400;

export type Row =
  | { kind: "heading"; key: string; group: DateGroup }
  | {
      kind: "message";
      key: string;
      message: MessageItem;
      conversation?: Conversation | undefined;
      head: boolean;
      nested: boolean;
      unread: boolean;
    }
  | { kind: "footer"; key: string };

export interface RowHeights {
  heading: number;
  row: number;
  nested: number;
  footer: number;
}

export function rowHeights(previewLines: 1 | 2, level: number): RowHeights {
  const scale = (15 + Math.max(-3, Math.min(3, level))) / 15;
  return {
    heading: Math.round(26 * scale),
    row: Math.round((previewLines === 2 ? 74 : 60) * scale),
    nested: Math.round(46 * scale),
    footer: Math.round(96 * scale),
  };
}

export type MessageRow = Extract<Row, { kind: "message" }>;

// A message row. Its key is worked out when it is read, which only the drawn rows are: a folder
// of 100,000 messages has as many rows and draws a few dozen.
class ListedRow implements MessageRow {
  readonly kind = "message";
  constructor(
    readonly message: MessageItem,
    readonly head: boolean,
    readonly nested: boolean,
    readonly unread: boolean,
    readonly conversation?: Conversation,
  ) {}
  get key(): string {
    const c = this.conversation;
    if (c === undefined || (!this.head && !this.nested)) return messageRowKey(this.message);
    return this.nested ? `n${c.id}|${this.message.id}` : `c${c.id}`;
  }
}

// The conversations of a list, kept while the list and its companions are the same arrays:
// going back to a folder, or expanding a conversation, does not group again.
const groupCache = new WeakMap<
  readonly MessageItem[],
  { companions: readonly MessageItem[]; result: Conversation[] }
>();
function grouped(list: readonly MessageItem[], companions: readonly MessageItem[]): Conversation[] {
  const hit = groupCache.get(list);
  if (hit && hit.companions === companions) return hit.result;
  const result = groupConversations(list, companions);
  groupCache.set(list, { companions, result });
  return result;
}

// The message rows, without headings, in list order.
export function messageRows(
  list: readonly MessageItem[],
  companions: readonly MessageItem[],
  threading: boolean,
  expanded: ReadonlySet<string>,
): MessageRow[] {
  if (!threading) {
    const hit = plainCache.get(list);
    if (hit) return hit;
    const rows = list.map((m): MessageRow => new ListedRow(m, false, false, m.unread));
    plainCache.set(list, rows);
    return rows;
  }
  const conversations = grouped(list, companions);
  const hit = rowCache.get(conversations);
  if (hit && hit.expanded === expanded) return hit.rows;
  const rows: MessageRow[] = [];
  for (const c of conversations) {
    if (c instanceof Alone) {
      rows.push(c);
      continue;
    }
    if (c.messages.length === 1) {
      rows.push(new ListedRow(c.latest, false, false, c.latest.unread));
      continue;
    }
    rows.push(new ListedRow(c.latest, true, false, c.unreadCount > 0, c));
    if (expanded.has(c.id)) for (const m of c.messages.slice(1)) rows.push(new ListedRow(m, false, true, m.unread, c));
  }
  rowCache.set(conversations, { expanded, rows });
  return rows;
}

// Rows kept while the list (or its conversations) and the expanded set are the same.
const plainCache = new WeakMap<readonly MessageItem[], MessageRow[]>();
const rowCache = new WeakMap<Conversation[], { expanded: ReadonlySet<string>; rows: MessageRow[] }>();

// The drawn rows: the first `limit` message rows with a heading before each new date group.
export function drawnRows(rows: readonly MessageRow[], limit: number, now: Date, footer: boolean): Row[] {
  const out: Row[] = [];
  let previous: DateGroup | undefined;
  for (const r of rows.slice(0, limit)) {
    if (!r.nested) {
      const group = dateGroup(r.message.receivedAt, now);
      if (group !== previous) out.push({ kind: "heading", key: `h${out.length}`, group });
      previous = group;
    }
    out.push(r);
  }
  if (footer) out.push({ kind: "footer", key: "footer" });
  return out;
}
