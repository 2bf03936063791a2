// Conversation grouping: messages that share a Message-ID, In-Reply-To or References value
// join, and a reply that lost its headers joins an earlier message of the same subject and an
// address in common. The user's sent messages ("companions") join the conversations they
// belong to without forming any of their own.
import type { MessageItem } from "./model";

export interface Conversation {
  id: string;
  messages: MessageItem[];
  latest: MessageItem;
  unreadCount: number;
}

const THIRTY_DAYS = 30 * 24 * 3600 * 1000;
const PREFIXES = "(?:re|r|réf|ref|aw|sv|vs|antw|fw|fwd|tr|wg|rv|enc)\\s*(?:\\[\\d+\\]|\\(\\d+\\))?\\s*[:：]\\s*";
const PREFIX_RUN = new RegExp(`^(?:${PREFIXES})+`, "iu");
const PREFIX_ONE = new RegExp(`^${PREFIXES}`, "iu");
const TAG = /^\s*\[[^\]]{1,40}\]\s*/u;

export function normaliseSubject(subject: string): string {
  let s = subject.normalize("NFC");
  for (let i = 0; i < 10; i += 1) {
    const next = s.replace(TAG, "").replace(PREFIX_RUN, "");
    if (next === s) break;
    s = next;
  }
  return s.replace(/\s+/g, " ").trim().toLocaleLowerCase("fr");
}

export function startsWithReplyPrefix(subject: string): boolean {
  return PREFIX_ONE.test(subject.normalize("NFC").replace(TAG, ""));
}

export function normaliseIdentifier(value: string | null | undefined): string | undefined {
  if (!value) return undefined;
  const v = value.trim().toLowerCase();
  return v.length > 2 ? v : undefined;
}

const ADDRESS = /[^\s<>"',;]+@[^\s<>"',;]+/g;

export function addressesOf(m: MessageItem): string[] {
  const text = [m.senderEmail, ...m.to, ...m.cc].join(" ").toLowerCase();
  return [...new Set(text.match(ADDRESS) ?? [])];
}

const timeCache = new WeakMap<MessageItem, number>();
export function timeOf(m: MessageItem): number {
  let t = timeCache.get(m);
  if (t === undefined) {
    const parsed = Date.parse(m.receivedAt);
    t = Number.isNaN(parsed) ? 0 : parsed;
    timeCache.set(m, t);
  }
  return t;
}

const subjectCache = new WeakMap<MessageItem, string>();
function subjectOf(m: MessageItem): string {
  let s = subjectCache.get(m);
  if (s === undefined) {
    s = normaliseSubject(m.subject);
    subjectCache.set(m, s);
  }
  return s;
}

class UnionFind {
  private readonly parent: Int32Array;
  constructor(n: number) {
    this.parent = new Int32Array(n);
    for (let i = 0; i < n; i += 1) this.parent[i] = i;
  }
  find(i: number): number {
    let r = i;
    while (this.parent[r] !== r) r = this.parent[r] ?? r;
    let x = i;
    while (this.parent[x] !== r) {
      const next = this.parent[x] ?? r;
      this.parent[x] = r;
      x = next;
    }
    return r;
  }
  // The smaller position always represents the merged set.
  union(a: number, b: number): void {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra === rb) return;
    if (ra < rb) this.parent[rb] = ra;
    else this.parent[ra] = rb;
  }
}

// Step 3's target for one message: the most recent earlier message of its subject list that
// shares an address, unless a message more than 30 days older comes first on the way back.
// Found through an index per (subject, address) and a binary search on the list's dates.
interface SubjectList {
  times: number[];
  positions: number[];
  byAddress: Map<string, number[]>;
}

function lastBefore(times: number[], limit: number): number {
  let lo = 0;
  let hi = times.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((times[mid] ?? 0) < limit) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// Messages in ascending date order, ties by position.
export function dateOrder(all: readonly MessageItem[]): number[] {
  const order = Array.from({ length: all.length }, (_, i) => i);
  order.sort((a, b) => timeOf(all[a] as MessageItem) - timeOf(all[b] as MessageItem) || a - b);
  return order;
}

export function hasReplyHeaders(m: MessageItem): boolean {
  return (
    normaliseIdentifier(m.inReplyTo) !== undefined || m.references.some((r) => normaliseIdentifier(r) !== undefined)
  );
}

export const subjectKey = (m: MessageItem) => `${m.accountId}\u0000${subjectOf(m)}`;
export const subjectIsEmpty = (m: MessageItem) => subjectOf(m) === "";

// The subject fallback's joins, as pairs (earlier position, position): a reply without reply
// headers joins the most recent earlier message of its account and subject that shares an
// address, unless a message more than 30 days older comes first on the way back.
export function subjectJoins(all: readonly MessageItem[]): Array<[number, number]> {
  const joins: Array<[number, number]> = [];
  const subjects = new Map<string, SubjectList>();
  for (const i of dateOrder(all)) {
    const m = all[i] as MessageItem;
    if (subjectIsEmpty(m)) continue;
    const key = subjectKey(m);
    let entry = subjects.get(key);
    if (!entry) subjects.set(key, (entry = { times: [], positions: [], byAddress: new Map() }));
    const t = timeOf(m);
    const addresses = addressesOf(m);
    if (!hasReplyHeaders(m) && entry.times.length > 0 && startsWithReplyPrefix(m.subject)) {
      let candidate = -1;
      for (const a of addresses) {
        const hits = entry.byAddress.get(a);
        const last = hits?.[hits.length - 1];
        if (last !== undefined && last > candidate) candidate = last;
      }
      if (candidate >= 0) {
        let stop = -1;
        if (t !== 0) {
          const s = lastBefore(entry.times, t - THIRTY_DAYS);
          // Dates ascend along the list, zeros first: a zero never stops the walk.
          if (s >= 0 && (entry.times[s] ?? 0) !== 0) stop = s;
        }
        if (candidate > stop) joins.push([entry.positions[candidate] ?? i, i]);
      }
    }
    const index = entry.times.length;
    entry.times.push(t);
    entry.positions.push(i);
    for (const a of addresses) {
      const hits = entry.byAddress.get(a);
      if (hits) hits.push(index);
      else entry.byAddress.set(a, [index]);
    }
  }
  return joins;
}

export function groupConversations(list: readonly MessageItem[], companions: readonly MessageItem[]): Conversation[] {
  const all = list.length === 0 ? [] : [...list, ...companions];
  const n = all.length;
  const uf = new UnionFind(n);

  // 1. Identifiers.
  const owner = new Map<string, number>();
  for (let i = 0; i < n; i += 1) {
    const m = all[i];
    if (!m) continue;
    const ids = new Set<string>();
    for (const v of [m.messageId, m.inReplyTo, ...m.references]) {
      const id = normaliseIdentifier(v);
      if (id) ids.add(id);
    }
    for (const id of ids) {
      const key = `${m.accountId}\u0000${id}`;
      const first = owner.get(key);
      if (first === undefined) owner.set(key, i);
      else uf.union(first, i);
    }
  }

  // 3. Subject fallback.
  for (const [target, i] of subjectJoins(all)) uf.union(target, i);

  // 4. Conversations of the sets that hold a message of the list.
  const sets = new Map<number, number[]>();
  for (let i = 0; i < n; i += 1) {
    const r = uf.find(i);
    const members = sets.get(r);
    if (members) members.push(i);
    else sets.set(r, [i]);
  }
  const result: Array<{ conversation: Conversation; newest: number; firstInList: number }> = [];
  for (const positions of sets.values()) {
    const firstInList = positions[0] ?? n;
    if (firstInList >= list.length) continue;
    const taken = new Set<string>();
    const members: number[] = [];
    for (const p of positions) {
      const id = normaliseIdentifier((all[p] as MessageItem).messageId);
      if (id !== undefined) {
        if (taken.has(id)) continue;
        taken.add(id);
      }
      members.push(p);
    }
    members.sort((a, b) => timeOf(all[b] as MessageItem) - timeOf(all[a] as MessageItem) || a - b);
    const messages = members.map((p) => all[p] as MessageItem);
    let oldest = members[0] ?? 0;
    for (const p of members) {
      const d = timeOf(all[p] as MessageItem) - timeOf(all[oldest] as MessageItem);
      if (d < 0 || (d === 0 && p < oldest)) oldest = p;
    }
    const o = all[oldest] as MessageItem;
    const latest = messages[0] as MessageItem;
    result.push({
      conversation: {
        id: `${o.accountId}|${o.messageId ? o.messageId : `#${o.id}`}`,
        messages,
        latest,
        unreadCount: messages.filter((m) => m.unread).length,
      },
      newest: timeOf(latest),
      firstInList,
    });
  }
  // 5. Newest first; ties keep the list's order.
  result.sort((a, b) => b.newest - a.newest || a.firstInList - b.firstInList);
  return result.map((r) => r.conversation);
}
