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

// ASCII text is already in NFC, and French has no lower-casing rule of its own: on long lists
// the plain forms save most of the grouping's time and give the same texts.
const NON_ASCII = /[\u0080-\uffff]/;
const nfc = (text: string) => (NON_ASCII.test(text) ? text.normalize("NFC") : text);
// White space other than single spaces: only then is there anything to collapse.
const SPACE_RUN = /\s\s|[^\S ]/;

// A bracket tag needs a "[", and a reply or forward prefix a colon: without either, stripping
// would find nothing (NFC and lower-casing make none of these characters). Both colons in one
// pass over the characters, which costs a folder of 100,000 subjects a fraction of what as many
// searches do.
function hasColon(s: string): boolean {
  for (let i = 0; i < s.length; i += 1) {
    const c = s.charCodeAt(i);
    if (c === 0x3a || c === 0xff1a) return true;
  }
  return false;
}
const mayStrip = (s: string) => s.includes("[") || hasColon(s);

export function normaliseSubject(subject: string): string {
  let s = nfc(subject);
  for (let i = 0; i < 10 && mayStrip(s); i += 1) {
    const next = s.replace(TAG, "").replace(PREFIX_RUN, "");
    if (next === s) break;
    s = next;
  }
  return (SPACE_RUN.test(s) ? s.replace(/\s+/g, " ") : s).trim().toLowerCase();
}

export function startsWithReplyPrefix(subject: string): boolean {
  return hasColon(subject) && PREFIX_ONE.test(nfc(subject).replace(TAG, ""));
}

export function normaliseIdentifier(value: string | null | undefined): string | undefined {
  if (!value) return undefined;
  const v = value.trim().toLowerCase();
  return v.length > 2 ? v : undefined;
}

const ADDRESS = /[^\s<>"',;]+@[^\s<>"',;]+/g;
const SEPARATOR = /[\s<>"',;]/;

// The addresses in sender, To and Cc, lower-cased, each once. An entry without separators is
// one run: it is an address when an at sign has text on both sides.
export function addressesOf(m: MessageItem): string[] {
  const out: string[] = [];
  const add = (address: string) => {
    if (!out.includes(address)) out.push(address);
  };
  for (const entry of [m.senderEmail, ...m.to, ...m.cc]) {
    if (!SEPARATOR.test(entry)) {
      const at = entry.indexOf("@", 1);
      if (at > 0 && at < entry.length - 1) add(entry.toLowerCase());
    } else for (const a of entry.toLowerCase().match(ADDRESS) ?? []) add(a);
  }
  return out;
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

// The first position recorded for each text, in open addressing over typed arrays: a Map of
// 100,000 identifiers costs an object per entry, most of the identifier step on long lists.
export class FirstPositions {
  private slots: Int32Array;
  private keys: string[];
  private count = 0;

  constructor(expected: number) {
    let size = 16;
    while (size < expected * 2) size *= 2;
    this.slots = new Int32Array(size).fill(-1);
    this.keys = new Array<string>(size);
  }

  // The position recorded for the text, or -1 after recording this one for it.
  claim(text: string, position: number, hash = hashOf(text)): number {
    const mask = this.slots.length - 1;
    for (let h = hash & mask; ; h = (h + 1) & mask) {
      const p = this.slots[h] ?? -1;
      if (p < 0) {
        this.slots[h] = position;
        this.keys[h] = text;
        this.count += 1;
        if (this.count * 2 > this.slots.length) this.grow();
        return -1;
      }
      if (this.keys[h] === text) return p;
    }
  }

  private grow(): void {
    const slots = this.slots;
    const keys = this.keys;
    this.slots = new Int32Array(slots.length * 2).fill(-1);
    this.keys = new Array<string>(slots.length * 2);
    const mask = this.slots.length - 1;
    for (let k = 0; k < slots.length; k += 1) {
      const p = slots[k] ?? -1;
      if (p < 0) continue;
      const text = keys[k] as string;
      let h = hashOf(text) & mask;
      while ((this.slots[h] ?? -1) >= 0) h = (h + 1) & mask;
      this.slots[h] = p;
      this.keys[h] = text;
    }
  }
}

// FNV-1a over the UTF-16 units.
const FNV_START = 0x811c9dc5;
const FNV_PRIME = 0x01000193;
function hashOf(text: string): number {
  let h = FNV_START;
  for (let i = 0; i < text.length; i += 1) h = Math.imul(h ^ text.charCodeAt(i), FNV_PRIME);
  return h >>> 0;
}

// Records an identifier's first position in the table and answers that of an earlier one, -1
// for none, as normaliseIdentifier sees identifiers. Most are printable ASCII without capitals,
// their own normal form: then the pass that hashes one is the only one over its text.
function claimIdentifier(table: FirstPositions, value: string | null | undefined, position: number): number {
  if (!value) return -1;
  let h = FNV_START;
  for (let i = 0; i < value.length; i += 1) {
    const c = value.charCodeAt(i);
    if (c < 0x21 || c > 0x7e || (c >= 0x41 && c <= 0x5a)) {
      const id = normaliseIdentifier(value);
      return id === undefined ? -1 : table.claim(id, position);
    }
    h = Math.imul(h ^ c, FNV_PRIME);
  }
  return value.length > 2 ? table.claim(value, position, h >>> 0) : -1;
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

// Positions [from, to) in ascending date order, ties by position, when their dates never rise
// along them (a list newest first, as the view sorts it); null when they do somewhere.
function reversedRuns(times: Float64Array, from: number, to: number): number[] | null {
  for (let i = from + 1; i < to; i += 1) if ((times[i] ?? 0) > (times[i - 1] ?? 0)) return null;
  const order: number[] = [];
  let end = to;
  while (end > from) {
    // A run of equal dates goes out in its own order.
    let start = end - 1;
    while (start > from && times[start - 1] === times[end - 1]) start -= 1;
    for (let i = start; i < end; i += 1) order.push(i);
    end = start;
  }
  return order;
}

// Messages in ascending date order, ties by position. The list and its companions are each
// newest first nearly always: then their two reversed orders are merged instead of sorted.
export function dateOrder(
  all: readonly MessageItem[],
  times: Float64Array = timesOf(all),
  listLength = all.length,
): number[] {
  const list = reversedRuns(times, 0, listLength);
  const rest = list ? reversedRuns(times, listLength, all.length) : null;
  if (!list || !rest) {
    const order = Array.from({ length: all.length }, (_, i) => i);
    order.sort((a, b) => (times[a] ?? 0) - (times[b] ?? 0) || a - b);
    return order;
  }
  if (rest.length === 0) return list;
  // Merged by date; on a tie the list's position, always the smaller, comes first.
  const order: number[] = [];
  let a = 0;
  let b = 0;
  while (a < list.length && b < rest.length) {
    const p = list[a] ?? 0;
    const q = rest[b] ?? 0;
    if ((times[q] ?? 0) < (times[p] ?? 0)) {
      order.push(q);
      b += 1;
    } else {
      order.push(p);
      a += 1;
    }
  }
  while (a < list.length) order.push(list[a++] ?? 0);
  while (b < rest.length) order.push(rest[b++] ?? 0);
  return order;
}

function timesOf(all: readonly MessageItem[]): Float64Array {
  const times = new Float64Array(all.length);
  for (let i = 0; i < all.length; i += 1) times[i] = (all[i] as MessageItem).time;
  return times;
}

// The list's key of a message's row outside any conversation.
export const messageRowKey = (m: MessageItem) => `m${m.id}`;

// A conversation of one message, as most are: its id and list are worked out when they are read
// (the rows read neither), so a folder of 100,000 allocates one small record per message. It is
// also the message's row in the list (a plain message row: neither head nor nested, no
// conversation of its own), so that the rows allocate nothing more for it.
export class Alone implements Conversation {
  private list: MessageItem[] | undefined = undefined;
  constructor(readonly latest: MessageItem) {}
  get id(): string {
    const m = this.latest;
    return `${m.accountId}|${m.messageId ? m.messageId : `#${m.id}`}`;
  }
  get messages(): MessageItem[] {
    return (this.list ??= [this.latest]);
  }
  get unreadCount(): number {
    return this.latest.unread ? 1 : 0;
  }
  get kind(): "message" {
    return "message";
  }
  get key(): string {
    return messageRowKey(this.latest);
  }
  get message(): MessageItem {
    return this.latest;
  }
  get head(): boolean {
    return false;
  }
  get nested(): boolean {
    return false;
  }
  get unread(): boolean {
    return this.latest.unread;
  }
  get conversation(): undefined {
    return undefined;
  }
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
// What the subject fallback reads of a message, worked out once per message.
interface SubjectFacts {
  key: string;
  empty: boolean;
  // Worked out only for the messages of a subject that some message looks for.
  addresses?: string[];
  // A reply by its prefix that lost its reply headers: it looks for an earlier message.
  seeks: boolean;
}
const factsCache = new WeakMap<MessageItem, SubjectFacts>();
function factsOf(m: MessageItem): SubjectFacts {
  let f = factsCache.get(m);
  if (!f) {
    const subject = subjectOf(m);
    f = {
      key: `${m.accountId}\u0000${subject}`,
      empty: subject === "",
      seeks: !hasReplyHeaders(m) && startsWithReplyPrefix(m.subject),
    };
    factsCache.set(m, f);
  }
  return f;
}

export function subjectJoins(
  all: readonly MessageItem[],
  times: Float64Array = timesOf(all),
  listLength = all.length,
): Array<[number, number]> {
  const joins: Array<[number, number]> = [];
  // Only the subjects that some message looks for need their lists: in most folders few replies
  // lost their headers, and a list per subject for every message is most of the work.
  const sought = new Set<string>();
  for (const m of all) {
    // Most subjects have no colon, and so no prefix: only the others are normalised here.
    if (!startsWithReplyPrefix(m.subject) || hasReplyHeaders(m)) continue;
    const facts = factsOf(m);
    if (!facts.empty) sought.add(facts.key);
  }
  if (sought.size === 0) return joins;
  const subjects = new Map<string, SubjectList>();
  for (const i of dateOrder(all, times, listLength)) {
    const m = all[i] as MessageItem;
    const facts = factsOf(m);
    if (facts.empty || !sought.has(facts.key)) continue;
    let entry = subjects.get(facts.key);
    if (!entry) subjects.set(facts.key, (entry = { times: [], positions: [], byAddress: new Map() }));
    const t = times[i] ?? 0;
    const addresses = (facts.addresses ??= addressesOf(m));
    if (facts.seeks && entry.times.length > 0) {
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
  const times = timesOf(all);

  // 1. Identifiers, one table per account (a value met twice in one message joins it to itself).
  const owners = new Map<string, FirstPositions>();
  let ownerAccount: string | undefined;
  let owner = new FirstPositions(0);
  const join = (value: string | null | undefined, i: number) => {
    const first = claimIdentifier(owner, value, i);
    if (first >= 0) uf.union(first, i);
  };
  for (let i = 0; i < n; i += 1) {
    const m = all[i] as MessageItem;
    if (m.accountId !== ownerAccount) {
      ownerAccount = m.accountId;
      let table = owners.get(ownerAccount);
      if (!table) owners.set(ownerAccount, (table = new FirstPositions(n)));
      owner = table;
    }
    join(m.messageId, i);
    join(m.inReplyTo, i);
    // Indexed: most lists are empty, and an iterator for each costs more than the loop.
    const references = m.references;
    for (let k = 0; k < references.length; k += 1) join(references[k], i);
  }

  // 3. Subject fallback.
  for (const [target, i] of subjectJoins(all, times, list.length)) uf.union(target, i);

  // 4. Conversations of the sets that hold a message of the list. Sets are found through their
  // root; most messages are alone, and they skip the grouping work.
  const roots = new Int32Array(n);
  const size = new Int32Array(n);
  for (let i = 0; i < n; i += 1) {
    const r = uf.find(i);
    roots[i] = r;
    size[r] = (size[r] ?? 0) + 1;
  }
  const sets = new Map<number, number[]>();
  for (let i = 0; i < n; i += 1) {
    const r = roots[i] ?? i;
    if ((size[r] ?? 1) < 2) continue;
    const members = sets.get(r);
    if (members) members.push(i);
    else sets.set(r, [i]);
  }
  const conversations: Conversation[] = [];
  // By conversation: its newest date and its first position in the list.
  const newest = new Float64Array(list.length);
  const firstInList = new Int32Array(list.length);
  for (let i = 0; i < list.length; i += 1) {
    const r = roots[i] ?? i;
    if ((size[r] ?? 1) < 2) {
      newest[conversations.length] = times[i] ?? 0;
      firstInList[conversations.length] = i;
      conversations.push(new Alone(all[i] as MessageItem));
      continue;
    }
    const positions = sets.get(r);
    // A set is taken once, from its first member (the smallest position).
    if (!positions || positions[0] !== i) continue;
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
    members.sort((a, b) => (times[b] ?? 0) - (times[a] ?? 0) || a - b);
    const messages = members.map((p) => all[p] as MessageItem);
    let oldest = members[0] ?? 0;
    for (const p of members) {
      const d = (times[p] ?? 0) - (times[oldest] ?? 0);
      if (d < 0 || (d === 0 && p < oldest)) oldest = p;
    }
    const o = all[oldest] as MessageItem;
    conversations.push({
      id: `${o.accountId}|${o.messageId ? o.messageId : `#${o.id}`}`,
      messages,
      latest: messages[0] as MessageItem,
      unreadCount: messages.filter((m) => m.unread).length,
    });
    newest[conversations.length - 1] = times[members[0] ?? 0] ?? 0;
    firstInList[conversations.length - 1] = i;
  }
  // 5. Newest first; ties keep the list's order. They come in the list's order, so a list newest
  // first whose companions make no conversation newer needs no sort.
  let ordered = true;
  for (let k = 1; k < conversations.length && ordered; k += 1) ordered = (newest[k] ?? 0) <= (newest[k - 1] ?? 0);
  if (ordered) return conversations;
  const order = Array.from({ length: conversations.length }, (_, k) => k);
  order.sort((a, b) => (newest[b] ?? 0) - (newest[a] ?? 0) || (firstInList[a] ?? 0) - (firstInList[b] ?? 0));
  return order.map((k) => conversations[k] as Conversation);
}
